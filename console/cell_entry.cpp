/*
 * Takes one typed character into one of two editable screen fields, using the screen itself as the
 * edit buffer. The key handler chooses the field from the active window and the cursor, and
 * ignores the key elsewhere. The character is written first, then the whole field is read back and
 * parsed. An accepted text changes the console state, a refused one rings the bell, and both end
 * in a redraw from that state. The cursor goes back to the key loop through saved_cursor.
 */
#include "console/cell_entry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/readout.h"
#include "console/status.h"
#include "dos/console.h"

namespace console {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int CELL_NUMBER_LAST_COLUMN = READOUT_CELL_COLUMN + 1;

bool is_memory_column(const term::Rect& w) {
  return w.left == MEMORY_COLUMN.left && w.top == MEMORY_COLUMN.top && w.right == MEMORY_COLUMN.right &&
         w.bottom == MEMORY_COLUMN.bottom;
}

bool is_whole_screen(const term::Rect& w) {
  return w.left == WHOLE_SCREEN.left && w.top == WHOLE_SCREEN.top && w.right == WHOLE_SCREEN.right &&
         w.bottom == WHOLE_SCREEN.bottom;
}

// The typed character replaces the one under the cursor, which moves one column
// right; the field keeps its attributes (a highlighted field stays highlighted).
void put_typed(Console& console, char key) {
  console.terminal.screen().write_keep_attributes(std::string_view(&key, 1));
}

// On refusal neither readout_cell nor saved_cursor changes, so the redraw restores the old number
// and the cursor stays on the refused digit.
void cell_number_entry(Console& console, char key) {
  term::Screen& screen = console.terminal.screen();
  put_typed(console, key);
  const int n = read_cell_number_field(console);
  if (n >= 0 && n <= sim::CELL_COUNT - 1) {
    console.ui.readout_cell = n;
    console.ui.saved_cursor = current_cursor(console);
    screen.move_cursor(READOUT_CELL_COLUMN, READOUT_ROW);
    // Two digits replace whatever was typed: '.' over the 0 of 05 leaves ".5", which reads as 0
    // and becomes "00".
    screen.write_keep_attributes(dos::format("%02u", static_cast<unsigned>(n)));
    ++console.ui.saved_cursor.column;
  } else {
    console.terminal.bell();
  }
  draw_readout_line(console);
  if (console.ui.saved_cursor.column > CELL_NUMBER_LAST_COLUMN)
    console.ui.saved_cursor.column = CELL_NUMBER_LAST_COLUMN;
}

void value_entry(Console& console, char key) {
  ConsoleState& ui = console.ui;
  term::Screen& screen = console.terminal.screen();
  put_typed(console, key);
  const std::string field = read_value_field(console);
  const double v = parse_value_text(field);
  // Window rows count from 1: with column_first 0, row 4 is cell 3.
  const int cell = ui.column_first + ui.column_row - 1;
  // Separates INVALID_VALUE from parsed values, including those beyond the cell range, which are
  // limited rather than refused.
  if (v > 2.0) {
    console.terminal.bell();
  } else {
    ui.saved_cursor = current_cursor(console);
    // The cursor now stands just after the typed character, so this counts the characters up to
    // and including it: typing at column 8 leaves column 9, giving 4 ("+0.4"). The max stops a
    // negative difference from turning into a huge size_t.
    const size_t kept = static_cast<size_t>(std::max(0, ui.saved_cursor.column - VALUE_FIRST_COLUMN));
    console.state.cells[static_cast<size_t>(cell)] = entry_cell_value(field, kept);
  }
  // The row is rewritten from the cell; moving to the row's start never scrolls.
  screen.move_cursor(1, ui.column_row);
  screen.write_keep_attributes(memory_row_text(cell, console.state.cells[static_cast<size_t>(cell)]));
  // The readout line lies outside the memory column, and the next key is recognised as a value
  // entry only if that window is active again.
  screen.set_window(WHOLE_SCREEN);
  draw_readout_line(console);
  screen.set_window(MEMORY_COLUMN);
  if (ui.saved_cursor.column > VALUE_LAST_COLUMN) ui.saved_cursor.column = VALUE_LAST_COLUMN;
}

}  // namespace

isa::DataWord typed_cell_value(double typed) {
  const float scaled = static_cast<float>(typed) * static_cast<float>(isa::DATA_WORD_SCALE);
  // The limits are exact in single precision; |typed| < 2 keeps the product finite.
  const float step = std::round(scaled);
  // Limiting comes before the cast, which is undefined for a float out of the integer's range.
  // +1.0 scales to 8388608 and becomes 8388607.
  if (step >= static_cast<float>(isa::DATA_WORD_MAX)) return isa::DATA_WORD_MAX;
  if (step <= static_cast<float>(isa::DATA_WORD_MIN)) return isa::DATA_WORD_MIN;
  return static_cast<isa::DataWord>(step);
}

isa::DataWord entry_cell_value(std::string_view field, size_t kept) {
  const double typed = parse_value_text(field);
  const isa::DataWord nearest = typed_cell_value(typed);
  const std::string_view wanted = field.substr(0, std::min(kept, field.size()));
  const auto keeps = [&](isa::DataWord w) { return value_text(w).compare(0, wanted.size(), wanted) == 0; };
  if (keeps(nearest)) return nearest;
  // The step on the other side of the typed value; both sides of an exact one (the
  // sign typed over a zero: -0 is the step below).
  const float scaled = static_cast<float>(typed) * static_cast<float>(isa::DATA_WORD_SCALE);
  const float at = static_cast<float>(nearest);
  // For "+0.4" scaled is 3355443.25 and nearest is 3355443, so 3355444 is tried. For "-0" scaled
  // equals nearest, so +1 fails on its sign and -1 is taken.
  for (const float other : {scaled >= at ? at + 1.0f : at - 1.0f, scaled == at ? at - 1.0f : at}) {
    if (other > static_cast<float>(isa::DATA_WORD_MAX) || other < static_cast<float>(isa::DATA_WORD_MIN)) continue;
    if (keeps(static_cast<isa::DataWord>(other))) return static_cast<isa::DataWord>(other);
  }
  return nearest;
}

bool digits_only(std::string_view text, int limit) {
  // The end is tested before the index is used, and must itself fall within the limit: five digits
  // with limit 5 give false.
  for (int k = 0; k < limit; ++k) {
    if (static_cast<size_t>(k) == text.size()) return true;
    if (!is_digit(text[static_cast<size_t>(k)])) return false;
  }
  return false;
}

double parse_value_text(std::string_view text) {
  if (text.size() < 3) return INVALID_VALUE;
  const char sign = text[0];
  if (sign != '+' && sign != '-') return INVALID_VALUE;
  if (text[2] != '.') return INVALID_VALUE;
  const std::string_view fraction = text.substr(3);
  if (!digits_only(fraction, 15)) return INVALID_VALUE;
  double value = text[1] == '1' ? 1.0 : 0.0;
  double divisor = 10.0;
  for (const char c : fraction) {
    value += (c - '0') / divisor;
    divisor *= 10.0;
  }
  // A negative zero loses its sign as an integer cell, so entry_cell_value works from the text as
  // well.
  return sign == '-' ? -value : value;
}

int read_cell_number_field(const Console& console) {
  const term::Screen& screen = console.terminal.screen();
  std::string field;
  field += static_cast<char>(screen.char_at(READOUT_CELL_COLUMN, READOUT_ROW));
  field += static_cast<char>(screen.char_at(CELL_NUMBER_LAST_COLUMN, READOUT_ROW));
  size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  bool negative = false;
  // The sign counts: "-5" gives -5, which the caller's range check refuses.
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  int n = 0;
  while (at < field.size() && is_digit(field[at])) n = n * 10 + (field[at++] - '0');
  return negative ? -n : n;
}

std::string read_value_field(const Console& console) {
  const term::Screen& screen = console.terminal.screen();
  // Converts window coordinates to screen coordinates, since the window's first row and column are
  // both 1.
  const int row = console.ui.column_row + MEMORY_COLUMN.top - 1;
  const int first = MEMORY_COLUMN.left + VALUE_FIRST_COLUMN - 1;
  return screen.row_text(row, first, first + VALUE_WIDTH - 1);
}

void handle_entry_key(Console& console, char key) {
  const term::Screen& screen = console.terminal.screen();
  const int x = screen.cursor_column();
  const int y = screen.cursor_row();
  // Cursor positions are relative to the window, so the window must match before the column and
  // row mean anything.
  if (is_whole_screen(screen.window()) && y == READOUT_ROW &&
      (x == READOUT_CELL_COLUMN || x == CELL_NUMBER_LAST_COLUMN)) {
    cell_number_entry(console, key);
  } else if (is_memory_column(screen.window()) && y >= 1 && y <= MEMORY_ROWS && x >= VALUE_FIRST_COLUMN &&
             x <= VALUE_LAST_COLUMN) {
    value_entry(console, key);
  }
}

}  // namespace console
