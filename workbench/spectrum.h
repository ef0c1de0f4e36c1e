// The spectrum of an output channel over a run's passes (--spectrum): Welch's
// average of the periodograms of windowed segments (one segment of all the values
// by default), each zero-padded to a length the transform does fast, and levels
// in dB relative to a full-scale sine: a sine of amplitude 1.0 reads 0 dB at its
// peak bin, or, as a density, a full-scale sine's power (1/2) per hertz is 0 dB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workbench/pass_observer.h"
#include "workbench/windows.h"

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

// How the values are cut into segments: `segments` of equal length overlapping
// by `overlap` (a fraction 0 .. 0.9 of a segment), the first at the first value
// and the last ending at most at the last. One segment is all the values.
struct WelchSettings {
  Window window = Window::Hann;
  int segments = 1;
  double overlap = 0.5;
};

// The values a segment holds and the step from one segment's start to the next's
// for `n` values: segment = floor(n / (1 + (segments - 1)(1 - overlap))), step =
// floor(segment (1 - overlap)), at least 1.
struct Segmenting {
  size_t segment = 0, step = 0;
};
Segmenting segmenting(size_t n, const WelchSettings& settings);

// Welch's estimate: for bins 0 .. length/2 (bin k at k / length cycles a pass,
// length = spectrum_length(segment)) the mean over the segments of |X_k|^2, X the
// transform of a segment's windowed values, and the window's sums.
struct Periodogram {
  size_t length = 0;  // of the transform
  size_t segment = 0;  // values a segment
  int segments = 0;
  double window_sum = 0, window_square_sum = 0;  // sum w, sum w^2 over a segment
  std::vector<double> power;
};
Periodogram welch_periodogram(const std::vector<double>& x, const WelchSettings& settings);

// Tone levels: between DC and the last bin 20 log10(2 sqrt(P_k) / sum w), at those
// two 20 log10(sqrt(P_k) / sum w), so that a sine or a constant of amplitude a
// reads 20 log10(a) at its bin.
std::vector<double> tone_levels(const Periodogram& p);

// Density levels at `rate_hz` values a second: the one-sided power spectral
// density S_k = 2 P_k / (rate sum w^2) (P_k / (rate sum w^2) at DC and the last
// bin), whose sum over the bins times the bin width is the values' mean square,
// as 10 log10(S_k / (1/2)) dB per hertz: white noise of variance s^2 reads
// 10 log10(4 s^2 / rate).
std::vector<double> density_levels(const Periodogram& p, double rate_hz);

// The tone levels of the Hann-windowed values `x` (full-scale units) in one
// segment: length = spectrum_length(x.size()).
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

// Up to `count` peaks, strongest first: bins at least as high as both neighbours,
// none within `dc_lobe_bins` of DC nor within `lobe_bins` of a stronger peak
// taken (the window's main lobe), each refined as strongest_peak refines its
// bin; with `flat_level` (a flat-top window) the level is the bin's own.
std::vector<SpectrumPeak> strongest_peaks(const std::vector<double>& levels, int count, double lobe_bins,
                                          double dc_lobe_bins, bool flat_level);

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

// The table: "freq_hz,OUT<c>_db,..." for the channels of `mask` (as a density
// "OUT<c>_db_hz"), then one row a bin, the frequency "%.4f" Hz and each level
// "%.2f" dB.
std::string spectrum_header(uint8_t mask, bool density = false);
std::string spectrum_row(double frequency_hz, const std::vector<const std::vector<double>*>& channels, size_t bin);

}  // namespace workbench
