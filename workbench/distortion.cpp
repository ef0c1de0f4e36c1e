#include "workbench/distortion.h"

#include <algorithm>
#include <cmath>

#include "workbench/spectrum.h"

namespace workbench {

namespace {

// Solves the symmetric system m x = v (n unknowns, m row by row) by Gaussian
// elimination with partial pivoting; false when it is singular.
bool solve(std::vector<double> m, std::vector<double> v, size_t n, std::vector<double>& x) {
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r)
      if (std::fabs(m[r * n + col]) > std::fabs(m[pivot * n + col])) pivot = r;
    if (!(std::fabs(m[pivot * n + col]) > 1e-9 * std::fabs(m[0]))) return false;
    if (pivot != col) {
      for (size_t c = 0; c < n; ++c) std::swap(m[col * n + c], m[pivot * n + c]);
      std::swap(v[col], v[pivot]);
    }
    for (size_t r = col + 1; r < n; ++r) {
      const double f = m[r * n + col] / m[col * n + col];
      for (size_t c = col; c < n; ++c) m[r * n + c] -= f * m[col * n + c];
      v[r] -= f * v[col];
    }
  }
  x.assign(n, 0.0);
  for (size_t r = n; r-- > 0;) {
    double s = v[r];
    for (size_t c = r + 1; c < n; ++c) s -= m[r * n + c] * x[c];
    x[r] = s / m[r * n + r];
  }
  return true;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

double folded_cycles(double cycles) {
  double f = cycles - std::floor(cycles);
  return f > 0.5 ? 1.0 - f : f;
}

Distortion distortion_of(const std::vector<double>& y, const DistortionSetup& setup) {
  Distortion d;
  const size_t n = y.size();
  if (n < 16 || !(setup.rate_hz > 0)) return d;
  const double cycles = setup.phase_step / (2 * M_PI);
  const double half = setup.rate_hz / 2;
  d.band_low_hz = std::max(0.0, setup.band_low_hz);
  d.band_high_hz = setup.band_high_hz > setup.band_low_hz ? std::min(setup.band_high_hz, half) : half;
  const double apart = 2.0 / static_cast<double>(n);  // two bins of the record, in cycles a value
  const double f1 = folded_cycles(cycles);
  d.frequency_hz = f1 * setup.rate_hz;
  if (f1 < apart || f1 > 0.5 - apart) return d;

  // The components fitted: the fundamental, then each harmonic that can be told apart.
  std::vector<int> orders = {1};
  std::vector<double> placed = {f1};
  for (int h = 2; h <= setup.harmonics; ++h) {
    const double f = folded_cycles(cycles * h);
    const double hz = f * setup.rate_hz;
    if (hz < d.band_low_hz || hz > d.band_high_hz) continue;
    bool clear = f >= apart && f <= 0.5 - apart;
    for (const double p : placed) clear = clear && std::fabs(f - p) > apart;
    if (!clear) continue;
    orders.push_back(h);
    placed.push_back(f);
  }
  // Normal equations over the basis 1, cos(h phi), sin(h phi); y less its first
  // value, so that an offset does not swamp the rest.
  const size_t m = 1 + 2 * orders.size();
  std::vector<double> ata(m * m, 0.0), aty(m, 0.0), basis(m);
  const double y0 = y[0];
  for (size_t k = 0; k < n; ++k) {
    const double phi = setup.phase0 + setup.phase_step * static_cast<double>(k);
    basis[0] = 1;
    for (size_t j = 0; j < orders.size(); ++j) {
      basis[1 + 2 * j] = std::cos(orders[j] * phi);
      basis[2 + 2 * j] = std::sin(orders[j] * phi);
    }
    for (size_t r = 0; r < m; ++r) {
      aty[r] += basis[r] * (y[k] - y0);
      for (size_t c = r; c < m; ++c) ata[r * m + c] += basis[r] * basis[c];
    }
  }
  for (size_t r = 0; r < m; ++r)
    for (size_t c = 0; c < r; ++c) ata[r * m + c] = ata[c * m + r];
  std::vector<double> x;
  if (!solve(ata, aty, m, x)) return d;

  // What the fit leaves.
  std::vector<double> residual(n);
  for (size_t k = 0; k < n; ++k) {
    const double phi = setup.phase0 + setup.phase_step * static_cast<double>(k);
    double fit = x[0];
    for (size_t j = 0; j < orders.size(); ++j)
      fit += x[1 + 2 * j] * std::cos(orders[j] * phi) + x[2 + 2 * j] * std::sin(orders[j] * phi);
    residual[k] = (y[k] - y0) - fit;
  }
  const Periodogram p = welch_periodogram(residual, WelchSettings{Window::Hann, 1, 0});
  const double length = static_cast<double>(p.length);
  double noise = 0, strongest_bin = 0;
  for (size_t k = 0; k < p.power.size(); ++k) {
    const double hz = static_cast<double>(k) * setup.rate_hz / length;
    if (hz < d.band_low_hz || hz > d.band_high_hz) continue;
    const double one_sided = k == 0 || k + 1 == p.power.size() ? 1.0 : 2.0;
    noise += one_sided * p.power[k] / (length * p.window_square_sum);
    // The bin read as a tone (amplitude 2 |X| / sum w), its power half its square.
    const double amplitude = one_sided * std::sqrt(p.power[k]) / p.window_sum;
    strongest_bin = std::max(strongest_bin, amplitude * amplitude / 2);
  }

  d.amplitude = std::hypot(x[1], x[2]);
  const double signal = d.amplitude * d.amplitude / 2;
  double harmonics = 0, strongest = strongest_bin;
  for (size_t j = 1; j < orders.size(); ++j) {
    const double a = std::hypot(x[1 + 2 * j], x[2 + 2 * j]);
    d.counted.push_back(orders[j]);
    d.harmonic_amplitudes.push_back(a);
    harmonics += a * a / 2;
    strongest = std::max(strongest, a * a / 2);
  }
  if (!(signal > 0)) return d;
  d.ok = true;
  d.thd_db = db(harmonics / signal);
  d.thdn_db = db((harmonics + noise) / signal);
  d.snr_db = db(signal / noise);
  d.sinad_db = db((signal + harmonics + noise) / (harmonics + noise));
  d.sfdr_db = db(signal / strongest);
  // 1.76 dB and 6.02 dB exactly: an ideal N-bit converter's full-scale sine has
  // SINAD = N x 20 log10(2) + 10 log10(3/2).
  d.enob = (d.sinad_db - db(1.5) + 20.0 * std::log10(1.0 / d.amplitude)) / (20.0 * std::log10(2.0));
  return d;
}

}  // namespace workbench
