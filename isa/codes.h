// Codes of the five instruction fields, the operand address space and the
// DataWord number format. One table per set of codes: the text renderer and the
// assembler's parsers both read these tables, so each mnemonic is written once.
//
// Do not renumber: every code below is stored in code files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace isa {

constexpr int PROGRAM_LENGTH = 192;   // instructions in every program
constexpr int INSTRUCTION_BYTES = 6;  // one nibble per byte
constexpr int CODE_FILE_SIZE = PROGRAM_LENGTH * INSTRUCTION_BYTES;  // 1152
constexpr int MEMORY_SIZE = 40;       // M0..M39
constexpr int DAR_CODE = 40;          // operand code of DAR, also its index in the cells

// A signed 32-bit integer holding a 24-bit two's-complement fraction: value = integer / 2^23.
using DataWord = int32_t;
constexpr DataWord DATA_WORD_MAX = 8388607;   // 0x7FFFFF, 0.99999988
constexpr DataWord DATA_WORD_MIN = -8388608;  // -0x800000, -1.0
constexpr double DATA_WORD_SCALE = 8388608.0; // 2^23

// Field widths in bits, in instruction order.
constexpr int ALU_BITS = 3, OPERAND_BITS = 6, SHIFT_BITS = 4, ANALOG_BITS = 5;

// ALU codes (field `alu`), index = code.
enum AluCode : uint16_t { XOR = 0, AND = 1, LIM = 2, ABS = 3, ABA = 4, SUB = 5, ADD = 6, LDA = 7 };
constexpr std::array<std::string_view, 8> ALU_MNEMONICS = {"XOR", "AND", "LIM", "ABS",
                                                           "ABA", "SUB", "ADD", "LDA"};

// Operand address codes (fields `a` and `b`).
enum class OperandKind { Memory, Dar, Constant, Invalid };
constexpr uint16_t KP0_CODE = 48;  // KPn = 48 + n, n = 0..7
constexpr uint16_t KM8_CODE = 56;  // KMn = 64 - n, n = 1..8 (KM1 = 63)
constexpr DataWord CONSTANT_STEP = 1048576;  // 0x100000 = 1/8

// Shift codes (field `shift`): 0..12 shift right by code + 1, 13 and 14 shift left
// by 15 - code, 15 is no shift ("R00").
constexpr uint16_t NO_SHIFT = 15;
constexpr int MAX_RIGHT_SHIFT = 13;
constexpr int MAX_LEFT_SHIFT = 2;

// Analog codes (field `analog`).
enum AnalogCode : uint16_t {
  IN0 = 0,
  NOP = 4,
  EOP = 5,
  CVTS = 6,
  CNDS = 7,
  OUT0 = 8,
  CVT0 = 16,
  CND0 = 24,
};

// The analog mnemonics. A form with `count` 1 is a whole word; otherwise it is a
// prefix followed by n = 0..count-1 and stands for code `first_code` + n. The
// assembler tries the forms in this order (whole words before prefixes, so that
// "CVTS" is not read as "CVT" + number).
struct AnalogForm {
  std::string_view text;
  uint16_t first_code;
  uint16_t count;
};
constexpr std::array<AnalogForm, 8> ANALOG_FORMS = {{
    {"NOP", NOP, 1},
    {"EOP", EOP, 1},
    {"CVTS", CVTS, 1},
    {"CNDS", CNDS, 1},
    {"IN", IN0, 4},
    {"CVT", CVT0, 8},
    {"OUT", OUT0, 8},
    {"CND", CND0, 8},
}};

// The operand mnemonics, in the order the assembler tries them. "KM" counts
// downwards: KMn is code 64 - n.
constexpr std::string_view KP_PREFIX = "KP";
constexpr std::string_view KM_PREFIX = "KM";
constexpr std::string_view MEMORY_PREFIX = "M";
constexpr std::string_view DAR_NAME = "DAR";

// The shift mnemonics: "L" n (n = 0..2) and "R" n (n = 0..13); "R00" is the text of no shift.
constexpr std::string_view LEFT_PREFIX = "L";
constexpr std::string_view RIGHT_PREFIX = "R";
constexpr std::string_view NO_SHIFT_TEXT = "R00";

// operand_kind: Memory 0..39, Dar 40, Constant 48..63, Invalid 41..47 and anything else.
constexpr OperandKind operand_kind(int code) {
  if (code >= 0 && code < MEMORY_SIZE) return OperandKind::Memory;
  if (code == DAR_CODE) return OperandKind::Dar;
  if (code >= KP0_CODE && code <= 63) return OperandKind::Constant;
  return OperandKind::Invalid;
}

// constant_value: the DataWord of constant code 48..63 (KP0..KP7 = n/8, KM8..KM1 = -n/8).
constexpr DataWord constant_value(int code) {
  return code < KM8_CODE ? (code - KP0_CODE) * CONSTANT_STEP : -(64 - code) * CONSTANT_STEP;
}

// shift_count: positive for a right shift, negative for a left shift, 0 for none.
constexpr int shift_count(int code) {
  if (code == NO_SHIFT) return 0;
  if (code >= 13) return -(15 - code);
  return code + 1;
}

// The shift code for a right count 0..13 or a left count 0..2 (0 in either is no shift).
constexpr uint16_t right_shift_code(int n) { return n == 0 ? NO_SHIFT : static_cast<uint16_t>(n - 1); }
constexpr uint16_t left_shift_code(int n) { return static_cast<uint16_t>(15 - n); }

}  // namespace isa
