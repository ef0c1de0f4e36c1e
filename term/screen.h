// The 80 x 25 text screen as plain data: the only truth about what is shown. The
// console draws here and reads typed fields back from here; the terminal back end
// paints it; tests inspect it. No terminal calls in this file or its .cpp.
//
// Coordinates are 1-based, column first. Window-relative positions are used for the
// cursor; char_at/attribute_at take screen positions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

// DOS text attribute: bits 0..2 foreground blue-green-red, bit 3 intensity,
// bits 4..6 background blue-green-red, bit 7 blink.
using Attribute = uint8_t;
constexpr Attribute ATTRIBUTE_NORMAL = 0x07;       // light grey on black
constexpr Attribute ATTRIBUTE_HIGHLIGHTED = 0x7F;  // bright white on light grey
constexpr Attribute ATTRIBUTE_BLINK_HIGHLIGHTED = 0xFF;

struct Cell {
  uint8_t character = ' ';  // CP866
  Attribute attribute = ATTRIBUTE_NORMAL;
  friend bool operator==(const Cell& x, const Cell& y) {
    return x.character == y.character && x.attribute == y.attribute;
  }
};

// A screen rectangle, inclusive, in screen coordinates.
struct Rect {
  int left = 1, top = 1, right = SCREEN_COLUMNS, bottom = SCREEN_ROWS;
};

// The characters and attributes of a rectangle, as save_rect took them.
struct SavedRect {
  Rect rect;
  std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells{};
};

class Screen {
 public:
  Screen();

  // The output window; setting it puts the cursor at its top-left corner. The
  // rectangle is cut to the screen; one that lies wholly off the screen (or is
  // empty) is ignored and the current window stays.
  void set_window(const Rect& window);
  const Rect& window() const { return window_; }

  void set_attribute(Attribute attribute) { attribute_ = attribute; }
  Attribute attribute() const { return attribute_; }

  // Cursor inside the window (window-relative). A position outside the window is ignored.
  void move_cursor(int column, int row);
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  // The cursor in screen coordinates, for the painter.
  int cursor_screen_column() const { return window_.left + cursor_column_ - 1; }
  int cursor_screen_row() const { return window_.top + cursor_row_ - 1; }
  int window_width() const { return window_.right - window_.left + 1; }
  int window_height() const { return window_.bottom - window_.top + 1; }

  // Clears the window with blanks in the current attribute; cursor to (1, 1).
  void clear_window();
  // Blanks in the current attribute from the cursor to the window's right edge.
  void erase_to_line_end();

  // Console output with the current attribute, inside the window: '\n' moves one
  // row down in the same column (scrolling the window up one row on its last row),
  // '\r' returns to the window's left edge, '\a' rings the bell, '\b' steps back one
  // column (not past the left edge); every other byte is a character of the cell.
  // Writing in the last column moves the cursor at once to the start of the next
  // row (scrolling on the last row), so text wraps and never leaves the window.
  void write(std::string_view cp866_text);

  // Output "through the standard output": like write, but every cell keeps its
  // attribute, and '\n' returns to the left edge as it moves down. A row that
  // scrolls in here takes the attribute of the cell the cursor stood on.
  void write_keep_attributes(std::string_view cp866_text);

  // Moves the window's contents up one row; the bottom row becomes blanks in the
  // current attribute. The cursor stays.
  void scroll_window_up();

  // The cells of a rectangle (cut to the screen) and their restoring. The window,
  // cursor and attribute are neither saved nor changed.
  SavedRect save_rect(const Rect& rect) const;
  void restore_rect(const SavedRect& saved);

  // Read-back, screen coordinates; a position off the screen reads as a blank in
  // ATTRIBUTE_NORMAL.
  uint8_t char_at(int column, int row) const;
  Attribute attribute_at(int column, int row) const;
  const Cell& cell(int column, int row) const;
  // Characters of a screen row from `first` to `last` column (CP866).
  std::string row_text(int row, int first = 1, int last = SCREEN_COLUMNS) const;

  // Bells rung by '\a' or ring_bell() that the back end has not sounded yet;
  // take_bells hands them over and forgets them. total_bells counts every bell.
  void ring_bell() {
    ++pending_bells_;
    ++total_bells_;
  }
  int take_bells();
  int pending_bells() const { return pending_bells_; }
  long total_bells() const { return total_bells_; }

  // Change tracking for the painter: every cell whose character or attribute
  // changed since the last clear_changes() (a fresh screen is all changed).
  bool changed(int column, int row) const;
  bool any_changed() const { return any_changed_; }
  void clear_changes();
  void mark_all_changed();

 private:
  void put(int column, int row, uint8_t character, bool keep_attribute);
  void write_text(std::string_view text, bool keep_attributes);
  void line_feed(bool keep_attributes);
  void scroll_up(Attribute fill);
  void set_cell(int column, int row, const Cell& value);

  std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells_{};
  std::array<bool, SCREEN_COLUMNS * SCREEN_ROWS> changed_{};
  bool any_changed_ = true;
  Rect window_{};
  Attribute attribute_ = ATTRIBUTE_NORMAL;
  int cursor_column_ = 1, cursor_row_ = 1;
  int pending_bells_ = 0;
  long total_bells_ = 0;
};

}  // namespace term
