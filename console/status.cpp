// The status displays: memory column, watch header, status line, menu bar, the
// entry sequence that redraws them at every stop, and the memory column cursor.
#include <cstdint>
#include <string>

#include "console/readout.h"
#include "console/status.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "isa/instruction_text.h"
#include "sim/stop_messages.h"

namespace console {

namespace {

// The console's 16-bit numbers are printed as the unsigned 16-bit "%u" sees them.
unsigned u16(int value) { return static_cast<uint16_t>(value); }

}  // namespace

// A code without a message gives an empty text. The format is passed on by `data()` alone, so the
// message texts must end in a zero byte.
std::string stop_message(int stop_code, unsigned stop_argument) {
  const std::string_view format = sim::stop_message(stop_code);
  if (format.empty()) return {};
  // The formats without "%u" ignore the argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  return dos::format(format.data(), stop_argument);
#pragma GCC diagnostic pop
}

// The sign is always printed, so a value from -1.0 up to 1.0 takes exactly 11 characters, as in
// "+0.50000000" for 4194304, and fully covers the one written before it.
std::string value_text(isa::DataWord value) {
  return dos::format("%-+11.8f", value / isa::DATA_WORD_SCALE);
}

std::string memory_row_text(int cell, isa::DataWord value) {
  return dos::format("M%02u:", u16(cell)) + value_text(value);
}

// Each name takes its length and one blank, as `draw_start_screen` writes them. After names of 4
// and 3 letters, the third item starts at 1 + 5 + 4 = 10. An index past the menu gives the column
// after the last item.
int menu_item_column(int index) {
  int column = 1;
  for (int k = 0; k < index && k < MENU_COUNT; ++k)
    column += static_cast<int>(MENU_NAMES[static_cast<size_t>(k)].size()) + 1;
  return column;
}

// Sets the window only when one of its edges differs.
void set_whole_screen(Console& console) {
  term::Screen& screen = console.terminal.screen();
  const term::Rect& w = screen.window();
  if (w.left != WHOLE_SCREEN.left || w.top != WHOLE_SCREEN.top || w.right != WHOLE_SCREEN.right ||
      w.bottom != WHOLE_SCREEN.bottom)
    screen.set_window(WHOLE_SCREEN);
}

// The window goes first, since column and row count from its corner.
void place_cursor(Console& console, const SavedCursor& cursor) {
  term::Screen& screen = console.terminal.screen();
  screen.set_window(cursor.window);
  screen.move_cursor(cursor.column, cursor.row);
}

// Takes the window along with the position, so that `place_cursor` can later restore both.
SavedCursor current_cursor(const Console& console) {
  const term::Screen& screen = console.terminal.screen();
  return SavedCursor{screen.window(), screen.cursor_column(), screen.cursor_row()};
}

// Column and row count within the current window, which the caller must have chosen. The attribute
// is back to NORMAL afterwards.
void write_at(Console& console, int column, int row, std::string_view text, term::Attribute attribute) {
  term::Screen& screen = console.terminal.screen();
  screen.move_cursor(column, row);
  screen.set_attribute(attribute);
  screen.write(text);
  screen.set_attribute(NORMAL);
}

void erase_and_write(Console& console, int column, int row, std::string_view text,
                     term::Attribute attribute) {
  term::Screen& screen = console.terminal.screen();
  screen.move_cursor(column, row);
  screen.set_attribute(attribute);
  // Erased after the attribute is set and before the text is written, while the cursor still
  // stands at the start column. With an empty text this just clears the rest of the line.
  screen.erase_to_line_end();
  screen.write(text);
  screen.set_attribute(NORMAL);
}

// Leaves the last column free: 80 characters are cut to 79, and 79 stay as they are.
std::string prompt_row_text(std::string text) {
  if (text.size() >= static_cast<size_t>(term::SCREEN_COLUMNS)) text.resize(term::SCREEN_COLUMNS - 1);
  return text;
}

// Row r shows cell first + r - 1. The window stays on the memory column, so a caller that goes on
// to draw elsewhere must set its own.
void draw_memory_column(Console& console, int first) {
  term::Screen& screen = console.terminal.screen();
  screen.set_window(MEMORY_COLUMN);
  screen.set_attribute(NORMAL);
  for (int r = 1; r <= MEMORY_ROWS; ++r) {
    const int cell = first + r - 1;
    // A row outside the memory shows 0 instead of reading past the array.
    const isa::DataWord value = cell >= 0 && cell < sim::CELL_COUNT ? console.state.cells[static_cast<size_t>(cell)] : 0;
    screen.move_cursor(1, r);
    screen.write(memory_row_text(cell, value));
  }
}

// Needs the whole-screen window and a valid `k`, which is not checked here. The cell is printed as
// it is; `draw_watch_header` stops before one that is too large.
void draw_watch_numbers(Console& console, int k, term::Attribute attribute) {
  const sim::WatchPoint& point = console.state.watch_points[static_cast<size_t>(k)];
  // Three columns: a number past 999 (a configuration may hold any 16-bit value)
  // would run into the cell field, and no instruction has it: shown as not set.
  const unsigned instruction = u16(point.instruction);
  write_at(console, WATCH_INSTRUCTION_COLUMNS[static_cast<size_t>(k)], 1,
           instruction <= WATCH_INSTRUCTION_SHOWN_MAX ? dos::format("%03u", instruction) : std::string("XXX"),
           attribute);
  write_at(console, WATCH_CELL_COLUMNS[static_cast<size_t>(k)], 1, dos::format("%02u", u16(point.cell)), attribute);
}

void draw_watch_header(Console& console) {
  set_whole_screen(console);
  // The full header is written first, so points that are not drawn below keep its own text and old
  // numbers vanish.
  write_at(console, 1, 1, WATCH_HEADER, NORMAL);
  for (int k = 0; k < sim::WATCH_POINT_COUNT; ++k) {
    const sim::WatchPoint& point = console.state.watch_points[static_cast<size_t>(k)];
    // Compared as unsigned, so a negative cell counts as a large number and ends the loop too.
    if (u16(point.cell) > sim::DAR_INDEX) break;  // this point and the ones after it are not shown
    draw_watch_numbers(console, k, NORMAL);
  }
}

// Writes the same letters in place, so only the attribute changes. Unlike `menu_item_column`, it
// needs an index inside the menu.
void draw_menu_item(Console& console, int index, term::Attribute attribute) {
  write_at(console, menu_item_column(index), MENU_ROW, MENU_NAMES[static_cast<size_t>(index)], attribute);
}

void draw_status_line(Console& console) {
  const unsigned pc = console.state.program_counter;
  // A counter past the end of the program has no instruction and shows just its number and ">".
  const std::string text =
      pc < console.program.size() ? isa::instruction_text(console.program[pc], isa::TextStyle::Simulator) : "";
  // Erased from the counter on: "%04u" gives five digits past 9999, and a shorter
  // counter written later must not leave the fifth one standing.
  erase_and_write(console, CYCLE_COLUMN, READOUT_ROW, "");
  write_at(console, INSTRUCTION_COLUMN, READOUT_ROW, dos::format("%03u>%s", pc, text.c_str()), NORMAL);
  // Limited to 0 before `u16`, which would turn -1 into 65535.
  const int cycles = console.state.cycle_counter < 0 ? 0 : console.state.cycle_counter;
  write_at(console, CYCLE_COLUMN, READOUT_ROW, dos::format("CYCLE:%04u", u16(cycles)), NORMAL);
}

// Expects the memory column as the window and `column_cell` inside the memory, as it is used to
// index the cells unchecked.
void draw_selected_value(Console& console, term::Attribute attribute) {
  const isa::DataWord value = console.state.cells[static_cast<size_t>(console.ui.column_cell)];
  write_at(console, VALUE_FIRST_COLUMN, console.ui.column_row, value_text(value), attribute);
}

void draw_start_screen(Console& console) {
  term::Screen& screen = console.terminal.screen();
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(NORMAL);
  screen.clear_window();
  screen.write(std::string(WATCH_HEADER) + "       " + std::string(MEMORY_TITLE));
  draw_memory_column(console, 0);
  // Drawing the memory column has changed the window, and the menu row counts from the top of the
  // whole screen.
  screen.set_window(WHOLE_SCREEN);
  screen.move_cursor(1, MENU_ROW);
  for (const std::string_view name : MENU_NAMES) {
    screen.write(name);
    screen.write(" ");
  }
}

// The steps depend on the order of the `Reentry` values: a lower one redraws more. FullRefresh
// draws everything but the memory column, which only Entry adds, while PromptRefresh renews just
// the prompt row.
void show_status(Console& console, Reentry from) {
  ConsoleState& ui = console.ui;
  term::Screen& screen = console.terminal.screen();
  if (from == Reentry::Entry) draw_memory_column(console, ui.column_first);
  set_whole_screen(console);
  if (from <= Reentry::FullRefresh) {
    draw_status_line(console);
    draw_menu_item(console, ui.menu_index, HIGHLIGHTED);
    // Taken right after the menu item is drawn, before the header and prompt move the cursor away.
    ui.saved_cursor = current_cursor(console);
  }
  if (from <= Reentry::HeaderRefresh) {
    draw_watch_header(console);
    draw_readout_line(console);
  }
  if (from <= Reentry::PromptRefresh) erase_and_write(console, 1, PROMPT_ROW, PROMPT_LEVEL_0);
  // Comes after the prompt because it takes the same row. Clearing the code makes the message
  // appear once, so the next call leaves the row alone.
  if (console.state.stop_code != sim::STOP_NONE) {
    erase_and_write(console, 1, PROMPT_ROW,
                    stop_message(console.state.stop_code, console.state.stop_argument), HIGHLIGHTED);
    console.state.stop_code = sim::STOP_NONE;
  }
  screen.set_attribute(NORMAL);
}

// Gives the screen back to the running program: its window first, then the cursor position kept in
// `run_cursor`, which counts within that window.
void return_to_run(Console& console) {
  term::Screen& screen = console.terminal.screen();
  screen.set_window(WORK_AREA);
  screen.set_attribute(NORMAL);
  screen.move_cursor(console.state.run_cursor.column, console.state.run_cursor.row);
}

void memory_down(Console& console) {
  ConsoleState& ui = console.ui;
  term::Screen& screen = console.terminal.screen();
  // Must come before the cell and row change, while they still point at the value to lose its
  // highlight.
  draw_selected_value(console, NORMAL);
  if (ui.column_row < MEMORY_ROWS) {
    ++ui.column_row;
    ++ui.column_cell;
  } else {
    // On the bottom row the list moves instead of the cursor: the first cell and the selected cell
    // both go up by one, so the row still matches its cell. At the last cell nothing moves, and
    // the same label is written again.
    if (ui.column_cell < sim::CELL_COUNT - 1) {
      ++ui.column_first;
      ++ui.column_cell;
      screen.scroll_window_up();
    }
    write_at(console, 1, MEMORY_ROWS, dos::format("M%02u:", u16(ui.column_cell)), NORMAL);
  }
  // The column goes back to the start of the value, whichever digit the cursor was on.
  ui.saved_cursor = SavedCursor{MEMORY_COLUMN, VALUE_FIRST_COLUMN, ui.column_row};
  draw_selected_value(console, HIGHLIGHTED);
}

// The mirror of `memory_down`, except that at the top row the whole column is drawn again from the
// new first cell instead of being scrolled. At cell 0 the selection stays where it is.
void memory_up(Console& console) {
  ConsoleState& ui = console.ui;
  draw_selected_value(console, NORMAL);
  if (ui.column_row > 1) {
    --ui.column_row;
    --ui.column_cell;
  } else if (ui.column_cell > 0) {
    --ui.column_first;
    draw_memory_column(console, ui.column_first);
    --ui.column_cell;
  }
  ui.saved_cursor = SavedCursor{MEMORY_COLUMN, VALUE_FIRST_COLUMN, ui.column_row};
  draw_selected_value(console, HIGHLIGHTED);
}

// Moves only the remembered position, not the cursor on the screen; that follows when
// `saved_cursor` is placed. At the first column of the value it rings and stays.
void memory_left(Console& console) {
  if (console.ui.saved_cursor.column <= VALUE_FIRST_COLUMN) {
    console.terminal.bell();
    return;
  }
  --console.ui.saved_cursor.column;
}

// Together with `memory_left` this keeps the saved column between VALUE_FIRST_COLUMN and
// VALUE_LAST_COLUMN, both included.
void memory_right(Console& console) {
  if (console.ui.saved_cursor.column >= VALUE_LAST_COLUMN) {
    console.terminal.bell();
    return;
  }
  ++console.ui.saved_cursor.column;
}

}  // namespace console
