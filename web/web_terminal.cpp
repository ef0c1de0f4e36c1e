/*
 * Carries a program's screen and keyboard to and from the page's terminal. Painting turns the
 * screen model's changes into one ANSI string, sends it, and notes the time and the cursor it
 * showed; typed chunks are decoded into a queue of DOS keys that the read methods empty. Polling
 * for a key also makes up skipped paints, while reading one paints first and then blocks. An
 * extended key takes two read_key calls, so its scan code waits in pending_scan_code_ between
 * them.
 */
#include "web/web_terminal.h"

#include <emscripten.h>

#include <array>

#include "dos/cp866.h"
#include "term/style.h"

// The page's side (web_library.js).
extern "C" {
// Shows `length` bytes of ANSI text on the page's terminal.
void web_terminal_write(const char* bytes, int length);
// One chunk of typed text into `buffer` (at most `capacity` bytes), its length; 0
// when none is waiting. With `block`, waits until one is.
int web_terminal_read(char* buffer, int capacity, int block);
// Waits `milliseconds`.
void web_sleep(int milliseconds);
}

namespace web {

namespace {

// Three bytes are the longest form written, so cp must not exceed U+FFFF. U+2588, for example,
// becomes E2 96 88.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

// SGR for a style in 16 colours: the bright colours 8..15 as 90..97 and 100..107.
void append_style(std::string& out, const term::CellStyle& style) {
  // The leading 0 resets the previous style, so blink, reverse or a colour never carries over; a
  // negative colour then stays the terminal's default. Foreground 12 gives 90 + 12 - 8 = 94.
  out += "\033[0";
  if (style.blink) out += ";5";
  if (style.reverse) out += ";7";
  if (style.foreground >= 0) {
    out += ';';
    append_number(out, style.foreground < 8 ? 30 + style.foreground : 90 + style.foreground - 8);
  }
  if (style.background >= 0) {
    out += ';';
    append_number(out, style.background < 8 ? 40 + style.background : 100 + style.background - 8);
  }
  out += 'm';
}

}  // namespace

std::string paint_text(term::Screen& screen, bool all) {
  std::string out = "\033[?25l";
  int attribute = -1;
  int next_column = 0, next_row = 0;  // where the terminal's cursor stands after the last cell
  for (int row = 1; row <= term::SCREEN_ROWS; ++row) {
    for (int column = 1; column <= term::SCREEN_COLUMNS; ++column) {
      if (!all && !screen.changed(column, row)) continue;
      const term::Cell& cell = screen.cell(column, row);
      // The terminal moves its cursor on by itself after a glyph, so a position is sent only when
      // the cell does not directly follow the last one painted. Column 0 matches no cell and
      // forces one.
      if (column != next_column || row != next_row) {
        out += "\033[";
        append_number(out, row);
        out += ';';
        append_number(out, column);
        out += 'H';
      }
      // Neighbouring cells mostly share an attribute, so a style goes out only when it differs
      // from that of the cell painted before.
      if (cell.attribute != attribute) {
        append_style(out, term::cell_style(cell.attribute, term::ColorMode::Colors16));
        attribute = cell.attribute;
      }
      append_utf8(out, term::cell_glyph(cell.character));
      // The last column leaves xterm.js's cursor on it (the wrap is pending), so
      // the next cell is always placed.
      next_column = column == term::SCREEN_COLUMNS ? 0 : column + 1;
      next_row = row;
    }
  }
  screen.clear_changes();
  out += "\033[0m\033[";
  append_number(out, screen.cursor_screen_row());
  out += ';';
  append_number(out, screen.cursor_screen_column());
  out += "H\033[?25h";
  return out;
}

void decode_chunk(std::string_view utf8, std::deque<term::DosKey>& keys) {
  std::u32string text;
  for (size_t at = 0; at < utf8.size();) text += dos::next_code_point(utf8, at);
  for (size_t k = 0; k < text.size();) {
    if (text[k] != static_cast<char32_t>(term::KEY_ESC)) {
      const term::DosKey key = term::decode_character(text[k++]);
      if (key.kind != term::DosKey::None) keys.push_back(key);
      continue;
    }
    const std::u32string_view after = std::u32string_view(text).substr(k + 1);
    const term::EscapeSequence sequence = term::decode_escape_sequence(after);
    switch (sequence.kind) {
      case term::EscapeSequence::Key:
        // The sequence was measured on the text after ESC, so the 1 accounts for ESC itself.
        keys.push_back(sequence.key);
        k += 1 + sequence.length;
        break;
      case term::EscapeSequence::Unknown:
        k += 1 + sequence.length;
        break;
      case term::EscapeSequence::Incomplete:    // a chunk holds whole sequences: ESC alone
      case term::EscapeSequence::NotASequence:  // ESC, then typed characters
        keys.push_back({term::DosKey::Character, term::KEY_ESC});
        // Only ESC is consumed; the characters after it are decoded as keys of their own on the
        // next rounds.
        k += 1;
        break;
    }
  }
}

WebTerminal::WebTerminal() {
  const auto now = std::chrono::steady_clock::now();
  next_poll_ = now;
  // Dated one interval back, so that the first paint need not wait for PAINT_INTERVAL to pass.
  last_shown_ = now - PAINT_INTERVAL;
  screen_.mark_all_changed();
}

void WebTerminal::paint() {
  const std::string text = paint_text(screen_, !painted_once_);
  painted_once_ = true;
  std::string out = text;
  for (int bells = screen_.take_bells(); bells > 0; --bells) out += '\a';
  web_terminal_write(out.data(), static_cast<int>(out.size()));
  // next_key compares the cursor with these to notice a move that changed no cell.
  painted_cursor_column_ = screen_.cursor_screen_column();
  painted_cursor_row_ = screen_.cursor_screen_row();
  last_shown_ = std::chrono::steady_clock::now();
  paint_owed_ = false;
}

void WebTerminal::refresh() {
  if (paint_due())
    paint();
  else
    paint_owed_ = true;
}

void WebTerminal::take_input(bool block) {
  std::array<char, 256> buffer;
  for (;;) {
    // Blocks only while the queue is empty: once a key has arrived, later rounds just drain what
    // is waiting. A chunk that decodes to no key leaves the queue empty, so a blocking call waits
    // again.
    const int length = web_terminal_read(buffer.data(), static_cast<int>(buffer.size()), block && queue_.empty() ? 1 : 0);
    if (length <= 0) return;
    decode_chunk(std::string_view(buffer.data(), static_cast<size_t>(length)), queue_);
  }
}

bool WebTerminal::key_waiting() {
  if (pending_scan_code_ >= 0 || !queue_.empty()) return true;
  // A program may spin on this call, so the clock is read only on every 64th one and the page is
  // asked only once next_poll_ is reached. A false can therefore mean that the page was not asked
  // yet.
  if (++calls_ % CLOCK_EVERY != 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_poll_) return false;
  next_poll_ = now + POLL_INTERVAL;
  if ((paint_owed_ || screen_.any_changed() || screen_.pending_bells() > 0) && now - last_shown_ >= PAINT_INTERVAL)
    paint();
  take_input(false);
  return !queue_.empty();
}

term::DosKey WebTerminal::next_key() {
  const bool cursor_moved = screen_.cursor_screen_column() != painted_cursor_column_ ||
                            screen_.cursor_screen_row() != painted_cursor_row_;
  // No poll runs during the blocking read below, so anything still unpainted has to go out first,
  // whatever the paint interval says.
  if (paint_owed_ || screen_.any_changed() || screen_.pending_bells() > 0 || cursor_moved || !painted_once_) paint();
  while (queue_.empty()) take_input(true);
  const term::DosKey key = queue_.front();
  queue_.pop_front();
  return key;
}

int WebTerminal::read_key() {
  // Second half of an extended key: the call before returned 0, and this one returns the scan code
  // without touching the queue.
  if (pending_scan_code_ >= 0) {
    const int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return scan;
  }
  const term::DosKey key = next_key();
  if (key.kind == term::DosKey::Extended) {
    pending_scan_code_ = key.code;
    return 0;
  }
  return key.code;
}

uint16_t WebTerminal::read_key_code() {
  // If read_key has already returned the 0 of an extended key, its stored scan code is still
  // combined as extended here.
  if (pending_scan_code_ >= 0) {
    const int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return term::combined_key_code(true, scan);
  }
  const term::DosKey key = next_key();
  return term::combined_key_code(key.kind == term::DosKey::Extended, key.code);
}

void WebTerminal::wait_seconds(int seconds) {
  // Painted before sleeping, so the screen is up to date during the pause; zero or fewer seconds
  // only paints.
  paint();
  if (seconds > 0) web_sleep(seconds * 1000);
}

}  // namespace web
