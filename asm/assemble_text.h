// One assembly in memory, for hosts that hold the source as text (the Python
// module): the same scanner, parsers, listing and --strict diagnostics as sigasm,
// with no file read or written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asm/listing.h"
#include "isa/instruction.h"

namespace sigasm {

struct AssembledText {
  isa::Program program{};      // instructions read, then the filler up to 192
  NibbleTable code{};          // the code file's 1152 bytes
  uint32_t instructions = 0;   // instruction lines read (more than 192: too long)
  uint32_t error_count = 0;    // bad fields, as "Ошибок: N" counts them
  bool too_long = false;       // more than 192 instructions: no code
  std::string listing;         // what mode F writes into NAME.lst (CP866, CR LF)
  std::string diagnostics;     // the --strict lines (CP866), "" when there is none
};

// Assembles `source` (CP866 text in the DOS convention) as sigasm --strict NAME F
// would, `source_name` standing for the source file in the diagnostics (CP866).
// Too long a program has no listing and its code is the filler's.
AssembledText assemble_text(std::string_view source, std::string_view source_name);

}  // namespace sigasm
