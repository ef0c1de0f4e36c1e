// sigrun: the simulator engine without a screen. Runs a code file from the start
// state for a number of passes and writes the final state, a trace of every executed
// instruction and the output samples of each pass.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sigrun {

// Exit statuses.
constexpr int SIGRUN_OK = 0;
constexpr int SIGRUN_USAGE = 1;          // a usage error, or a file that cannot be read or written
constexpr int SIGRUN_ERROR_STOP = 2;     // the run ended at a stop with code 2..7
constexpr int SIGRUN_OVERFLOW_STOP = 3;  // --stop-on-overflow ended the run

// Runs sigrun with `args` (the arguments after the program name). The final state,
// and a trace or CSV written to "-", go to `out`; messages go to `err`. Returns the
// exit status.
int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace sigrun
