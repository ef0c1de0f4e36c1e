// The console's status displays and the pieces of the screen that the menu, the
// readout line and cell entry share: fixed texts, their positions and formats.
// All positions are 1-based, column first; "screen" positions need the whole
// screen as the current window.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

constexpr term::Attribute NORMAL = term::ATTRIBUTE_NORMAL;
constexpr term::Attribute HIGHLIGHTED = term::ATTRIBUTE_HIGHLIGHTED;
constexpr term::Attribute BLINK_HIGHLIGHTED = term::ATTRIBUTE_BLINK_HIGHLIGHTED;

constexpr int MENU_COUNT = 14;
// The menu bar, by menu_index.
constexpr std::array<std::string_view, MENU_COUNT> MENU_NAMES = {
    "EXE", "CYCL", "STEP", "IN", "OUT", "ERA", "OVERFLOW",
    "SAVE", "LOAD", "EXIT", "FT", "IND", "ABOUT", "LIST"};
enum MenuIndex : int {
  MENU_EXE = 0, MENU_CYCL = 1, MENU_STEP = 2, MENU_IN = 3, MENU_OUT = 4, MENU_ERA = 5,
  MENU_OVERFLOW = 6, MENU_SAVE = 7, MENU_LOAD = 8, MENU_EXIT = 9, MENU_FT = 10,
  MENU_IND = 11, MENU_ABOUT = 12, MENU_LIST = 13,
};

// 58 characters; the X's are overwritten by the watch numbers.
constexpr std::string_view WATCH_HEADER =
    "  TIME    | OpXXX MXX | OpXXX MXX | OpXXX MXX | OpXXX MXX ";
constexpr std::string_view MEMORY_TITLE = "MEMORY";
constexpr int MEMORY_TITLE_COLUMN = 66;
// Row 1 columns of watch point k's instruction ("%03u") and cell ("%02u").
constexpr std::array<int, sim::WATCH_POINT_COUNT> WATCH_INSTRUCTION_COLUMNS = {15, 27, 39, 51};
constexpr std::array<int, sim::WATCH_POINT_COUNT> WATCH_CELL_COLUMNS = {20, 32, 44, 56};
constexpr unsigned WATCH_INSTRUCTION_SHOWN_MAX = 999;  // larger numbers show as "XXX"

constexpr int READOUT_ROW = 23;
constexpr int PROMPT_ROW = 24;
constexpr int MENU_ROW = 25;
constexpr int CYCLE_COLUMN = 40;        // "CYCLE:%04u"
constexpr int INSTRUCTION_COLUMN = 53;  // "%03u>%s"

constexpr int MEMORY_ROWS = 21;          // cells shown in the memory column
constexpr int COLUMN_FIRST_MAX = sim::CELL_COUNT - MEMORY_ROWS;  // 20: M20..M40
constexpr int VALUE_FIRST_COLUMN = 5;    // value field of a memory column row,
constexpr int VALUE_LAST_COLUMN = 15;    // window columns ("%-+11.8f")
constexpr int VALUE_WIDTH = 11;

constexpr std::string_view PROMPT_LEVEL_0 = "Press ESC for SUBMENU";
constexpr std::string_view PROMPT_LEVEL_1 = "Press ESC for MEMORY";
constexpr std::string_view PROMPT_LEVEL_2 = "Press ESC for MAIN";

// The message of a stop code 1..7 (a printf format taking stop_argument where it
// has a "%u"); empty for 0 and for codes outside the table.
std::string stop_message(int stop_code, unsigned stop_argument);

// "%-+11.8f" of the cell value (the DataWord divided by 2^23): always 11 characters.
std::string value_text(isa::DataWord value);
// One memory column row: "M%02u:" and the value.
std::string memory_row_text(int cell, isa::DataWord value);

// A message for the prompt row cut to 79 characters, so that writing it from column 1
// never wraps into the menu bar (a file name in it can be of any length).
std::string prompt_row_text(std::string text);

// 1 + the sum of (length + 1) of the names before it.
int menu_item_column(int index);

// Writes `text` at a screen position in `attribute` (whole screen window).
void write_at(Console& console, int column, int row, std::string_view text, term::Attribute attribute);
// Erases row `row` from `column` in `attribute` and writes `text` there in it.
void erase_and_write(Console& console, int column, int row, std::string_view text,
                     term::Attribute attribute = NORMAL);

void set_whole_screen(Console& console);
// Puts the current window and the cursor at `cursor`.
void place_cursor(Console& console, const SavedCursor& cursor);
SavedCursor current_cursor(const Console& console);

// The status displays; each leaves the window as its contract says.
void draw_memory_column(Console& console, int first);  // leaves the memory column current
void draw_watch_header(Console& console);
// Watch point k's instruction ("%03u", "XXX" past 999) and cell ("%02u") on row 1,
// in `attribute` (the 16-bit numbers as unsigned); the whole screen window.
void draw_watch_numbers(Console& console, int k, term::Attribute attribute);
void draw_menu_item(Console& console, int index, term::Attribute attribute);  // cursor after it
void draw_status_line(Console& console);
void draw_readout_line(Console& console);  // readout.cpp; needs the whole screen window
// The selected cell's value at (5, column_row) of the memory column (its window current).
void draw_selected_value(Console& console, term::Attribute attribute);

// The entry sequence from the given re-entry point up to (not including) the key loop.
void show_status(Console& console, Reentry from);
// The work area window with the cursor at run_cursor.
void return_to_run(Console& console);

// Memory column cursor moves at level 2 (the memory column is the current window).
void memory_down(Console& console);
void memory_up(Console& console);
void memory_left(Console& console);
void memory_right(Console& console);

}  // namespace console
