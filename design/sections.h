// The ideal design's poles and zeros as second-order sections (or one of first
// order): conjugate pairs and reals by twos, each pair of zeros with its nearest
// poles.
#pragma once

#include <complex>
#include <vector>

#include "design/filter.h"

namespace design {

constexpr double PI = 3.14159265358979323846;

// One section as the ideal design gives it: 1 + a1 z^-1 + a2 z^-2 below and the
// zeros' n0 + n1 z^-1 + n2 z^-2 above (n0 = 1), or first order (a2 = n2 = 0).
struct IdealSection {
  int order = 2;
  std::complex<double> pole;  // upper (or the real one)
  Zeros poles, zeros;
  double a1 = 0, a2 = 0;
  double n0 = 1, n1 = 0, n2 = 0;
  double k = 1;  // its gain in the cascade (set by the scaling)
  std::complex<double> response(double cycles) const {
    const std::complex<double> zi = std::polar(1.0, -2 * PI * cycles);
    return k * (n0 + zi * (n1 + zi * n2)) / (1.0 + zi * (a1 + zi * a2));
  }
};

// The sections, least peaked first: each section's gain then rises along the
// cascade, and the truncations of the sharp sections pass through the fewest after
// them.
std::vector<IdealSection> sections_of(const Zeros& zeros, const Zeros& poles);

}  // namespace design
