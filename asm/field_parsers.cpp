#include "asm/field_parsers.h"

#include "dos/console.h"
#include "isa/codes.h"

namespace sigasm {

namespace {

bool begins_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The signed decimal number at the start of `rest`. Fields hold at most five
// characters, so four digits at most; the value is held back from overflow anyway
// for texts of any length.
int read_number(std::string_view rest) {
  size_t at = 0;
  while (at < rest.size() && is_white_space(rest[at])) ++at;
  bool negative = false;
  if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) {
    negative = rest[at] == '-';
    ++at;
  }
  int value = 0;
  for (; at < rest.size() && rest[at] >= '0' && rest[at] <= '9'; ++at) {
    if (value < 1000000) value = value * 10 + (rest[at] - '0');
  }
  return negative ? -value : value;
}

// The number after `prefix`, when it lies in 0..max; otherwise -1.
int number_after(std::string_view text, std::string_view prefix, int max) {
  const int n = read_number(text.substr(prefix.size()));
  return n >= 0 && n <= max ? n : -1;
}

void echo(std::string_view text, AssemblerMode mode, ParserState& state) {
  if (mode != MODE_TRACE) return;
  dos::console_write(state.console, " ");
  dos::console_write(state.console, text);
}

uint16_t refuse(std::string_view text, AssemblerMode mode, ParserState& state) {
  ++state.error_count;
  dos::console_write(state.console, "**");
  if (mode != MODE_TRACE) {
    dos::console_write(state.console, text);
    dos::console_write(state.console, " \n");
  }
  return 0;
}

}  // namespace

AssemblerMode mode_from_argument(std::string_view argument) {
  if (argument.empty()) return MODE_NONE;
  for (const ModeLetter& m : MODE_LETTERS) {
    if (m.letter == argument[0]) return m.mode;
  }
  return MODE_NONE;
}

uint16_t parse_operand(std::string_view text, AssemblerMode mode, ParserState& state) {
  echo(text, mode, state);
  if (begins_with(text, isa::KP_PREFIX)) {
    const int n = number_after(text, isa::KP_PREFIX, 7);
    return n < 0 ? refuse(text, mode, state) : static_cast<uint16_t>(isa::KP0_CODE + n);
  }
  if (begins_with(text, isa::KM_PREFIX)) {
    const int n = number_after(text, isa::KM_PREFIX, 8);
    return n < 1 ? refuse(text, mode, state) : static_cast<uint16_t>(64 - n);
  }
  if (begins_with(text, isa::MEMORY_PREFIX)) {
    const int n = number_after(text, isa::MEMORY_PREFIX, isa::MEMORY_SIZE - 1);
    return n < 0 ? refuse(text, mode, state) : static_cast<uint16_t>(n);
  }
  if (text == isa::DAR_NAME) return isa::DAR_CODE;
  return refuse(text, mode, state);
}

uint16_t parse_shift(std::string_view text, AssemblerMode mode, ParserState& state) {
  echo(text, mode, state);
  if (begins_with(text, isa::LEFT_PREFIX)) {
    const int n = number_after(text, isa::LEFT_PREFIX, isa::MAX_LEFT_SHIFT);
    return n < 0 ? refuse(text, mode, state) : isa::left_shift_code(n);
  }
  if (begins_with(text, isa::RIGHT_PREFIX)) {
    const int n = number_after(text, isa::RIGHT_PREFIX, isa::MAX_RIGHT_SHIFT);
    return n < 0 ? refuse(text, mode, state) : isa::right_shift_code(n);
  }
  return refuse(text, mode, state);
}

namespace {

// The analog code of `text`, or -1 when no form accepts it. Whole words come first
// in the table, so "CVTS" is not taken for "CVT" + number; the first form that
// matches decides, a failed range test included.
int analog_code(std::string_view text) {
  for (const isa::AnalogForm& form : isa::ANALOG_FORMS) {
    if (form.count == 1) {
      if (text == form.text) return form.first_code;
      continue;
    }
    if (!begins_with(text, form.text)) continue;
    const int n = number_after(text, form.text, form.count - 1);
    return n < 0 ? -1 : form.first_code + n;
  }
  return -1;
}

}  // namespace

bool is_analog_mnemonic(std::string_view text) { return analog_code(text) >= 0; }

uint16_t parse_analog(std::string_view text, AssemblerMode mode, ParserState& state, bool quiet) {
  if (!quiet) echo(text, mode, state);
  const int code = analog_code(text);
  return code < 0 ? refuse(text, mode, state) : static_cast<uint16_t>(code);
}

uint16_t parse_opcode(std::string_view text, AssemblerMode mode, ParserState& state) {
  echo(text, mode, state);
  for (size_t code = 0; code < isa::ALU_MNEMONICS.size(); ++code) {
    if (text == isa::ALU_MNEMONICS[code]) return static_cast<uint16_t>(code);
  }
  if (text == END_WORD) return OPCODE_END;
  // Not an operation: perhaps an analog-only line. The analog parser counts and
  // marks a bad text, so a bad opcode costs one error.
  const uint32_t errors_before = state.error_count;
  const uint16_t analog = parse_analog(text, mode, state, /*quiet=*/true);
  if (state.error_count != errors_before) return 0;
  state.analog_only_code = analog;
  return OPCODE_ANALOG_ONLY;
}

}  // namespace sigasm
