// The limiter and the operand fetch as the engine's interface offers them, on a
// MachineState: the same definitions the runner executes.
#include "sim/engine_operations.h"

#include "sim/engine.h"
#include "sim/engine_decode.h"

namespace sim {

using namespace sim::engine;

DataWord limit_word(MachineState& state, int32_t x) {
  Corrections corrected = 0;
  x = limit_value(x, state.saturation_mode == SATURATE, corrected);
  if (corrected != 0 && state.overflow_indication != 0) state.stop_code = STOP_OVERFLOW;
  return x;
}

bool fetch_operand(MachineState& state, const isa::Program& program, int i) {
  const isa::Instruction& in = program[static_cast<size_t>(i)];
  const DataWord* source = operand_source(state, in.a);
  if (source == nullptr) return false;
  Corrections corrected = 0;
  const Shift shift = decode_shift(in.shift);
  state.operand_a = shifted_operand(*source, shift, shift.left != 0, state.saturation_mode == SATURATE, corrected);
  if (corrected != 0 && state.overflow_indication != 0) state.stop_code = STOP_OVERFLOW;
  return true;
}

}  // namespace sim
