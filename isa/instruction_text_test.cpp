#include <gtest/gtest.h>

#include "isa/instruction_text.h"

namespace isa {
namespace {

TEST(InstructionText, Filler) {
  EXPECT_EQ(instruction_text(FILLER_INSTRUCTION, TextStyle::Disassembler), "LDA M0 M0 R00 NOP");
}

}  // namespace
}  // namespace isa
