// The input set-up of a run: a configuration file (--config), or sine generators
// (--sine) and data table files (--table) given one by one; and its audio inputs
// (--audio).
#pragma once

#include <string>
#include <vector>

#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sim/machine_state.h"
#include "workbench/audio_in.h"

namespace sigrun {

// Sets up the inputs of `state` (in its start state) from the options, opening the
// data table files. 0, or the exit status after the message. Streams opened before
// a failure stay in `state` for its owner to close.
int set_up_inputs(const Options& options, sim::MachineState& state, Messages& messages);

// Every file the run reads once its inputs are set up: the code file, the
// configuration file, the data table files of the options and those a
// configuration names (in sine mode too: it names them). No output may be one.
std::vector<std::string> input_files(const Options& options, const sim::MachineState& state);

// Opens the files of the --audio options. 0, or the exit status after the message
// naming the file and the reason.
int open_audio_inputs(const Options& options, workbench::AudioInputs& inputs, Messages& messages);

// The message of the first audio input whose read failed after the run; 0 when none did.
int audio_read_failure(const Options& options, const workbench::AudioInputs& inputs, Messages& messages);

}  // namespace sigrun
