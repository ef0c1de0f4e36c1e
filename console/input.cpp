// Typed lines at the cursor: file names and number texts. Both read keys without
// echo from the terminal, echo what they accept at the cursor in the current
// attribute and answer every other key with the bell.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

namespace {

constexpr size_t INPUT_LIMIT = 50;  // typed characters; the buffers hold 80

enum class Accept { Printable, NumberText };

bool accepted(int key, Accept accept) {
  if (accept == Accept::NumberText) return (key >= '0' && key <= '9') || key == '.';
  return key >= 32 && key < 128;  // the Cyrillic letters of CP866 (128 up) are refused
}

// Backspace's echo: the character before the cursor becomes a blank with the cursor
// on it. At the first column of a row that character is the last one of the row
// above, where a text that wrapped left it ('\b' never goes back up a row).
void erase_before_cursor(term::Screen& screen) {
  if (screen.cursor_column() > 1 || screen.cursor_row() == 1) {
    screen.write("\b \b");
    return;
  }
  const int column = screen.window_width();
  const int row = screen.cursor_row() - 1;
  screen.move_cursor(column, row);
  screen.write(" ");  // in the last column: the cursor moves on to the next row at once
  screen.move_cursor(column, row);
}

// The shared loop. An extended key arrives as 0 and then its scan code; both codes
// are taken so the scan code is never stored as a character, and the key costs one
// bell. Keys typed ahead are kept (a fast typist or a paste loses nothing).
std::string read_text(Console& console, Accept accept, bool erase_rest) {
  term::Screen& screen = console.terminal.screen();
  std::string text;
  while (text.size() < INPUT_LIMIT) {
    const int key = console.terminal.read_key();
    if (key == term::KEY_ENTER) break;
    if (key == 0) {
      console.terminal.read_key();
      console.terminal.bell();
      continue;
    }
    if (key == term::KEY_BACKSPACE) {
      if (text.empty()) {
        console.terminal.bell();
      } else {
        text.pop_back();
        erase_before_cursor(screen);
      }
      continue;
    }
    // A number stops at the row's end: its echo never takes the last column, where
    // the cursor would move on to the row below (the menu bar under the prompt row).
    // A file name may run on; its caller keeps the row below.
    const bool fits = accept != Accept::NumberText || screen.cursor_column() < screen.window_width();
    if (!accepted(key, accept) || !fits) {
      console.terminal.bell();
      continue;
    }
    const char c = static_cast<char>(key);
    text.push_back(c);
    screen.write(std::string_view(&c, 1));
    if (erase_rest) screen.erase_to_line_end();
  }
  return text;
}

}  // namespace

std::string line_input(Console& console) { return read_text(console, Accept::Printable, false); }

std::string number_input(Console& console, bool erase_rest) {
  return read_text(console, Accept::NumberText, erase_rest);
}

int number_value(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT16_MAX) return INT16_MAX;
  }
  return value;
}

}  // namespace console
