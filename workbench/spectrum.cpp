/*
 * Turns the outputs recorded over a run into decibel spectra, finds their peaks and formats the
 * table. SpectrumRecorder collects raw held integers pass by pass, and values() scales one channel
 * for welch_periodogram, which averages power over windowed segments. The resulting Periodogram
 * carries the window sums with the power, so tone_levels and density_levels can each normalise the
 * same estimate in their own way. Peak search works on those decibel levels and gives positions in
 * bins, which the periodogram's length relates to frequency.
 */
#include "workbench/spectrum.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "sim/scales.h"

namespace workbench {

namespace {

// Needs m of at least 1: zero is divisible by 2 for ever and the loop would not end.
// spectrum_length starts its search at 1 for this reason.
bool five_smooth(size_t m) {
  for (size_t p : {2u, 3u, 5u})
    while (m % p == 0) m /= p;
  return m == 1;
}

// A zero magnitude gives minus infinity and a NaN fails the comparison, so both come out as the
// floor.
double level_of(double magnitude, double reference) {
  const double db = 20.0 * std::log10(magnitude / reference);
  return db > SPECTRUM_FLOOR_DB ? db : SPECTRUM_FLOOR_DB;
}

}  // namespace

size_t spectrum_length(size_t n) {
  // Rounds up, so an odd n still fits: 4097 starts at 2049, the search stops at 2160 (2^4 * 3^3 *
  // 5), and the length is 4320.
  size_t half = std::max<size_t>(1, (n + 1) / 2);
  while (!five_smooth(half)) ++half;
  return 2 * half;
}

Segmenting segmenting(size_t n, const WelchSettings& settings) {
  const double advance = 1.0 - std::clamp(settings.overlap, 0.0, 0.9);
  const int segments = std::max(1, settings.segments);
  Segmenting s;
  // Each segment after the first adds only its advance, so 1000 values in 10 segments at 0.9
  // overlap give floor(1000 / 1.9) = 526 and a step of 52; the last one ends at 9 * 52 + 526 =
  // 994.
  s.segment = static_cast<size_t>(std::floor(static_cast<double>(n) / (1.0 + (segments - 1) * advance)));
  s.step = std::max<size_t>(1, static_cast<size_t>(std::floor(static_cast<double>(s.segment) * advance)));
  return s;
}

Periodogram welch_periodogram(const std::vector<double>& x, const WelchSettings& settings) {
  Periodogram p;
  const Segmenting cut = segmenting(x.size(), settings);
  p.segment = cut.segment;
  p.segments = std::max(1, settings.segments);
  p.length = spectrum_length(p.segment);
  const size_t half = p.length / 2;
  p.power.assign(half + 1, 0.0);
  const std::vector<double> w = window_values(settings.window, p.segment);
  for (const double v : w) {
    p.window_sum += v;
    p.window_square_sum += v * v;
  }
  // A transform of half the length does the real one (kissfft's transform_real):
  // bin 0 and bin `half` come packed in the first value.
  kissfft<double> transform(half, false);
  // Each segment overwrites only the first p.segment entries, so the zero padding set here lasts
  // through the whole loop.
  std::vector<double> windowed(p.length, 0.0);
  std::vector<std::complex<double>> bins(half);
  for (int s = 0; s < p.segments; ++s) {
    const size_t first = static_cast<size_t>(s) * cut.step;
    for (size_t k = 0; k < p.segment; ++k) windowed[k] = w[k] * x[first + k];
    transform.transform_real(windowed.data(), bins.data());
    p.power[0] += bins[0].real() * bins[0].real();
    p.power[half] += bins[0].imag() * bins[0].imag();
    for (size_t k = 1; k < half; ++k) p.power[k] += std::norm(bins[k]);
  }
  for (double& v : p.power) v /= p.segments;
  return p;
}

std::vector<double> tone_levels(const Periodogram& p) {
  std::vector<double> levels(p.power.size(), SPECTRUM_FLOOR_DB);
  if (!(p.window_sum > 0)) return levels;
  for (size_t k = 0; k < levels.size(); ++k) {
    // A real tone splits evenly between positive and negative frequencies, and doubling restores
    // its amplitude. DC and the last bin have no mirror image, so they count once.
    const double one_sided = k == 0 || k + 1 == levels.size() ? 1.0 : 2.0;
    levels[k] = level_of(one_sided * std::sqrt(p.power[k]), p.window_sum);
  }
  return levels;
}

std::vector<double> density_levels(const Periodogram& p, double rate_hz) {
  std::vector<double> levels(p.power.size(), SPECTRUM_FLOOR_DB);
  if (!(p.window_square_sum > 0) || !(rate_hz > 0)) return levels;
  for (size_t k = 0; k < levels.size(); ++k) {
    const double one_sided = k == 0 || k + 1 == levels.size() ? 1.0 : 2.0;
    // The doubling applies to power here, not to magnitude as in tone_levels, hence also the
    // factor 10 in the logarithm below.
    const double density = one_sided * p.power[k] / (rate_hz * p.window_square_sum);
    const double db = 10.0 * std::log10(density / 0.5);
    levels[k] = db > SPECTRUM_FLOOR_DB ? db : SPECTRUM_FLOOR_DB;
  }
  return levels;
}

std::vector<double> spectrum_levels(const std::vector<double>& x) {
  // With a single segment the step is never used, so the overlap has no effect.
  return tone_levels(welch_periodogram(x, WelchSettings{Window::Hann, 1, 0}));
}

namespace {

// The parabola through the levels of bin k and its neighbours, as strongest_peak
// takes it.
SpectrumPeak refined(const std::vector<double>& levels, size_t k, bool flat_level) {
  SpectrumPeak peak;
  peak.bin = static_cast<double>(k);
  peak.level_db = levels[k];
  if (k == 0 || k + 1 == levels.size()) return peak;
  const double a = levels[k - 1], b = levels[k], c = levels[k + 1];
  // A neighbour at the floor has no level to fit a parabola to.
  if (a <= SPECTRUM_FLOOR_DB || c <= SPECTRUM_FLOOR_DB) return peak;
  const double curvature = a - 2 * b + c;
  if (!(curvature < 0)) return peak;  // a flat top: the bin itself
  // For levels -30, -10, -10, -30 and k = 1 the curvature is -20 and the offset 0.5, which gives
  // bin 1.5 and a top of -7.5 dB.
  const double offset = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
  peak.bin += offset;
  if (!flat_level) peak.level_db = b - 0.25 * (a - c) * offset;
  return peak;
}

}  // namespace

SpectrumPeak strongest_peak(const std::vector<double>& levels, double dc_lobe_bins) {
  if (levels.empty()) return SpectrumPeak{};
  size_t k = 0;
  for (size_t b = 1; b < levels.size(); ++b)
    if (levels[b] > levels[k]) k = b;
  // The window spreads a constant over its main lobe, where the one-sided levels
  // (twice the magnitude off DC) read up to 6 dB above its own: a top there is DC.
  if (static_cast<double>(k) < dc_lobe_bins) k = 0;
  return refined(levels, k, false);
}

std::vector<SpectrumPeak> strongest_peaks(const std::vector<double>& levels, int count, double lobe_bins,
                                          double dc_lobe_bins, bool flat_level) {
  std::vector<size_t> tops;
  for (size_t k = 0; k < levels.size(); ++k) {
    if (static_cast<double>(k) < dc_lobe_bins || levels[k] <= SPECTRUM_FLOOR_DB) continue;
    // Neighbours inside the DC lobe are still compared, so the falling side of that lobe does not
    // pass for a top. Equal neighbours both pass; the stable sort then puts the lower bin first.
    if (k > 0 && levels[k - 1] > levels[k]) continue;
    if (k + 1 < levels.size() && levels[k + 1] > levels[k]) continue;
    tops.push_back(k);
  }
  std::stable_sort(tops.begin(), tops.end(), [&](size_t a, size_t b) { return levels[a] > levels[b]; });
  std::vector<SpectrumPeak> peaks;
  std::vector<size_t> taken;
  for (const size_t k : tops) {
    if (static_cast<int>(peaks.size()) >= count) break;
    bool near = false;
    // Distance is measured only to peaks already taken, in whole bins before refinement; a
    // rejected top does not block others.
    for (const size_t t : taken) near = near || std::fabs(static_cast<double>(k) - static_cast<double>(t)) <= lobe_bins;
    if (near) continue;
    taken.push_back(k);
    peaks.push_back(refined(levels, k, flat_level));
  }
  return peaks;
}

SpectrumRecorder::SpectrumRecorder(uint8_t mask, long long settle, long long expected_passes)
    : mask_(mask), settle_(settle) {
  // Only a reservation: a run shorter than the settle reserves nothing, and a longer one than
  // expected still grows the vectors.
  const long long kept = std::clamp(expected_passes - settle, 0LL, SPECTRUM_MAX_PASSES);
  for (size_t c = 0; c < values_.size(); ++c)
    if (mask_ & (1u << c)) values_[c].reserve(static_cast<size_t>(kept));
}

void SpectrumRecorder::pass_done(long long pass, double, const HeldOutputs& held) {
  if (pass < settle_) return;
  // The count goes on past the limit, so passes() can exceed the number of values stored.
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

std::string spectrum_header(uint8_t mask, bool density) {
  std::string header = "freq_hz";
  for (int c = 0; c < 8; ++c)
    if (mask & (1u << c)) header += ",OUT" + std::to_string(c) + (density ? "_db_hz" : "_db");
  return header + "\n";
}

// The caller passes the channels in ascending order, as spectrum_header names them, and bin must
// be valid in each of them.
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
