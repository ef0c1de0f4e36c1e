// sigrun's engine host: no screen and no keyboard. Overflow stops are counted and
// passed (or end the run with --stop-on-overflow), error stops end the run, and the
// passes are counted up to the number asked for; trace lines and CSV rows are
// written as the engine reports instructions and passes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "isa/instruction.h"
#include "sigrun/outputs.h"
#include "sigrun/vcd.h"
#include "sim/engine_host.h"
#include "workbench/pass_observer.h"
#include "workbench/progress.h"

namespace sigrun {

class BatchHost : public sim::HeadlessHost {
 public:
  // `trace` and `csv` are null when not asked for.
  BatchHost(long long passes, bool stop_on_overflow, std::FILE* trace, std::FILE* csv)
      : target_(passes), stop_on_overflow_(stop_on_overflow), trace_(trace), csv_(csv), extras_(csv != nullptr) {}
  BatchHost(const BatchHost&) = delete;
  BatchHost& operator=(const BatchHost&) = delete;

  // The program whose instructions the trace lines describe.
  void set_program(const isa::Program& program);
  // Adds an observer of every completed pass, after its CSV row. An observer that
  // fails ends the run at the end of that pass.
  void observe(workbench::PassObserver* observer) {
    observers_.push_back(observer);
    extras_ = true;
  }
  // Writes the run's waveforms to `vcd`: at each pass end, or after each
  // instruction when it asks for that.
  void record_waveforms(VcdWriter* vcd) {
    vcd_ = vcd;
    extras_ = true;
  }
  // Ends the run at the end of the pass in which a write to one of `outputs` failed
  // (a full disk, a closed pipe), instead of running every pass for nothing.
  void stop_on_failed_write(const Outputs& outputs) { outputs_ = &outputs; }
  // Shows the passes done of `total` on `progress` every PROGRESS_PASSES passes.
  static constexpr long long PROGRESS_PASSES = 4096;
  void show_progress(workbench::Progress* progress, long long total) {
    progress_ = progress;
    progress_total_ = static_cast<double>(total);
  }
  // Input `input` takes its samples from `source` (an audio file, which may end
  // the run itself).
  void set_source(int input, sim::SampleSource* source) { sources_[static_cast<size_t>(input)] = source; }

  sim::SampleSource* sample_source(int input) override { return sources_[static_cast<size_t>(input)]; }
  bool console_run(sim::MachineState& state) override;
  // Overflow stops that end nothing are counted by the engine without stopping.
  bool counts_overflows() const override { return !stop_on_overflow_; }
  void overflows_counted(long long count) override { overflows_ += count; }
  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override;
  // Without a CSV row, observers or a trace, a pass end
  // only counts the pass, shows the progress and checks the outputs, which nothing
  // writes to between the pass ends: the engine need not call for those that show
  // no progress and do not end the run.
  long long unvisited_pass_ends() override;
  void pass_ends_unvisited(long long count) override { passes_ += count; }
  bool wants_trace() const override { return trace_ != nullptr || (vcd_ != nullptr && vcd_->every_instruction()); }
  void instruction_done(const sim::MachineState& state, int instruction) override;

  long long passes() const { return passes_; }  // completed
  long long overflows() const { return overflows_; }
  // The stop code that ended the run (STOP_NONE when the passes ran out), and its argument.
  int16_t ended_by() const { return ended_by_; }
  uint16_t argument() const { return argument_; }
  // The output whose failed write ended the run, or Outputs::NONE.
  Outputs::Id failed_output() const { return failed_output_; }

 private:
  bool pass_ended_with_extras(const sim::MachineState& state, const sim::PassOutputs& outputs);
  void count_pass();
  bool go_on(bool observed);

  const long long target_;
  const bool stop_on_overflow_;
  std::FILE* trace_;
  std::FILE* csv_;
  VcdWriter* vcd_ = nullptr;
  // A pass end does more than count the pass, show the progress and check the
  // outputs: a CSV row, waveforms or observers.
  bool extras_;
  const Outputs* outputs_ = nullptr;
  Outputs::Id failed_output_ = Outputs::NONE;
  std::array<size_t, isa::PROGRAM_LENGTH> destination_{};
  std::vector<workbench::PassObserver*> observers_;
  workbench::Progress* progress_ = nullptr;
  double progress_total_ = 0;
  workbench::HeldOutputs held_{};
  std::array<sim::SampleSource*, sim::INPUT_COUNT> sources_{};
  long long passes_ = 0;
  long long overflows_ = 0;
  int16_t ended_by_ = sim::STOP_NONE;
  uint16_t argument_ = 0;
};

}  // namespace sigrun
