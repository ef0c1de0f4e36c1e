/*
 * Runs a program for a set number of passes, handing an observer the held outputs after each. The
 * engine calls the host back at the end of a pass and at a stop, and a false return ends the run;
 * the host's counts then become the result.
 */
#include "workbench/measuring_run.h"

#include "sim/engine.h"

namespace workbench {

namespace {

class ObservingHost : public MeasuringHost {
 public:
  ObservingHost(long long passes, PassObserver& observer) : target_(passes), observer_(observer) {}

  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override {
    hold_outputs(held_, outputs);
    observer_.pass_done(passes_, state.sim_time, held_);
    ++passes_;
    // The pass is counted before this test, so one whose observer fails still counts.
    return observer_.ok() && passes_ < target_;
  }
  long long passes() const { return passes_; }

 private:
  const long long target_;
  PassObserver& observer_;
  HeldOutputs held_{};
  long long passes_ = 0;
};

}  // namespace

bool MeasuringHost::console_run(sim::MachineState& state) {
  const int16_t code = state.stop_code;
  // Cleared on both ways out; an error code lives on in stop_code_.
  state.stop_code = sim::STOP_NONE;
  if (code == sim::STOP_NONE) return true;
  stop_code_ = code;
  stop_argument_ = state.stop_argument;
  return false;
}

ObservedRun observe_run(sim::MachineState& state, const isa::Program& program, long long passes,
                        PassObserver& observer) {
  ObservingHost host(passes, observer);
  sim::run_engine(state, program, host);
  return {host.passes(), host.overflows(), host.stop_code(), host.stop_argument()};
}

}  // namespace workbench
