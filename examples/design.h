// The arithmetic that predicts each example's figure: the transfer function of
// a difference equation, the pass rate, the generators' true frequency, and the
// tolerances that the 9-bit conversions and sigrun's analyses (the sweep's fit,
// the spectrum's window and peak) justify. Nothing here runs a program.
#pragma once

#include <complex>
#include <vector>

#include "sim/scales.h"

namespace examples {

constexpr double PI = 3.14159265358979323846;
constexpr double DEFAULT_CLOCK_KHZ = sim::DEFAULT_CLOCK_KHZ;
constexpr double FULL_SCALE_MV = sim::INPUT_FULL_SCALE_MV;  // a generator amplitude of 2000 mV is 1.0
// The conversions into DAR and out through OUT both keep a sign and eight bits:
// one step is 1/256 of full scale.
constexpr double STEP = 1.0 / 256;

// Passes a second for a pass of `instructions` at the clock (4 clock periods each).
double pass_rate_hz(int instructions, double clock_khz = DEFAULT_CLOCK_KHZ);

// The frequency a generator set to `hz` really runs at.
using sim::generator_hz;

// Cycles a pass of a generator set to `hz`, sampled once a pass.
double generator_cycles_per_pass(double hz, int instructions, double clock_khz = DEFAULT_CLOCK_KHZ);

// A polynomial in z^-1: coefficient k multiplies z^-k.
using Polynomial = std::vector<double>;

// N(z) / D(z) at z = exp(j 2 pi cycles_per_pass): the response to a sine sampled
// once a pass, from the pass's input sample to the output written in the same pass.
std::complex<double> response(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass);

// |N(z) / D(z)| there.
double gain(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass);

// Its angle in degrees, in (-180, 180]; negative is a lag.
double phase_degrees(const Polynomial& numerator, const Polynomial& denominator, double cycles_per_pass);

// The denominator of the state-variable loop L += f B; H = u - L - q B; B += f H:
// 1 - (2 - f q - f f) z^-1 + (1 - f q) z^-2.
Polynomial state_variable_denominator(double f, double q);

// The angle (radians a pass) of the loop's poles.
double state_variable_pole_angle(double f, double q);

// Largest error of a sine's amplitude measured over whole periods of it (by the
// sweep's least-squares fit, or by `amplitude_at`'s projection) on an output
// that sees the input through the gain `gain_at_f`. The input conversion errs by
// less than one step and so does the output's (it floors); around their means
// each error lies within half a step, and the component of such an error at one
// frequency is at most 4/pi of that. The input's error passes through the program
// with the gain at that frequency, the output's directly. The 24-bit arithmetic's
// truncations (2^-23 each) add far less; 2^-16 covers them.
double amplitude_tolerance(double gain_at_f);

// Largest error of the phase of a sine of amplitude `amplitude` whose measured
// phasor may lie up to `error` from the true one (both in full scale): the angle
// that error subtends, asin(error / amplitude), in degrees; 180 once the error
// reaches the amplitude (the phase says nothing there).
double phase_tolerance_degrees(double amplitude, double error);

// The magnitude of the transform of a long periodic Hann window `x` bins from its
// centre, relative to its value there: |sin(pi x) / (pi x (1 - x^2))|. A sine's
// level in bin k of an unpadded transform is its own level times the lobe at k
// less the sine's position in bins.
double hann_lobe(double x);

// How far sigrun's strongest peak can lie from a sine of amplitude `amplitude`
// whose frequency is `offset` bins (-1/2 .. 1/2) above the nearest bin, when each
// bin may also hold up to `error` (full scale, a one-sided amplitude) of something
// else. The peak is the top of the parabola through the dB levels of that bin and
// its two neighbours; each level lies between those of its sine's part less and
// plus the error. The parabola's position moves one way with each level (given the
// others), and so does its top with the middle level; with the outer two it grows
// as they part and is least, the middle level itself, where they are equal. So the
// extremes lie at the corners of the box of levels and, when the outer two can be
// equal, at the middle one's least. `bins`: the largest distance of the peak from the sine's
// frequency; `amplitude`: of the peak's level from the sine's amplitude (full
// scale). Both infinite when the nearest bin may not be the strongest.
struct PeakBounds {
  double bins = 0;
  double amplitude = 0;
};
PeakBounds spectrum_peak_bounds(double amplitude, double offset, double error);

// The gain of an example in dB from its output and input amplitudes.
double decibels(double ratio);

}  // namespace examples
