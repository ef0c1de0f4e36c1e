// The platform services the console relies on: the screen, the keyboard, the bell
// and a wait of whole seconds. Two back ends implement it: the ncurses terminal
// (term/curses_terminal.*) and the scripted terminal for tests (term/scripted_terminal.*).
#pragma once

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
  // Shows the screen now (a back end may skip repaints that come too often during a run).
  virtual void refresh() = 0;

 protected:
  Screen screen_;
};

}  // namespace term
