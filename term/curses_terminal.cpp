#include "term/curses_terminal.h"

#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "dos/console.h"
#include "dos/cp866.h"

// Last: its key macros (KEY_HOME, KEY_UP, ...) would clash with the DOS key names.
#include <curses.h>

namespace term {

namespace {

// --- What the signal handlers need, prepared while it is safe to prepare it. ---

// The bytes that give the terminal back: plain attributes, the cursor on the last
// row (where a terminal without an alternate screen then shows the prompt, below
// the last frame), the cursor shown, keypad off, the alternate screen left. Two
// buffers: a resize prepares the other one and then switches, so a signal never
// finds a string half written.
struct RestoreString {
  char bytes[512];
  size_t length = 0;
};
RestoreString g_restore[2];
volatile sig_atomic_t g_restore_current = 0;
struct termios g_saved_termios;
bool g_have_termios = false;
volatile sig_atomic_t g_taken_over = 0;
CursesTerminal* g_instance = nullptr;
SCREEN* g_screen = nullptr;
bool g_atexit_registered = false;

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0]];

// Only async-signal-safe calls: write, tcsetattr, sigaction, raise.
void give_back_on_signal(int signal_number) {
  if (g_taken_over) {
    g_taken_over = 0;
    const RestoreString& restore = g_restore[g_restore_current];
    size_t done = 0;
    while (done < restore.length) {
      const ssize_t n = write(STDOUT_FILENO, restore.bytes + done, restore.length - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  }
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the signal now
  // takes its default action (ending the process, with a core for a crash).
  raise(signal_number);
}

// A terminfo string without its padding marks ("$<5>").
void append_string(RestoreString& restore, const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (restore.length + 1 < sizeof restore.bytes) restore.bytes[restore.length++] = *p;
  }
}

void append_capability(RestoreString& restore, const char* name) { append_string(restore, tigetstr(name)); }

// Prepares the restore string for a terminal of `rows` rows and makes it current.
void prepare_restore_string(int rows) {
  const sig_atomic_t next = 1 - g_restore_current;
  RestoreString& restore = g_restore[next];
  restore.length = 0;
  append_capability(restore, "sgr0");
  const char* move = tigetstr("cup");
  if (move != nullptr && move != reinterpret_cast<const char*>(-1))
    append_string(restore, tiparm(move, rows > 0 ? rows - 1 : 0, 0));
  append_capability(restore, "cnorm");
  append_capability(restore, "rmkx");
  append_capability(restore, "rmcup");
  g_restore_current = next;
}

void install_signal_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = give_back_on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t k = 0; k < sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0]; ++k)
    sigaction(HANDLED_SIGNALS[k], &action, &g_previous[k]);
}

void remove_signal_handlers() {
  for (size_t k = 0; k < sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0]; ++k)
    sigaction(HANDLED_SIGNALS[k], &g_previous[k], nullptr);
}

// Ends the curses session and puts the terminal settings back; does nothing
// when there is no session.
void give_back_terminal() {
  if (g_screen == nullptr) return;
  curs_set(1);
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  g_taken_over = 0;
  remove_signal_handlers();
}

// Normal exit through exit() (from anywhere) while the terminal is still ours.
void give_back_at_exit() { give_back_terminal(); }

// The terminal's own key codes that have a DOS form.
struct CursesKey {
  int code;
  TerminalKey key;
};
const CursesKey CURSES_KEYS[] = {
    {KEY_F(1), TerminalKey::F1},     {KEY_F(2), TerminalKey::F2},       {KEY_F(3), TerminalKey::F3},
    {KEY_F(4), TerminalKey::F4},     {KEY_F(5), TerminalKey::F5},       {KEY_F(6), TerminalKey::F6},
    {KEY_F(7), TerminalKey::F7},     {KEY_F(8), TerminalKey::F8},       {KEY_F(9), TerminalKey::F9},
    {KEY_F(10), TerminalKey::F10},   {KEY_F(11), TerminalKey::F11},     {KEY_F(12), TerminalKey::F12},
    {KEY_HOME, TerminalKey::Home},   {KEY_A1, TerminalKey::Home},       {KEY_FIND, TerminalKey::Home},
    {KEY_UP, TerminalKey::Up},       {KEY_PPAGE, TerminalKey::PageUp},  {KEY_A3, TerminalKey::PageUp},
    {KEY_LEFT, TerminalKey::Left},   {KEY_RIGHT, TerminalKey::Right},   {KEY_END, TerminalKey::End},
    {KEY_C1, TerminalKey::End},      {KEY_SELECT, TerminalKey::End},    {KEY_DOWN, TerminalKey::Down},
    {KEY_NPAGE, TerminalKey::PageDown}, {KEY_C3, TerminalKey::PageDown}, {KEY_IC, TerminalKey::Insert},
    {KEY_DC, TerminalKey::Delete},   {KEY_ENTER, TerminalKey::Enter},   {KEY_BACKSPACE, TerminalKey::Backspace},
    {KEY_RESIZE, TerminalKey::Resize},
};

// Sequences some terminals send for Home and End that their descriptions may
// not name (tmux sends the first pair whatever the pane's TERM says).
struct ExtraSequence {
  const char* sequence;
  int code;
};
const ExtraSequence EXTRA_SEQUENCES[] = {
    {"\033[1~", KEY_HOME}, {"\033[4~", KEY_END}, {"\033[7~", KEY_HOME}, {"\033[8~", KEY_END},
    {"\033[H", KEY_HOME},  {"\033[F", KEY_END},  {"\033OH", KEY_HOME},  {"\033OF", KEY_END},
};

void define_extra_sequences() {
  for (const ExtraSequence& e : EXTRA_SEQUENCES)
    if (key_defined(e.sequence) == 0) define_key(e.sequence, e.code);
}

TerminalKey terminal_key_of(int code) {
  for (const CursesKey& k : CURSES_KEYS)
    if (k.code == code) return k.key;
  return TerminalKey::Other;
}

// What the terminal shows while it is too small (CP866, one text per row).
constexpr auto SIZE_LINE_1 = dos::cp866("Окно терминала слишком мало: %d x %d.");
constexpr auto SIZE_LINE_2 = dos::cp866("Нужно не меньше 80 x 25 знаков.");
constexpr auto SIZE_LINE_3 = dos::cp866("Увеличьте окно (Ctrl-C - выход).");

constexpr auto NOT_A_TERMINAL =
    dos::cp866("Нужен терминал: стандартный ввод и вывод не должны быть перенаправлены\n");
constexpr auto NO_TERMINAL_TYPE = dos::cp866("Тип терминала не задан (переменная TERM пуста или равна dumb)\n");
constexpr auto UNKNOWN_TERMINAL = dos::cp866("Терминал \"%s\" неизвестен (переменная TERM)\n");
constexpr auto ALREADY_OPEN = dos::cp866("Терминал уже занят\n");

// TERM's value as a message may show it: printable ASCII, at most 40 characters.
std::string shown_term_name(const char* term) {
  std::string out;
  for (const char* p = term; p != nullptr && *p != '\0' && out.size() < 40; ++p)
    out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
  return out;
}

}  // namespace

OpenError check_terminal(bool input_is_terminal, bool output_is_terminal, const char* term) {
  if (!input_is_terminal || !output_is_terminal) return OpenError::NotATerminal;
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return OpenError::NoTerminalType;
  return OpenError::None;
}

OpenedTerminal try_open_curses_terminal() {
  OpenedTerminal opened;
  const char* term_name = std::getenv("TERM");
  opened.error = g_instance != nullptr ? OpenError::AlreadyOpen
                                       : check_terminal(isatty(STDIN_FILENO) != 0, isatty(STDOUT_FILENO) != 0, term_name);
  if (opened.error == OpenError::None) {
    std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
    if (terminal->start())
      opened.terminal = std::move(terminal);
    else
      opened.error = OpenError::UnknownTerminal;
  }
  switch (opened.error) {
    case OpenError::None: break;
    case OpenError::NotATerminal: opened.message = std::string(NOT_A_TERMINAL.view()); break;
    case OpenError::NoTerminalType: opened.message = std::string(NO_TERMINAL_TYPE.view()); break;
    case OpenError::UnknownTerminal:
      opened.message = dos::format(UNKNOWN_TERMINAL.c_str(), shown_term_name(term_name).c_str());
      break;
    case OpenError::AlreadyOpen: opened.message = std::string(ALREADY_OPEN.view()); break;
  }
  return opened;
}

std::unique_ptr<Terminal> open_curses_terminal() {
  OpenedTerminal opened = try_open_curses_terminal();
  if (opened.terminal == nullptr) {
    dos::console_write(stderr, opened.message);
    std::fflush(stderr);
  }
  return std::move(opened.terminal);
}

bool CursesTerminal::start() {
  g_have_termios = tcgetattr(STDIN_FILENO, &g_saved_termios) == 0;
  // The character set only: numbers keep the C library's '.' whatever the user's
  // locale says about them.
  std::setlocale(LC_CTYPE, "");
  utf8_ = dos::names_utf8(nl_langinfo(CODESET));
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) return false;
  set_term(g_screen);
  g_instance = this;
  prepare_restore_string(LINES);
  g_taken_over = 1;
  install_signal_handlers();
  if (!g_atexit_registered) {
    std::atexit(give_back_at_exit);
    g_atexit_registered = true;
  }

  cbreak();  // Ctrl-C still interrupts, and the handlers give the terminal back
  noecho();
  nonl();    // Enter reads as 13
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  define_extra_sequences();
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);  // the model scrolls; the terminal never does on its own
  idlok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);

  // COLORS is known only after start_color, so the description is asked.
  const int colors = has_colors() ? tigetnum("colors") : 0;
  color_mode_ = choose_color_mode(colors, std::getenv("NO_COLOR"));
  if (color_mode_ != ColorMode::Monochrome && start_color() != OK) color_mode_ = ColorMode::Monochrome;
  if (color_mode_ == ColorMode::Colors16 && COLORS < 16) color_mode_ = ColorMode::Colors8;

  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const char32_t cp = cell_glyph(byte);
    bool shown = cp < 0x80 || utf8_;
    if (!shown) {
      char buffer[MB_LEN_MAX];
      std::mbstate_t state{};
      shown = std::wcrtomb(buffer, static_cast<wchar_t>(cp), &state) != static_cast<size_t>(-1);
    }
    glyphs_[static_cast<size_t>(b)] = shown ? cp : static_cast<char32_t>(plain_substitute(byte));
  }
  pairs_.fill(0);
  // The standard screen's own background is the normal attribute's pair, so that
  // erases, cleared rows and the size message never depend on pair 0 (the
  // terminal's default colours, which may be anything).
  const CellStyle normal = cell_style(ATTRIBUTE_NORMAL, color_mode_);
  normal_pair_ = pair_for(normal.foreground, normal.background);
  cchar_t blank;
  setcchar(&blank, L" ", A_NORMAL, normal_pair_, nullptr);
  wbkgrndset(stdscr, &blank);
  const auto now = std::chrono::steady_clock::now();
  next_poll_ = now;
  last_shown_ = now - PAINT_INTERVAL;
  screen_.mark_all_changed();
  return true;
}

CursesTerminal::~CursesTerminal() {
  if (g_instance != this) return;
  // The model's last state (EXIT clears it) is shown before the terminal is given
  // back: a terminal without an alternate screen keeps it above the prompt. No
  // wait for the size here: a small terminal shows what fits.
  if (screen_.any_changed()) paint_cells();
  g_instance = nullptr;
  give_back_terminal();
}

bool CursesTerminal::big_enough() const {
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  return rows >= SCREEN_ROWS && columns >= SCREEN_COLUMNS;
}

void CursesTerminal::wait_for_size() {
  if (big_enough()) return;
  while (!big_enough()) {
    int rows = 0, columns = 0;
    getmaxyx(stdscr, rows, columns);
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    const std::string lines[] = {dos::format(SIZE_LINE_1.c_str(), columns, rows), std::string(SIZE_LINE_2.view()),
                                 std::string(SIZE_LINE_3.view())};
    int row = 0;
    for (const std::string& line : lines) {
      int column = 0;
      for (const char c : line) {
        if (column >= columns || row >= rows) break;
        const wchar_t glyph[2] = {static_cast<wchar_t>(glyphs_[static_cast<unsigned char>(c)]), 0};
        cchar_t cell;
        setcchar(&cell, glyph, A_NORMAL, normal_pair_, nullptr);
        mvwadd_wch(stdscr, row, column++, &cell);
      }
      ++row;
    }
    wmove(stdscr, 0, 0);
    wrefresh(stdscr);
    // Keys typed now cannot be seen doing anything: they are dropped.
    wtimeout(stdscr, -1);
    wint_t ch = 0;
    wget_wch(stdscr, &ch);
  }
  repaint_all();
}

void CursesTerminal::repaint_all() {
  werase(stdscr);
  clearok(stdscr, TRUE);
  screen_.mark_all_changed();
}

short CursesTerminal::pair_for(int foreground, int background) {
  if (color_mode_ == ColorMode::Monochrome) return 0;
  const size_t index = static_cast<size_t>(background * 16 + foreground);
  if (pairs_[index] == 0) {
    if (next_pair_ >= COLOR_PAIRS) return 0;
    init_pair(next_pair_, static_cast<short>(foreground), static_cast<short>(background));
    pairs_[index] = next_pair_++;
  }
  return pairs_[index];
}

void CursesTerminal::paint_cells() {
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (!screen_.changed(column, row)) continue;
      const Cell& c = screen_.cell(column, row);
      const CellStyle style = cell_style(c.attribute, color_mode_);
      attr_t attributes = A_NORMAL;
      if (style.bold) attributes |= A_BOLD;
      if (style.blink) attributes |= A_BLINK;
      if (style.reverse) attributes |= A_REVERSE;
      const wchar_t glyph[2] = {static_cast<wchar_t>(glyphs_[c.character]), 0};
      cchar_t cell;
      setcchar(&cell, glyph, attributes, pair_for(style.foreground, style.background), nullptr);
      // The bottom-right cell leaves the cursor nowhere to go; with scrolling off
      // the character is still drawn and nothing moves.
      mvwadd_wch(stdscr, row - 1, column - 1, &cell);
    }
  }
  screen_.clear_changes();
  painted_cursor_column_ = screen_.cursor_screen_column();
  painted_cursor_row_ = screen_.cursor_screen_row();
  wmove(stdscr, painted_cursor_row_ - 1, painted_cursor_column_ - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::paint() {
  wait_for_size();
  paint_cells();
  if (screen_.take_bells() > 0) beep();
  last_shown_ = std::chrono::steady_clock::now();
  paint_owed_ = false;
  ++paints_;
}

void CursesTerminal::refresh() {
  if (paint_due())
    paint();
  else
    paint_owed_ = true;
}

void CursesTerminal::take_input(bool block) {
  for (;;) {
    // Set on every round: a resize below waits for the size with a blocking read,
    // and a poll that went on blocking would freeze a run for good.
    wtimeout(stdscr, block ? -1 : 0);
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    if (result == ERR) return;
    const size_t queued = queue_.size();
    if (result != KEY_CODE_YES && ch == static_cast<wint_t>(KEY_ESC))
      take_escape_sequence();
    else
      take(result, ch);
    // Without blocking, everything typed so far is taken; blocking, until a key.
    if (block && queue_.size() > queued) return;
  }
}

void CursesTerminal::take(int result, wint_t ch) {
  const DosKey key = result == KEY_CODE_YES ? decode_terminal_key(terminal_key_of(static_cast<int>(ch)))
                                            : decode_character(static_cast<char32_t>(ch));
  if (key.kind == DosKey::Resize) {
    prepare_restore_string(LINES);
    repaint_all();
    paint();  // shows the size message and waits while the terminal is too small
  } else if (key.kind != DosKey::None) {
    queue_.push_back(key);
  }
}

void CursesTerminal::take_escape_sequence() {
  // The rest of a sequence arrives with its ESC; the terminal library has waited
  // its escape delay for it already, so a short wait here finds what it left.
  wtimeout(stdscr, get_escdelay());
  std::u32string after;
  int other_result = ERR;  // a key code that arrived inside the sequence
  wint_t other = 0;
  for (;;) {
    const EscapeSequence decoded = decode_escape_sequence(after);
    if (decoded.kind == EscapeSequence::Key) {
      queue_.push_back(decoded.key);
      return;
    }
    if (decoded.kind == EscapeSequence::Unknown) return;  // dropped quietly
    if (decoded.kind == EscapeSequence::NotASequence) break;
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    if (result == ERR) break;  // ESC alone, or typed before other keys
    if (result == KEY_CODE_YES) {
      other_result = result;
      other = ch;
      break;
    }
    after += static_cast<char32_t>(ch);
  }
  // No sequence: ESC is a key, and what followed it keys of their own.
  queue_.push_back({DosKey::Character, KEY_ESC});
  for (const char32_t c : after) take(OK, static_cast<wint_t>(c));
  if (other_result != ERR) take(other_result, other);
}

bool CursesTerminal::key_waiting() {
  if (pending_scan_code_ >= 0 || !queue_.empty()) return true;
  // The cheap answer: the clock is read only on every CLOCK_EVERY-th call, the
  // terminal only every POLL_INTERVAL.
  if (++calls_ % CLOCK_EVERY != 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_poll_) return false;
  next_poll_ = now + POLL_INTERVAL;
  if ((paint_owed_ || screen_.any_changed() || screen_.pending_bells() > 0) && now - last_shown_ >= PAINT_INTERVAL)
    paint();
  take_input(false);
  return !queue_.empty();
}

bool CursesTerminal::cursor_moved() const {
  return screen_.cursor_screen_column() != painted_cursor_column_ ||
         screen_.cursor_screen_row() != painted_cursor_row_;
}

DosKey CursesTerminal::next_key() {
  // Before a blocking read the terminal shows the model, the cursor included: a key
  // that only moves the cursor changes no cell but must still be seen.
  if (paint_owed_ || screen_.any_changed() || screen_.pending_bells() > 0 || cursor_moved()) paint();
  while (queue_.empty()) take_input(true);
  const DosKey key = queue_.front();
  queue_.pop_front();
  return key;
}

int CursesTerminal::read_key() {
  if (pending_scan_code_ >= 0) {
    const int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return scan;
  }
  const DosKey key = next_key();
  if (key.kind == DosKey::Extended) {
    pending_scan_code_ = key.code;
    return 0;
  }
  return key.code;
}

uint16_t CursesTerminal::read_key_code() {
  if (pending_scan_code_ >= 0) {
    const int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return combined_key_code(true, scan);
  }
  const DosKey key = next_key();
  return combined_key_code(key.kind == DosKey::Extended, key.code);
}

void CursesTerminal::wait_seconds(int seconds) {
  paint();
  if (seconds <= 0) return;
  struct timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace term
