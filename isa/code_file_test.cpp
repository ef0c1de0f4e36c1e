/*
 * Checks the code file format from single bits up to whole files, together with the operand and
 * shift code helpers. Packing is compared with fixed bytes and then undone by unpacking, so an
 * error mirrored in both directions still shows. Later tests feed damaged and short input, where
 * the decoded fields must follow exact rules. The file reader and the in-memory reader must agree
 * on the same short data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "isa/instruction.h"

namespace isa {
namespace {

// The fields of `instruction` are in the order alu, b, a, shift, analog, so the second operand in
// the text comes third, as in the text itself.
struct PackCase {
  const char* text;
  Instruction instruction;
  InstructionBytes bytes;
};

TEST(PackInstruction, WorkedExamples) {
  // For ADD M5 DAR R1 NOP, b = 5 (000101) and a = 40 (101000). Bits b2 and a3 make byte 2 = 3, a5
  // makes byte 3 = 2, b0 makes byte 4 = 1, and alu 6 shifted left once makes byte 5 = 0x0C.
  const PackCase cases[] = {
      {"LDA M0 M0 R00 NOP (filler)", FILLER_INSTRUCTION, {0x04, 0x00, 0x00, 0x00, 0x0E, 0x0F}},
      {"ADD M5 DAR R1 NOP", {6, 5, 40, 0, 4}, {0x04, 0x00, 0x03, 0x02, 0x01, 0x0C}},
      {"LIM M39 KM8 L2 CND7", {2, 39, 56, 13, 31}, {0x0F, 0x05, 0x0B, 0x06, 0x0B, 0x05}},
      {"every field at its largest code", {7, 63, 63, 15, 31}, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
      {"every field 0", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pack_instruction(c.instruction), c.bytes);
    EXPECT_EQ(unpack_instruction(c.bytes), c.instruction);
  }
}

// One field bit at a time lands on exactly one nibble bit, as the scatter table says.
TEST(PackInstruction, EachFieldBitHasItsPlace) {
  struct BitPlace {
    Instruction instruction;
    int byte;
    int bit;
  };
  // The 3 + 6 + 6 + 4 + 5 = 24 field bits fill the 24 nibble bits of six bytes, leaving none
  // spare.
  const BitPlace places[] = {
      {{1, 0, 0, 0, 0}, 5, 1},  {{2, 0, 0, 0, 0}, 5, 2},  {{4, 0, 0, 0, 0}, 5, 3},
      {{0, 1, 0, 0, 0}, 4, 0},  {{0, 2, 0, 0, 0}, 1, 2},  {{0, 4, 0, 0, 0}, 2, 0},
      {{0, 8, 0, 0, 0}, 2, 2},  {{0, 16, 0, 0, 0}, 3, 0}, {{0, 32, 0, 0, 0}, 3, 2},
      {{0, 0, 1, 0, 0}, 3, 3},  {{0, 0, 2, 0, 0}, 1, 1},  {{0, 0, 4, 0, 0}, 1, 3},
      {{0, 0, 8, 0, 0}, 2, 1},  {{0, 0, 16, 0, 0}, 2, 3}, {{0, 0, 32, 0, 0}, 3, 1},
      {{0, 0, 0, 1, 0}, 4, 1},  {{0, 0, 0, 2, 0}, 4, 2},  {{0, 0, 0, 4, 0}, 4, 3},
      {{0, 0, 0, 8, 0}, 5, 0},  {{0, 0, 0, 0, 1}, 0, 0},  {{0, 0, 0, 0, 2}, 0, 1},
      {{0, 0, 0, 0, 4}, 0, 2},  {{0, 0, 0, 0, 8}, 0, 3},  {{0, 0, 0, 0, 16}, 1, 0},
  };
  for (const BitPlace& p : places) {
    InstructionBytes expected{};
    expected[static_cast<size_t>(p.byte)] = static_cast<uint8_t>(1u << p.bit);
    EXPECT_EQ(pack_instruction(p.instruction), expected) << "byte " << p.byte << " bit " << p.bit;
  }
}

TEST(PackInstruction, EveryCombinationRoundTrips) {
  // Failures are counted and asserted once, which keeps 16 million iterations free of assertion
  // work and output.
  long failures = 0;
  for (uint32_t v = 0; v < (1u << 24); ++v) {
    // The counter is cut into fields: bits 21..23 alu, 15..20 b, 9..14 a, 5..8 shift, 0..4 analog.
    // The top field needs no mask because v stays below 2^24.
    const Instruction in{static_cast<uint16_t>(v >> 21), static_cast<uint16_t>((v >> 15) & 63),
                         static_cast<uint16_t>((v >> 9) & 63), static_cast<uint16_t>((v >> 5) & 15),
                         static_cast<uint16_t>(v & 31)};
    const InstructionBytes bytes = pack_instruction(in);
    for (uint8_t b : bytes) failures += b > 15;
    failures += unpack_instruction(bytes) != in;
  }
  EXPECT_EQ(failures, 0);
}

TEST(PackInstruction, FieldsAreTakenModuloTheirWidth) {
  // Each field is its width's modulus plus a remainder, for example 64 + 40 = 104, and 104 & 63 =
  // 40.
  const Instruction wide{8 + 3, 64 + 5, 64 + 40, 16 + 0, 32 + 4};
  EXPECT_EQ(pack_instruction(wide), pack_instruction(Instruction{3, 5, 40, 0, 4}));
  // A negative value held in two's complement packs like its low bits.
  const Instruction negative{static_cast<uint16_t>(-1), static_cast<uint16_t>(-1),
                             static_cast<uint16_t>(-1), static_cast<uint16_t>(-1),
                             static_cast<uint16_t>(-1)};
  EXPECT_EQ(pack_instruction(negative), pack_instruction(Instruction{7, 63, 63, 15, 31}));
}

TEST(UnpackInstruction, HighBitsOfBytesOneToFiveAreIgnored) {
  const InstructionBytes base = pack_instruction(Instruction{2, 39, 56, 13, 31});
  // Starts at 1 because the high bits of byte 0 do reach a field.
  for (size_t byte = 1; byte < 6; ++byte) {
    for (unsigned high = 1; high < 16; ++high) {
      InstructionBytes damaged = base;
      damaged[byte] = static_cast<uint8_t>(damaged[byte] | (high << 4));
      EXPECT_EQ(unpack_instruction(damaged), unpack_instruction(base)) << byte << " " << high;
    }
  }
}

TEST(UnpackInstruction, HighBitsOfByteZeroReachAnalogOnly) {
  const InstructionBytes base = pack_instruction(FILLER_INSTRUCTION);
  InstructionBytes damaged = base;
  damaged[0] = 0xF4;
  Instruction expected = FILLER_INSTRUCTION;
  expected.analog = 244;
  EXPECT_EQ(unpack_instruction(damaged), expected);

  damaged[1] = 0x01;  // analog bit 4 joins the whole byte 0
  // Bit 4 is already set in 0xF4, so the value stays 244.
  expected.analog = 0xF4 | 0x10;
  EXPECT_EQ(unpack_instruction(damaged), expected);
}

std::FILE* file_with(const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  // data() of an empty vector may be null, which fwrite must not be given.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST(ReadInstruction, FillerFileGivesFillerInstructions) {
  std::vector<uint8_t> bytes;
  for (int n = 0; n < PROGRAM_LENGTH; ++n) {
    const InstructionBytes b = pack_instruction(FILLER_INSTRUCTION);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  ASSERT_EQ(bytes.size(), static_cast<size_t>(CODE_FILE_SIZE));
  for (size_t k = 0; k < bytes.size(); k += 6) {
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<long>(k), bytes.begin() + static_cast<long>(k) + 6),
              (std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00, 0x0E, 0x0F}));
  }
  std::FILE* f = file_with(bytes);
  // Each read continues where the last one stopped, so the loop consumes all 192 * 6 = 1152 bytes.
  for (int n = 0; n < PROGRAM_LENGTH; ++n) EXPECT_EQ(read_instruction(f), FILLER_INSTRUCTION) << n;
  std::fclose(f);
}

TEST(ReadInstruction, BytesPastTheEndReadAsAllOnes) {
  // Only the first three bytes of the filler: bytes 3..5 are missing.
  std::FILE* f = file_with({0x04, 0x00, 0x00});
  const Instruction partial = read_instruction(f, 8);
  EXPECT_EQ(partial.alu, 7);
  EXPECT_EQ(partial.shift, 15);
  // Analog is built from bytes 0 and 1, both present, so it keeps the filler's value.
  EXPECT_EQ(partial.analog, 4);
  // b bits 4, 5 and 0 and a bits 0 and 5 come from the missing bytes.
  EXPECT_EQ(partial.b, 1 | 16 | 32);
  EXPECT_EQ(partial.a, 1 | 32);

  // Reading on at the end of the file is allowed and gives all ones again. The width shows only in
  // analog, because byte 0 is the one byte not masked.
  const Instruction missing8 = read_instruction(f, 8);
  EXPECT_EQ(missing8, (Instruction{7, 63, 63, 15, 255}));
  const Instruction missing16 = read_instruction(f, 16);
  EXPECT_EQ(missing16, (Instruction{7, 63, 63, 15, 0xFFFF}));
  std::fclose(f);

  const uint8_t image[3] = {0x04, 0x00, 0x00};
  EXPECT_EQ(instruction_at(image, 3, 0, 8), partial);
  // Index 1 starts at offset 6, beyond the three bytes of the image.
  EXPECT_EQ(instruction_at(image, 3, 1, 16), missing16);
}

TEST(OperandCodes, KindsAndConstants) {
  // Runs one code past the range 0..63 at both ends.
  for (int code = -1; code <= 64; ++code) {
    const OperandKind kind = operand_kind(code);
    if (code >= 0 && code <= 39) EXPECT_EQ(kind, OperandKind::Memory) << code;
    else if (code == 40) EXPECT_EQ(kind, OperandKind::Dar);
    else if (code >= 48 && code <= 63) EXPECT_EQ(kind, OperandKind::Constant) << code;
    else EXPECT_EQ(kind, OperandKind::Invalid) << code;
  }
  // One step is 2^20, an eighth of 2^23. Code 63 is -(64 - 63) steps, and code 56 is -8 steps,
  // exactly -1.0; the positive side stops at 7/8.
  const struct {
    int code;
    DataWord value;
  } constants[] = {{48, 0},        {49, 1048576},  {50, 2097152},  {51, 3145728},
                   {52, 4194304},  {53, 5242880},  {54, 6291456},  {55, 7340032},
                   {63, -1048576}, {62, -2097152}, {61, -3145728}, {60, -4194304},
                   {59, -5242880}, {58, -6291456}, {57, -7340032}, {56, -8388608}};
  for (const auto& c : constants) EXPECT_EQ(constant_value(c.code), c.value) << c.code;
  EXPECT_EQ(constant_value(56), DATA_WORD_MIN);
}

TEST(ShiftCodes, Counts) {
  // Indexed by code: 12 is a right shift by 13, while 13 gives -(15 - 13) = -2, a left shift by 2.
  const int counts[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -2, -1, 0};
  for (int code = 0; code < 16; ++code) EXPECT_EQ(shift_count(code), counts[code]) << code;
  EXPECT_EQ(right_shift_code(0), 15);
  EXPECT_EQ(right_shift_code(13), 12);
  EXPECT_EQ(left_shift_code(2), 13);
  // A left count of 0 meets a right count of 0 at code 15, so no shift has one encoding.
  EXPECT_EQ(left_shift_code(0), 15);
}

}  // namespace
}  // namespace isa
