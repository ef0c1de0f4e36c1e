#include "sim/jit_stretches.h"

namespace sim::engine {

JitStretches::JitStretches(MachineState& state, InputSampler& sampler, bool compile)
    : state_(state), sampler_(sampler), compile_(compile), threaded_(state, sampler) {}

void JitStretches::build(const Steps& steps, int pass_end) {
  pass_end_ = pass_end;
  threaded_.build(steps, pass_end);
  if (!compile_ || !code_.compile(steps, pass_end, state_)) code_.clear();
}

}  // namespace sim::engine
