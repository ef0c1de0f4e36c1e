#include "design/filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/check.h"
#include "design/pass_model.h"
#include "design/source_writer.h"
#include "testing/test_support.h"

namespace {

using cd = std::complex<double>;
constexpr double PI = 3.14159265358979323846;

design::FilterSpec spec_of(design::Band band, int order, double fc, double fc2, double rate) {
  design::FilterSpec s;
  s.band = band;
  s.order = order;
  s.fc_hz = fc;
  s.fc2_hz = fc2;
  s.rate_hz = rate;
  return s;
}

// The program of a design as sigdesign writes and sigasm assembles it.
isa::Program program_of(const design::FilterDesign& d) {
  isa::Program program;
  std::string error;
  EXPECT_TRUE(design::assemble_source(design::filter_source(d, "T.SGA"), program, error)) << error;
  return program;
}

// The largest |H - H_ideal| of a pass's code over the band, as the design measures
// its own: the code from the input cell to the OUT0 through the linear model.
double distance_from_ideal(const std::vector<isa::Instruction>& body, int input_cell, const design::FilterDesign& d) {
  const design::PassModel model(body, input_cell, isa::DAR_CODE);
  double worst = 0;
  for (int i = 1; i < 20000; ++i) {
    const double cycles = 0.5 * i / 20000;
    worst = std::max(worst, std::abs(model.response(cycles) - design::ideal_response(d, cycles)));
  }
  return worst;
}

// A hand-written example's body: after the copy of DAR into its input cell, up to
// and with its OUT0.
std::vector<isa::Instruction> example_body(const std::string& name, int& input_cell) {
  isa::Program program;
  std::string error;
  const char* source = std::getenv("SIG_SOURCE");
  const std::string path = std::string(source ? source : "..") + "/examples/" + name + ".SGA";
  EXPECT_TRUE(design::assemble_source(sigtest::read_file(path), program, error)) << path;
  std::vector<isa::Instruction> body;
  bool started = false;
  for (const isa::Instruction& in : program) {
    if (started) body.push_back(in);
    if (!started && in.a == isa::DAR_CODE && in.alu == isa::LDA && in.b < isa::MEMORY_SIZE) {
      started = true;
      input_cell = in.b;
    }
    if (started && in.analog == isa::OUT0) break;
  }
  return body;
}

// The examples' requirements at the default error: no more instructions a pass
// than the hand-written program and no farther from the ideal (both measured the
// same way), and the program measured on the chip within the check's tolerance.
// liquid-dsp designs in single precision: for these designs the bound of its
// rounding's effect on the response stays far below the coefficients' own error.
struct Example {
  const char* name;
  design::FilterSpec spec;
  int hand_pass;  // the hand-written program's instructions a pass
};

class HandWritten : public testing::TestWithParam<Example> {};

TEST_P(HandWritten, IsMetOrBettered) {
  const Example& c = GetParam();
  const design::FilterDesign d = design::design_filter(c.spec);
  ASSERT_TRUE(d.ok) << c.name << ": " << dos::utf8_from_cp866(d.error);
  int input_cell = 0;
  const std::vector<isa::Instruction> hand = example_body(c.name, input_cell);
  const double ours = distance_from_ideal(d.body, d.input_cell, d), theirs = distance_from_ideal(hand, input_cell, d);
  EXPECT_LE(d.pass_length, c.hand_pass) << c.name;
  EXPECT_LE(ours, theirs) << c.name;
  EXPECT_LE(ours, c.spec.error * 1.01) << c.name;
  const design::CheckResult check = design::check_filter(d, program_of(d), 12, 1);
  EXPECT_TRUE(check.ok) << c.name << ": worst " << check.worst_share;
  EXPECT_LT(d.single_precision_error * 4, d.realised_error) << c.name;
}

INSTANTIATE_TEST_SUITE_P(FilterDesign, HandWritten,
                         testing::Values(Example{"DEMO", spec_of(design::Band::Lowpass, 1, 3458, 0, 75000), 20},
                                         Example{"HIPASS", spec_of(design::Band::Highpass, 1, 313, 0, 60000), 25},
                                         Example{"LOWPASS2", spec_of(design::Band::Lowpass, 2, 3744, 0, 30000), 50},
                                         Example{"NOTCH", spec_of(design::Band::Bandstop, 1, 872, 1118, 50000), 30},
                                         Example{"RESON", spec_of(design::Band::Bandpass, 1, 939, 1064, 50000), 30}),
                         [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

// The sections' errors meet along the cascade: the whole stays within the error
// asked (this Chebyshev band-pass came out at 0.00445 for 1/256 with each section
// held to its share alone).
TEST(FilterDesign, StaysWithinTheErrorAskedAcrossSections) {
  design::FilterSpec spec = spec_of(design::Band::Bandpass, 2, 900, 1100, 0);
  spec.family = design::Family::Chebyshev1;
  const design::FilterDesign d = design::design_filter(spec);
  ASSERT_TRUE(d.ok) << dos::utf8_from_cp866(d.error);
  ASSERT_EQ(d.sections.size(), 2u);
  EXPECT_LE(distance_from_ideal(d.body, d.input_cell, d), spec.error);
}

// The check fails when what the design states and what the program does part: a
// realised coefficient mis-stated in the formula (one shift of the model's code
// changed), or the program's own instruction changed under an unchanged formula.
TEST(FilterCheck, FailsOnAPlantedFault) {
  const design::FilterDesign d = design::design_filter(spec_of(design::Band::Lowpass, 1, 3458, 0, 75000));
  ASSERT_TRUE(d.ok) << dos::utf8_from_cp866(d.error);
  const isa::Program program = program_of(d);
  ASSERT_TRUE(design::check_filter(d, program, 12, 1).ok);
  // The first right shift of the body, one place farther.
  size_t shifted = d.body.size();
  for (size_t i = 0; i < d.body.size() && shifted == d.body.size(); ++i)
    if (isa::shift_count(d.body[i].shift) > 0) shifted = i;
  ASSERT_LT(shifted, d.body.size());
  const auto farther = [](isa::Instruction in) {
    in.shift = static_cast<uint16_t>(isa::right_shift_code(isa::shift_count(in.shift) + 1));
    return in;
  };
  design::FilterDesign misstated = d;
  misstated.body[shifted] = farther(d.body[shifted]);
  EXPECT_FALSE(design::check_filter(misstated, program, 12, 1).ok);
  isa::Program changed = program;
  size_t at = 0;
  while (at < changed.size() && !(changed[at] == d.body[shifted])) ++at;
  ASSERT_LT(at, changed.size());
  changed[at] = farther(changed[at]);
  EXPECT_FALSE(design::check_filter(d, changed, 12, 1).ok);
}

// L2 scaling: every result's RMS for a white input of full-scale RMS (as a peak,
// sqrt(2) of it) stays inside the range, worked out here over a finer uniform grid
// than the design's; the sine's peak scaling would have kept the nodes smaller,
// and the response is the same within the error.
TEST(FilterScaling, L2KeepsEveryResultsRmsInRange) {
  design::FilterSpec spec = spec_of(design::Band::Bandpass, 1, 939, 1064, 25000);
  const design::FilterDesign peak = design::design_filter(spec);
  spec.scaling = design::Scaling::L2;
  const design::FilterDesign l2 = design::design_filter(spec);
  ASSERT_TRUE(peak.ok) << dos::utf8_from_cp866(peak.error);
  ASSERT_TRUE(l2.ok) << dos::utf8_from_cp866(l2.error);
  const auto largest = [](const design::FilterDesign& d, bool rms) {
    const design::PassModel model(d.body, d.input_cell, d.output_cell);
    constexpr int POINTS = 4096;
    std::vector<double> sums(d.body.size(), 0.0);
    std::vector<cd> results, noise;
    double worst = 0;
    for (int i = 0; i < POINTS; ++i) {
      model.responses(0.5 * (i + 0.5) / POINTS, results, noise);
      for (size_t k = 0; k < results.size(); ++k) {
        sums[k] += std::norm(results[k]);
        worst = std::max(worst, std::abs(results[k]));
      }
    }
    if (!rms) return worst;
    double top = 0;
    for (const double s : sums) top = std::max(top, std::sqrt(2 * s / POINTS));
    return top;
  };
  EXPECT_LE(largest(l2, true), 1.0);
  EXPECT_GT(largest(l2, false), largest(peak, false) * 1.2);  // the states run larger
  EXPECT_LE(l2.realised_error, spec.error);
}

// liquid-dsp's Butterworth poles against the same design in double (the analog
// poles on the unit circle through the pre-warped bilinear map): within the
// PROTOTYPE_ULPS (16) of single precision's step that the design's bound on its
// rounding assumes.
TEST(FilterPrototype, SinglePrecisionPolesAreWithinTheBoundAssumed) {
  for (const int order : {1, 2, 3, 4, 6, 8, 12}) {
    const design::FilterSpec spec = spec_of(design::Band::Lowpass, order, 1000, 0, 25000);
    design::Zeros zeros, poles;
    double gain = 0;
    ASSERT_TRUE(design::ideal_design(spec, spec.rate_hz, zeros, poles, gain));
    ASSERT_EQ(poles.size(), static_cast<size_t>(order));
    const double m = 1 / std::tan(PI * spec.fc_hz / spec.rate_hz);
    for (int k = 0; k < order; ++k) {
      const cd s = std::polar(1.0, PI * (2 * k + order + 1) / (2.0 * order));
      const cd z = (m + s) / (m - s);
      double nearest = 1;
      for (const cd& p : poles) nearest = std::min(nearest, std::abs(p - z));
      EXPECT_LE(nearest, 16 * std::ldexp(1.0, -24)) << "order " << order << ", pole " << k;
    }
  }
}

}  // namespace
