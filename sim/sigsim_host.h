// The engine's surroundings in sigsim: the console at every stop, the work area of
// the screen for the pass lines, and the space bar through the terminal.
#pragma once

#include <chrono>

#include "console/console.h"
#include "sim/engine_host.h"

namespace sim {

class SigsimHost : public EngineHost {
 public:
  explicit SigsimHost(console::Console& console) : console_(console) {}

  // Saves the work area cursor in run_cursor, runs the console and, when the run
  // resumes, puts the work area and its cursor back.
  bool console_run(MachineState& state) override;

  void work_area_start() override;
  void work_area_new_line() override;
  void work_area_time(double sim_time) override;
  void work_area_watch(int column, DataWord value) override;

  // Asked after every instruction. The terminal's own test is cheap; a repaint is
  // asked for at most every REFRESH_INTERVAL of wall time, checked on the clock
  // once every CLOCK_CHECK_CALLS calls.
  bool space_bar_pressed() override;

 private:
  static constexpr unsigned CLOCK_CHECK_CALLS = 1024;
  static constexpr std::chrono::milliseconds REFRESH_INTERVAL{33};  // about 30 repaints a second

  console::Console& console_;
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point last_refresh_ = std::chrono::steady_clock::now();
};

}  // namespace sim
