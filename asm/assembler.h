// The sigasm program: source NAME.SGA to code file NAME.SGC, with an optional
// listing on the console (mode K) or in NAME.lst (mode F), or a field trace (L).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sigasm {

// Exit statuses. 0 also ends the runs the user is only told something (no
// argument: the usage) and, without --strict, a source that cannot be closed
// before the listing.
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_FAILED = 1,  // a listing or code file cannot be made or would replace the
                    // source, the source is not found, or is there but cannot be
                    // opened (a folder, no access, no regular file), read or
                    // reopened, the program is longer than 192 instructions
};

// Runs one assembly. `arguments` are the command-line arguments after the program
// name: the source name (its own extension is dropped) and the optional mode; later
// ones are ignored. A first argument of exactly --help or -h writes the title and the
// usage, --version or -V "sigasm VERSION" (status 1 when `console` fails).
//
// An argument of exactly --strict, wherever it stands, is taken out of the arguments
// and makes the run one that make and editors can follow: the console output stays
// the same, and `errors` gets, right after the counts, one line per bad field,
//   NAME.SGA:LINE:COLUMN: ошибка: FIELD "TEXT": REASON
// (the line and column where the field begins, the column in bytes of the CP866
// source; the field's text with control characters written as \n, \t, \xHH), and
// one for a program longer than 192 instructions at its instruction 193. With any
// bad field no code file is written (an existing one is left as it was) and the
// status is 1; so is the status without a name, which `errors` also reports
// ("sigasm: ошибка: ..."), as it does a source that is not found.
//
// Files are named relative to the working directory. Messages go to `console`
// through the console writer. The listing and the code file are written beside the
// files they replace and renamed over them once whole, so a refused or failed
// assembly leaves the old ones as they were. Gives the exit status.
int run_assembler(const std::vector<std::string>& arguments, std::FILE* console, std::FILE* errors);

// The argument that asks for the diagnostics above.
constexpr const char* STRICT_OPTION = "--strict";

// The file to read for `wanted` (a path ending in ".SGA"): `wanted` itself when it
// exists, else the one entry of its folder whose name differs only in letter case
// (the first in byte order when several do), else `wanted`.
std::string find_source_file(const std::string& wanted);

}  // namespace sigasm
