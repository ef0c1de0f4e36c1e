// The one-line assembler text of an instruction: opcode, B, A, shift, analog.
#pragma once

#include <string>

#include "isa/instruction.h"

namespace isa {

// Disassembler: invalid codes read "ERR". Simulator: invalid codes read "***".
enum class TextStyle { Disassembler, Simulator };

// A field's number, 0..39, in decimal digits. A number of 40 or more fails: the
// Simulator style writes "**" for it, the Disassembler style nothing, and the
// caller says what it makes of the failure. The field texts below never fail: the
// numbers they write come from checked code ranges (M0..M39, KP0..KP7, KM1..KM8,
// shifts of 0..13, analog numbers of 0..7).
struct NumberText {
  std::string text;
  bool failed = false;
};
NumberText small_number_text(unsigned number, TextStyle style);

std::string alu_text(unsigned code, TextStyle style);
std::string operand_text(unsigned code, TextStyle style);
std::string shift_text(unsigned code, TextStyle style);
std::string analog_text(unsigned code, TextStyle style);

// At most 20 characters, single blanks between the fields, no line end.
std::string instruction_text(const Instruction& instruction, TextStyle style);

}  // namespace isa
