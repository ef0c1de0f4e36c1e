// What the engine needs from the program around it. `sigsim` supplies the console
// and the screen's work area; `sigrun` records stops and ignores the work area.
// The engine does no I/O of its own besides reading data table files.
#pragma once

#include "isa/codes.h"
#include "sim/machine_state.h"

namespace sim {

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

  // True when the space bar was pressed since the last call (other keys are read
  // and dropped). Asked after every instruction unless key_check_interval() says
  // the host is content with fewer checks.
  virtual bool space_bar_pressed() = 0;
  virtual unsigned key_check_interval() const { return 1; }
};

}  // namespace sim
