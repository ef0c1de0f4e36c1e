// Reading a sampled signal between its samples: the band-limited reconstruction
// an audio input reads its file by, and the linear one kept beside it.
//
// The windowed sinc: the value at sample position at + fraction (0 <= fraction < 1)
// is sum_j s[at + j] h(fraction - j) over j = -(SINC_HALF_TAPS - 1) .. SINC_HALF_TAPS
// (32 samples, 16 on either side), h(d) = sinc(d) w(d / SINC_HALF_TAPS) with the
// Kaiser window w(u) = I0(beta sqrt(1 - u^2)) / I0(beta), beta = SINC_KAISER_BETA:
// flat to 0.001 dB up to 0.4 of the file's rate and images of a tone (at the
// rate less its frequency and beyond) below -90 dB from 0.6 of the rate on. A
// position on a sample (fraction 0) is that sample exactly. Samples beyond the
// ends of the signal are taken as its first or last.
#pragma once

#include <cstddef>
#include <string_view>

namespace workbench {

constexpr int SINC_HALF_TAPS = 16;
constexpr double SINC_KAISER_BETA = 10.0;

// Do not renumber: the option table names them by these values.
enum class Interpolation { Sinc = 0, Linear = 1 };

// "sinc", "linear".
std::string_view interpolation_name(Interpolation interpolation);

// The kernel h(d) for |d| < SINC_HALF_TAPS, 0 beyond; read from a table of 1024
// points a sample, linearly between them (within 10^-6 of the formula).
double sinc_kernel(double d);

// The value between samples `at` and `at + 1` of the `count` values `s`, at
// `fraction` (0 <= fraction < 1) past `at`.
double interpolate(Interpolation interpolation, const double* s, size_t count, size_t at, double fraction);

}  // namespace workbench
