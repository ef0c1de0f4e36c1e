#include "sigrun/batch_host.h"

#include <algorithm>

#include "sigrun/reports.h"

namespace sigrun {

void BatchHost::set_program(const isa::Program& program) {
  // A done instruction always has b 0..40; others are never asked for.
  for (size_t i = 0; i < program.size(); ++i) destination_[i] = program[i].b <= sim::DAR_INDEX ? program[i].b : 0;
}

bool BatchHost::console_run(sim::MachineState& state) {
  const int16_t code = state.stop_code;
  state.stop_code = sim::STOP_NONE;
  if (code == sim::STOP_OVERFLOW) {
    ++overflows_;
    if (stop_on_overflow_) {
      ended_by_ = sim::STOP_OVERFLOW;
      return false;
    }
    return true;
  }
  if (code != sim::STOP_NONE) {
    ended_by_ = code;
    argument_ = state.stop_argument;
    return false;
  }
  return true;  // step and cycle stops (the one after instruction 0 at start-up)
}

inline void BatchHost::count_pass() {
  ++passes_;
  if (progress_ != nullptr && passes_ % PROGRESS_PASSES == 0)
    progress_->update(static_cast<double>(passes_), progress_total_);
}

bool BatchHost::pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) {
  if (extras_) return pass_ended_with_extras(state, outputs);
  count_pass();
  return go_on(true);
}

bool BatchHost::pass_ended_with_extras(const sim::MachineState& state, const sim::PassOutputs& outputs) {
  if (csv_ != nullptr) write_csv_row(csv_, passes_, state.sim_time, outputs);
  if (vcd_ != nullptr && !vcd_->every_instruction()) vcd_->pass_end(state, outputs);
  bool observed = true;
  if (!observers_.empty()) {
    workbench::hold_outputs(held_, outputs);
    for (workbench::PassObserver* o : observers_) {
      o->pass_done(passes_, state.sim_time, held_);
      observed = observed && o->ok();
    }
  }
  count_pass();
  return go_on(observed);
}

long long BatchHost::unvisited_pass_ends() {
  if (extras_ || trace_ != nullptr) return 0;
  long long n = target_ - passes_ - 1;  // the pass that ends the run is called for
  if (progress_ != nullptr) n = std::min(n, PROGRESS_PASSES - 1 - passes_ % PROGRESS_PASSES);
  return std::max(n, 0LL);
}

// After a pass end's work: false when a write failed, an observer failed or the
// passes asked for are done.
bool BatchHost::go_on(bool observed) {
  if (outputs_ != nullptr && (failed_output_ = outputs_->failed()) != Outputs::NONE) return false;
  return observed && passes_ < target_;
}

void BatchHost::instruction_done(const sim::MachineState& state, int instruction) {
  if (trace_ != nullptr) write_trace_line(trace_, passes_, instruction, destination_[static_cast<size_t>(instruction)], state);
  if (vcd_ != nullptr && vcd_->every_instruction()) vcd_->instruction_done(state, instruction);
}

}  // namespace sigrun
