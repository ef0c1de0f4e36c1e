// The simulator engine: program loading, start-up values and the run loop that
// executes a Program pass after pass on a MachineState. The engine does no I/O of
// its own besides reading data table files; it reaches the program around it only
// through an EngineHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/reasons.h"
#include "isa/instruction.h"
#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace sim {

// Time of one pass of 192 instructions at the default clock is 0.128 ms.
constexpr int16_t CYCLE_COUNTER_AFTER_RESET = -1;
constexpr int16_t PASS_REMAINING_AFTER_RESET = 1;
constexpr int16_t EOP_PASS_REMAINING = 4;  // the EOP itself and three more instructions

enum class LoadError { None, CannotOpen, TooShort, CannotRead };

struct LoadResult {
  LoadError error = LoadError::None;
  long size = 0;  // bytes found when the file was too short
  files::FileFailure failure;  // why it could not be opened or read
};

// Reads the first 1152 bytes of the code file at `path` into `program`. A file that
// cannot be opened, is no regular file (a FIFO would wait for a writer), cannot be
// read or holds fewer than 1152 bytes is refused and `program` is left as it was;
// longer files are read as their first 1152 bytes.
LoadResult load_program(const char* path, isa::Program& program);

// The message for a refused load, CP866, ending in a line feed: the file's name as
// given and, for a short file, its length; for a file that is there but does not
// open or read, the reason. Empty for LoadError::None.
std::string load_error_text(const LoadResult& result, const char* path);

// A Program from an in-memory code image of `size` bytes. Bytes past the end read
// as 0xFFFF (the 16-bit reading), so missing instructions decode as alu 7, b 63,
// a 63, shift 15 and analog 0xFFFF.
isa::Program decode_program(const uint8_t* image, size_t size);

// The start-up values of every field (watch points off, counters as at start-up,
// time 0, default time step, sine mode). Data table streams are dropped, not
// closed: call close_data_files first when any may be open.
void start_state(MachineState& state);

// Closes every open data table stream and clears its flag.
void close_data_files(MachineState& state);

// The reset of ERA and of loading a configuration: cells (M00..M39 and DAR) 0,
// sim_time 0, cycle_counter -1, pass_remaining 1. When the run resumes after a stop
// at the end of an instruction, the interrupted pass ends at once.
void reset_machine(MachineState& state);

// History row of a pass: the 16-bit cycle_counter read without sign, modulo 1000,
// so rows stay continuous when the counter passes 32767. The reset pass
// (cycle_counter -1) has no row: -1 is returned and nothing is recorded for it.
inline int history_row(int16_t cycle_counter) {
  if (cycle_counter == CYCLE_COUNTER_AFTER_RESET) return -1;
  return static_cast<uint16_t>(cycle_counter) % HISTORY_ROWS;
}

// Runs the program from a pass start (saturation_mode 1, instruction 0) until
// host.console_run or host.pass_ended returns false. Each stop saves nothing itself:
// the host keeps the work area cursor. See the host interface for what is called when.
void run_engine(MachineState& state, const isa::Program& program, EngineHost& host);

}  // namespace sim
