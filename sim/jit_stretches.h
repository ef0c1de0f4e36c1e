// The quiet stretches compiled to x86-64 code: a back end of the quiet stretches
// that turns every instruction they may run into machine code with its fields as
// constants (jit_compiler.h), and runs a stretch by a jump into that code. Where the
// code cannot be had (a mapping refused, SIG_ENGINE=threaded), the threaded
// handlers run the stretches instead, with the same results. Internal to the engine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "sim/engine_back_end.h"
#include "sim/engine_decode.h"
#include "sim/engine_handlers.h"
#include "sim/jit_compiler.h"
#include "sim/machine_state.h"

namespace sim::engine {

class JitStretches final : public StretchBackEnd {
 public:
  // `compile` false: the threaded handlers run every stretch.
  JitStretches(MachineState& state, InputSampler& sampler, bool compile = true);
  JitStretches(const JitStretches&) = delete;
  JitStretches& operator=(const JitStretches&) = delete;

  // Compiles the steps for the state's overflow indication (or takes the code this
  // thread compiled for the same steps and indication), and builds the threaded
  // handlers, which run the stretches where that fails (or is not to be done) and
  // a stretch that starts where the code takes a cell to be inside the range that
  // is not.
  void build(const Steps& steps, int pass_end) override;
  StretchEnd run(int first, int end, int mode, double time, double step) override;
  // The code passes the pass ends itself.
  StretchEnd run_passes(int64_t passes, int mode, double time, double step) override;

  // Whether the last build gave code (false: the threaded handlers run).
  bool compiled() const { return code_ != nullptr; }

 private:
  MachineState& state_;
  InputSampler& sampler_;
  const bool compile_;
  ThreadedStretches threaded_;
  // The code of the last build, or null; shared with the compilations this thread
  // keeps for the programs it ran last (a program runs again without compiling).
  std::shared_ptr<const CompiledStretches> held_;
  const CompiledStretches* code_ = nullptr;
  int pass_end_ = isa::PROGRAM_LENGTH;

  // Runs the code from `block` with the countdown `budget` (code with it) or the
  // pass ends `ends` it may pass (code without it); `end` as run() takes it.
  StretchEnd enter(const void* block, int end, double time, double step, uint32_t budget, uint32_t ends);
};

// Here, not in the .cpp, so that the runner's passes get it inline.
SIM_ALWAYS_INLINE StretchEnd JitStretches::run(int first, int end, int mode, double time, double step) {
  if (code_ == nullptr) return threaded_.run(first, end, mode, time, step);
  // The code covers instructions before the pass end; a stretch given no more than
  // the pass end runs the code without the countdown.
  const bool cut = end < pass_end_;
  const void* const block = first < end ? code_->block(cut, mode, first) : nullptr;
  if (block == nullptr) {
    // None to run (past the pass end, or an empty stretch): as a stretch that stops
    // at once, which gives the data path back as it was.
    state_.sim_time = time;
    StretchEnd e;
    e.at = first;
    e.mode = mode;
    return e;
  }
  // A cell the code takes to be inside the range that is not (a host wrote it, say)
  // leaves the stretch to the handlers.
  if (const uint64_t inside = code_->inside(mode, first);
      inside != 0 && !CompiledStretches::all_inside(state_.cells, inside))
    return threaded_.run(first, end, mode, time, step);
  return enter(block, end, time, step, static_cast<uint32_t>(end - first), 0);
}

SIM_ALWAYS_INLINE StretchEnd JitStretches::run_passes(int64_t passes, int mode, double time, double step) {
  const void* const block = code_ != nullptr && passes > 1 ? code_->block(false, mode, 0) : nullptr;
  if (block == nullptr) return run(0, pass_end_, mode, time, step);
  const uint32_t ends = static_cast<uint32_t>(std::min<int64_t>(passes - 1, UINT32_MAX));
  return enter(block, pass_end_, time, step, 0, ends);
}

SIM_ALWAYS_INLINE StretchEnd JitStretches::enter(const void* block, int end, double time, double step,
                                                 uint32_t budget, uint32_t ends) {
  MachineState& st = state_;
  JitContext c;
  c.dar = st.cells[DAR_INDEX];
  c.sign = st.sign_change_flag;
  c.operand = st.operand_a;
  c.condition = st.condition_word;
  c.budget = budget;
  c.ends = ends;
  c.sampler = &sampler_;
  const CompiledStretches::Exit x = code_->enter(c, st, block, time, step);
  const uint32_t exit = static_cast<uint32_t>(x.word);
  st.cells[DAR_INDEX] = c.dar;
  st.sign_change_flag = static_cast<int16_t>(c.sign);
  st.sim_time = x.time;
  st.operand_a = c.operand;
  st.condition_word = c.condition;
  StretchEnd e;
  const int at = static_cast<int>(exit & JIT_EXIT_AT_MASK);
  e.at = at == JIT_EXIT_BUDGET ? end : at;
  e.mode = static_cast<int>(exit >> JIT_EXIT_MODE_SHIFT);
  e.overflows = c.overflows;
  e.outputs = c.outputs;
  e.pass_ends = ends - c.ends;
  return e;
}

}  // namespace sim::engine
