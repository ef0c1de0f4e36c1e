// The platform services the console relies on: the screen, the keyboard, the bell
// and a wait of whole seconds. Two back ends implement it: the ncurses terminal
// (term/curses_terminal.*) and the scripted terminal for tests (term/scripted_terminal.*).
#pragma once

#include <chrono>
#include <cstdint>

#include "term/screen.h"

namespace term {

// PC scan codes of the extended keys (second code after a 0).
enum ScanCode : int {
  KEY_F1 = 59, KEY_F2 = 60, KEY_F3 = 61, KEY_F4 = 62, KEY_F5 = 63,
  KEY_F6 = 64, KEY_F7 = 65, KEY_F8 = 66, KEY_F9 = 67, KEY_F10 = 68,
  KEY_HOME = 71, KEY_UP = 72, KEY_PGUP = 73, KEY_LEFT = 75, KEY_RIGHT = 77,
  KEY_END = 79, KEY_DOWN = 80, KEY_PGDN = 81, KEY_INS = 82, KEY_DEL = 83,
};
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_BACKSPACE = 8;
constexpr uint16_t SPACE_BAR_CODE = 0x3920;  // scan code 0x39, character 0x20

class Terminal {
 public:
  virtual ~Terminal() = default;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Blocking read of one key without echo: a CP866 character, or 0 and then (on the
  // next call) the PC scan code of an extended key. Shows the screen first.
  virtual int read_key() = 0;
  // Whether a key is waiting; cheap enough to ask after every simulated instruction.
  virtual bool key_waiting() = 0;
  // Blocking read of one key as scan code << 8 | character (the space bar is 0x3920;
  // an extended key has character 0).
  virtual uint16_t read_key_code() = 0;
  // Sounds the bell (also rung by '\a' written to the screen).
  void bell() { screen_.ring_bell(); }
  // Shows the screen, then waits `seconds` whole seconds.
  virtual void wait_seconds(int seconds) = 0;
  // Shows the screen now, or, when the screen was shown less than PAINT_INTERVAL ago,
  // soon after (the back end makes the skipped paint up).
  virtual void refresh() = 0;

  // During a run the screen is shown at most once a PAINT_INTERVAL (about 30 times
  // a second): the one repaint throttle of the programs.
  static constexpr std::chrono::milliseconds PAINT_INTERVAL{33};
  // Whether a refresh() now would show the screen: PAINT_INTERVAL has passed since it
  // was last shown. A caller with work of its own to do before a paint (lines kept
  // back from the screen) asks first. Reads the clock.
  bool paint_due() const { return std::chrono::steady_clock::now() - last_shown_ >= PAINT_INTERVAL; }

 protected:
  Screen screen_;
  // When the back end last showed the screen; the epoch before the first time.
  std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace term
