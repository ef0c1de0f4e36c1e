/*
 * Evaluates a signal between its samples, by a windowed sinc read from a table or by a straight
 * line. The table is filled from the formula on first use and then shared by sinc_kernel and
 * interpolate, so the Bessel series costs nothing per reading.
 */
#include "workbench/interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace workbench {

namespace {

constexpr int TABLE_STEPS = 1024;  // table points a sample

// The modified Bessel function of order 0 by its power series.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

double kernel_formula(double d) {
  const double u = d / SINC_HALF_TAPS;
  // The negated test sends a NaN to 0 too, and keeps the square root below from a negative
  // argument.
  if (!(std::fabs(u) < 1)) return 0;
  const double sinc = d == 0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
  return sinc * bessel_i0(SINC_KAISER_BETA * std::sqrt(1 - u * u)) / bessel_i0(SINC_KAISER_BETA);
}

const std::vector<double>& kernel_table() {
  static const std::vector<double> table = [] {
    // Two entries past 16 x 1024: a fraction as small as 1e-20 makes fraction - 16 round to -16,
    // so k reaches 16384 and t[k + 1] is entry 16385, the last.
    std::vector<double> t(static_cast<size_t>(SINC_HALF_TAPS * TABLE_STEPS + 2));
    for (size_t k = 0; k < t.size(); ++k) t[k] = kernel_formula(static_cast<double>(k) / TABLE_STEPS);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view interpolation_name(Interpolation interpolation) {
  return interpolation == Interpolation::Linear ? "linear" : "sinc";
}

double sinc_kernel(double d) {
  const double x = std::fabs(d) * TABLE_STEPS;
  // A NaN fails this test too, so the cast to an index below sees only values in range.
  if (!(x < SINC_HALF_TAPS * TABLE_STEPS)) return 0;
  const std::vector<double>& t = kernel_table();
  const size_t k = static_cast<size_t>(x);
  const double f = x - static_cast<double>(k);
  return t[k] + (t[k + 1] - t[k]) * f;
}

double interpolate(Interpolation interpolation, const double* s, size_t count, size_t at, double fraction) {
  if (count == 0) return 0;
  at = std::min(at, count - 1);
  if (fraction == 0 || at + 1 >= count) return s[at];
  if (interpolation == Interpolation::Linear) return s[at] + (s[at + 1] - s[at]) * fraction;
  // Each of the 32 nearest samples counts, the ends of the signal held. The table
  // is read here directly: this runs once a sampling.
  const double* t = kernel_table().data();
  const long long last = static_cast<long long>(count) - 1;
  // At = 15 of 32 samples reads indexes 0 to 31, just inside; one sample either way needs the
  // clamping below.
  const bool inside = at >= SINC_HALF_TAPS - 1 && static_cast<long long>(at) + SINC_HALF_TAPS <= last;
  double sum = 0;
  for (int j = -(SINC_HALF_TAPS - 1); j <= SINC_HALF_TAPS; ++j) {
    const long long index = static_cast<long long>(at) + j;
    const double v = inside ? s[index] : s[index < 0 ? 0 : index > last ? last : index];
    const double x = std::fabs(fraction - j) * TABLE_STEPS;  // below SINC_HALF_TAPS x TABLE_STEPS
    const size_t k = static_cast<size_t>(x);
    sum += v * (t[k] + (t[k + 1] - t[k]) * (x - static_cast<double>(k)));
  }
  return sum;
}

}  // namespace workbench
