// sigsim CODEFILE: the full-screen simulator. Checks the command line, loads the
// code file, draws the start-up screen and runs the engine; the console's EXIT ends
// the run and the program with status 0.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/terminal.h"

namespace sigsim {

// Exit statuses. The two early exits are failures to the shell: nothing was simulated.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_USAGE = 1;          // no code file named, or no terminal to run on
constexpr int EXIT_NO_CODE_FILE = 1;   // the code file cannot be opened or is too short

// Gives the terminal to run on, or null after saying why it cannot.
using TerminalOpener = std::function<std::unique_ptr<term::Terminal>()>;

// Runs sigsim with `args` (the arguments after the program name). The usage and a
// refused code file are written to `out` before any terminal is opened, so that
// they are readable on the ordinary screen; then `open_terminal` is asked for the
// terminal and the engine runs on it until EXIT. A first argument of exactly --help
// or -h writes the usage, --version or -V "sigsim VERSION", with status 0 (1 when
// `out` fails) and no terminal. Returns the exit status.
int run_sigsim(const std::vector<std::string>& args, std::FILE* out, const TerminalOpener& open_terminal);

}  // namespace sigsim
