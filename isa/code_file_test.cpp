#include <gtest/gtest.h>

#include "isa/instruction.h"

namespace isa {
namespace {

TEST(CodeFile, FillerPacks) {
  const InstructionBytes expected{0x04, 0x00, 0x00, 0x00, 0x0E, 0x0F};
  EXPECT_EQ(pack_instruction(FILLER_INSTRUCTION), expected);
}

}  // namespace
}  // namespace isa
