#include "design/prototype.h"

#include <algorithm>
#include <cmath>

// liquid-dsp's prototypes and transforms (single precision).
#include <liquid/liquid.h>

#include "design/sections.h"

namespace design {

namespace {

using cd = std::complex<double>;
using cf = std::complex<float>;

}  // namespace

cd evaluate_zpk(const Zeros& zeros, const Zeros& poles, double gain, double cycles) {
  const cd z = std::polar(1.0, 2 * PI * cycles);
  cd h = gain;
  // In z^-1 form: prod (1 - z_i z^-1) / prod (1 - p_i z^-1), the same as the roots'
  // form up to z^(m - n), which is 1 since there are as many zeros as poles.
  for (const cd& q : zeros) h *= (1.0 - q / z);
  for (const cd& q : poles) h /= (1.0 - q / z);
  return h;
}

bool on_uniform_grid(double cycles) {
  const double i = cycles * 2 * UNIFORM_POINTS - 0.5;  // exact for the midpoints
  return i >= 0 && i < UNIFORM_POINTS && i == std::floor(i);
}

std::vector<double> frequency_grid(const Zeros& poles, const std::vector<double>& edges) {
  std::vector<double> grid;
  for (int i = 0; i < UNIFORM_POINTS; ++i) grid.push_back(0.5 * (i + 0.5) / UNIFORM_POINTS);
  // Log-spaced towards DC, where a low cut-off's detail is.
  for (double f = 1e-6; f < 0.5 / UNIFORM_POINTS; f *= 1.2) grid.push_back(f);
  for (const cd& p : poles) {
    const double angle = std::abs(std::arg(p)) / (2 * PI), width = std::max(1e-9, (1 - std::abs(p)) / (2 * PI));
    for (const double k : {-8.0, -4.0, -2.0, -1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0}) {
      const double f = angle + k * width;
      if (f > 0 && f < 0.5) grid.push_back(f);
    }
  }
  for (const double e : edges) grid.push_back(e);
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

// liquid-dsp's design in normalised frequencies (cycles a pass), its roots taken to
// double. Its rounding: every root it gives is within a few units of single
// precision's last place of its own exact value; PROTOTYPE_ULPS of them, moved the
// worst way at every frequency, bound how far that moves the response.
constexpr double PROTOTYPE_ULPS = 16;

Prototype prototype(const FilterSpec& spec, double f1, double f2) {
  Prototype out;
  const unsigned n = static_cast<unsigned>(spec.order);
  std::vector<cf> za(2 * n + 2), pa(2 * n + 2);
  cf ka;
  unsigned nza = 0;
  const auto zap = reinterpret_cast<liquid_float_complex*>(za.data());
  const auto pap = reinterpret_cast<liquid_float_complex*>(pa.data());
  const auto kap = reinterpret_cast<liquid_float_complex*>(&ka);
  const float ep = static_cast<float>(std::sqrt(std::pow(10.0, spec.ripple_db / 10) - 1));
  const float es = static_cast<float>(std::sqrt(std::pow(10.0, spec.stopband_db / 10) - 1));
  int status = 0;
  switch (spec.family) {
    case Family::Butterworth:
      status = butter_azpkf(n, zap, pap, kap);
      break;
    case Family::Chebyshev1:
      status = cheby1_azpkf(n, ep, zap, pap, kap);
      break;
    case Family::Chebyshev2:
      nza = 2 * (n / 2);
      status = cheby2_azpkf(n, static_cast<float>(std::pow(10.0, -spec.stopband_db / 20)), zap, pap, kap);
      break;
    case Family::Elliptic:
      nza = 2 * (n / 2);
      status = ellip_azpkf(n, ep, es, zap, pap, kap);
      break;
    case Family::Bessel:
      status = bessel_azpkf(n, zap, pap, kap);
      break;
  }
  if (status != 0) return out;
  // The band: liquid's band-pass and band-stop take the upper edge and the centre
  // whose cosine is cos(pi (f1 + f2)) / cos(pi (f2 - f1)).
  liquid_iirdes_bandtype type = LIQUID_IIRDES_LOWPASS;
  float fc = static_cast<float>(f1), f0 = 0;
  switch (spec.band) {
    case Band::Lowpass:
      break;
    case Band::Highpass:
      type = LIQUID_IIRDES_HIGHPASS;
      break;
    case Band::Bandpass:
    case Band::Bandstop:
      type = spec.band == Band::Bandpass ? LIQUID_IIRDES_BANDPASS : LIQUID_IIRDES_BANDSTOP;
      fc = static_cast<float>(f2);
      f0 = static_cast<float>(std::acos(std::cos(PI * (f1 + f2)) / std::cos(PI * (f2 - f1))) / (2 * PI));
      break;
  }
  const float m = iirdes_freqprewarp(type, fc, f0);
  std::vector<cf> zd(2 * n + 2), pd(2 * n + 2);
  cf kd;
  if (bilinear_zpkf(zap, nza, pap, n, *kap, m, reinterpret_cast<liquid_float_complex*>(zd.data()),
                    reinterpret_cast<liquid_float_complex*>(pd.data()), reinterpret_cast<liquid_float_complex*>(&kd)) != 0)
    return out;
  unsigned count = n;
  if (spec.band != Band::Lowpass && spec.band != Band::Bandpass) {
    std::vector<cf> zt(2 * n + 2), pt(2 * n + 2);
    iirdes_dzpk_lp2hp(reinterpret_cast<liquid_float_complex*>(zd.data()), reinterpret_cast<liquid_float_complex*>(pd.data()),
                      n, reinterpret_cast<liquid_float_complex*>(zt.data()), reinterpret_cast<liquid_float_complex*>(pt.data()));
    zd = zt;
    pd = pt;
  }
  if (spec.band == Band::Bandpass || spec.band == Band::Bandstop) {
    std::vector<cf> zt(2 * n + 2), pt(2 * n + 2);
    iirdes_dzpk_lp2bp(reinterpret_cast<liquid_float_complex*>(zd.data()), reinterpret_cast<liquid_float_complex*>(pd.data()),
                      n, f0, reinterpret_cast<liquid_float_complex*>(zt.data()), reinterpret_cast<liquid_float_complex*>(pt.data()));
    zd = zt;
    pd = pt;
    count = 2 * n;
  }
  for (unsigned i = 0; i < count; ++i) {
    out.zeros.push_back(cd(zd[i].real(), zd[i].imag()));
    out.poles.push_back(cd(pd[i].real(), pd[i].imag()));
  }
  for (const cd& p : out.poles)
    if (!(std::abs(p) < 1)) return out;
  // The gain: the passband's peak is 1 (DC for the low-pass shapes, the top of the
  // ripple for Chebyshev and elliptic designs).
  const std::vector<double> grid = frequency_grid(out.poles, {f1, f2});
  double peak = 0;
  for (const double f : grid) peak = std::max(peak, std::abs(evaluate_zpk(out.zeros, out.poles, 1, f)));
  if (!(peak > 0) || !std::isfinite(peak)) return out;
  out.gain = 1 / peak;
  // First order in each root: dH/dq = H / (z - q) for a pole, -H / (z - q) for a zero.
  const double ulp = PROTOTYPE_ULPS * std::ldexp(1.0, -24);
  for (const double f : grid) {
    const cd z = std::polar(1.0, 2 * PI * f);
    const double h = std::abs(evaluate_zpk(out.zeros, out.poles, out.gain, f));
    double moved = 0;
    for (const cd& q : out.poles) moved += h * ulp * std::max(std::abs(q), 1e-3) / std::abs(z - q);
    for (const cd& q : out.zeros) {
      const double d = std::abs(z - q);
      // A zero on the unit circle moves the response by at most the root's move there.
      moved += (d > 1e-12 ? h / d : out.gain) * ulp * std::max(std::abs(q), 1e-3);
    }
    out.single_precision_error = std::max(out.single_precision_error, moved);
  }
  out.ok = true;
  return out;
}

}  // namespace design
