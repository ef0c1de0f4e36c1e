// The options every program answers besides its own arguments, as Linux tools do:
// --help (-h) writes the program's usage and --version (-V) "NAME VERSION", both on
// the standard output with status 0. Each is taken only when an argument is exactly
// that text, so a file named "--help" is still reached as "./--help".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

enum class StandardOption { None, Help, Version };

// Help for "--help" and "-h", Version for "--version" and "-V", None for anything else.
StandardOption standard_option(std::string_view argument);

// "NAME VERSION\n" with the project's version (CMake's project(... VERSION ...)).
std::string version_line(std::string_view program);

// Writes CP866 text through the console writer and flushes the stream. 0 when all of
// it reached the stream; 1 when it did not (a full disk, a closed pipe, a bad stream).
int write_answer(std::FILE* out, std::string_view cp866_text);

// What `option` (Help or Version) answers: `usage` (CP866), or the version line of
// `program`.
std::string standard_answer(StandardOption option, std::string_view program, std::string_view usage);

// A driver's answer to its first argument: when `argument` is a standard option,
// writes its answer to `out` (write_answer) and gives the exit status; otherwise
// writes nothing and gives none.
std::optional<int> answer_standard_option(std::string_view argument, std::string_view program, std::string_view usage,
                                          std::FILE* out);

}  // namespace dos
