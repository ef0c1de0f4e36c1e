/*
 * Shows the recorded output samples as a paged table and runs the key loop around it. Each pass of
 * the loop redraws the page and learns whether its last row held a sample, which decides whether
 * PgDn may go on. Page and group are kept in the console's ui state, so the view reopens where it
 * was left.
 */
#include "console/output_table.h"

#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/scales.h"

namespace console {

bool draw_output_table(term::Screen& screen, const sim::MachineState& state, int page, int group) {
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
  screen.clear_window();
  const unsigned first = static_cast<unsigned>(TABLE_GROUP_SIZE * group);
  screen.move_cursor(1, 1);
  screen.write(dos::format("CYCL   TIME           OUT%u         OUT%u         OUT%u         OUT%u",
                           first, first + 1, first + 2, first + 3));
  bool row_had_data = true;
  for (int i = 0; i < TABLE_ROWS; ++i) {
    const int r = TABLE_ROWS * page + i;
    if (row_had_data) {
      screen.move_cursor(1, i + 2);
      screen.write(dos::format("%03u %-11.8f", static_cast<unsigned>(r),
                               static_cast<double>(state.output_times[static_cast<size_t>(r)])));
    }
    // The flag is cleared only after the test above has used the previous row's result. After a
    // gap, returning samples therefore appear without number and time, and the row below them has
    // both again.
    row_had_data = false;
    for (int u = 0; u < TABLE_GROUP_SIZE; ++u) {
      const size_t n = first + static_cast<size_t>(u);
      if (r < static_cast<int>(state.output_counts[n])) {
        const double value = sim::output_value(state.output_samples[static_cast<size_t>(r)][n]);
        // Samples start at columns 20, 33, 46 and 59. The widest text, "-128.00000000", has 13
        // characters and just fills its column.
        screen.move_cursor(13 * u + 20, i + 2);
        screen.write(dos::format("%-+11.8f", value));
        row_had_data = true;
      }
    }
  }
  return row_had_data;
}

Reentry command_out(Console& console) {
  term::Screen& screen = console.terminal.screen();
  ConsoleState& ui = console.ui;
  const term::SavedRect saved = screen.save_rect(WHOLE_SCREEN);
  if (ui.table_page < 0 || ui.table_page > TABLE_LAST_PAGE) ui.table_page = 0;
  if (ui.table_group != 1) ui.table_group = 0;
  for (;;) {
    const bool last_row_had_data = draw_output_table(screen, console.state, ui.table_page, ui.table_group);
    const int key = console.terminal.read_key();
    if (key == term::KEY_ESC) {
      screen.restore_rect(saved);
      screen.set_window(WHOLE_SCREEN);
      return Reentry::PromptRefresh;
    }
    if (key != 0) {
      console.terminal.bell();
      continue;
    }
    switch (console.terminal.read_key()) {
      case term::KEY_UP:
        ui.table_group = 1 - ui.table_group;
        break;
      case term::KEY_PGUP:
        if (--ui.table_page < 0) {
          console.terminal.bell();
          ui.table_page = 0;
        }
        break;
      case term::KEY_PGDN:
        // The check comes before the increment, so a refused PgDn leaves the page unchanged.
        if (!last_row_had_data) {
          console.terminal.bell();
        } else if (++ui.table_page > TABLE_LAST_PAGE) {
          console.terminal.bell();
          ui.table_page = 0;
        }
        break;
      default:
        console.terminal.bell();
        break;
    }
  }
}

}  // namespace console
