#include "sim/jit_stretches.h"

namespace sim::engine {

JitStretches::JitStretches(MachineState& state, InputSampler& sampler, bool compile)
    : state_(state), sampler_(sampler), compile_(compile), threaded_(state, sampler) {}

void JitStretches::build(const Steps& steps, int pass_end) {
  for (size_t i = 0; i < steps.size(); ++i) previous_dest_[i] = steps[(i + steps.size() - 1) % steps.size()].dest;
  pass_end_ = pass_end;
  if (compile_ && code_.compile(steps, pass_end, state_)) return;
  code_.clear();
  threaded_.build(steps, pass_end);
}

}  // namespace sim::engine
