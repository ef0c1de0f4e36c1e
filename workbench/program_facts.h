// What a program's code says about every pass it runs, read once before a run:
// how long a pass is, which outputs it writes and when it samples each input.
#pragma once

#include <array>
#include <cstdint>

#include "isa/instruction.h"
#include "sim/machine_state.h"

namespace workbench {

struct ProgramFacts {
  // Instructions a pass: 192, or three after the EOP that ends the pass (an EOP
  // restarts the countdown of four, the EOP itself counted as the first).
  int pass_length = isa::PROGRAM_LENGTH;
  // Bit c: an OUT c executes in every pass (one within the pass length). OUTs past
  // the pass end never run and do not count.
  uint8_t used_outputs = 0;
  // The instruction of the first IN n within the pass, -1 when the pass has none.
  std::array<int, sim::INPUT_COUNT> first_sample{-1, -1, -1, -1};
};

ProgramFacts program_facts(const isa::Program& program);

// Passes a second: the clock (time step `time_step_ms` per instruction) over the
// pass length.
double pass_rate_hz(const ProgramFacts& facts, double time_step_ms);

// How many output channels `mask` names.
int output_count(uint8_t mask);

}  // namespace workbench
