#include "asm/field_parsers.h"

#include "dos/console.h"
#include "dos/cp866.h"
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

// What reading a field's text gave: its code, or (code -1) why it has none.
enum class Fault { None, Unknown, OutOfRange };
struct Reading {
  int code = -1;
  Fault fault = Fault::Unknown;
  std::string_view form;  // OutOfRange: the prefix whose number is out of range,
  int first = 0;          // and the numbers it takes
  int last = 0;
};
constexpr Reading accepted(int code) { return {code, Fault::None, {}, 0, 0}; }
constexpr Reading out_of_range(std::string_view form, int first, int last) {
  return {-1, Fault::OutOfRange, form, first, last};
}
constexpr Reading unknown() { return {}; }

// The pure readers: no echo, no count, no mark. The forms are tried in the order of
// the tables; the first form whose prefix or word matches decides, a failed range
// test included.
Reading read_operand(std::string_view text) {
  if (begins_with(text, isa::KP_PREFIX)) {
    const int n = number_after(text, isa::KP_PREFIX, 7);
    return n < 0 ? out_of_range(isa::KP_PREFIX, 0, 7) : accepted(isa::KP0_CODE + n);
  }
  if (begins_with(text, isa::KM_PREFIX)) {
    const int n = number_after(text, isa::KM_PREFIX, 8);
    return n < 1 ? out_of_range(isa::KM_PREFIX, 1, 8) : accepted(64 - n);
  }
  if (begins_with(text, isa::MEMORY_PREFIX)) {
    const int n = number_after(text, isa::MEMORY_PREFIX, isa::MEMORY_SIZE - 1);
    return n < 0 ? out_of_range(isa::MEMORY_PREFIX, 0, isa::MEMORY_SIZE - 1) : accepted(n);
  }
  if (text == isa::DAR_NAME) return accepted(isa::DAR_CODE);
  return unknown();
}

Reading read_shift(std::string_view text) {
  if (begins_with(text, isa::LEFT_PREFIX)) {
    const int n = number_after(text, isa::LEFT_PREFIX, isa::MAX_LEFT_SHIFT);
    return n < 0 ? out_of_range(isa::LEFT_PREFIX, 0, isa::MAX_LEFT_SHIFT) : accepted(isa::left_shift_code(n));
  }
  if (begins_with(text, isa::RIGHT_PREFIX)) {
    const int n = number_after(text, isa::RIGHT_PREFIX, isa::MAX_RIGHT_SHIFT);
    return n < 0 ? out_of_range(isa::RIGHT_PREFIX, 0, isa::MAX_RIGHT_SHIFT) : accepted(isa::right_shift_code(n));
  }
  return unknown();
}

// Whole words come first in the table, so "CVTS" is not taken for "CVT" + number.
Reading read_analog(std::string_view text) {
  for (const isa::AnalogForm& form : isa::ANALOG_FORMS) {
    if (form.count == 1) {
      if (text == form.text) return accepted(form.first_code);
      continue;
    }
    if (!begins_with(text, form.text)) continue;
    const int n = number_after(text, form.text, form.count - 1);
    return n < 0 ? out_of_range(form.text, 0, form.count - 1) : accepted(form.first_code + n);
  }
  return unknown();
}

// An operation, END, or an analog mnemonic (an analog-only line); a text that begins
// like an analog form but whose number is out of range keeps that reason.
Reading read_opcode(std::string_view text) {
  for (size_t code = 0; code < isa::ALU_MNEMONICS.size(); ++code) {
    if (text == isa::ALU_MNEMONICS[code]) return accepted(static_cast<int>(code));
  }
  if (text == END_WORD) return accepted(OPCODE_END);
  const Reading analog = read_analog(text);
  return analog.code >= 0 ? accepted(OPCODE_ANALOG_ONLY) : analog;
}

using Reader = Reading (*)(std::string_view);

// "M0..M39"
std::string range_text(std::string_view form, int first, int last) {
  const std::string prefix(form);
  return prefix + std::to_string(first) + ".." + prefix + std::to_string(last);
}

// What a field of this kind may hold, for the reason of a text no form matches.
std::string expected_forms(FieldKind field) {
  std::string list;
  switch (field) {
    case FieldKind::OperandB:
    case FieldKind::OperandA:
      return range_text(isa::MEMORY_PREFIX, 0, isa::MEMORY_SIZE - 1) + ", " + std::string(isa::DAR_NAME) + ", " +
             range_text(isa::KP_PREFIX, 0, 7) + " или " + range_text(isa::KM_PREFIX, 1, 8);
    case FieldKind::Shift:
      return range_text(isa::RIGHT_PREFIX, 0, isa::MAX_RIGHT_SHIFT) + " или " +
             range_text(isa::LEFT_PREFIX, 0, isa::MAX_LEFT_SHIFT);
    case FieldKind::Opcode:
      for (const std::string_view mnemonic : isa::ALU_MNEMONICS) list += std::string(list.empty() ? "" : ", ") + std::string(mnemonic);
      return "команда (" + list + "), " + std::string(END_WORD) + " или аналоговая операция";
    case FieldKind::Analog:
      break;
  }
  for (size_t k = 0; k < isa::ANALOG_FORMS.size(); ++k) {
    const isa::AnalogForm& form = isa::ANALOG_FORMS[k];
    list += k == 0 ? "" : k + 1 == isa::ANALOG_FORMS.size() ? " или " : ", ";
    list += form.count == 1 ? std::string(form.text) : range_text(form.text, 0, form.count - 1);
  }
  return list;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Why a field was refused, in Russian (UTF-8; the caller turns it into CP866).
std::string reason_text(std::string_view text, const ParserState& state, const Reading& reading, Reader read) {
  // Operands and the shift end only at a blank, so a line with fewer than five fields
  // takes the rest from the next line: the fault is the short line.
  if (text.find('\n') != std::string_view::npos || state.position.line > state.instruction_line) {
    return "в строке " + std::to_string(state.instruction_line) + " меньше пяти полей";
  }
  if (text.empty()) return "пустое поле";
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  if (upper != text && read(upper).code >= 0) return "мнемоники пишутся заглавными буквами: " + upper;
  if (reading.fault == Fault::OutOfRange) return "номер вне пределов " + range_text(reading.form, reading.first, reading.last);
  return "ожидается " + expected_forms(state.field);
}

uint16_t refuse(std::string_view text, AssemblerMode mode, ParserState& state, const Reading& reading, Reader read) {
  ++state.error_count;
  if (state.console != nullptr) {  // without one the caller only wants the count and the report
    dos::console_write(state.console, "**");
    if (mode != MODE_TRACE) {
      dos::console_write(state.console, text);
      dos::console_write(state.console, " \n");
    }
  }
  if (state.report != nullptr) {
    state.report->bad_fields.push_back({state.position, state.field, std::string(text),
                                        dos::cp866_from_utf8(reason_text(text, state, reading, read))});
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
  const Reading r = read_operand(text);
  if (r.code < 0) return refuse(text, mode, state, r, read_operand);
  // A constant is no destination (the engine stops at it, code 5). The console and
  // the count take it as ever; only the report, that of --strict, refuses it.
  if (state.field == FieldKind::OperandB && isa::operand_kind(r.code) == isa::OperandKind::Constant &&
      state.report != nullptr) {
    state.report->bad_fields.push_back(
        {state.position, state.field, std::string(text),
         dos::cp866_from_utf8("константа не может быть приёмником, ожидается " +
                              range_text(isa::MEMORY_PREFIX, 0, isa::MEMORY_SIZE - 1) + " или " +
                              std::string(isa::DAR_NAME))});
  }
  return static_cast<uint16_t>(r.code);
}

uint16_t parse_shift(std::string_view text, AssemblerMode mode, ParserState& state) {
  echo(text, mode, state);
  const Reading r = read_shift(text);
  return r.code < 0 ? refuse(text, mode, state, r, read_shift) : static_cast<uint16_t>(r.code);
}

bool is_analog_mnemonic(std::string_view text) { return read_analog(text).code >= 0; }

uint16_t parse_analog(std::string_view text, AssemblerMode mode, ParserState& state, bool quiet) {
  if (!quiet) echo(text, mode, state);
  const Reading r = read_analog(text);
  return r.code < 0 ? refuse(text, mode, state, r, read_analog) : static_cast<uint16_t>(r.code);
}

// A text that is no operation may be an analog-only line; a bad text costs one error.
uint16_t parse_opcode(std::string_view text, AssemblerMode mode, ParserState& state) {
  echo(text, mode, state);
  const Reading r = read_opcode(text);
  if (r.code < 0) return refuse(text, mode, state, r, read_opcode);
  if (r.code == OPCODE_ANALOG_ONLY) state.analog_only_code = static_cast<uint16_t>(read_analog(text).code);
  return static_cast<uint16_t>(r.code);
}

}  // namespace sigasm
