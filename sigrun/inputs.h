// The input set-up of a run: a configuration file (--config), or sine generators
// (--sine) and data table files (--table) given one by one.
#pragma once

#include <string>
#include <vector>

#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sim/machine_state.h"

namespace sigrun {

// Sets up the inputs of `state` (in its start state) from the options, opening the
// data table files. 0, or the exit status after the message. Streams opened before
// a failure stay in `state` for its owner to close.
int set_up_inputs(const Options& options, sim::MachineState& state, Messages& messages);

// Every file the run reads once its inputs are set up: the code file, the
// configuration file, the data table files of the options and those a
// configuration names (in sine mode too: it names them). No output may be one.
std::vector<std::string> input_files(const Options& options, const sim::MachineState& state);

}  // namespace sigrun
