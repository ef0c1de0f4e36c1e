// The compiler of the quiet stretches: every instruction that a stretch may run
// (Step::quiet), before the pass end, becomes a block of x86-64 code with its
// fields as constants, for each saturation mode it may start in, once as it runs
// up to the pass end and once with a countdown for a stretch cut short. The blocks
// follow one another in program order; the saturation mode is known at every
// block, so a block that switches it goes on in the other mode's blocks. DAR, the
// sign change flag, the time, operand A, the condition word and the overflow count
// stay in registers; the cells are reached at fixed offsets from the state, or from
// a copy in the code's stack frame where the pass is long enough for the copies to
// pay. A block stops the code (an exit) where the threaded handlers put `leave`:
// before a step left to the exact path, at the pass end, where the countdown runs
// out, and before an IN whose sampling would stop; at the pass end the code without
// the countdown may instead pass the end itself and go on with the next pass
// (JitStretches::run_passes). What the code knows at compile time it does then: a
// constant operand's shift, a digital half without B on a constant, a limiter whose
// value is known to be inside the range (by a range analysis over the blocks), a
// sign change flag or condition word that nothing reads before it is replaced; with
// overflow indication off it counts no overflows. Internal to the engine.
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine_back_end.h"
#include "sim/engine_decode.h"
#include "sim/jit_memory.h"
#include "sim/machine_state.h"

namespace sim::engine {

// What the code takes when a stretch starts and gives back when it stops.
struct JitContext {
  int32_t dar = 0;        // DAR
  int32_t sign = 0;       // sign_change_flag
  int32_t operand = 0;    // operand_a
  int32_t condition = 0;  // condition_word
  uint32_t budget = 0;    // instructions a cut stretch may run
  uint32_t ends = 0;      // pass ends the code may pass (given back: those left)
  int64_t overflows = 0;  // given back: instructions after which the limiter corrected a value
  InputSampler* sampler = nullptr;
  StretchOutputs outputs;  // given back: what the OUTs recorded
};

// The word the code gives back: the instruction it stopped before in the low byte
// (JIT_EXIT_BUDGET: where the countdown ran out, the end given), the saturation
// mode it left above it.
constexpr uint32_t JIT_EXIT_AT_MASK = 0xFF;
constexpr uint32_t JIT_EXIT_BUDGET = 0xFF;
constexpr int JIT_EXIT_MODE_SHIFT = 8;
static_assert(isa::PROGRAM_LENGTH < JIT_EXIT_BUDGET, "an instruction number is never the countdown's mark");

class CompiledStretches {
 public:
  // Compiles the steps for `state` (whose cells they point to, and whose overflow
  // indication the code assumes) with the pass end `pass_end`; false, with no code,
  // when the memory cannot be had or the code does not fit.
  bool compile(const Steps& steps, int pass_end, const MachineState& state);
  bool ready() const { return entry_ != nullptr; }

  // The block of instruction i in saturation mode `mode` (0 or 1), with the
  // countdown (`counted`) or without; null past the pass end.
  const void* block(bool counted, int mode, int i) const {
    return blocks_[static_cast<size_t>((counted * MODES + mode) * isa::PROGRAM_LENGTH + i)];
  }
  // The cells (bit n: cell n, bit 40: DAR) that block i in `mode` takes to be inside
  // the DataWord range, as the blocks before it leave them: a stretch may start
  // there only when they are.
  uint64_t inside(int mode, int i) const { return inside_[static_cast<size_t>(mode * isa::PROGRAM_LENGTH + i)]; }
  // Whether the cells of `mask` (as inside() gives it) are inside the range.
  static bool all_inside(const std::array<DataWord, CELL_COUNT>& cells, uint64_t mask) {
    for (size_t n = 0; mask != 0; ++n, mask >>= 1)
      if ((mask & 1) != 0 && (cells[n] < isa::DATA_WORD_MIN || cells[n] > isa::DATA_WORD_MAX)) return false;
    return true;
  }
  // What the code gives back besides the context: the time reached and the exit word.
  struct Exit {
    double time;
    uint64_t word;
  };
  // Runs the code from `block` (of this compilation) on `state` and `context` from
  // `time` (ms) with `step` ms an instruction.
  Exit enter(JitContext& context, MachineState& state, const void* block, double time, double step) const {
    return entry_(&context, &state, block, time, step);
  }

 private:
  static constexpr int MODES = 2;
  using Entry = Exit (*)(JitContext*, MachineState*, const void*, double, double);

  CodeMemory memory_;
  Entry entry_ = nullptr;
  std::array<const void*, 2 * MODES * isa::PROGRAM_LENGTH> blocks_{};
  std::array<uint64_t, MODES * isa::PROGRAM_LENGTH> inside_{};
};

}  // namespace sim::engine
