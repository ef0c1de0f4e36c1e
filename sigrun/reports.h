// What sigrun writes: the final state, the trace lines and the CSV rows, each line
// ending in a line feed (the files they go to are sigrun/outputs.h's).
//
// Final state, one item a line: "M00 <int>" .. "M39 <int>", "DAR <int>",
// "TIME <sim_time, %.6f>", "PASSES <n>", "OVERFLOWS <n>".
// Trace line, after each executed instruction: "PASS PC B DAR SAMPLE FLAG MODE".
// CSV: the header, then "pass,time_ms,OUT0..OUT7" per completed pass, each OUT the
// recorded sample / 256 ("%.8f", exact), empty when the pass had no OUT for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace sigrun {

constexpr std::string_view CSV_HEADER = "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n";

// The final state; `passes` completed, `overflows` counted.
void write_final_state(std::FILE* out, const sim::MachineState& state, long long passes, long long overflows);

// The trace line of `instruction`, done in the pass after `pass` completed ones;
// `destination` is its B cell.
void write_trace_line(std::FILE* out, long long pass, int instruction, size_t destination,
                      const sim::MachineState& state);

// The CSV row of a completed pass (`pass` passes before it).
void write_csv_row(std::FILE* out, long long pass, double sim_time, const sim::PassOutputs& outputs);

// The message of the error stop `code` (2..7) with its argument, as the console
// shows it, on a line of its own.
void write_stop_message(std::FILE* err, int16_t code, uint16_t argument);

}  // namespace sigrun
