// The sigasm program: source NAME.SGA to code file NAME.SGC, with an optional
// listing on the console (mode K) or in NAME.lst (mode F), or a field trace (L).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sigasm {

// Exit statuses. 0 also ends the failures the user is only told about (no
// argument, source not found, the source cannot be closed before the listing).
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_FAILED = 1,  // a listing or code file cannot be made or would replace the
                    // source, the source is there but cannot be opened (a folder,
                    // no access, no regular file), read or reopened, the program
                    // is longer than 192 instructions
};

// Runs one assembly. `arguments` are the command-line arguments after the program
// name: the source name (its own extension is dropped) and the optional mode; later
// ones are ignored. Files are named relative to the working directory. Messages go
// to `console` as CP866 through the console writer. The listing and the code file
// are written beside the files they replace and renamed over them once whole, so a
// refused or failed assembly leaves the old ones as they were. Gives the exit status.
int run_assembler(const std::vector<std::string>& arguments, std::FILE* console);

// The file to read for `wanted` (a path ending in ".SGA"): `wanted` itself when it
// exists, else the one entry of its folder whose name differs only in letter case
// (the first in byte order when several do), else `wanted`.
std::string find_source_file(const std::string& wanted);

}  // namespace sigasm
