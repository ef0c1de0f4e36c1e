// The engine's surroundings in sigsim: the console at every stop, the work area of
// the screen for the pass lines, and the space bar through the terminal.
#pragma once

#include <array>

#include "console/console.h"
#include "sim/engine_host.h"

namespace sigsim {

class SigsimHost : public sim::EngineHost {
 public:
  explicit SigsimHost(console::Console& console) : console_(console) {}

  // Shows the work area as it stands, saves its cursor in run_cursor, runs the
  // console and, when the run resumes, puts the work area and its cursor back.
  bool console_run(sim::MachineState& state) override;

  // Work area output. Lines that start while the run goes on are kept here and
  // written to the screen only when it is to be shown (a repaint, a console visit,
  // a pass start); the screen then holds exactly what writing every line at once
  // would have left, but lines that would scroll out unseen cost no scrolling.
  void work_area_start() override;
  void work_area_new_line() override;
  void work_area_time(double sim_time) override;
  void work_area_watch(int column, sim::DataWord value) override;
  // Writes the kept lines to the screen.
  void flush_work_area();

  // Asked every KEY_CHECK_INSTRUCTIONS instructions. The terminal's own test is
  // cheap; once every CLOCK_CHECK_CALLS calls the terminal is asked whether a paint
  // is due (its throttle), and if so the kept lines are written and it repaints.
  bool space_bar_pressed() override;
  unsigned key_check_interval() const override { return KEY_CHECK_INSTRUCTIONS; }

  // At tens of millions of instructions a second, 256 instructions are a few
  // microseconds: the space bar still stops the run at once to the user, and the
  // run no longer pays for a key test per instruction.
  static constexpr unsigned KEY_CHECK_INSTRUCTIONS = 256;

 private:
  static constexpr unsigned CLOCK_CHECK_CALLS = 16;  // every 4096 instructions

  // One kept write of a line: the time at the cursor, or a watch value at a column.
  struct LineWrite {
    bool is_time = false;
    int column = 0;     // watch column
    double time = 0.0;  // is_time
    sim::DataWord value = 0;  // watch value
  };
  static constexpr int LINE_WRITES_MAX = 8;  // a time and four watch values in a pass
  struct KeptLine {
    std::array<LineWrite, LINE_WRITES_MAX> writes{};
    int count = 0;
  };
  static constexpr int WORK_ROWS = console::WORK_AREA.bottom - console::WORK_AREA.top + 1;  // 21
  static constexpr int WORK_COLUMNS = console::WORK_AREA.right - console::WORK_AREA.left + 1;  // 60

  // Keeps a write of the current kept line when it is sure to stay inside its row
  // (so that writing it later on its row gives the same cells); false when it must
  // be written at once.
  bool keep(const LineWrite& write, int width);
  void write_now(const LineWrite& write);

  console::Console& console_;
  unsigned calls_ = 0;

  // Lines begun since the last flush; the newest WORK_ROWS of them are kept, line n
  // (from 1) at kept_[(n - 1) % WORK_ROWS].
  long new_lines_ = 0;
  std::array<KeptLine, WORK_ROWS> kept_{};
  int kept_column_ = 1;  // cursor column in the newest kept line; 0 when not known
};

}  // namespace sigsim
