#include "term/screen.h"

#include <algorithm>

namespace term {

namespace {

constexpr size_t index_of(int column, int row) {
  return static_cast<size_t>((row - 1) * SCREEN_COLUMNS + (column - 1));
}

constexpr bool on_screen(int column, int row) {
  return column >= 1 && column <= SCREEN_COLUMNS && row >= 1 && row <= SCREEN_ROWS;
}

// A rectangle cut to the screen; left > right or top > bottom means empty.
Rect clipped(const Rect& r) {
  return Rect{std::max(r.left, 1), std::max(r.top, 1), std::min(r.right, SCREEN_COLUMNS),
              std::min(r.bottom, SCREEN_ROWS)};
}

bool empty(const Rect& r) { return r.left > r.right || r.top > r.bottom; }

const Cell BLANK_CELL{};

}  // namespace

Screen::Screen() { changed_.fill(true); }

void Screen::set_window(const Rect& window) {
  const Rect w = clipped(window);
  // A window that lies wholly off the screen is refused, as a text console does:
  // the current window stays in force.
  if (empty(w)) return;
  window_ = w;
  cursor_column_ = 1;
  cursor_row_ = 1;
}

void Screen::move_cursor(int column, int row) {
  if (column < 1 || row < 1 || column > window_width() || row > window_height()) return;
  cursor_column_ = column;
  cursor_row_ = row;
}

void Screen::clear_window() {
  for (int row = window_.top; row <= window_.bottom; ++row)
    for (int column = window_.left; column <= window_.right; ++column) set_cell(column, row, Cell{' ', attribute_});
  cursor_column_ = 1;
  cursor_row_ = 1;
}

void Screen::erase_to_line_end() {
  const int row = window_.top + cursor_row_ - 1;
  for (int column = window_.left + cursor_column_ - 1; column <= window_.right; ++column)
    set_cell(column, row, Cell{' ', attribute_});
}

void Screen::write(std::string_view cp866_text) { write_text(cp866_text, false); }

void Screen::write_keep_attributes(std::string_view cp866_text) { write_text(cp866_text, true); }

void Screen::write_text(std::string_view text, bool keep_attributes) {
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\a':
        ring_bell();
        break;
      case '\b':
        if (cursor_column_ > 1) --cursor_column_;
        break;
      case '\r':
        cursor_column_ = 1;
        break;
      case '\n':
        if (keep_attributes) cursor_column_ = 1;
        line_feed(keep_attributes);
        break;
      default:
        put(window_.left + cursor_column_ - 1, window_.top + cursor_row_ - 1, c, keep_attributes);
        // The cursor leaves the right edge at once: the next character, whatever it
        // is, starts the next row (scrolling on the last one).
        if (++cursor_column_ > window_width()) {
          cursor_column_ = 1;
          line_feed(keep_attributes);
        }
        break;
    }
  }
}

void Screen::scroll_window_up() { scroll_up(attribute_); }

void Screen::scroll_up(Attribute fill) {
  for (int row = window_.top; row < window_.bottom; ++row)
    for (int column = window_.left; column <= window_.right; ++column) set_cell(column, row, cell(column, row + 1));
  for (int column = window_.left; column <= window_.right; ++column) set_cell(column, window_.bottom, Cell{' ', fill});
}

void Screen::line_feed(bool keep_attributes) {
  if (cursor_row_ < window_height()) {
    ++cursor_row_;
    return;
  }
  // Output that keeps the attributes does not bring one of its own: the new row
  // takes that of the cell the cursor stands on, so the picture keeps its colours.
  scroll_up(keep_attributes ? cell(window_.left + cursor_column_ - 1, window_.bottom).attribute : attribute_);
}

SavedRect Screen::save_rect(const Rect& rect) const {
  SavedRect saved;
  saved.rect = clipped(rect);
  if (empty(saved.rect)) return saved;
  size_t k = 0;
  for (int row = saved.rect.top; row <= saved.rect.bottom; ++row)
    for (int column = saved.rect.left; column <= saved.rect.right; ++column) saved.cells[k++] = cell(column, row);
  return saved;
}

void Screen::restore_rect(const SavedRect& saved) {
  const Rect r = clipped(saved.rect);
  // Only a rectangle that save_rect produced is taken; anything else would read
  // the cells out of their order.
  if (empty(r) || r.left != saved.rect.left || r.top != saved.rect.top || r.right != saved.rect.right ||
      r.bottom != saved.rect.bottom)
    return;
  size_t k = 0;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int column = r.left; column <= r.right; ++column) set_cell(column, row, saved.cells[k++]);
}

uint8_t Screen::char_at(int column, int row) const { return cell(column, row).character; }

Attribute Screen::attribute_at(int column, int row) const { return cell(column, row).attribute; }

const Cell& Screen::cell(int column, int row) const {
  return on_screen(column, row) ? cells_[index_of(column, row)] : BLANK_CELL;
}

std::string Screen::row_text(int row, int first, int last) const {
  std::string text;
  if (row < 1 || row > SCREEN_ROWS) return text;
  first = std::max(first, 1);
  last = std::min(last, SCREEN_COLUMNS);
  for (int column = first; column <= last; ++column) text += static_cast<char>(char_at(column, row));
  return text;
}

int Screen::take_bells() {
  const int bells = pending_bells_;
  pending_bells_ = 0;
  return bells;
}

bool Screen::changed(int column, int row) const { return on_screen(column, row) && changed_[index_of(column, row)]; }

void Screen::clear_changes() {
  changed_.fill(false);
  any_changed_ = false;
}

void Screen::mark_all_changed() {
  changed_.fill(true);
  any_changed_ = true;
}

void Screen::put(int column, int row, uint8_t character, bool keep_attribute) {
  set_cell(column, row, Cell{character, keep_attribute ? attribute_at(column, row) : attribute_});
}

void Screen::set_cell(int column, int row, const Cell& value) {
  if (!on_screen(column, row)) return;
  Cell& c = cells_[index_of(column, row)];
  if (c == value) return;
  c = value;
  changed_[index_of(column, row)] = true;
  any_changed_ = true;
}

}  // namespace term
