/*
 * Checks the instruction and field texts in both styles, against literals written out here rather
 * than the tables of isa/codes.h, so that a changed table entry shows up as a failure. Whole lines
 * come first, then each field over its full code range with some codes beyond it, then the number
 * helper and its failure result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "isa/instruction_text.h"

namespace isa {
namespace {

constexpr TextStyle DIS = TextStyle::Disassembler;
constexpr TextStyle SIM = TextStyle::Simulator;

// The five numbers are alu, b, a, shift and analog, so {6, 5, 40, 0, 4} reads ADD, M5, DAR, R1,
// NOP. The styles differ just in the rows with bad codes: 45 and 41 lie in the operand gap 41..47,
// while 8, 16, 255 and 0xFFFF lie past the end of their fields.
TEST(InstructionText, WorkedExamples) {
  const struct {
    Instruction instruction;
    const char* disassembler;
    const char* simulator;
  } cases[] = {
      {{6, 5, 40, 0, 4}, "ADD M5 DAR R1 NOP", "ADD M5 DAR R1 NOP"},
      {FILLER_INSTRUCTION, "LDA M0 M0 R00 NOP", "LDA M0 M0 R00 NOP"},
      {{2, 39, 56, 13, 31}, "LIM M39 KM8 L2 CND7", "LIM M39 KM8 L2 CND7"},
      {{7, 0, 45, 15, 4}, "LDA M0 ERR R00 NOP", "LDA M0 *** R00 NOP"},
      {{8, 41, 63, 16, 255}, "ERR ERR KM1 ERR ERR", "*** *** KM1 *** ***"},
      {{7, 63, 63, 15, 0xFFFF}, "LDA KM1 KM1 R00 ERR", "LDA KM1 KM1 R00 ***"},
      {{3, 10, 48, 9, 6}, "ABS M10 KP0 R10 CVTS", "ABS M10 KP0 R10 CVTS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instruction_text(c.instruction, DIS), c.disassembler);
    EXPECT_EQ(instruction_text(c.instruction, SIM), c.simulator);
    // No part of one call is left over in the next.
    EXPECT_EQ(instruction_text(c.instruction, DIS), c.disassembler);
  }
}

// The widest text of every field at once: 3 + 3 + 3 + 3 + 4 characters and four blanks make 20,
// the limit that the header promises.
TEST(InstructionText, LongestLineIsTwentyCharacters) {
  const std::string line = instruction_text(Instruction{5, 39, 39, 12, 7}, DIS);
  EXPECT_EQ(line, "SUB M39 M39 R13 CNDS");
  EXPECT_EQ(line.size(), 20u);
}

TEST(FieldText, EveryAluCode) {
  const char* names[8] = {"XOR", "AND", "LIM", "ABS", "ABA", "SUB", "ADD", "LDA"};
  for (unsigned code = 0; code < 8; ++code) {
    EXPECT_EQ(alu_text(code, DIS), names[code]);
    EXPECT_EQ(alu_text(code, SIM), names[code]);
  }
  EXPECT_EQ(alu_text(8, DIS), "ERR");
  EXPECT_EQ(alu_text(65535, SIM), "***");
}

// States the operand ranges a second time in plain numbers; 41..47 and everything from 64 up fall
// through to the error text of the style.
std::string expected_operand(unsigned code, TextStyle style) {
  if (code < 40) return "M" + std::to_string(code);
  if (code == 40) return "DAR";
  if (code >= 48 && code <= 55) return "KP" + std::to_string(code - 48);
  if (code >= 56 && code <= 63) return "KM" + std::to_string(64 - code);
  return style == DIS ? "ERR" : "***";
}

// Running to 70 takes in the gap 41..47 and the first codes past the six-bit field, 64..70. The
// literals after the loop also guard against a mistake in expected_operand() itself.
TEST(FieldText, EveryOperandCode) {
  for (unsigned code = 0; code <= 70; ++code) {
    EXPECT_EQ(operand_text(code, DIS), expected_operand(code, DIS)) << code;
    EXPECT_EQ(operand_text(code, SIM), expected_operand(code, SIM)) << code;
  }
  EXPECT_EQ(operand_text(0, DIS), "M0");
  EXPECT_EQ(operand_text(9, DIS), "M9");
  EXPECT_EQ(operand_text(10, DIS), "M10");
  EXPECT_EQ(operand_text(56, DIS), "KM8");
  EXPECT_EQ(operand_text(63, DIS), "KM1");
  EXPECT_EQ(operand_text(48, DIS), "KP0");
}

TEST(FieldText, EveryShiftCode) {
  const char* texts[16] = {"R1", "R2",  "R3",  "R4",  "R5",  "R6", "R7", "R8",
                           "R9", "R10", "R11", "R12", "R13", "L2", "L1", "R00"};
  for (unsigned code = 0; code < 16; ++code) {
    EXPECT_EQ(shift_text(code, DIS), texts[code]);
    EXPECT_EQ(shift_text(code, SIM), texts[code]);
  }
  EXPECT_EQ(shift_text(16, DIS), "ERR");
  EXPECT_EQ(shift_text(16, SIM), "***");
}

// 32 is the first code past the five-bit field, and 65535 the largest that the uint16_t member can
// hold.
TEST(FieldText, EveryAnalogCode) {
  const char* texts[32] = {"IN0",  "IN1",  "IN2",  "IN3",  "NOP",  "EOP",  "CVTS", "CNDS",
                           "OUT0", "OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "OUT6", "OUT7",
                           "CVT0", "CVT1", "CVT2", "CVT3", "CVT4", "CVT5", "CVT6", "CVT7",
                           "CND0", "CND1", "CND2", "CND3", "CND4", "CND5", "CND6", "CND7"};
  for (unsigned code = 0; code < 32; ++code) {
    EXPECT_EQ(analog_text(code, DIS), texts[code]);
    EXPECT_EQ(analog_text(code, SIM), texts[code]);
  }
  for (unsigned code : {32u, 244u, 255u, 65535u}) {
    EXPECT_EQ(analog_text(code, DIS), "ERR") << code;
    EXPECT_EQ(analog_text(code, SIM), "***") << code;
  }
}

TEST(SmallNumberText, DigitsBelowForty) {
  for (unsigned n = 0; n < 40; ++n) {
    for (const TextStyle style : {DIS, SIM}) {
      const NumberText number = small_number_text(n, style);
      EXPECT_EQ(number.text, std::to_string(n));
      EXPECT_FALSE(number.failed) << n;
    }
  }
}

// The failure is returned, not printed: the library writes nothing of its own.
TEST(SmallNumberText, FortyOrMoreFails) {
  // Capturing starts before the first call and ends when the captured text is fetched below, so
  // the calls of all four cases are covered.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const struct {
    unsigned number;
    TextStyle style;
    const char* text;
  } cases[] = {{40, SIM, "**"}, {1000, SIM, "**"}, {40, DIS, ""}, {65535, DIS, ""}};
  for (const auto& c : cases) {
    const NumberText number = small_number_text(c.number, c.style);
    EXPECT_EQ(number.text, c.text) << c.number;
    EXPECT_TRUE(number.failed) << c.number;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace isa
