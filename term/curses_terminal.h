// The terminal back end on ncurses: paints the Screen model on the real terminal
// and turns its keys into DOS keys. The only code that makes terminal calls.
//
// One instance at a time (the terminal is a process-wide thing). It takes the
// terminal over when opened (alternate screen, no echo, keypad) and gives it back
// when destroyed, at normal exit, and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and the
// crash signals (which then take their default action).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <deque>
#include <memory>
#include <string>

#include "term/keys.h"
#include "term/style.h"
#include "term/terminal.h"

namespace term {

enum class OpenError {
  None,
  NotATerminal,     // standard input or output is not a terminal
  NoTerminalType,   // TERM unset, empty or "dumb"
  UnknownTerminal,  // no terminal description for TERM
  AlreadyOpen,
};

class CursesTerminal;

struct OpenedTerminal {
  std::unique_ptr<CursesTerminal> terminal;  // null on failure
  OpenError error = OpenError::None;
  std::string message;  // CP866, one line ending in '\n', for standard error
};

// Takes the terminal over; on failure nothing on the terminal has changed.
OpenedTerminal try_open_curses_terminal();

// try_open_curses_terminal that writes the failure's message on standard error
// and gives null; the caller ends with a non-zero status.
std::unique_ptr<Terminal> open_curses_terminal();

// Why a terminal cannot be used, from what the checks before opening found;
// None when it can. `term` is TERM's value or null.
OpenError check_terminal(bool input_is_terminal, bool output_is_terminal, const char* term);

class CursesTerminal : public Terminal {
 public:
  ~CursesTerminal() override;  // gives the terminal back
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  int read_key() override;
  bool key_waiting() override;
  uint16_t read_key_code() override;
  void wait_seconds(int seconds) override;
  // Paints now unless paint_due() says no; a skipped paint is made up by the next
  // key_waiting poll, read or wait.
  void refresh() override;

  // Paints the changed cells now, whatever the time.
  void paint();
  ColorMode color_mode() const { return color_mode_; }
  long paints() const { return paints_; }

  // During a run the terminal is looked at only this often (and painted at most
  // once a PAINT_INTERVAL).
  static constexpr std::chrono::milliseconds POLL_INTERVAL{5};
  // key_waiting reads the clock only on every CLOCK_EVERY-th call.
  static constexpr unsigned CLOCK_EVERY = 64;

 private:
  friend OpenedTerminal try_open_curses_terminal();
  CursesTerminal() = default;
  bool start();

  // Takes what the terminal has typed into queue_; blocking or not.
  void take_input(bool block);
  // One key from the terminal library (its result and character or key code).
  void take(int result, wint_t ch);
  // After an ESC: a key sequence the library did not know, decoded or dropped, or
  // ESC and the keys typed after it.
  void take_escape_sequence();
  // A key for read_key/read_key_code, blocking; the whole DOS key.
  DosKey next_key();
  // Shows the size message and waits while the terminal is below 80 x 25.
  void wait_for_size();
  bool big_enough() const;
  // The model's cursor is not where the last paint put the terminal's.
  bool cursor_moved() const;
  void repaint_all();
  void paint_cells();
  short pair_for(int foreground, int background);

  std::deque<DosKey> queue_;
  int pending_scan_code_ = -1;  // the second code of an extended key, once its 0 was read
  ColorMode color_mode_ = ColorMode::Monochrome;
  bool utf8_ = false;
  std::array<char32_t, 256> glyphs_{};
  std::array<short, 256> pairs_{};  // ANSI background * 16 + foreground -> colour pair, 0 unset
  short next_pair_ = 1;
  short normal_pair_ = 0;  // the pair of ATTRIBUTE_NORMAL, the standard screen's background
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point next_poll_{};
  bool paint_owed_ = false;
  long paints_ = 0;
  int painted_cursor_column_ = 0, painted_cursor_row_ = 0;
};

}  // namespace term
