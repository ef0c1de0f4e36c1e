// The magnitude spectrum of an output channel over a run's passes (--spectrum):
// a Hann window over the values, zero-padded to a length the transform does fast,
// and levels in dB relative to a full-scale sine (a sine of amplitude 1.0 reads
// 0 dB at its peak bin).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workbench/pass_observer.h"

namespace workbench {

// The passes a spectrum takes: at least 16 (a window of fewer says nothing), at
// most 2^22 (the transform then holds some 100 MB; a longer run is cut with -n
// and --settle).
constexpr long long SPECTRUM_MIN_PASSES = 16;
constexpr long long SPECTRUM_MAX_PASSES = 1LL << 22;

// Levels below this are written as it: a bin of exactly 0 has no finite level.
constexpr double SPECTRUM_FLOOR_DB = -300.0;

// The transform length for `n` values: the least even number >= n whose half has
// no prime factor above 5.
size_t spectrum_length(size_t n);

// The levels of bins 0 .. length/2 (bin k at k / length cycles a pass) of the
// Hann-windowed values `x` (full-scale units), length = spectrum_length(x.size()).
// Between DC and the last bin a level is 20 log10(2 |X_k| / sum w), at those two
// 20 log10(|X_k| / sum w), so that a sine or a constant of amplitude a reads
// 20 log10(a) at its bin.
std::vector<double> spectrum_levels(const std::vector<double>& x);

// The strongest bin, its position refined by a parabola through the levels (dB) of
// it and its two neighbours, by at most half a bin: `bin` in bins (fractional),
// `level_db` the parabola's top. A strongest bin at either end, or beside a bin at
// the floor, is taken as it is; one within `dc_lobe_bins` of DC (the window's main
// lobe: 2 x length / values bins for Hann) is DC.
struct SpectrumPeak {
  double bin = 0;
  double level_db = SPECTRUM_FLOOR_DB;
};
SpectrumPeak strongest_peak(const std::vector<double>& levels, double dc_lobe_bins);

// Keeps the held values of the channels of `mask` for the passes from `settle` on,
// up to SPECTRUM_MAX_PASSES of them; the passes after those are only counted.
class SpectrumRecorder : public PassObserver {
 public:
  SpectrumRecorder(uint8_t mask, long long settle, long long expected_passes);
  void pass_done(long long pass, double sim_time, const HeldOutputs& held) override;
  long long passes() const { return passes_; }  // after the settle
  // Channel c's values in full-scale units (q / 256).
  std::vector<double> values(int channel) const;

 private:
  uint8_t mask_;
  long long settle_;
  long long passes_ = 0;
  std::array<std::vector<int16_t>, sim::OUTPUT_CHANNELS> values_;
};

// The table: "freq_hz,OUT<c>_db,..." for the channels of `mask`, then one row a bin,
// the frequency "%.4f" Hz and each level "%.2f" dB.
std::string spectrum_header(uint8_t mask);
std::string spectrum_row(double frequency_hz, const std::vector<const std::vector<double>*>& channels, size_t bin);

}  // namespace workbench
