/*
 * Turns filter coefficients, instruction counts and generator settings into predicted figures and
 * the error allowed on each. A rate in cycles a pass feeds `response`, from which `gain` and
 * `phase_degrees` take magnitude and angle. `hann_lobe` supplies the bin levels that
 * `spectrum_peak_bounds` perturbs. The functions keep no state, so they can be called in any
 * order.
 */
#include "examples/design.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace examples {

double pass_rate_hz(int instructions, double clock_khz) {
  // At 6000 kHz and 20 instructions: 6000 * 1000 / 4 / 20 = 75000 passes a second.
  return clock_khz * 1000 / sim::INSTRUCTION_CLOCKS / instructions;
}

double generator_cycles_per_pass(double hz, int instructions, double clock_khz) {
  return generator_hz(hz) / pass_rate_hz(instructions, clock_khz);
}

namespace {

std::complex<double> evaluate(const Polynomial& p, std::complex<double> z_inverse) {
  std::complex<double> sum = 0, power = 1;
  for (const double c : p) {
    sum += c * power;
    power *= z_inverse;
  }
  return sum;
}

}  // namespace

std::complex<double> response(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass) {
  // The minus sign makes a delay a lag: {0, 1} over {1} at 0.125 cycles gives -45 degrees.
  const std::complex<double> z_inverse = std::polar(1.0, -2 * PI * cycles_per_pass);
  return evaluate(numerator, z_inverse) / evaluate(denominator, z_inverse);
}

double gain(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass) {
  return std::abs(response(numerator, denominator, cycles_per_pass));
}

double phase_degrees(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass) {
  const double degrees = std::arg(response(numerator, denominator, cycles_per_pass)) * 180 / PI;
  // std::arg returns -pi for a negative real with a negative zero imaginary part; this folds it to
  // 180.
  return degrees <= -180 ? degrees + 360 : degrees;
}

Polynomial state_variable_denominator(double f, double q) { return {1, -(2 - f * q - f * f), 1 - f * q}; }

double state_variable_pole_angle(double f, double q) {
  // Needs f * q < 1 and complex poles, or the root or acos has no real value.
  return std::acos((2 - f * q - f * f) / (2 * std::sqrt(1 - f * q)));
}

double amplitude_tolerance(double gain_at_f) { return 4 / PI * (STEP / 2) * (1 + gain_at_f) + std::ldexp(1.0, -16); }

double phase_tolerance_degrees(double amplitude, double error) {
  // The negated test also catches NaN, and keeps the asin argument below 1.
  if (!(error < amplitude)) return 180;
  return std::asin(error / amplitude) * 180 / PI;
}

double hann_lobe(double x) {
  if (std::abs(x) < 1e-9) return 1;
  if (std::abs(std::abs(x) - 1) < 1e-9) return 0.5;  // the limit at the first zeros of 1 - x^2
  return std::abs(std::sin(PI * x) / (PI * x * (1 - x * x)));
}

PeakBounds spectrum_peak_bounds(double amplitude, double offset, double error) {
  constexpr double INFINITE = 1e300;
  // The levels (dB) of bins -1, 0, +1 about the nearest one, at their least and most.
  double low[3], high[3];
  for (int j = 0; j < 3; ++j) {
    const double part = amplitude * hann_lobe(j - 1 - offset);
    // A huge finite level replaces log10 of a non-positive number; true infinities could turn the
    // parabola's arithmetic into NaN.
    low[j] = part > error ? 20 * std::log10(part - error) : -INFINITE;
    high[j] = 20 * std::log10(part + error);
  }
  // Past this test the middle level exceeds both neighbours at every corner, so the parabola's
  // divisor a - 2b + c stays negative.
  if (!(low[1] > high[0] && low[1] > high[2])) return {INFINITE, INFINITE};
  PeakBounds bounds;
  const auto take = [&](double a, double b, double c, bool position) {
    // sigrun's parabola: its offset clamped to half a bin, its top.
    const double p = std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5);
    const double top = b - 0.25 * (a - c) * p;
    if (position) bounds.bins = std::max(bounds.bins, std::abs(p - offset));
    bounds.amplitude = std::max(bounds.amplitude, std::abs(std::pow(10, top / 20) - amplitude));
  };
  for (int corner = 0; corner < 8; ++corner)
    take(corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2], true);
  // Outer levels that can be equal: the top's least is the middle level's.
  if (std::max(low[0], low[2]) <= std::min(high[0], high[2])) {
    const double equal = std::max(low[0], low[2]);
    // Equal outer levels give p = 0, so the top is low[1] whichever common level is passed.
    take(equal, low[1], equal, false);
  }
  return bounds;
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace examples
