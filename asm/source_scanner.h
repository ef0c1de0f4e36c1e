// The assembler's first pass: cuts the source into fields, hands each to its
// parser and collects the codes into a Program.
#pragma once

#include <cstdint>

#include "asm/field_parsers.h"
#include "dos/text_file.h"
#include "isa/instruction.h"

namespace sigasm {

constexpr uint32_t FIELDS_PER_INSTRUCTION = 5;  // alu, b, a, shift, analog

// Reads the source from its first character to END, end of file or Ctrl-Z and
// stores the parsed fields into `program` one after another (alu, b, a, shift,
// analog of instruction 0, then of 1, ...). Gives the number of fields read: an END
// field, or an instruction cut short by end of file, is counted without completing
// an instruction, so fields / 5 is the number of instructions read. The count stops
// at that of 193 instructions, which the caller refuses: no source is long enough
// to wrap it (a 32-bit count of 858,993,463 instructions would read as 3). Fields
// after the 193rd instruction are still read and parsed, so their marks and
// diagnostics come out; only the first 192 instructions are stored.
// In MODE_TRACE the fields, comment lines and line ends are echoed on state.console.
uint32_t first_pass(dos::DosTextReader& source, AssemblerMode mode, ParserState& state,
                    isa::Program& program);

}  // namespace sigasm
