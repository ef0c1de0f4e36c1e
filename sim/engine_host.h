// What the engine needs from the program around it. `sigsim` supplies the console
// and the screen's work area; `sigrun` records stops and ignores the work area.
// The engine does no I/O of its own besides reading data table files.
#pragma once

#include <array>
#include <cstdint>

#include "isa/codes.h"
#include "sim/machine_state.h"

namespace sim {

// What the OUT instructions of one pass recorded: channel c's last value in
// samples[c], valid when bit c of written_mask is set. Cleared at every pass begin.
struct PassOutputs {
  std::array<int16_t, OUTPUT_CHANNELS> samples{};
  uint8_t written_mask = 0;
};

// Where one input's samples come from when the host supplies them (an audio file,
// say) in place of the sine generators or the data table of the input set-up.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The input's value at `sim_time` (ms) in DataWord units (2^23 a unit, not
  // limited); false when the source has no more: it is exhausted, which stops the
  // run as an exhausted data table does (code 3).
  virtual bool sample(double sim_time, int32_t& value) = 0;

  // True (read when the run starts) for a source whose end ends the run: at every
  // pass begin the engine asks it whether it has ended by the time at which that
  // pass would sample its input, and if it has, the run ends there, normally, after
  // the last whole pass (no instruction of the pass runs, no sample is taken, no
  // stop is made). A source that cannot end is exhausted when it has no more.
  virtual bool can_end() const { return false; }
  // Whether the source has ended by `sim_time`: sample() would have no more then,
  // nor at any later time (so once true, true for every later time). Takes no
  // sample.
  virtual bool ended(double sim_time) {
    (void)sim_time;
    return false;
  }
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // The engine stopped (state.stop_code says why, 0 for a step, cycle or space-bar
  // stop). The host saves the work area cursor in state.run_cursor, runs the console
  // and restores the cursor. True: resume the run; false: the program ends.
  virtual bool console_run(MachineState& state) = 0;

  // Work area output. A pass start sets the work area (cursor at its top-left
  // corner); a new line is "\n\r" followed by clearing the new line to its end.
  virtual void work_area_start() = 0;
  virtual void work_area_new_line() = 0;
  // The time at the start of a line ("%-10.6f ").
  virtual void work_area_time(double sim_time) = 0;
  // A watched cell at `column` of the current line ("%-+11.8f " of value / 2^23).
  virtual void work_area_watch(int column, DataWord value) = 0;
  // False (read when the run starts) when the work area calls do nothing: the
  // engine then makes none of them.
  virtual bool shows_work_area() const { return true; }

  // True when the space bar was pressed since the last call (other keys are read
  // and dropped). Asked after every instruction unless key_check_interval() says
  // the host is content with fewer checks.
  virtual bool space_bar_pressed() = 0;
  // How many instructions pass between two space_bar_pressed() calls: 1 asks after
  // every instruction (exact), 0 never asks. Read when the run starts.
  virtual unsigned key_check_interval() const { return 1; }

  // A pass ended: input_sampled cleared, its time stored, cycle_counter advanced and
  // the cycle countdown done; `outputs` holds what its OUTs recorded. False ends the
  // run (run_engine returns) before the next pass begins.
  virtual bool pass_ended(MachineState& state, const PassOutputs& outputs) {
    (void)state;
    (void)outputs;
    return true;
  }
  // Asked after each pass_ended call that returns true: how many of the pass ends
  // that follow the host needs no pass_ended call for, because it would only count
  // them and return true. The engine makes none for them and tells the host how
  // many it passed with pass_ends_unvisited before its next call of pass_ended,
  // console_run, overflows_counted or instruction_done (and, before the last, the
  // overflows counted up to then), and when the run ends.
  virtual long long unvisited_pass_ends() { return 0; }
  virtual void pass_ends_unvisited(long long count) { (void)count; }

  // The source of input `input`'s samples, or null for the input set-up's own
  // (sines or data table). Read when the run starts; asked once at each sampling of
  // the input, and again each time the run resumes at a sampling it had no more for.
  virtual SampleSource* sample_source(int input) {
    (void)input;
    return nullptr;
  }

  // True (read when the run starts) when console_run, for an overflow stop (code 1),
  // would only clear stop_code, count the stop and resume. The engine then does not
  // stop for overflows: it counts them and tells the host with overflows_counted
  // before each console_run and pass_ended call and when the run ends.
  virtual bool counts_overflows() const { return false; }
  virtual void overflows_counted(long long count) { (void)count; }

  // When true (read when the run starts), instruction_done is called after each
  // executed instruction's time step, before its step, key and overflow checks.
  // An instruction stopped by codes 4 to 6 is not done and not reported; one stopped
  // inside its IN (codes 2, 3, 7) is reported once it completes after the resume.
  virtual bool wants_trace() const { return false; }
  virtual void instruction_done(const MachineState& state, int instruction) {
    (void)state;
    (void)instruction;
  }
};

// A host without a screen or keyboard (sigrun, benchmarks): the work area is
// dropped and the space bar is never asked for.
class HeadlessHost : public EngineHost {
 public:
  void work_area_start() final {}
  void work_area_new_line() final {}
  void work_area_time(double) final {}
  void work_area_watch(int, DataWord) final {}
  bool shows_work_area() const final { return false; }
  bool space_bar_pressed() override { return false; }
  unsigned key_check_interval() const override { return 0; }
};

}  // namespace sim
