#include "sigsim/sigsim_host.h"

#include <cmath>

#include "dos/console.h"

namespace sigsim {

namespace {

// "%-10.6f " of a time below 1e9 ms is at most 17 characters ("-999999999.999999 ").
constexpr double TIME_KEPT_BELOW = 1e9;
constexpr int TIME_WIDTH_MAX = 17;
constexpr int WATCH_WIDTH = 12;  // "%-+11.8f " of a value in -1.0 .. 1.0

}  // namespace

bool SigsimHost::console_run(sim::MachineState& state) {
  flush_work_area();
  term::Screen& screen = console_.terminal.screen();
  state.run_cursor.column = static_cast<int16_t>(screen.cursor_column());
  state.run_cursor.row = static_cast<int16_t>(screen.cursor_row());
  const bool resume = console::console_run(console_);
  if (resume) {
    screen.set_window(console::WORK_AREA);
    screen.set_attribute(term::ATTRIBUTE_NORMAL);
    screen.move_cursor(state.run_cursor.column, state.run_cursor.row);
  }
  return resume;
}

void SigsimHost::work_area_start() {
  flush_work_area();
  term::Screen& screen = console_.terminal.screen();
  screen.set_window(console::WORK_AREA);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
}

void SigsimHost::work_area_new_line() {
  KeptLine& line = kept_[static_cast<size_t>(new_lines_ % WORK_ROWS)];
  ++new_lines_;
  line.count = 0;
  kept_column_ = 1;  // "\n\r" puts the cursor at the start of the new line
}

void SigsimHost::work_area_time(double sim_time) {
  LineWrite write;
  write.is_time = true;
  write.time = sim_time;
  const bool fits = std::fabs(sim_time) < TIME_KEPT_BELOW;
  if (!(fits && keep(write, TIME_WIDTH_MAX))) write_now(write);
}

void SigsimHost::work_area_watch(int column, sim::DataWord value) {
  LineWrite write;
  write.column = column;
  write.value = value;
  const bool in_range = value >= isa::DATA_WORD_MIN && value <= isa::DATA_WORD_MAX && column >= 1;
  if (!(in_range && keep(write, WATCH_WIDTH))) write_now(write);
}

bool SigsimHost::keep(const LineWrite& write, int width) {
  if (new_lines_ == 0) return false;  // the line on the screen now: written at once
  KeptLine& line = kept_[static_cast<size_t>((new_lines_ - 1) % WORK_ROWS)];
  const int from = write.is_time ? kept_column_ : write.column;
  // Writing into the last column would move the cursor to the next row.
  if (from == 0 || from + width - 1 >= WORK_COLUMNS || line.count == LINE_WRITES_MAX) {
    flush_work_area();
    return false;
  }
  line.writes[static_cast<size_t>(line.count++)] = write;
  kept_column_ = write.is_time ? 0 : from + width;  // after a time the column is not worked out
  return true;
}

void SigsimHost::write_now(const LineWrite& write) {
  term::Screen& screen = console_.terminal.screen();
  if (write.is_time) {
    screen.write(dos::format("%-10.6f ", write.time));
  } else {
    screen.move_cursor(write.column, screen.cursor_row());
    screen.write(dos::format("%-+11.8f ", write.value / isa::DATA_WORD_SCALE));
  }
}

void SigsimHost::flush_work_area() {
  if (new_lines_ == 0) return;
  term::Screen& screen = console_.terminal.screen();
  const long lines = new_lines_;
  new_lines_ = 0;  // from here on the writes below go to the screen
  const auto write_line = [&](long n) {
    const KeptLine& line = kept_[static_cast<size_t>((n - 1) % WORK_ROWS)];
    screen.erase_to_line_end();
    for (int k = 0; k < line.count; ++k) write_now(line.writes[static_cast<size_t>(k)]);
  };
  if (lines < WORK_ROWS) {
    // As they would have been written: "\n\r", cleared to its end, its writes.
    for (long n = 1; n <= lines; ++n) {
      screen.write("\n\r");
      write_line(n);
    }
    return;
  }
  // WORK_ROWS or more line feeds leave the newest lines on every row, the newest at
  // the bottom, whatever stood there before: each row is cleared and written.
  for (int row = 1; row <= WORK_ROWS; ++row) {
    screen.move_cursor(1, row);
    write_line(lines - WORK_ROWS + row);
  }
}

bool SigsimHost::space_bar_pressed() {
  term::Terminal& terminal = console_.terminal;
  if (++calls_ >= CLOCK_CHECK_CALLS) {
    calls_ = 0;
    if (terminal.paint_due()) {
      flush_work_area();
      terminal.refresh();
    }
  }
  if (!terminal.key_waiting()) return false;
  return terminal.read_key_code() == term::SPACE_BAR_CODE;
}

}  // namespace sigsim
