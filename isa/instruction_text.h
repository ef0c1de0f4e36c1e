// The one-line assembler text of an instruction: opcode, B, A, shift, analog.
#pragma once

#include <string>

#include "isa/instruction.h"

namespace isa {

// Disassembler: invalid codes read "ERR"; a number of 40 or more given to the
// small-number formatter prints "\nОшибка при вычислении операнда" (CP866) on
// standard output and gives no digits.
// Simulator: invalid codes read "***"; such a number reads "**".
enum class TextStyle { Disassembler, Simulator };

std::string small_number_text(unsigned number, TextStyle style);
std::string alu_text(unsigned code, TextStyle style);
std::string operand_text(unsigned code, TextStyle style);
std::string shift_text(unsigned code, TextStyle style);
std::string analog_text(unsigned code, TextStyle style);

// At most 20 characters, single blanks between the fields, no line end.
std::string instruction_text(const Instruction& instruction, TextStyle style);

}  // namespace isa
