/*
 * Turns the codes of a decoded instruction into assembler words. instruction_text() joins the five
 * field texts with single blanks; the field functions look a code up in the tables and ranges of
 * isa/codes.h and share small_number_text() for the digits. The style matters just for codes or
 * numbers that have no text, and no state is kept between calls.
 */
#include "isa/instruction_text.h"

namespace isa {

namespace {

constexpr unsigned SMALL_NUMBER_LIMIT = 40;  // two digits, and no field holds more than 39

std::string invalid_text(TextStyle style) { return style == TextStyle::Disassembler ? "ERR" : "***"; }

// The digits of a field number that cannot fail (see the header).
std::string field_number(unsigned number, TextStyle style) { return small_number_text(number, style).text; }

}  // namespace

NumberText small_number_text(unsigned number, TextStyle style) {
  if (number < 10) return {std::string(1, static_cast<char>('0' + number))};
  if (number < SMALL_NUMBER_LIMIT)
    return {std::string{static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)}};
  return {style == TextStyle::Simulator ? "**" : "", true};
}

std::string alu_text(unsigned code, TextStyle style) {
  if (code < ALU_MNEMONICS.size()) return std::string(ALU_MNEMONICS[code]);
  return invalid_text(style);
}

std::string operand_text(unsigned code, TextStyle style) {
  switch (operand_kind(static_cast<int>(code))) {
    case OperandKind::Memory:
      return std::string(MEMORY_PREFIX) + field_number(code, style);
    case OperandKind::Dar:
      return std::string(DAR_NAME);
    case OperandKind::Constant:
      // Codes 48..55 count up and 56..63 count down: 55 gives 55 - 48, so KP7, while 56 gives 64 -
      // 56, so KM8.
      if (code < KM8_CODE) return std::string(KP_PREFIX) + field_number(code - KP0_CODE, style);
      return std::string(KM_PREFIX) + field_number(64 - code, style);
    case OperandKind::Invalid:
      break;
  }
  return invalid_text(style);
}

std::string shift_text(unsigned code, TextStyle style) {
  // shift_count() does not check its range: 16 would give -(15 - 16) = 1 and read as R1, so larger
  // codes must stop here.
  if (code > 15) return invalid_text(style);
  if (code == NO_SHIFT) return std::string(NO_SHIFT_TEXT);
  const int count = shift_count(static_cast<int>(code));
  if (count < 0) return std::string(LEFT_PREFIX) + field_number(static_cast<unsigned>(-count), style);
  return std::string(RIGHT_PREFIX) + field_number(static_cast<unsigned>(count), style);
}

std::string analog_text(unsigned code, TextStyle style) {
  // The code ranges of the forms do not overlap, so the table order has no effect here: 27 lies
  // past CVT (16..23) and gives 27 - 24, so CND3.
  for (const AnalogForm& form : ANALOG_FORMS) {
    if (code < form.first_code || code >= form.first_code + form.count) continue;
    if (form.count == 1) return std::string(form.text);
    return std::string(form.text) + field_number(code - form.first_code, style);
  }
  return invalid_text(style);
}

std::string instruction_text(const Instruction& in, TextStyle style) {
  std::string line = alu_text(in.alu, style);
  line += ' ';
  line += operand_text(in.b, style);
  line += ' ';
  line += operand_text(in.a, style);
  line += ' ';
  line += shift_text(in.shift, style);
  line += ' ';
  line += analog_text(in.analog, style);
  return line;
}

}  // namespace isa
