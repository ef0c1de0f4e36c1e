// The terminal back end of the page: paints the Screen model on an xterm.js
// terminal and turns what xterm.js reports as typed into DOS keys, with term/'s key
// decoding. It talks to the page only through web_library.js: the painted text
// goes out as ANSI sequences in UTF-8, the typed text comes in as the chunks
// xterm.js reported (one key or one paste each), and a read blocks until one comes
// (in a Web Worker: Atomics.wait, or a suspension of the wasm stack).
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "term/keys.h"
#include "term/terminal.h"

namespace web {

// The ANSI text that shows `screen` on xterm.js: every cell when `all`, else the
// changed ones; the attribute of each cell in 16 colours (the DOS colours mapped
// to ANSI, intensity as the bright colours), its character as cell_glyph's UTF-8,
// and the cursor at the model's cursor. Clears the screen's changes. No I/O: the
// page's tests read what xterm.js shows of it.
std::string paint_text(term::Screen& screen, bool all);

// The DOS keys one chunk of typed text stands for (UTF-8, as xterm.js gives it): a
// key sequence that starts with ESC is decoded whole, an unknown one is dropped,
// an ESC that starts no sequence is the ESC key. Appended to `keys`.
void decode_chunk(std::string_view utf8, std::deque<term::DosKey>& keys);

class WebTerminal : public term::Terminal {
 public:
  WebTerminal();
  int read_key() override;
  bool key_waiting() override;
  uint16_t read_key_code() override;
  void wait_seconds(int seconds) override;
  // Paints now unless paint_due() says no; a skipped paint is made up by the next
  // key_waiting poll, read or wait.
  void refresh() override;
  // Paints the changed cells and sounds the bells now.
  void paint();

  // As the ncurses back end: the page is looked at only this often during a run.
  static constexpr std::chrono::milliseconds POLL_INTERVAL{5};
  static constexpr unsigned CLOCK_EVERY = 64;

 private:
  // Takes the chunks typed so far; with `block`, waits for one first.
  void take_input(bool block);
  term::DosKey next_key();

  std::deque<term::DosKey> queue_;
  int pending_scan_code_ = -1;
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point next_poll_{};
  bool paint_owed_ = false;
  bool painted_once_ = false;
  int painted_cursor_column_ = 0, painted_cursor_row_ = 0;
};

}  // namespace web
