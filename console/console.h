// The simulator console: the full-screen interface that takes over whenever the
// engine stops. It works on the MachineState directly and draws only through the
// screen model of term/.
//
// The status displays live in status.cpp, the menu in menu.cpp, the readout line
// in readout.cpp, cell entry in cell_entry.cpp and input.cpp; the larger
// commands (IN, OUT, LIST, SAVE, LOAD, ABOUT, F1 help) in their own files, each a
// function that runs the command and says where the entry sequence goes on.
#pragma once

#include <string>
#include <string_view>

#include "isa/instruction.h"
#include "sim/machine_state.h"
#include "term/terminal.h"

namespace console {

// Where a command goes back into the entry sequence after it has run.
enum class Reentry {
  Entry,          // redraw everything (memory column first)
  FullRefresh,    // status line, menu highlight, header, readout line, prompt
  HeaderRefresh,  // header with watch numbers, readout line, prompt
  PromptRefresh,  // the level-0 prompt on row 24
  KeyLoop,        // nothing; read the next key
};

// A cursor position together with the window it belongs to.
struct SavedCursor {
  term::Rect window;
  int column = 1;
  int row = 1;
};

// Console state: created once, kept between visits, never reset.
struct ConsoleState {
  int menu_index = 0;   // 0..13
  int menu_level = 0;   // 0..2
  SavedCursor saved_cursor{};
  int column_first = 0;  // cell on the top row of the memory column, 0..20
  int column_row = 1;    // row of the selected cell, 1..21
  int column_cell = 0;   // selected cell, 0..40
  int readout_radix = 0; // 0 BIN, 1 OCT, 2 DEC, 3 HEX
  int readout_cell = 40; // cell shown on the readout line (DAR at start)
  int table_page = 0;    // OUT table state, kept between visits
  int table_group = 0;
  int listing_page = 0;  // LIST viewer page
  int help_page = 0;     // F1 viewer page
};

struct Console {
  term::Terminal& terminal;
  sim::MachineState& state;
  const isa::Program& program;
  std::string base_name;  // code file name cut at its first '.'
  ConsoleState ui{};
};

// Screen windows of the console.
constexpr term::Rect WHOLE_SCREEN{1, 1, 80, 25};
constexpr term::Rect WORK_AREA{1, 2, 60, 22};
constexpr term::Rect MEMORY_COLUMN{62, 2, 80, 22};

// Entered by the engine at every stop. Shows the status and runs the key loop;
// true when the user resumed the run (EXE, F7, F8), false after EXIT.
bool console_run(Console& console);

// The start-up screen, drawn once before the first pass.
void draw_start_screen(Console& console);

// Typed lines at the cursor, echoed (at most 50 characters; see input.cpp). A number
// text also takes no character once the cursor stands in the window's last column
// (the bell answers), so its echo never leaves the row.
std::string line_input(Console& console);
std::string number_input(Console& console, bool erase_rest);
// The leading decimal integer of a number text (stops at the first '.'; empty gives 0),
// held in 16 bits; numbers above 32767 are clamped to 32767.
int number_value(std::string_view text);

// The larger commands. Each starts with row 24 erased and the cursor at (1, 24).
Reentry command_in(Console& console);     // input set-up
Reentry command_out(Console& console);    // output table
Reentry command_list(Console& console);   // listing viewer on base_name + ".lst"
Reentry command_save(Console& console);
Reentry command_load(Console& console);
Reentry command_about(Console& console);
// F1 at any level: the help viewer on "sgh.hlp". The caller restores its level's window.
void show_help(Console& console);

}  // namespace console
