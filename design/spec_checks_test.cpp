/*
 * Pins down the refusals of the spec checks word for word, together with the values they hand
 * back, and then the chain, text and refusals of design_coefficient. Expected messages are written
 * in UTF-8 and converted before the comparison, because the checked code answers in CP866. A
 * change of wording, limits or number format in the messages therefore shows up here.
 */
#include "design/spec_checks.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/coefficient_design.h"
#include "dos/cp866.h"
#include "testing/test_support.h"

namespace design {
namespace {

using sigtest::ru;

// Each variable starts at a value other than the one asked for, so an accepted name must really
// write it. After the refused "notch" the band still has to be Bandstop from the call before, and
// "Elliptic" with a capital is refused because case counts.
TEST(SpecChecks, NamesAreTheCommandLinesAndOthersAreRefused) {
  Band band = Band::Lowpass;
  EXPECT_EQ(band_from_name("bandstop", band), "");
  EXPECT_EQ(band, Band::Bandstop);
  EXPECT_EQ(band_from_name("notch", band), ru("тип полосы notch: lowpass, highpass, bandpass или bandstop"));
  EXPECT_EQ(band, Band::Bandstop);
  Family family = Family::Butterworth;
  EXPECT_EQ(family_from_name("elliptic", family), "");
  EXPECT_EQ(family, Family::Elliptic);
  EXPECT_EQ(family_from_name("Elliptic", family),
            ru("семейство Elliptic: butterworth, chebyshev1, chebyshev2, elliptic или bessel"));
  Scaling scaling = Scaling::Peak;
  EXPECT_EQ(scaling_from_name("l2", scaling), "");
  EXPECT_EQ(scaling, Scaling::L2);
  EXPECT_EQ(scaling_from_name("rms", scaling), ru("--scale rms: peak или l2"));
  EXPECT_EQ(upper_edge_refusal(Band::Bandpass, false), ru("filter: полосе нужна и --fc2"));
  EXPECT_EQ(upper_edge_refusal(Band::Bandpass, true), "");
  EXPECT_EQ(upper_edge_refusal(Band::Lowpass, false), "");
}

// Both limits belong to the accepted range. The refused numbers also fix the %g output: half of
// MIN_ERROR prints as 1.49012e-08 beside the limit 2.98023e-08.
TEST(SpecChecks, ClockAndErrorAtTheirEdges) {
  for (const double clock : {1.0, 6000.0, 9999.0}) EXPECT_EQ(clock_refusal(clock), "") << clock;
  EXPECT_EQ(clock_refusal(0.5), ru("--clock: 0.5 вне пределов 1..9999 кГц"));
  EXPECT_EQ(clock_refusal(10000), ru("--clock: 10000 вне пределов 1..9999 кГц"));
  for (const double error : {MIN_ERROR, 0.01, 1.0}) EXPECT_EQ(error_refusal(error), "") << error;
  EXPECT_EQ(error_refusal(MIN_ERROR / 2), ru("--error: 1.49012e-08 вне пределов 2.98023e-08..1"));
  EXPECT_EQ(error_refusal(1.5), ru("--error: 1.5 вне пределов 2.98023e-08..1"));
}

TEST(SpecChecks, PrecisionFromBitsOrErrorNotBoth) {
  struct Case {
    std::optional<double> bits, error;
    const char* refusal;  // UTF-8, "" when taken
    int bits_after;
    double error_after;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "", 16, 0},
      {1, std::nullopt, "", 1, 0},
      {24, std::nullopt, "", 24, 0},
      {0, std::nullopt, "--bits: 0 вне пределов 1..24", 16, 0},
      {25, std::nullopt, "--bits: 25 вне пределов 1..24", 16, 0},
      {2.5, std::nullopt, "--bits: 2 вне пределов 1..24", 16, 0},
      {std::nullopt, 0.001, "", 16, 0.001},
      {std::nullopt, 0, "--error: 0 вне пределов 2.98023e-08..1", 16, 0},
      {12, 0.001, "--bits и --error вместе не задаются", 16, 0},
  };
  // A fresh Precision for each case makes 16 bits and error 0 the starting point, so no case
  // depends on the one before it.
  for (const Case& c : cases) {
    Precision p;
    EXPECT_EQ(choose_precision(c.bits, c.error, p), dos::cp866_from_utf8(c.refusal)) << c.refusal;
    // For a refused case only the message is compared; its bits_after and error_after are not
    // looked at.
    if (*c.refusal != '\0') continue;
    EXPECT_EQ(p.bits, c.bits_after);
    EXPECT_EQ(p.error, c.error_after);
  }
}

TEST(CoefficientDesign, TheChainOnTheCellsGivenAndItsText) {
  CoefficientRequest r;
  r.value = 0.593214;
  const CoefficientDesign d = design_coefficient(r, 1, 2, 3);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_FALSE(d.request.in_place);
  EXPECT_EQ(d.instructions.size(), d.chain.steps.size());
  EXPECT_EQ(d.csd_steps, 7u);
  // The listing can be checked by hand with M1 = 1, Rn shifting right by n: 0.5, then + 1/16 =
  // 0.5625, less its own 1/2048 = 0.562225, less 1/256 = 0.558319, plus its own 1/16 =
  // 0.593214035, the realised value in the text.
  EXPECT_EQ(d.text, ru("; M2 = 0.593214 x M1: 5 команд (CSD: 7)\n"
                       "; реализовано 0.593214035034, ошибка 3.5e-08 (допуск 7.63e-06)\n"
                       "; усечения сдвигов: не более 4.584 шага 2^-23 при |M1| до 1\n"
                       "LDA M2 M1 R1 NOP\n"
                       "ADD M2 M1 R4 NOP\n"
                       "SUB M2 M2 R11 NOP\n"
                       "SUB M2 M1 R8 NOP\n"
                       "ADD M2 M2 R4 NOP\n"));
  // In place when the source is the target; the temporary cell apart from both.
  r.value = 1.7;
  EXPECT_TRUE(design_coefficient(r, 5, 5, 6).request.in_place);
  // The temporary cell equals the source, then the target, then both. The last case shows that
  // allowing the target to be the source does not free the temporary cell from being apart.
  for (const auto& [from, to, temp] : {std::array{1, 2, 1}, std::array{1, 2, 2}, std::array{4, 4, 4}}) {
    const CoefficientDesign refused = design_coefficient(r, from, to, temp);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, ru("ячейки --to, --from и --temp должны различаться (кроме --to = --from)"));
  }
  // The cells are valid again here, so the refusal can only come from the value.
  r.value = 5;
  EXPECT_EQ(design_coefficient(r, 1, 2, 3).error, ru("коэффициент 5 вне пределов -4..4"));
}

}  // namespace
}  // namespace design
