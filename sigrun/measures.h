// The workbench's measurements that are runs of their own besides the sweep: the
// distortion and noise of a tone (--distortion).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "isa/instruction.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sim/machine_state.h"

namespace sigrun {

// --distortion IN:OUT:FREQ: the program from the machine `start` (its inputs,
// clock and cells set up) with one sine of --amplitude mV at FREQ Hz on IN, run
// for the settle and the passes measured; the figures as one CSV row (--csv, or
// the standard output) and a summary on the standard error, the output's spectrum
// as the picture (--plot). `inputs` are the files the run reads. Gives the exit status.
int run_distortion_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                           const std::vector<std::string>& inputs, std::FILE* out, Messages& messages);

// The table of --distortion.
constexpr const char* DISTORTION_HEADER =
    "freq_hz,level_db,thd_db,thdn_db,snr_db,sinad_db,sfdr_db,enob,harmonics,band_low_hz,band_high_hz\n";

}  // namespace sigrun
