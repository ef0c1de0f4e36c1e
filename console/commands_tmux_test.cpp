// sigsim end to end under tmux: the input set-up, a run and the output table; a
// configuration saved, changed, loaded and saved again; the listing that sigasm
// wrote; the help file. Skipped when tmux or the programs are not there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using sigtest::TmuxSession;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Generous, so that a loaded machine (the whole test tree run in parallel) still
// passes; a wait ends as soon as the screen shows what it waits for.
constexpr int SCREEN_WAIT_MS = 20000;
constexpr int POLL_MS = 50;

// A folder with DEMO.SGA assembled (DEMO.SGC, DEMO.lst) and the shipped help file.
class SigsimSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("SIG_BIN");
    const char* source = std::getenv("SIG_SOURCE");
    if (source == nullptr) source = SIG_SOURCE_ROOT;
    if (bin == nullptr) GTEST_SKIP() << "SIG_BIN is not set";
    bin_ = bin;
    source_ = source;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(bin_ / "sigsim") || !fs::exists(bin_ / "sigasm"))
      GTEST_SKIP() << "sigsim or sigasm is not built";
    char pattern[] = "/tmp/sig-e2e-XXXXXX";
    directory_ = mkdtemp(pattern);
    fs::copy_file(source_ / "examples" / "DEMO.SGA", directory_ / "DEMO.SGA");
    fs::copy_file(source_ / "examples" / "sgh.hlp", directory_ / "sgh.hlp");
    const std::string assemble = "cd '" + directory_.string() + "' && '" + (bin_ / "sigasm").string() +
                                 "' DEMO F > /dev/null";
    ASSERT_EQ(std::system(assemble.c_str()), 0);
    ASSERT_TRUE(fs::exists(directory_ / "DEMO.SGC"));
  }
  void TearDown() override {
    session_.reset();
    if (!directory_.empty()) fs::remove_all(directory_);
  }

  void start() {
    session_ = std::make_unique<TmuxSession>("'" + (bin_ / "sigsim").string() + "' DEMO.SGC", 80, 25,
                                             "xterm-256color",
                                             std::vector<std::string>{"LANG=C.UTF-8", "SIG_CHARSET=utf-8"},
                                             directory_.string());
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->wait_for("EXE CYCL STEP IN OUT")) << session_->capture_text();
    ASSERT_TRUE(session_->wait_for("CYCLE:0000")) << session_->capture_text();
  }
  // Keys one at a time, with a breath between them so an ESC is never read as the
  // start of a longer sequence.
  void keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      session_->send_keys(name);
      pause_ms(60);
    }
  }
  void type(const std::string& text) {
    session_->send_text(text);
    pause_ms(60);
    keys({"Enter"});
  }
  // Every wait is on something the key just made appear, never on a text that was
  // already on the screen before it.
  void expect_screen(const std::string& text) {
    EXPECT_TRUE(session_->wait_for(text, SCREEN_WAIT_MS))
        << "waiting for: " << text << "\n" << session_->capture_text();
  }
  // The screen rows once `ready` holds for them; the last capture after the timeout.
  std::vector<std::string> capture_when(const std::function<bool(const std::vector<std::string>&)>& ready) {
    std::vector<std::string> rows;
    for (int waited = 0; waited < SCREEN_WAIT_MS; waited += POLL_MS) {
      rows = session_->capture();
      if (ready(rows)) return rows;
      pause_ms(POLL_MS);
    }
    return session_->capture();
  }
  bool wait_for_file(const fs::path& path, size_t size) {
    for (int waited = 0; waited < SCREEN_WAIT_MS; waited += POLL_MS) {
      std::error_code error;
      if (fs::file_size(path, error) == size && !error) return true;
      pause_ms(POLL_MS);
    }
    return false;
  }
  // IN, sine mode, IN0: one generator of 50 Hz and 1000 mV; from EXE, ends on IN.
  void set_one_sine() {
    keys({"Right", "Right", "Right", "Enter"});
    expect_screen("Режим ввода по IN, 1-TBL, 0-сумма SIN :");
    keys({"0"});
    expect_screen("IN0 IN1 IN2 IN3");
    keys({"Enter"});
    expect_screen("Частота сигнала 1 (Гц) :0");
    type("50");
    expect_screen("Амплитуда сигнала 1 (мВ) :0");
    type("1000");
    expect_screen("f1=50Гц A1=1000мВ");
    keys({"Enter"});  // an empty second frequency ends the list
    expect_screen("IN0 IN1 IN2 IN3");
    keys({"Escape"});
    expect_screen("Press ESC for SUBMENU");
  }

  fs::path bin_, source_, directory_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(SigsimSession, SineInputThenTenPassesThenTheOutputTable) {
  start();
  set_one_sine();
  keys({"Left", "Left", "Enter"});  // CYCL
  expect_screen("Введите число циклов:");
  type("10");
  keys({"Left", "Enter"});  // EXE
  expect_screen("CYCLE:0010");
  keys({"Right", "Right", "Right", "Right", "Enter"});  // OUT
  expect_screen("CYCL   TIME           OUT0         OUT1         OUT2         OUT3");
  // The whole table, down to the row of pass 9 and the empty row under it.
  const std::vector<std::string> rows = capture_when([](const std::vector<std::string>& r) {
    return r.size() >= 12 && r[10].rfind("009 ", 0) == 0 && r[9].size() >= 30;
  });
  ASSERT_GE(rows.size(), 12u);
  // Ten passes wrote OUT0 in rows 0..9; the table shows rows 0..8 with a sample
  // (the latest row waits for the next pass) and row 9 with its number only.
  for (int r = 0; r <= 8; ++r) {
    const std::string& row = rows[static_cast<size_t>(r + 1)];
    ASSERT_GE(row.size(), 30u) << row;
    EXPECT_EQ(row.substr(0, 4), "00" + std::to_string(r) + " ") << row;
    EXPECT_EQ(row.substr(19, 3), "+0.") << row;
  }
  EXPECT_EQ(rows[10].substr(0, 4), "009 ");
  EXPECT_LT(rows[10].size(), 20u) << "no sample in the latest row: " << rows[10];
  EXPECT_EQ(rows[11], "");
  keys({"Escape"});
  expect_screen("Press ESC for SUBMENU");
  expect_screen("MEMORY");
}

TEST_F(SigsimSession, SaveLoadRoundTripAndSigrunReadsTheFile) {
  start();
  set_one_sine();  // the menu now stands on IN (3)
  keys({"Right", "Right", "Right", "Right", "Enter"});  // SAVE (7)
  expect_screen("Сохраняем конфигурацию под номером (0..9) :");
  keys({"3"});
  ASSERT_TRUE(wait_for_file(directory_ / "DEMO3.cnf", 505));
  const std::string saved = read_file(directory_ / "DEMO3.cnf");
  EXPECT_EQ(saved[325], 1) << "one generator on IN0";
  EXPECT_EQ(static_cast<unsigned char>(saved[329]), 0xE8) << "1000 mV, low byte";
  EXPECT_EQ(saved[331], 50) << "50 Hz";

  // Clear IN0's generators, then load configuration 3 back.
  keys({"Left", "Left", "Left", "Left", "Enter"});  // IN
  expect_screen("Режим ввода по IN");
  keys({"0"});
  expect_screen("IN0 IN1 IN2 IN3");
  keys({"Enter"});
  expect_screen("Частота сигнала 1 (Гц) :50");
  keys({"Enter"});
  keys({"Escape"});
  expect_screen("Press ESC for SUBMENU");
  keys({"Right", "Right", "Right", "Right", "Right", "Enter"});  // LOAD (8)
  expect_screen("Загружаем конфигурацию под номером (0..9) :");
  keys({"3"});
  expect_screen("Press ESC for SUBMENU");  // row 24 held the LOAD prompt until the load
  expect_screen("CYCLE:0000");
  keys({"Left", "Enter"});  // SAVE (7) again, as configuration 4
  expect_screen("Сохраняем конфигурацию под номером (0..9) :");
  keys({"4"});
  ASSERT_TRUE(wait_for_file(directory_ / "DEMO4.cnf", 505));
  EXPECT_EQ(read_file(directory_ / "DEMO4.cnf"), saved);

  if (!fs::exists(bin_ / "sigrun")) GTEST_SKIP() << "sigrun is not built";
  const fs::path csv = directory_ / "out.csv";
  const std::string run = "cd '" + directory_.string() + "' && '" + (bin_ / "sigrun").string() +
                          "' DEMO.SGC --config DEMO3.cnf -n 5 --quiet --csv out.csv";
  const int status = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string table = read_file(csv);
  EXPECT_EQ(table.rfind("pass,time_ms,OUT0,", 0), 0u) << table;
  EXPECT_NE(table.find("\n4,"), std::string::npos) << "five passes ran on the sine input:\n" << table;
}

TEST_F(SigsimSession, ListShowsTheListingThatSigasmWrote) {
  start();
  keys({"Left", "Enter"});  // LIST (13)
  expect_screen("LDA DAR KP0 R00 IN0");
  const std::string listing = read_file(directory_ / "DEMO.lst");
  std::string first_line = listing.substr(0, listing.find("\r\n"));
  first_line.erase(first_line.find_last_not_of(' ') + 1);
  const std::vector<std::string> rows = capture_when([&](const std::vector<std::string>& r) {
    return !r.empty() && r[0] == first_line;
  });
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], first_line);
  bool found = false;
  for (const std::string& row : rows) found = found || row.find("LDA DAR KP0 R00 IN0") != std::string::npos;
  EXPECT_TRUE(found) << session_->capture_text();
  keys({"Escape"});
  expect_screen("Press ESC for SUBMENU");
  expect_screen("EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST");
}

TEST_F(SigsimSession, HelpPagesTheShippedHelpFileFromEveryLevel) {
  start();
  keys({"F1"});
  expect_screen("ПОМОЩЬ ПО СИМУЛЯТОРУ СИГНАЛЬНОГО ПРОЦЕССОРА 2920");
  keys({"NPage"});
  expect_screen("3. КЛАВИШИ И УРОВНИ МЕНЮ");
  keys({"Escape"});
  expect_screen("Press ESC for SUBMENU");
  keys({"Escape"});  // level 1
  expect_screen("Press ESC for MEMORY");
  keys({"F1"});
  expect_screen("3. КЛАВИШИ И УРОВНИ МЕНЮ");  // the page left last time
  keys({"Escape"});
  expect_screen("Press ESC for SUBMENU");
  expect_screen("MEMORY");
}

TEST_F(SigsimSession, AboutShowsTheProgramsTextUntilAKey) {
  start();
  keys({"Left", "Left", "Enter"});  // ABOUT (12)
  expect_screen("SIGSIM  версия 1.0");
  keys({"F8"});  // an extended key: both of its codes are taken
  expect_screen("Press ESC for SUBMENU");
  pause_ms(200);
  EXPECT_EQ(session_->capture_text().find("версия"), std::string::npos) << session_->capture_text();
  EXPECT_EQ(session_->capture_text().find("CYCLE:0001"), std::string::npos) << "F8 did not run a pass";
}

// The status line's counter on a real screen: a shorter count after a five-digit
// one shows no digit of the longer (CYCL 10000, 32000, 30000 once read CYCLE:64640).
TEST_F(SigsimSession, CycleCounterLeavesNoStaleDigit) {
  start();
  set_one_sine();                   // DEMO reads IN0; the menu now stands on IN (3)
  keys({"Left", "Left", "Left"});  // EXE
  const struct {
    const char* cycles;
    std::string shown;  // columns 40..52 of row 23 once the run has stopped
  } runs[] = {
      {"10000", "CYCLE:10000  "},
      {"32000", "CYCLE:0000   "},  // 42000 passes: the 16-bit counter is negative, shown as 0
      {"30000", "CYCLE:6464   "},
  };
  std::string before = "CYCLE:0000   ";
  for (const auto& run : runs) {
    SCOPED_TRACE(run.cycles);
    keys({"Right", "Enter"});  // CYCL
    expect_screen("Введите число циклов:");
    type(run.cycles);
    keys({"Left", "Enter"});  // EXE
    const auto status = [](const std::vector<std::string>& rows) {
      if (rows.size() < 23) return std::string();
      std::string row = rows[22];
      row.resize(52, ' ');
      return row.substr(39, 13);
    };
    // The run has stopped when the counter shows another number than before.
    const std::vector<std::string> rows = capture_when([&](const std::vector<std::string>& r) {
      const std::string shown = status(r);
      return shown.rfind("CYCLE:", 0) == 0 && shown != before;
    });
    EXPECT_EQ(status(rows), run.shown) << session_->capture_text();
    before = run.shown;
  }
}

// A number typed at a prompt stops before the row's end: FT with 60 digits once ran
// on into the menu bar ("90E CYCL STEP ...") and left it so.
TEST_F(SigsimSession, NumberPromptStopsBeforeTheMenuBar) {
  start();
  const std::string menu_bar = "EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST";
  const std::string prompt = "Введите тактовую частоту (кгц): ";
  keys({"Left", "Left", "Left", "Left", "Enter"});  // FT (10)
  expect_screen("Введите тактовую частоту (кгц):");  // the screen's rows end at their last character
  session_->send_text(std::string(60, '9'));
  const std::string typed = prompt + std::string(47, '9');
  const std::vector<std::string> rows = capture_when([&](const std::vector<std::string>& r) {
    return r.size() >= 25 && r[23] == typed;
  });
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[23], typed);
  EXPECT_EQ(rows[24], menu_bar);
  int column = 0, row = 0;
  session_->cursor(&column, &row);
  EXPECT_EQ(column, 80);
  EXPECT_EQ(row, 24);
  keys({"Enter"});  // 47 digits are no clock: refused, the message over the prompt
  expect_screen("Ошибка ввода");
  EXPECT_EQ(session_->capture().at(24), menu_bar);
}

// A FIFO where sigsim opens a file (a data table file named in a configuration or
// typed at IN, the listing, the help file) is refused at once with the reason;
// opening one used to wait for a writer that never came, and sigsim hung.
TEST_F(SigsimSession, FifosAreRefusedInsteadOfWaitedFor) {
  const std::string not_regular = "не обычный файл (канал или устройство)";
  // A table-mode configuration whose IN0 reads tf.fifo.
  std::string configuration(505, '\0');
  configuration[0] = 1;
  const std::string name = "tf.fifo";
  for (size_t k = 0; k < name.size(); ++k) configuration[1 + 4 * k] = name[k];
  configuration[321] = '\xFF';
  const struct {
    const char* what;
    const char* fifo;  // made a FIFO in place of the file of that name
    std::vector<std::string> keys;
    std::string text;                // waited for
    std::vector<std::string> after;  // keys that lead back to the menu, which stands on EXE then
  } cases[] = {
      {"LOAD", "tf.fifo", {"Left", "Left", "Left", "Left", "Left", "Left", "Enter", "1"},
       "Файл данных не открывается (" + not_regular + "): tf.fifo",
       std::vector<std::string>(8, "Left")},
      {"IN", "tf.fifo", {"Right", "Right", "Right", "Enter", "1", "Enter"}, "", {}},
      {"LIST", "DEMO.lst", {"Left", "Enter"}, "Файл листинга не открывается: " + not_regular, {"Right"}},
      {"help", "sgh.hlp", {"F1"}, "Файл помощи не открывается: " + not_regular, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(directory_ / c.fifo);
    ASSERT_EQ(::mkfifo((directory_ / c.fifo).c_str(), 0644), 0);
    std::ofstream(directory_ / "DEMO1.cnf", std::ios::binary) << configuration;
    start();
    keys(c.keys);
    if (std::string(c.what) == "IN") {
      expect_screen("Имя файла данных для входа IN0 :");
      type("tf.fifo");
      expect_screen("Файл не открывается: " + not_regular);
      expect_screen("Имя файла данных для входа IN0 :");
      type("NULL");
      expect_screen("IN0 IN1 IN2 IN3");
      keys({"Escape"});
      expect_screen("Press ESC for SUBMENU");
      keys({"Left", "Left", "Left"});
    } else {
      expect_screen(c.text);
      keys(c.after);
    }
    // The program still answers: EXIT ends it.
    keys({"Left", "Left", "Left", "Left", "Left", "Enter"});
    int status = -1;
    EXPECT_TRUE(session_->wait_exit(SCREEN_WAIT_MS, &status)) << session_->capture_text();
    EXPECT_EQ(status, 0);
    session_.reset();
    fs::remove(directory_ / c.fifo);
  }
}

}  // namespace
