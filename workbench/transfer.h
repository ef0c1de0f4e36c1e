// A transfer-function estimate from a run with a broadband input (--transfer):
// the input's values as the program sampled them and the output's, pass by pass,
// cut into Welch's segments under one window, and
//   H1(f) = S_xy(f) / S_xx(f),  coherence(f) = |S_xy|^2 / (S_xx S_yy),
// S the segments' mean (cross) spectra. Noise the output adds that the input does
// not explain (the conversion's step) averages out of H1 and lowers the
// coherence; a quick alternative to the stepped sweep, at every bin at once.
#pragma once

#include <string>
#include <vector>

#include "sim/engine_host.h"
#include "svg/plot.h"
#include "workbench/spectrum.h"

namespace workbench {

// The values an input source gives from its `skip`-th sample on (full-scale
// units), passed on unchanged; its end is the inner source's.
class RecordedInput : public sim::SampleSource {
 public:
  RecordedInput(sim::SampleSource& inner, long long skip) : inner_(inner), skip_(skip) {}
  bool sample(double sim_time, int32_t& value) override;
  bool can_end() const override { return inner_.can_end(); }
  bool ended(double sim_time) override { return inner_.ended(sim_time); }
  const std::vector<double>& values() const { return values_; }

 private:
  sim::SampleSource& inner_;
  long long skip_;
  long long taken_ = 0;
  std::vector<double> values_;
};

struct TransferPoint {
  double frequency_hz = 0;
  double gain_db = 0;    // NaN where the input has no power
  double phase_deg = 0;  // of the output against the input, unwrapped from the first bin up
  double coherence = 0;
};

// Bins 0 .. length/2 of the segments (length = spectrum_length(segment)) at
// `rate_hz` values a second; `x` and `y` as long as each other.
std::vector<TransferPoint> transfer_estimate(const std::vector<double>& x, const std::vector<double>& y,
                                             const WelchSettings& settings, double rate_hz);

constexpr const char* TRANSFER_HEADER = "freq_hz,gain_db,phase_deg,coherence\n";
// "%.4f,%.4f,%.3f,%.4f", NaN as "nan".
std::string transfer_row(const TransferPoint& point);

// Gain (dB) above, phase (degrees) below, over a log frequency axis from
// `min_hz` (above 0) to `max_hz`.
svg::Figure transfer_figure(const std::string& title, const std::vector<TransferPoint>& points, double min_hz,
                            double max_hz);

}  // namespace workbench
