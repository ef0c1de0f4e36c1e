// A filter's requirements into a 2920 program. The analog prototype and its
// bilinear transform with pre-warping are liquid-dsp's; what the chip needs on top
// is here: second-order sections, each in the structure whose realised response is
// closest to the ideal in 24-bit arithmetic (direct form, or the state-variable
// loop and the leaky integrator whose small coefficients keep their precision for
// poles near z = 1), every coefficient a chain (design/coefficient.h) to the
// precision its share of the error budget asks, each section scaled so that no
// instruction's result can reach the limiter for a full-scale sine, the input
// conversion and the output, and the pass filled to its rate.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "design/coefficient.h"
#include "isa/instruction.h"
#include "sim/scales.h"

namespace design {

enum class Band : uint8_t { Lowpass, Highpass, Bandpass, Bandstop };
enum class Family : uint8_t { Butterworth, Chebyshev1, Chebyshev2, Elliptic, Bessel };
// Scaling of each section's input: for its worst frequency (a full-scale sine
// never reaches the limiter), or by the L2 norm (a full-scale white input's RMS).
enum class Scaling : uint8_t { Peak, L2 };

// Every section's output and internal node, and an oscillator's sine, stays below
// this share of full scale (for a full-scale input): room for the conversion's
// offset (1/256), the truncations and the peaks between the frequencies looked at.
constexpr double HEADROOM = 0.9;

constexpr int MAX_ORDER = 12;
constexpr double DEFAULT_CLOCK_KHZ = sim::DEFAULT_CLOCK_KHZ;
constexpr double DEFAULT_ERROR = 1.0 / 256;  // one step of the conversions

struct FilterSpec {
  Band band = Band::Lowpass;
  Family family = Family::Butterworth;
  int order = 2;
  double fc_hz = 0;
  double fc2_hz = 0;  // the upper edge of a band-pass or band-stop
  double ripple_db = 1;
  double stopband_db = 40;
  double rate_hz = 0;  // the pass rate asked; 0: the shortest pass at the clock
  double clock_khz = DEFAULT_CLOCK_KHZ;
  double error = DEFAULT_ERROR;  // the realised response's largest distance from the ideal
  Scaling scaling = Scaling::Peak;
};

using Zeros = std::vector<std::complex<double>>;

// One line of the program and the comment lines (CP866, without ';') before it.
struct Line {
  isa::Instruction instruction;
  std::vector<std::string> comments;
};

struct CoefficientNote {
  std::string name;  // as the comments name it ("f", "q", "b1", ...)
  double ideal = 0;
  Chain chain;
};

struct SectionReport {
  std::string structure;  // as the source's comments name it
  int order = 2;
  std::complex<double> pole;   // the upper pole (or the real one)
  std::vector<std::complex<double>> zeros;
  int bits = 0;                // the precision its coefficients were realised to
  double error = 0;            // its share of the distance from the ideal
  std::vector<CoefficientNote> coefficients;
  std::vector<std::string> cells;  // CP866, "M5  L, ..." lines of the cell map
};

struct FilterDesign {
  bool ok = false;
  std::string error;  // CP866: why the requirements are refused
  FilterSpec spec;
  int pass_length = 0;  // instructions a pass
  double rate_hz = 0;   // passes a second
  std::vector<Line> lines;  // the program up to its EOP
  // The ideal design: digital zeros, poles and gain from the prototype.
  Zeros zeros, poles;
  double gain = 1;
  std::vector<SectionReport> sections;
  // The part of the pass from the input cell to the OUT0 that records DAR, and the
  // state updates after it, as the linear model reads it: its output is DAR.
  std::vector<isa::Instruction> body;
  int input_cell = 1, output_cell = isa::DAR_CODE;
  double realised_error = 0;   // largest |realised - ideal| over the frequencies looked at
  double single_precision_error = 0;  // the most liquid-dsp's single precision can move the ideal
  double noise_bound = 0;  // the truncations at the output, at their worst frequency (full scale)
};

// The design, or a refusal (ok false, error said): a band edge at or above half
// the rate, a pole too close to the unit circle for 24-bit arithmetic, a program
// longer than the rate (or 192 instructions) allows.
FilterDesign design_filter(const FilterSpec& spec);

// The ideal design alone at `rate_hz` (liquid-dsp's, its roots in double): false
// when the prototype cannot be made.
bool ideal_design(const FilterSpec& spec, double rate_hz, Zeros& zeros, Zeros& poles, double& gain);

// The ideal and the realised response at `cycles` a pass.
std::complex<double> ideal_response(const FilterDesign& design, double cycles);
std::complex<double> realised_response(const FilterDesign& design, double cycles);

// The band edges of the requirements in hertz (one or two).
std::vector<double> band_edges(const FilterSpec& spec);

// Ends the pass of `lines` (which run from instruction 0) at `length` instructions:
// the EOP on instruction length - 4, spare NOPs before it where the lines are
// shorter, a NOP inserted at `output_from` (the output's first line) where an OUT
// would stand there. False when the lines do not fit.
bool place_eop(std::vector<Line>& lines, int length, size_t output_from);

// The names of the bands and families as the command line spells them.
const char* band_name(Band band);
const char* family_name(Family family);

}  // namespace design
