// sigasm --strict: the diagnostics of one assembly, in the form that make, compilers
// and editors read: "NAME.SGA:LINE:COLUMN: ошибка: WHAT". The texts are CP866 like
// every program text; the driver writes them through the console writer.
#pragma once

#include <string>
#include <string_view>

#include "asm/field_parsers.h"

namespace sigasm {

// The lines for a source: one per bad field, `FIELD "TEXT": REASON`, and, when
// `too_long`, one at the opcode of instruction 193; in source order, each ending in
// a line feed. `source_name` is the file as it was opened (CP866).
std::string strict_diagnostics(std::string_view source_name, const StrictReport& report, bool too_long);

// A failure that has no place in the source: "sigasm: ошибка: WHAT\n".
std::string program_diagnostic(std::string_view what);

// The parts the lines above are made of, for a program that reports a source of its
// own against the lines sigasm read (the symbolic form's translator):
// one line "NAME:LINE:COLUMN: ошибка: WHAT\n",
std::string located_diagnostic(std::string_view source_name, const dos::TextPosition& at, std::string_view what);
// the WHAT of a bad field, `FIELD "TEXT": REASON`,
std::string bad_field_what(const BadField& bad);
// and the WHAT at instruction 193.
std::string_view too_long_what();

// A field's text in double quotes, one line whatever it holds: a line feed, a tab,
// '"' and '\' are written \n, \t, \", \\; other control bytes \xHH. Bytes from 0x80
// (CP866 letters) stay as they are.
std::string quoted_field(std::string_view text);

}  // namespace sigasm
