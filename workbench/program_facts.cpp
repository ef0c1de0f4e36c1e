/*
 * Walks a program once from its first instruction, following the pass countdown to find where the
 * pass ends and noting inputs and outputs on the way.
 */
#include "workbench/program_facts.h"

#include "isa/codes.h"
#include "sim/engine.h"

namespace workbench {

ProgramFacts program_facts(const isa::Program& program) {
  ProgramFacts facts;
  // The run loop's pass countdown, instruction by instruction.
  int remaining = isa::PROGRAM_LENGTH;
  for (int i = 0; i < isa::PROGRAM_LENGTH; ++i) {
    const unsigned analog = program[static_cast<size_t>(i)].analog;
    // The code serves directly as the index, which needs IN0 to be 0.
    if (analog <= isa::IN0 + sim::INPUT_COUNT - 1 && facts.first_sample[analog] < 0) facts.first_sample[analog] = i;
    if (analog >= isa::OUT0 && analog < isa::OUT0 + sim::OUTPUT_CHANNELS)
      facts.used_outputs = static_cast<uint8_t>(facts.used_outputs | (1u << (analog - isa::OUT0)));
    // An EOP at instruction 10 takes the countdown from 4 to 3 there and to 0 at 13: pass length
    // 14.
    if (analog == isa::EOP) remaining = sim::EOP_PASS_REMAINING;
    if (--remaining == 0 || i + 1 == isa::PROGRAM_LENGTH) {
      facts.pass_length = i + 1;
      break;
    }
  }
  return facts;
}

double pass_rate_hz(const ProgramFacts& facts, double time_step_ms) {
  return 1000.0 / (time_step_ms * facts.pass_length);
}

int output_count(uint8_t mask) { return __builtin_popcount(mask); }

}  // namespace workbench
