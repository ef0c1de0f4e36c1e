// Test support for the console: a console on a scripted terminal, with the
// machine as the engine leaves it after start-up (instruction 0 executed), and
// key-script builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "dos/cp866.h"
#include "isa/instruction.h"
#include "term/scripted_terminal.h"

namespace console::testing {

// Keys as the terminal gives them: characters, and 0 + scan code for extended keys.
// A type of its own so that its operator+ is found from every namespace.
struct Keys : std::vector<int> {
  using std::vector<int>::vector;
};

inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Keys ext(int scan_code) { return {0, scan_code}; }
inline Keys ext(int scan_code, int times) {
  Keys k;
  for (int i = 0; i < times; ++i) k = k + ext(scan_code);
  return k;
}
inline Keys text(std::string_view characters) {
  Keys k;
  for (const char c : characters) k.push_back(static_cast<unsigned char>(c));
  return k;
}
inline Keys enter() { return {term::KEY_ENTER}; }
inline Keys esc() { return {term::KEY_ESC}; }
// From level 0 with EXE selected: Right `index` times, then Enter.
inline Keys menu(int index) { return ext(term::KEY_RIGHT, index) + enter(); }

// The scripted terminal, also noting the screen and the cursor at every key read:
// screens[i] and cursors[i] are as they were when the i-th code (from 0) was read.
class RecordingTerminal : public term::ScriptedTerminal {
 public:
  int read_key() override {
    // A script that does not end the visit would otherwise read the fallback key forever.
    if (exhausted() && ++reads_past_end_ > 1000) {
      ADD_FAILURE() << "the key script ran out";
      std::abort();
    }
    cursors.push_back(SavedCursor{screen().window(), screen().cursor_column(), screen().cursor_row()});
    screens.push_back(screen());
    return term::ScriptedTerminal::read_key();
  }
  void wait_seconds(int seconds) override {
    waited_ += seconds;
    wait_screens_.push_back(screen());
    term::ScriptedTerminal::wait_seconds(seconds);
  }
  int waited_seconds() const { return waited_; }
  // The screen as each wait began.
  const std::vector<term::Screen>& screens_at_wait() const { return wait_screens_; }

  std::vector<SavedCursor> cursors;
  std::vector<term::Screen> screens;

 private:
  int waited_ = 0;
  int reads_past_end_ = 0;
  std::vector<term::Screen> wait_screens_;
};

struct ConsoleFixture {
  RecordingTerminal terminal;
  sim::MachineState state{};
  isa::Program program{};
  Console console{terminal, state, program, "prog"};

  ConsoleFixture() {
    program.fill(isa::FILLER_INSTRUCTION);
    draw_start_screen(console);
    // Where the engine stands when it first enters the console.
    state.saturation_mode = 1;
    state.program_counter = 0;
    state.pass_remaining = 191;
    state.steps_left = 1;
    state.sim_time = state.time_step;
    state.run_cursor = {12, 1};
    term::Screen& screen = terminal.screen();
    screen.set_window(WORK_AREA);
    screen.write("0.000000   ");
  }

  // Runs one console visit on `keys`; the result of console_run.
  bool run(const Keys& keys) {
    terminal.add_keys(keys);
    return console_run(console);
  }

  std::string row(int r, int first = 1, int last = term::SCREEN_COLUMNS) const {
    return terminal.screen().row_text(r, first, last);
  }
  term::Attribute attribute(int column, int r) const { return terminal.screen().attribute_at(column, r); }
  long bells() const { return terminal.screen().total_bells(); }
  // Where the cursor stood when the key after the first `codes` codes was read.
  SavedCursor cursor_after(const Keys& codes) const { return terminal.cursors.at(codes.size()); }
  const term::Screen& screen_after(const Keys& codes) const { return terminal.screens.at(codes.size()); }
};

// A row's expected text padded with blanks to `width`.
inline std::string padded(std::string_view s, size_t width = term::SCREEN_COLUMNS) {
  std::string out(s);
  out.resize(width, ' ');
  return out;
}

}  // namespace console::testing
