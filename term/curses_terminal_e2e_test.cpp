// The ncurses back end on a real terminal: term_probe under tmux.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "term/curses_terminal.h"
#include "testing/tmux_session.h"

namespace term {
namespace {

using sigtest::TmuxSession;

// Climbs from the folder in SIG_BIN, or from the current one when it is unset: /b/bin gives
// /b/bin/../tests/term_probe. The result goes unquoted into shell command lines, where callers
// append arguments and redirections.
std::string probe() { return std::string(std::getenv("SIG_BIN") ? std::getenv("SIG_BIN") : ".") + "/../tests/term_probe"; }

// LC_ALL outranks LANG and the other LC_ variables, so the probe's setlocale finds UTF-8 whatever
// locale the tests run under.
const std::vector<std::string> UTF8_LOCALE = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};

// Polls until screen row `row` (1-based) reads `text` exactly.
bool wait_row(TmuxSession& s, int row, const std::string& text, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::vector<std::string> rows = s.capture();
    // The size is tested first because a capture may hold fewer rows than asked for; row 6 is
    // index 5.
    if (static_cast<int>(rows.size()) >= row && rows[static_cast<size_t>(row - 1)] == text) return true;
    // The deadline is looked at only after a capture, so even a timeout of 0 reads the screen
    // once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One snapshot without waiting, so the row must already be drawn. A missing row gives an empty
// string. In a failure message it reads the screen anew and may show a later state than the one
// that failed.
std::string row_of(const TmuxSession& s, int row) {
  const std::vector<std::string> rows = s.capture();
  return static_cast<int>(rows.size()) >= row ? rows[static_cast<size_t>(row - 1)] : std::string();
}

// A file that cannot be opened gives an empty string, the same as an empty file; a caller that
// must tell them apart checks for content.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parameter is the TERM value the probe runs under. Each test calls start() itself, since the
// arguments and the environment differ between tests.
class ProbeTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // `arguments` is joined directly to the program's path, so a non-empty value begins with a
  // space, as in " --run".
  void start(const std::string& arguments = "", std::vector<std::string> environment = UTF8_LOCALE) {
    session_ = std::make_unique<TmuxSession>(probe() + arguments, 80, 25, GetParam(), environment);
    ASSERT_TRUE(session_->started());
    // The tests send keys and read rows right after start(), so it returns only once the probe has
    // drawn its screen.
    ASSERT_TRUE(session_->wait_for("term_probe ready")) << session_->capture_text();
  }
  std::unique_ptr<TmuxSession> session_;
};

// Types every key the console knows, as tmux sends it, and sees each arrive as its
// DOS codes on row 6; `n` counts the keys shown so far.
void expect_every_key(TmuxSession& session, int& n) {
  struct Case {
    const char* tmux_key;  // a tmux key name, or literal text after "text:"
    // An extended key reads as 0 and then its scan code, hence "0 59" for F1; a character is one
    // number, its CP866 code.
    const char* codes;
  };
  // я and Ё have places in CP866, 239 and 240; é has none and arrives as 26. BSpace and C-h must
  // both end as 8.
  const Case cases[] = {
      {"F1", "0 59"},     {"F2", "0 60"},    {"F3", "0 61"},     {"F4", "0 62"},    {"F5", "0 63"},
      {"F6", "0 64"},     {"F7", "0 65"},    {"F8", "0 66"},     {"F9", "0 67"},    {"F10", "0 68"},
      {"Home", "0 71"},   {"Up", "0 72"},    {"PPage", "0 73"},  {"Left", "0 75"},  {"Right", "0 77"},
      {"End", "0 79"},    {"Down", "0 80"},  {"NPage", "0 81"},  {"IC", "0 82"},    {"DC", "0 83"},
      {"Enter", "13"},    {"Escape", "27"},  {"BSpace", "8"},    {"C-h", "8"},      {"Space", "32"},
      {"text:a", "97"},   {"text:Z", "90"},  {"text:5", "53"},   {"text:я", "239"}, {"text:Ё", "240"},
      {"text:é", "26"},   {"Tab", "9"},
  };
  // Each key is seen on the screen before the next is sent. Otherwise the byte after Escape could
  // arrive within the escape delay and be taken for the rest of a sequence.
  for (const Case& c : cases) {
    const std::string key = c.tmux_key;
    if (key.rfind("text:", 0) == 0)
      session.send_text(key.substr(5));
    else
      session.send_keys(key);
    // The running number tells a new key from the row the last one left: BSpace and C-h both show
    // 8, but under different numbers. `n` belongs to the caller, who can go on counting from it.
    const std::string expected = "LAST " + std::to_string(++n) + ": " + c.codes;
    // Stops at the first miss, because one lost key would put every later number out by one.
    ASSERT_TRUE(wait_row(session, 6, expected)) << key << ": " << row_of(session, 6);
  }
}

TEST_P(ProbeTest, EveryKeyArrivesAsItsDosCode) {
  start();
  int n = 0;
  expect_every_key(*session_, n);
}

TEST_P(ProbeTest, CyrillicAndLinesShowAsUtf8) {
  start();
  EXPECT_EQ(row_of(*session_, 2), "Проверка: Привет, мир! ЁёЩщЯя №");
  EXPECT_EQ(row_of(*session_, 3), "╔══╗ ░▒▓█ │┼─");
  EXPECT_EQ(row_of(*session_, 25), "q: end");
}

// In the C locale wcrtomb refuses these characters, so start() fills the glyph table with plain
// substitutes. Each takes one cell, which keeps the columns: the eight letters of the first word
// become eight question marks.
TEST_P(ProbeTest, LocaleWithoutCyrillicShowsPlainSubstitutes) {
  start("", {"LANG=C", "LC_ALL=C"});
  EXPECT_EQ(row_of(*session_, 2), "????????: ??????, ???\x21 ?????? ?");
  EXPECT_EQ(row_of(*session_, 3), "+--+ #### |+-");
}

TEST_P(ProbeTest, EscapeArrivesWithin100Milliseconds) {
  start();
  std::vector<double> ms;
  for (int k = 1; k <= 3; ++k) {
    const auto sent = std::chrono::steady_clock::now();
    session_->send_keys("Escape");
    // With ESCDELAY unset the library waits 25 ms after an ESC and take_escape_sequence another
    // 25, so about half of the 100 ms allowed is spent on purpose.
    ASSERT_TRUE(wait_row(*session_, 6, "LAST " + std::to_string(k) + ": 27", 2000));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
  // Each measure includes sending through tmux and reading its screen back.
  EXPECT_LT(*std::min_element(ms.begin(), ms.end()), 100.0) << ms[0] << " " << ms[1] << " " << ms[2];
  // The smallest time forgives a slow round; the largest does not, and would show the library's
  // default escape delay of 1000 ms.
  EXPECT_LT(*std::max_element(ms.begin(), ms.end()), 500.0) << "no stall of a second";
}

TEST_P(ProbeTest, SmallTerminalShowsTheSizeMessageAndWaits) {
  start();
  // Both sides are now below 80 x 25. The resize arrives as a key code, and the paint it causes
  // stays in wait_for_size until the terminal has grown.
  session_->resize(60, 20);
  ASSERT_TRUE(session_->wait_for("80 x 25")) << session_->capture_text();
  EXPECT_TRUE(session_->wait_for("60 x 20")) << session_->capture_text();
  session_->resize(80, 25);
  ASSERT_TRUE(session_->wait_for("term_probe ready")) << session_->capture_text();
  // The size message overwrote this row on the terminal but not in the model, which repaint_all
  // marks as changed throughout.
  EXPECT_EQ(row_of(*session_, 2), "Проверка: Привет, мир! ЁёЩщЯя №");
  session_->send_keys("F7");
  // Still number 1: neither resize was handed to the program as a key.
  EXPECT_TRUE(wait_row(*session_, 6, "LAST 1: 0 65")) << session_->capture_text();
}

TEST_P(ProbeTest, SpaceBarStopsARun) {
  start(" --run");
  // The run must be under way before keys are typed, so that key_waiting's polling takes them and
  // not a blocking read.
  ASSERT_TRUE(session_->wait_for("pass 5")) << session_->capture_text();
  session_->send_keys("a b");  // other keys are taken and dropped by the run
  session_->send_keys("Space");
  ASSERT_TRUE(wait_row(*session_, 7, "STOPPED")) << session_->capture_text();
  session_->send_keys("F8");
  // Number 1 again: the keys typed during the run are not in the count.
  EXPECT_TRUE(wait_row(*session_, 6, "LAST 1: 0 66")) << session_->capture_text();
}

TEST_P(ProbeTest, AttributesReachTheTerminal) {
  start();
  // Index 3 is screen row 4, "PID n  HIGH BLINK", with the escape sequences left between the
  // words.
  const std::string row = session_->capture_with_attributes()[3];
  // Bright white (97) on light grey (47) for the highlighted word.
  const size_t high = row.find("HIGH");
  // The position is used as an offset and a length below, so the test cannot go on without it.
  ASSERT_NE(high, std::string::npos) << row;
  const size_t after_pid = row.find("  ");  // the process id's digits are no attributes
  // From the two spaces after the process id up to HIGH there are only blanks and the sequences
  // that set the word's attributes.
  const std::string before = row.substr(after_pid, high - after_pid);
  EXPECT_NE(before.find("97"), std::string::npos) << row;
  EXPECT_NE(before.find("47"), std::string::npos) << row;
  const std::string blink = row.substr(high, row.find("BLINK") - high);
  EXPECT_NE(blink.find("5m"), std::string::npos) << row;
}

TEST_P(ProbeTest, WithoutColourHighlightedIsReverse) {
  std::vector<std::string> environment = UTF8_LOCALE;
  environment.push_back("NO_COLOR=1");
  start("", environment);
  const std::string row = session_->capture_with_attributes()[3];
  const size_t after_pid = row.find("  ");
  const std::string before = row.substr(after_pid, row.find("HIGH") - after_pid);
  EXPECT_NE(before.find("7m"), std::string::npos) << row;
  // "47m" also contains "7m", so the check above can mean reverse only when no light grey
  // background is set.
  EXPECT_EQ(before.find("47"), std::string::npos) << row;
}

// A TERM that does not describe the terminal: tmux sends its keys as an xterm
// does, which the descriptions of these terminals partly do not know. The common
// forms still arrive as their keys, and other sequences are dropped whole instead
// of arriving as ESC and loose characters (which switch menu levels and ring).
class MismatchedTerminalTest : public ::testing::TestWithParam<std::string> {};

TEST_P(MismatchedTerminalTest, KeysArriveAndUnknownSequencesAreDropped) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession session(probe(), 80, 25, GetParam(), UTF8_LOCALE);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for("term_probe ready")) << session.capture_text();
  int n = 0;
  expect_every_key(session, n);
  for (const char* sequence : {"\x1b[99~", "\x1b[1;5A", "\x1b[?25h", "\x1bOX", "\x1b[[Z"}) {
    session.send_text(sequence);
    // The x follows at once and must be the very next key counted. That shows both that the
    // sequence gave no key and that decoding stopped at its end without swallowing the x.
    session.send_text("x");
    EXPECT_TRUE(wait_row(session, 6, "LAST " + std::to_string(++n) + ": 120"))
        << "after a sequence of " << std::string(sequence).size() << " bytes: " << row_of(session, 6);
  }
  // The linux console's own function keys.
  session.send_text("\x1b[[C");
  // ESC [ [ A to E are F1 to F5 there, so C is F3, the same "0 61" as in the key table.
  EXPECT_TRUE(wait_row(session, 6, "LAST " + std::to_string(++n) + ": 0 61")) << row_of(session, 6);
}

INSTANTIATE_TEST_SUITE_P(Terminals, MismatchedTerminalTest, ::testing::Values("linux", "vt220", "vt100", "ansi"));

// With 8 colours the highlight (bright white on light grey) shows dark on light
// grey, not grey on grey where bold is not drawn bright; and the size message is
// drawn in the normal colours, not the terminal's default ones.
TEST(EightColourTest, HighlightIsReadableAndTheSizeMessageHasItsColours) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession session(probe(), 80, 25, "linux", UTF8_LOCALE);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for("term_probe ready")) << session.capture_text();
  const std::string row = session.capture_with_attributes()[3];
  const size_t high = row.find("HIGH");
  ASSERT_NE(high, std::string::npos) << row;
  const std::string before = row.substr(row.find("  "), high - row.find("  "));
  EXPECT_NE(before.find("30"), std::string::npos) << row;
  EXPECT_NE(before.find("47"), std::string::npos) << row;
  // 37 is light grey as a foreground, which on 47 would be the unreadable grey on grey.
  EXPECT_EQ(before.find("37"), std::string::npos) << row;
  session.resize(60, 20);
  ASSERT_TRUE(session.wait_for("60 x 20")) << session.capture_text();
  const std::string message = session.capture_with_attributes()[0];  // tmux gives the colours once
  // 40 is an explicit black background, from the normal attribute's pair; colour pair 0 would
  // leave the terminal's default.
  EXPECT_NE(message.find("40m"), std::string::npos) << message;
}

// Ways out of the program: the terminal settings and the main screen come back.
struct WayOut {
  // Becomes part of the test's name, so it holds only letters, digits and '_'.
  const char* name;
  const char* keys;  // typed, or empty
  const char* signal;  // sent with kill, or empty
  int status;          // as the shell reports it
};

class RestoreTest : public ::testing::TestWithParam<std::tuple<std::string, WayOut>> {};

TEST_P(RestoreTest, TerminalComesBack) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string term_name = std::get<0>(GetParam());
  const WayOut& way = std::get<1>(GetParam());
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array.
  char folder_template[] = "/tmp/term_restore_XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  // The shell keeps going after the probe dies of a signal (a trap, not an
  // ignore, so the probe starts with the default actions).
  const std::string foreground = "ulimit -c 0; trap 'true' INT; stty -g > before; " + probe() +
                                 "; echo $? > status; stty -g > after";
  TmuxSession session(foreground, 80, 25, term_name, UTF8_LOCALE, folder);
  ASSERT_TRUE(session.started());
  // start() installs the signal handlers before anything is painted, so once this text shows, a
  // signal finds them in place.
  ASSERT_TRUE(session.wait_for("term_probe ready")) << session.capture_text();
  // Without this, the check after the exit would also pass for a probe that never left the main
  // screen.
  EXPECT_TRUE(session.alternate_screen_on());
  if (way.keys[0] != '\0') session.send_keys(way.keys);
  if (way.signal[0] != '\0') {
    const std::string row = row_of(session, 4);  // "PID n  HIGH BLINK"
    // "PID " is four characters long, and atoi stops at the blank after the number.
    const int pid = std::atoi(row.c_str() + 4);
    // kill with 0 or a negative number would signal whole process groups, the tests' own among
    // them.
    ASSERT_GT(pid, 0) << row;
    ASSERT_EQ(std::system(("kill -" + std::string(way.signal) + " " + std::to_string(pid)).c_str()), 0);
  }
  int status = -1;
  // The second stty is the shell's last command, so its exit means all three files are written.
  // The probe's own status is in the file, not in this variable.
  ASSERT_TRUE(session.wait_exit(5000, &status)) << session.capture_text();
  EXPECT_FALSE(session.alternate_screen_on()) << way.name;
  EXPECT_EQ(read_file(folder + "/status"), std::to_string(way.status) + "\n") << way.name;
  const std::string before = read_file(folder + "/before");
  // Two unreadable files would compare as equal below.
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(read_file(folder + "/after"), before) << way.name;
  std::system(("rm -rf " + folder).c_str());
}

// The shell reports death by a signal as 128 plus its number, so SIGINT, 2, gives 130. This proves
// that the handler raised the signal again after restoring the terminal. Ctrl-C counts as a signal
// because cbreak leaves it active.
const WayOut WAYS_OUT[] = {
    {"normal_exit", "q", "", 0},      {"ctrl_c", "C-c", "", 128 + SIGINT},  {"sigterm", "", "TERM", 128 + SIGTERM},
    {"sighup", "", "HUP", 128 + SIGHUP}, {"sigsegv", "", "SEGV", 128 + SIGSEGV},
};

INSTANTIATE_TEST_SUITE_P(Terminals, ProbeTest, ::testing::Values("tmux-256color", "xterm-256color"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may not contain '-', so the terminal names are shortened.
                           return info.param == "tmux-256color" ? std::string("tmux") : std::string("xterm");
                         });

INSTANTIATE_TEST_SUITE_P(Terminals, RestoreTest,
                         ::testing::Combine(::testing::Values("tmux-256color", "xterm-256color"),
                                            ::testing::ValuesIn(WAYS_OUT)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, WayOut>>& info) {
                           return std::string(std::get<0>(info.param) == "tmux-256color" ? "tmux_" : "xterm_") +
                                  std::get<1>(info.param).name;
                         });

TEST(NoTerminalTest, ChecksBeforeTakingOver) {
  struct Case {
    bool input, output;
    const char* term;
    OpenError error;
  };
  // The redirected cases have a usable TERM and the TERM cases have both terminals, so each row
  // has a single reason to fail.
  const Case cases[] = {{true, true, "xterm-256color", OpenError::None}, {false, true, "xterm", OpenError::NotATerminal},
                        {true, false, "xterm", OpenError::NotATerminal},  {true, true, nullptr, OpenError::NoTerminalType},
                        {true, true, "", OpenError::NoTerminalType},      {true, true, "dumb", OpenError::NoTerminalType}};
  for (const Case& c : cases)
    EXPECT_EQ(check_terminal(c.input, c.output, c.term), c.error) << c.input << c.output << (c.term ? c.term : "-");
}

TEST(NoTerminalTest, PipedProgramSaysSoOnStandardErrorAndFails) {
  // The order of redirections matters: standard error is first pointed at the pipe, then standard
  // output is sent away. Reversed, both would go to /dev/null and the text would be empty.
  const std::string command = "SIG_CHARSET=utf-8 " + probe() + " < /dev/null 2>&1 > /dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(text, "Нужен терминал: стандартный ввод и вывод не должны быть перенаправлены\n");
}

TEST(NoTerminalTest, DumbOrUnknownTerminalTypeSaysSoAndFails) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* term;
    const char* message;
  };
  // "dumb" is refused by check_terminal before the terminal library is called; the unknown name
  // passes that check and fails in newterm.
  const Case cases[] = {{"dumb", "Тип терминала не задан (переменная TERM пуста или равна dumb)"},
                        {"no-such-terminal", "Терминал \"no-such-terminal\" неизвестен (переменная TERM)"}};
  for (const Case& c : cases) {
    // The sleep keeps the shell, and with it the screen, alive long enough to be read after the
    // status appears.
    TmuxSession session(probe() + "; echo STATUS $?; sleep 1", 80, 25, c.term, UTF8_LOCALE);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("STATUS 1")) << c.term << ": " << session.capture_text();
    EXPECT_NE(session.capture_text().find(c.message), std::string::npos) << session.capture_text();
    EXPECT_FALSE(session.alternate_screen_on());
  }
}

}  // namespace
}  // namespace term
