// The arithmetic that predicts each example's figure: the transfer function of
// a difference equation, the pass rate, the generators' true frequency, and the
// tolerances that the 9-bit conversions justify. Nothing here runs a program.
#pragma once

#include <vector>

namespace examples {

constexpr double PI = 3.14159265358979323846;
constexpr double DEFAULT_CLOCK_KHZ = 6000;
constexpr double FULL_SCALE_MV = 2000;  // a generator amplitude of 2000 mV is 1.0
// The conversions into DAR and out through OUT both keep a sign and eight bits:
// one step is 1/256 of full scale.
constexpr double STEP = 1.0 / 256;
// A sine generator's phase grows by 0.006283 radians per hertz per millisecond
// (not 2 pi / 1000), so f hertz asked give f * 0.006283 * 1000 / (2 pi) hertz.
constexpr double GENERATOR_RADIANS_PER_HZ_MS = 0.006283;

// Passes a second for a pass of `instructions` at the clock (4 clock periods each).
double pass_rate_hz(int instructions, double clock_khz = DEFAULT_CLOCK_KHZ);

// The frequency a generator set to `hz` really runs at.
double generator_hz(double hz);

// Cycles a pass of a generator set to `hz`, sampled once a pass.
double generator_cycles_per_pass(double hz, int instructions, double clock_khz = DEFAULT_CLOCK_KHZ);

// A polynomial in z^-1: coefficient k multiplies z^-k.
using Polynomial = std::vector<double>;

// |N(z) / D(z)| at z = exp(j 2 pi cycles_per_pass).
double gain(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass);

// The denominator of the state-variable loop L += f B; H = u - L - q B; B += f H:
// 1 - (2 - f q - f f) z^-1 + (1 - f q) z^-2.
Polynomial state_variable_denominator(double f, double q);

// The angle (radians a pass) of the loop's poles.
double state_variable_pole_angle(double f, double q);

// Largest error of a sine's amplitude measured by `amplitude_at` on an output
// that sees the input through the gain `gain_at_f`. The input conversion errs by
// less than one step and so does the output's (it floors); around their means
// each error lies within half a step, and the component of such an error at one
// frequency is at most 4/pi of that. The input's error passes through the program
// with the gain at that frequency, the output's directly. The 24-bit arithmetic's
// truncations (2^-23 each) add far less; 2^-16 covers them.
double amplitude_tolerance(double gain_at_f);

// The gain of an example in dB from its output and input amplitudes.
double decibels(double ratio);

}  // namespace examples
