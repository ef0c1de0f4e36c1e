// The four source field parsers: each turns the text of one field (at most five
// characters, as the line scanner cut it) into the code of its instruction field,
// echoes the field in trace mode and counts and marks a field it refuses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dos/text_file.h"

namespace sigasm {

// Longest field text the scanner hands to a parser; a longer run is cut after it.
constexpr int MAX_TOKEN_LENGTH = 5;

// parse_opcode results besides the alu codes 0..7; never stored in a code file.
constexpr uint16_t OPCODE_END = 100;          // the END pseudo-instruction
constexpr uint16_t OPCODE_ANALOG_ONLY = 200;  // an analog mnemonic in the opcode field

constexpr std::string_view END_WORD = "END";

// The command-line mode letter (first character of the second argument, case-sensitive).
enum AssemblerMode : uint16_t {
  MODE_NONE = 0,     // no listing
  MODE_TRACE = 1,    // 'L': every field echoed during the first pass
  MODE_CONSOLE = 2,  // 'K': listing on the console after the counts
  MODE_FILE = 3,     // 'F': listing in base name + ".lst"
};

struct ModeLetter {
  char letter;
  AssemblerMode mode;
};
constexpr std::array<ModeLetter, 3> MODE_LETTERS = {{
    {'L', MODE_TRACE},
    {'K', MODE_CONSOLE},
    {'F', MODE_FILE},
}};

// The mode of a second argument: its first character only; any other gives MODE_NONE.
AssemblerMode mode_from_argument(std::string_view argument);

// The five fields of an instruction line, in their order on the line.
enum class FieldKind : uint8_t { Opcode, OperandB, OperandA, Shift, Analog };

// A field that a parser refused, as sigasm --strict reports it.
struct BadField {
  dos::TextPosition at;  // where the field begins (its first character)
  FieldKind field;
  std::string text;      // the field as cut, at most MAX_TOKEN_LENGTH characters
  std::string reason;    // why it was refused: Russian, CP866
};

// What sigasm --strict reports, collected while the source is read.
struct StrictReport {
  std::vector<BadField> bad_fields;  // in source order
  // Where the opcode of instruction 193 (number 192) begins; line 0 when the source
  // has no such instruction.
  dos::TextPosition first_excess_instruction{0, 0};
};

// What the parsers share: where their echo and marks go, the count of refused
// fields, and the analog code parse_opcode found on an analog-only line.
struct ParserState {
  std::FILE* console = nullptr;  // null: no marks (only the count and the report); not in MODE_TRACE
  uint32_t error_count = 0;
  uint16_t analog_only_code = 0;
  // Set by the scanner before each field is parsed: where it begins, which it is,
  // and the line on which its instruction's opcode stands.
  dos::TextPosition position{};
  FieldKind field = FieldKind::Opcode;
  uint32_t instruction_line = 1;
  // When set, every refused field is also added to report->bad_fields; the console
  // output is the same either way.
  StrictReport* report = nullptr;
};

// Each parser, in MODE_TRACE, first writes " " and the field text. A refused field
// adds 1 to error_count, writes "**" and, outside MODE_TRACE, the text, a blank and
// a line feed; its code is then 0. A number after a prefix is read like a signed
// decimal (leading white space, an optional sign, digits up to the first non-digit,
// none reads as 0); a negative number is refused.

// alu code 0..7, OPCODE_END, or OPCODE_ANALOG_ONLY (with state.analog_only_code set).
// Any other text costs one error (found by the analog parser) and gives 0.
uint16_t parse_opcode(std::string_view text, AssemblerMode mode, ParserState& state);

// Operand address code: KP0..KP7 48..55, KM1..KM8 63..56, M0..M39 0..39, DAR 40.
// A constant as operand B (state.field) is taken, but also added to state.report
// when there is one: --strict refuses what the engine would stop at.
uint16_t parse_operand(std::string_view text, AssemblerMode mode, ParserState& state);

// Shift code: L0..L2 15..13, R0 15, R1..R13 0..12.
uint16_t parse_shift(std::string_view text, AssemblerMode mode, ParserState& state);

// Analog code 0..31. `quiet` leaves out the trace echo (not the error output).
uint16_t parse_analog(std::string_view text, AssemblerMode mode, ParserState& state, bool quiet = false);

// True when parse_analog would accept `text`; no echo, no count, no mark.
bool is_analog_mnemonic(std::string_view text);

}  // namespace sigasm
