// The console's dialogue: the key loop, the three ESC levels, the extended keys,
// the short commands and the dispatch to the larger ones.
#include <cstdint>
#include <string>

#include "console/cell_entry.h"
#include "console/console.h"
#include "console/readout.h"
#include "console/status.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/engine.h"
#include "sim/scales.h"

namespace console {

namespace {

constexpr auto CYCLES_PROMPT = dos::cp866("Введите число циклов: ");
constexpr auto STEPS_PROMPT = dos::cp866("Введите число шагов: ");
constexpr auto RESET_DONE = dos::cp866("Система инициализирована");
constexpr auto OVERFLOW_PROMPT = dos::cp866("Включить индикацию переполнения-(1), выключить-(0): ");
constexpr auto OVERFLOW_OFF = dos::cp866("Индикация переполнения выключена");
constexpr auto OVERFLOW_ON = dos::cp866("Индикация переполнения включена");
constexpr auto CLOCK_PROMPT = dos::cp866("Введите тактовую частоту (кгц): ");
constexpr auto INPUT_ERROR = dos::cp866("Ошибка ввода\a");
constexpr auto WATCH_INSTRUCTION_PROMPT = dos::cp866("Введите номер оператора точки %u: ");
constexpr auto WATCH_CELL_PROMPT = dos::cp866("Введите номер ячейки памяти точки %u: ");
constexpr auto WATCH_CELL_ERROR = dos::cp866("Неправильно задан номер ячейки памяти\a");
constexpr auto WATCH_SHOWN = dos::cp866("Отображается ячейка М%02u в операторе %03u");

constexpr int ERROR_PAUSE_SECONDS = 2;
constexpr int16_t WATCH_NEVER = 500;  // an instruction number no instruction has
constexpr int FREQUENCY_DIGITS_LIMIT = 5;  // FT: at most four digits

// What a key did: go on at a re-entry point, resume the run, or end the program.
enum class Outcome { Continue, Resume, Exit };
// The reentry value counts only with Continue; console_run returns on the other two outcomes
// before it looks at it.
struct KeyResult {
  Outcome outcome = Outcome::Continue;
  Reentry reentry = Reentry::KeyLoop;
};
constexpr KeyResult at(Reentry reentry) { return {Outcome::Continue, reentry}; }
constexpr KeyResult KEY_LOOP = at(Reentry::KeyLoop);

// A count typed for CYCL or STEP, plus one, kept inside the signed 16-bit counter.
int16_t count_plus_one(const std::string& text) {
  // A typed 5 gives 6 and an empty text gives 1. 32767 stays 32767, because 32768 would not fit
  // the counter.
  const int n = number_value(text);
  return static_cast<int16_t>(n >= INT16_MAX ? INT16_MAX : n + 1);
}

void bell(Console& console) { console.terminal.bell(); }

term::Screen& screen_of(Console& console) { return console.terminal.screen(); }

// Row 24 erased from column 1 in normal, cursor at (1, 24).
void clear_prompt(Console& console) {
  set_whole_screen(console);
  term::Screen& screen = screen_of(console);
  screen.set_attribute(NORMAL);
  screen.move_cursor(1, PROMPT_ROW);
  screen.erase_to_line_end();
}

// Writes a text at the cursor in normal ("%u" formats already filled in).
void say(Console& console, std::string_view text) {
  // Nothing is erased here, so the caller clears the row or places the cursor first.
  screen_of(console).set_attribute(NORMAL);
  screen_of(console).write(text);
}

KeyResult resume(Console& console) {
  return_to_run(console);
  return {Outcome::Resume, Reentry::KeyLoop};
}

// Sets the cycle counter and the final step count from the current program counter, but stays in
// the console; the run goes on only with a later resume. F8 stores the same pair with a count of 1
// and resumes at once.
KeyResult command_cycles(Console& console) {
  sim::MachineState& state = console.state;
  state.final_steps = static_cast<int16_t>(state.program_counter + 2);
  say(console, CYCLES_PROMPT);
  state.cycles_left = count_plus_one(number_input(console, false));
  return KEY_LOOP;
}

// Typing 3 stores 4. As with the cycle count, the run does not start here.
KeyResult command_steps(Console& console) {
  say(console, STEPS_PROMPT);
  console.state.steps_left = count_plus_one(number_input(console, false));
  return KEY_LOOP;
}

// The machine is reset before anything is drawn, so that the memory column and the readout line
// show the new state and not the old one.
KeyResult command_reset(Console& console) {
  sim::reset_machine(console.state);
  term::Screen& screen = screen_of(console);
  erase_and_write(console, CYCLE_COLUMN, READOUT_ROW, "");
  erase_and_write(console, 1, PROMPT_ROW, RESET_DONE);
  draw_memory_column(console, console.ui.column_first);
  // The window is narrowed so that clearing touches the work area alone, and widened again before
  // the readout line is drawn.
  screen.set_window(WORK_AREA);
  screen.set_attribute(NORMAL);
  screen.clear_window();
  screen.set_window(WHOLE_SCREEN);
  draw_readout_line(console);
  return KEY_LOOP;
}

// One key decides, without Enter. Only '0' switches the indication off; any other key, ESC and
// extended keys included, switches it on.
KeyResult command_overflow(Console& console) {
  say(console, OVERFLOW_PROMPT);
  const int key = console.terminal.read_key();
  if (key == 0) console.terminal.read_key();  // an extended key's scan code is not a key of its own
  const bool off = key == '0';
  erase_and_write(console, 1, PROMPT_ROW, off ? OVERFLOW_OFF.view() : OVERFLOW_ON.view());
  console.state.overflow_indication = off ? 0 : 1;
  return KEY_LOOP;
}

KeyResult command_exit(Console& console) {
  term::Screen& screen = screen_of(console);
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(NORMAL);
  screen.clear_window();
  return {Outcome::Exit, Reentry::KeyLoop};
}

// Takes a frequency and stores the time step derived from it. A refused entry shows the error for
// two seconds and leaves the old time step in place.
KeyResult command_clock(Console& console) {
  say(console, CLOCK_PROMPT);
  const std::string text = number_input(console, false);
  screen_of(console).move_cursor(1, PROMPT_ROW);
  // An empty text or 0 would give no finite time step: refused like any bad entry.
  if (!digits_only(text, FREQUENCY_DIGITS_LIMIT) || number_value(text) == 0) {
    say(console, INPUT_ERROR);
    console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
    return KEY_LOOP;
  }
  console.state.time_step = sim::time_step_ms(number_value(text));
  return KEY_LOOP;
}

// Asks for an instruction and a cell for one watch point after the other. All points are switched
// off first, so leaving early keeps the ones already entered and leaves those not yet reached at
// WATCH_NEVER.
KeyResult command_watch(Console& console) {
  sim::MachineState& state = console.state;
  for (sim::WatchPoint& point : state.watch_points) point.instruction = WATCH_NEVER;
  write_at(console, 1, 1, WATCH_HEADER, NORMAL);
  // The loop header has no increment: k moves on only after a valid cell, so a refused cell asks
  // for the same point again, starting with its instruction.
  for (int k = 0; k < sim::WATCH_POINT_COUNT;) {
    sim::WatchPoint& point = state.watch_points[static_cast<size_t>(k)];
    const unsigned number = static_cast<unsigned>(k + 1);
    clear_prompt(console);
    say(console, dos::format(WATCH_INSTRUCTION_PROMPT.c_str(), number));
    const std::string instruction = number_input(console, false);
    clear_prompt(console);
    if (instruction.empty()) return at(Reentry::HeaderRefresh);
    // number_value stops at 32767, so the cast to 16 bits loses nothing.
    point.instruction = static_cast<int16_t>(number_value(instruction));
    say(console, dos::format(WATCH_CELL_PROMPT.c_str(), number));
    const int cell = number_value(number_input(console, false));
    clear_prompt(console);
    // Only the upper bound needs a test, since digits and points cannot give a negative number. An
    // empty entry counts as cell 0.
    if (cell > sim::CELL_COUNT - 1) {
      // Only the refused cell is dropped: the instruction just typed stays, so a
      // point given up here keeps it with its old cell.
      say(console, WATCH_CELL_ERROR);
      console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
      continue;
    }
    point.cell = static_cast<int16_t>(cell);
    say(console, dos::format(WATCH_SHOWN.c_str(), static_cast<unsigned>(cell),
                             static_cast<unsigned>(static_cast<uint16_t>(point.instruction))));
    // The point's numbers are drawn blinking for the length of the pause, then once more in normal
    // before the next point is asked for.
    draw_watch_numbers(console, k, BLINK_HIGHLIGHTED);
    console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
    draw_watch_numbers(console, k, NORMAL);
    ++k;
  }
  clear_prompt(console);
  return KEY_LOOP;
}

// Row 24 is cleared before the dispatch, so a command can write its prompt at the cursor straight
// away. Commands that return a bare Reentry are wrapped by at(), which means they can neither
// resume the run nor end the program.
KeyResult run_command(Console& console) {
  clear_prompt(console);
  switch (console.ui.menu_index) {
    case MENU_EXE: return resume(console);
    case MENU_CYCL: return command_cycles(console);
    case MENU_STEP: return command_steps(console);
    case MENU_IN: return at(command_in(console));
    case MENU_OUT: return at(command_out(console));
    case MENU_ERA: return command_reset(console);
    case MENU_OVERFLOW: return command_overflow(console);
    case MENU_SAVE: return at(command_save(console));
    case MENU_LOAD: return at(command_load(console));
    case MENU_EXIT: return command_exit(console);
    case MENU_FT: return command_clock(console);
    case MENU_IND: return command_watch(console);
    case MENU_ABOUT: return at(command_about(console));
    case MENU_LIST: return at(command_list(console));
    default: return KEY_LOOP;
  }
}

// F1 at any level, with the whole screen as the window. The viewer leaves row 24
// with the level-0 prompt after ESC, or with its missing-file message, which stays
// until the next key; the key loop then puts back the level's window and cursor.
KeyResult help(Console& console) {
  set_whole_screen(console);
  show_help(console);
  return KEY_LOOP;
}

// Moves the highlight one item left or right, wrapping at both ends. The old item is redrawn in
// normal before the index changes, because afterwards its number is lost.
void select_menu_item(Console& console, int step) {
  ConsoleState& ui = console.ui;
  set_whole_screen(console);
  draw_menu_item(console, ui.menu_index, NORMAL);
  // MENU_COUNT is added because % keeps the sign of a negative number in C++: from index 0 a step
  // of -1 must give MENU_COUNT - 1, not -1.
  ui.menu_index = (ui.menu_index + step + MENU_COUNT) % MENU_COUNT;
  draw_menu_item(console, ui.menu_index, HIGHLIGHTED);
  ui.saved_cursor = current_cursor(console);
}

std::string cell_number_text(const Console& console) {
  return dos::format("%02u", static_cast<unsigned>(console.ui.readout_cell));
}

std::string_view radix_name(const Console& console) {
  return RADIX_NAMES[static_cast<size_t>(console.ui.readout_radix)];
}

// Level 1: the cursor moves between the radix name and the two digits.
void readout_field_left(Console& console) {
  // Left goes from the second digit to the first and from there to the radix name. On the name it
  // draws the same picture again and stays.
  SavedCursor& cursor = console.ui.saved_cursor;
  if (cursor.column == READOUT_CELL_COLUMN + 1) {
    // Both digits share one highlight, so nothing is redrawn; console_run places the cursor from
    // this field before the next key.
    cursor.column = READOUT_CELL_COLUMN;
    return;
  }
  write_at(console, READOUT_CELL_COLUMN, READOUT_ROW, cell_number_text(console), NORMAL);
  write_at(console, 1, READOUT_ROW, radix_name(console), HIGHLIGHTED);
  cursor = SavedCursor{WHOLE_SCREEN, 1, READOUT_ROW};
}

void readout_field_right(Console& console) {
  // Right goes from the radix name to the first digit and then to the second. From the second
  // digit it falls through to the code below and returns to the first.
  SavedCursor& cursor = console.ui.saved_cursor;
  if (cursor.column == READOUT_CELL_COLUMN) {
    cursor.column = READOUT_CELL_COLUMN + 1;
    return;
  }
  write_at(console, 1, READOUT_ROW, radix_name(console), NORMAL);
  write_at(console, READOUT_CELL_COLUMN, READOUT_ROW, cell_number_text(console), HIGHLIGHTED);
  cursor = SavedCursor{WHOLE_SCREEN, READOUT_CELL_COLUMN, READOUT_ROW};
}

// Each ESC hands the highlight on: from the menu to the readout line, then to the memory column,
// then back to the menu. Every step takes the highlight off the area it leaves before menu_level
// sends the keys elsewhere.
KeyResult escape(Console& console) {
  ConsoleState& ui = console.ui;
  term::Screen& screen = screen_of(console);
  switch (ui.menu_level) {
    case 0:
      draw_menu_item(console, ui.menu_index, NORMAL);
      ui.menu_level = 1;
      write_at(console, 1, READOUT_ROW, radix_name(console), HIGHLIGHTED);
      // The position is saved before the prompt is written, since that moves the cursor to row 24.
      ui.saved_cursor = current_cursor(console);
      erase_and_write(console, 1, PROMPT_ROW, PROMPT_LEVEL_1);
      return KEY_LOOP;
    case 1:
      write_at(console, 1, READOUT_ROW, std::string(radix_name(console)) + " ", NORMAL);
      write_at(console, READOUT_CELL_COLUMN, READOUT_ROW, cell_number_text(console), NORMAL);
      ui.menu_level = 2;
      write_at(console, MEMORY_TITLE_COLUMN, 1, MEMORY_TITLE, HIGHLIGHTED);
      erase_and_write(console, 1, PROMPT_ROW, PROMPT_LEVEL_2);
      screen.set_window(MEMORY_COLUMN);
      draw_selected_value(console, HIGHLIGHTED);
      // The window is saved with the position because column_row is a row of the memory column,
      // not of the whole screen.
      ui.saved_cursor = SavedCursor{MEMORY_COLUMN, VALUE_FIRST_COLUMN, ui.column_row};
      return KEY_LOOP;
    default:
      screen.set_window(MEMORY_COLUMN);
      draw_selected_value(console, NORMAL);
      screen.set_window(WHOLE_SCREEN);
      write_at(console, MEMORY_TITLE_COLUMN, 1, MEMORY_TITLE, NORMAL);
      ui.menu_level = 0;
      return at(Reentry::FullRefresh);
  }
}

// Handles the scan code that follows a 0. F1 works at every level and is taken first; the other
// keys depend on menu_level, and one without a meaning there rings the bell.
KeyResult extended_key(Console& console, int code) {
  ConsoleState& ui = console.ui;
  sim::MachineState& state = console.state;
  if (code == term::KEY_F1) return help(console);
  switch (ui.menu_level) {
    case 0:
      switch (code) {
        case term::KEY_F7:
          // 2 is what count_plus_one makes of a typed 1, so F7 equals STEP with 1 followed by EXE.
          state.steps_left = 2;
          return resume(console);
        case term::KEY_F8:
          state.final_steps = static_cast<int16_t>(state.program_counter + 2);
          state.cycles_left = 2;
          return resume(console);
        case term::KEY_LEFT: select_menu_item(console, -1); return at(Reentry::PromptRefresh);
        case term::KEY_RIGHT: select_menu_item(console, +1); return at(Reentry::PromptRefresh);
        default: bell(console); return KEY_LOOP;
      }
    case 1:
      switch (code) {
        case term::KEY_LEFT: readout_field_left(console); return KEY_LOOP;
        case term::KEY_RIGHT: readout_field_right(console); return KEY_LOOP;
        case term::KEY_DOWN:
          // Down is the only key that changes the radix, so the last one has to wrap round to the
          // first.
          ui.readout_radix = (ui.readout_radix + 1) % RADIX_COUNT;
          draw_readout_line(console);
          return KEY_LOOP;
        default: bell(console); return KEY_LOOP;
      }
    default:
      switch (code) {
        case term::KEY_LEFT: memory_left(console); return KEY_LOOP;
        case term::KEY_RIGHT: memory_right(console); return KEY_LOOP;
        case term::KEY_UP: memory_up(console); return KEY_LOOP;
        case term::KEY_DOWN: memory_down(console); return KEY_LOOP;
        default: bell(console); return KEY_LOOP;
      }
  }
}

// One key of the key loop; the cursor stands at saved_cursor.
KeyResult handle_key(Console& console) {
  // Digits, point and signs go to the cell entry at any level, while Enter runs a command at level
  // 0 only. A 0 announces an extended key, whose scan code must be read at once or the next pass
  // would take it for a key of its own.
  const int key = console.terminal.read_key();
  if ((key >= '0' && key <= '9') || key == '.' || key == '+' || key == '-') {
    handle_entry_key(console, static_cast<char>(key));
    return KEY_LOOP;
  }
  if (key == 0) return extended_key(console, console.terminal.read_key());
  if (key == term::KEY_ENTER) {
    if (console.ui.menu_level == 0) return run_command(console);
    bell(console);
    return KEY_LOOP;
  }
  if (key == term::KEY_ESC) return escape(console);
  bell(console);
  return KEY_LOOP;
}

}  // namespace

// Redraws what the last key made necessary, places the cursor, then handles one key. Returns true
// when the run is to go on and false when the program is to end.
bool console_run(Console& console) {
  Reentry from = Reentry::Entry;
  for (;;) {
    show_status(console, from);
    // The cursor is placed after show_status, whose drawing may have moved it.
    place_cursor(console, console.ui.saved_cursor);
    screen_of(console).set_attribute(NORMAL);
    const KeyResult result = handle_key(console);
    if (result.outcome == Outcome::Resume) return true;
    if (result.outcome == Outcome::Exit) return false;
    from = result.reentry;
  }
}

}  // namespace console
