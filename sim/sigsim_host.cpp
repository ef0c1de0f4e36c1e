/*
 * Turns the engine's display and key requests into operations on the console's terminal. Times go
 * wherever the cursor stands, so work_area_start() selects the window first and
 * work_area_new_line() separates the pass lines. A console visit carries the cursor across in
 * run_cursor.
 */
#include "sim/sigsim_host.h"

#include "dos/console.h"

namespace sim {

bool SigsimHost::console_run(MachineState& state) {
  term::Screen& screen = console_.terminal.screen();
  state.run_cursor.column = static_cast<int16_t>(screen.cursor_column());
  state.run_cursor.row = static_cast<int16_t>(screen.cursor_row());
  const bool resume = console::console_run(console_);
  if (resume) {
    screen.set_window(console::WORK_AREA);
    screen.set_attribute(term::ATTRIBUTE_NORMAL);
    screen.move_cursor(state.run_cursor.column, state.run_cursor.row);
    // Restarts the repaint interval, so that time spent in the console does not count toward it.
    last_refresh_ = std::chrono::steady_clock::now();
  }
  return resume;
}

void SigsimHost::work_area_start() {
  term::Screen& screen = console_.terminal.screen();
  screen.set_window(console::WORK_AREA);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
}

void SigsimHost::work_area_new_line() {
  term::Screen& screen = console_.terminal.screen();
  screen.write("\n\r");
  screen.erase_to_line_end();
}

void SigsimHost::work_area_time(double sim_time) {
  console_.terminal.screen().write(dos::format("%-10.6f ", sim_time));
}

void SigsimHost::work_area_watch(int column, DataWord value) {
  term::Screen& screen = console_.terminal.screen();
  // Sets only the column; the row stays that of the current pass line.
  screen.move_cursor(column, screen.cursor_row());
  screen.write(dos::format("%-+11.8f ", value / isa::DATA_WORD_SCALE));
}

bool SigsimHost::space_bar_pressed() {
  term::Terminal& terminal = console_.terminal;
  if (++calls_ >= CLOCK_CHECK_CALLS) {
    calls_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_refresh_ >= REFRESH_INTERVAL) {
      last_refresh_ = now;
      terminal.refresh();
    }
  }
  // Takes at most one key code a call; one other than the space bar is consumed and ignored.
  if (!terminal.key_waiting()) return false;
  return terminal.read_key_code() == term::SPACE_BAR_CODE;
}

}  // namespace sim
