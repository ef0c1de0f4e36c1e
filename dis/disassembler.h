// The sigdis program: a code file back to assembler source, one line for each of
// the 192 instructions, CR LF line ends and a final Ctrl-Z.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sigdis {

// Exit statuses. 0 also ends a run without an argument (the usage).
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_FAILED = 1,  // the code file is not found, or is there but does not open (a
                    // folder, no access, no regular file) or could not be read; the
                    // output would replace the code file, cannot be created or could
                    // not be written whole
};

// The output name for a code file argument: the argument up to its first '.'
// (a '.' in a folder name cuts there too) followed by ".SGA".
std::string output_name(const std::string& argument);

// Runs one disassembly. `arguments` are the command-line arguments after the
// program name; only the first, the code file name, is used. A first argument of
// exactly --help or -h writes the usage, --version or -V "sigdis VERSION" (status 1
// when `console` fails). A code file shorter
// than 1152 bytes reads as if the missing bytes were 255; bytes after 1152 are not
// read. The output is written beside the file it replaces and renamed over it once
// whole, so a failed run leaves an old source as it was. Messages go to `console`
// as CP866. Gives the exit status.
int run_disassembler(const std::vector<std::string>& arguments, std::FILE* console);

}  // namespace sigdis
