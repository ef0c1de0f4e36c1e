#include "workbench/spectrum.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "sim/scales.h"

namespace workbench {

namespace {

bool five_smooth(size_t m) {
  for (size_t p : {2u, 3u, 5u})
    while (m % p == 0) m /= p;
  return m == 1;
}

double level_of(double magnitude, double reference) {
  const double db = 20.0 * std::log10(magnitude / reference);
  return db > SPECTRUM_FLOOR_DB ? db : SPECTRUM_FLOOR_DB;
}

}  // namespace

size_t spectrum_length(size_t n) {
  size_t half = std::max<size_t>(1, (n + 1) / 2);
  while (!five_smooth(half)) ++half;
  return 2 * half;
}

std::vector<double> spectrum_levels(const std::vector<double>& x) {
  const size_t n = x.size();
  const size_t length = spectrum_length(n);
  const size_t half = length / 2;
  // The periodic Hann window 0.5 (1 - cos(2 pi k / n)); its sum is n / 2.
  std::vector<double> windowed(length, 0.0);
  double sum = 0;
  for (size_t k = 0; k < n; ++k) {
    const double w = 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n)));
    windowed[k] = w * x[k];
    sum += w;
  }
  std::vector<double> levels(half + 1, SPECTRUM_FLOOR_DB);
  if (!(sum > 0)) return levels;
  // A transform of half the length does the real one (kissfft's transform_real):
  // bin 0 and bin `half` come packed in the first value.
  std::vector<std::complex<double>> bins(half);
  kissfft<double>(half, false).transform_real(windowed.data(), bins.data());
  windowed = std::vector<double>();
  levels[0] = level_of(std::fabs(bins[0].real()), sum);
  levels[half] = level_of(std::fabs(bins[0].imag()), sum);
  for (size_t k = 1; k < half; ++k) levels[k] = level_of(2.0 * std::abs(bins[k]), sum);
  return levels;
}

SpectrumPeak strongest_peak(const std::vector<double>& levels, double dc_lobe_bins) {
  SpectrumPeak peak;
  if (levels.empty()) return peak;
  size_t k = 0;
  for (size_t b = 1; b < levels.size(); ++b)
    if (levels[b] > levels[k]) k = b;
  // The window spreads a constant over its main lobe, where the one-sided levels
  // (twice the magnitude off DC) read up to 6 dB above its own: a top there is DC.
  if (static_cast<double>(k) < dc_lobe_bins) k = 0;
  peak.bin = static_cast<double>(k);
  peak.level_db = levels[k];
  if (k == 0 || k + 1 == levels.size()) return peak;
  const double a = levels[k - 1], b = levels[k], c = levels[k + 1];
  // A neighbour at the floor has no level to fit a parabola to.
  if (a <= SPECTRUM_FLOOR_DB || c <= SPECTRUM_FLOOR_DB) return peak;
  const double curvature = a - 2 * b + c;
  if (!(curvature < 0)) return peak;  // a flat top: the bin itself
  const double offset = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
  peak.bin += offset;
  peak.level_db = b - 0.25 * (a - c) * offset;
  return peak;
}

SpectrumRecorder::SpectrumRecorder(uint8_t mask, long long settle, long long expected_passes)
    : mask_(mask), settle_(settle) {
  const long long kept = std::clamp(expected_passes - settle, 0LL, SPECTRUM_MAX_PASSES);
  for (size_t c = 0; c < values_.size(); ++c)
    if (mask_ & (1u << c)) values_[c].reserve(static_cast<size_t>(kept));
}

void SpectrumRecorder::pass_done(long long pass, double, const HeldOutputs& held) {
  if (pass < settle_) return;
  if (++passes_ > SPECTRUM_MAX_PASSES) return;  // counted, not kept: too long a run for a spectrum
  for (size_t c = 0; c < values_.size(); ++c)
    if (mask_ & (1u << c)) values_[c].push_back(held[c]);
}

std::vector<double> SpectrumRecorder::values(int channel) const {
  const std::vector<int16_t>& q = values_[static_cast<size_t>(channel)];
  std::vector<double> x(q.size());
  for (size_t k = 0; k < q.size(); ++k) x[k] = sim::output_value(q[k]);
  return x;
}

std::string spectrum_header(uint8_t mask) {
  std::string header = "freq_hz";
  for (int c = 0; c < 8; ++c)
    if (mask & (1u << c)) header += ",OUT" + std::to_string(c) + "_db";
  return header + "\n";
}

std::string spectrum_row(double frequency_hz, const std::vector<const std::vector<double>*>& channels, size_t bin) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", frequency_hz);
  std::string row = text;
  for (const std::vector<double>* levels : channels) {
    std::snprintf(text, sizeof text, ",%.2f", (*levels)[bin]);
    row += text;
  }
  return row + "\n";
}

}  // namespace workbench
