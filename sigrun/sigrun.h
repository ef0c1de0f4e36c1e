// sigrun: the simulator engine without a screen. Runs a code file from the start
// state for a number of passes and writes the final state, a trace of every executed
// instruction and the output samples of each pass.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sigrun/exit_status.h"

namespace sigrun {

// Runs sigrun with `args` (the arguments after the program name). The final state,
// and a trace or CSV written to "-", go to `out`; messages go to `err`. Returns the
// exit status (exit_status.h).
int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace sigrun
