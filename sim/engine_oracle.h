// The engine's test oracle: a second, deliberately plain implementation of the
// execution rules, used only by tests to check the fast engine. It reads every field of every instruction
// afresh as it executes it, keeps every value in the MachineState, and does one step
// of the rules at a time; nothing is decoded ahead or cached. It talks to the same
// EngineHost interface, calling it at the same points and in the same order as
// run_engine, so both can be driven by one recording host and compared call by call.
#pragma once

#include "isa/instruction.h"
#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace sim::oracle {

// The limiter: saturation (saturation_mode 1) or one correction by 2^24 each way.
DataWord limit_word(MachineState& state, int32_t x);

// Operand A of `in` through the shifter into state.operand_a; false for an invalid
// operand A code.
bool fetch_operand(MachineState& state, const isa::Instruction& in);

// The run loop, from a pass start, until the host ends it.
void run_engine(MachineState& state, const isa::Program& program, EngineHost& host);

}  // namespace sim::oracle
