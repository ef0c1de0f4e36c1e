// The runs the workbench measures a program with: no screen and no keyboard, an
// error stop (codes 2..7) ends the run, overflows are counted and the run goes on.
#pragma once

#include <cstdint>

#include "isa/instruction.h"
#include "sim/engine_host.h"
#include "sim/machine_state.h"
#include "workbench/pass_observer.h"

namespace workbench {

// The stops of a measuring run. The step stop after instruction 0 (and any stop
// without a code) resumes; the first error stop ends the run and is kept.
class MeasuringHost : public sim::HeadlessHost {
 public:
  bool console_run(sim::MachineState& state) override;
  bool counts_overflows() const override { return true; }
  void overflows_counted(long long count) override { overflows_ += count; }

  long long overflows() const { return overflows_; }
  // The error stop that ended the run (STOP_NONE when none did), and its argument.
  int16_t stop_code() const { return stop_code_; }
  uint16_t stop_argument() const { return stop_argument_; }

 private:
  long long overflows_ = 0;
  int16_t stop_code_ = sim::STOP_NONE;
  uint16_t stop_argument_ = 0;
};

struct ObservedRun {
  long long passes = 0;  // completed
  long long overflows = 0;
  int16_t stop_code = sim::STOP_NONE;  // an error stop that ended the run
  uint16_t stop_argument = 0;
};

// Runs `program` from `state` for `passes` passes, each completed pass given to
// `observer` with the held outputs; an error stop or an observer that fails ends
// the run sooner.
ObservedRun observe_run(sim::MachineState& state, const isa::Program& program, long long passes,
                        PassObserver& observer);

}  // namespace workbench
