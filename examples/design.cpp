#include "examples/design.h"

#include <cmath>
#include <complex>

namespace examples {

double pass_rate_hz(int instructions, double clock_khz) { return clock_khz * 1000 / 4 / instructions; }

double generator_hz(double hz) { return hz * GENERATOR_RADIANS_PER_HZ_MS * 1000 / (2 * PI); }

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

double gain(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass) {
  const std::complex<double> z_inverse = std::polar(1.0, -2 * PI * cycles_per_pass);
  return std::abs(evaluate(numerator, z_inverse) / evaluate(denominator, z_inverse));
}

Polynomial state_variable_denominator(double f, double q) { return {1, -(2 - f * q - f * f), 1 - f * q}; }

double state_variable_pole_angle(double f, double q) {
  return std::acos((2 - f * q - f * f) / (2 * std::sqrt(1 - f * q)));
}

double amplitude_tolerance(double gain_at_f) { return 4 / PI * (STEP / 2) * (1 + gain_at_f) + std::ldexp(1.0, -16); }

double decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace examples
