// The ideal design: liquid-dsp's analog prototype through its bilinear transform
// with pre-warping, in normalised frequencies (cycles a pass), its roots taken to
// double, and the frequencies the design looks at.
#pragma once

#include <complex>
#include <vector>

#include "design/filter.h"

namespace design {

struct Prototype {
  bool ok = false;
  Zeros zeros, poles;
  double gain = 1;
  double single_precision_error = 0;
};

// The response of zeros, poles and gain at `cycles` a pass.
std::complex<double> evaluate_zpk(const Zeros& zeros, const Zeros& poles, double gain, double cycles);

// The frequencies the design looks at: UNIFORM_POINTS over the band (the midpoints
// of equal steps, which a mean over the band takes), and more where the detail is.
constexpr int UNIFORM_POINTS = 1024;
bool on_uniform_grid(double cycles);
std::vector<double> frequency_grid(const Zeros& poles, const std::vector<double>& edges);

// liquid-dsp's design of the requirements at the band edges f1, f2 (cycles a pass).
Prototype prototype(const FilterSpec& spec, double f1, double f2);

}  // namespace design
