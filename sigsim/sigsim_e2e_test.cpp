// sigsim end to end: the real program under a pseudo-terminal (tmux), typed at
// as a user would, its screen read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "testing/test_support.h"
#include "testing/tmux_session.h"

namespace {

using sigtest::TmuxSession;

// The build's bin folder when sigsim has been built there, else empty.
std::string bin() {
  const char* b = std::getenv("SIG_BIN");
  if (b == nullptr || access((std::string(b) + "/sigsim").c_str(), X_OK) != 0) return "";
  return b;
}

// A folder with a code file of 192 filler instructions (LDA M0 M0 R00 NOP).
std::string make_folder() {
  char pattern[] = "/tmp/sigsim_e2e_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return "";
  const std::string folder = dir;
  std::FILE* f = std::fopen((folder + "/FILL.SGC").c_str(), "wb");
  const unsigned char filler[6] = {0x04, 0x00, 0x00, 0x00, 0x0E, 0x0F};
  for (int i = 0; i < 192; ++i) std::fwrite(filler, 1, 6, f);
  std::fclose(f);
  return folder;
}

class SigsimEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    if (bin().empty()) GTEST_SKIP() << "no sigsim in SIG_BIN";
    folder_ = make_folder();
    ASSERT_FALSE(folder_.empty());
    session_ = std::make_unique<TmuxSession>(bin() + "/sigsim FILL.SGC", 80, 25, "xterm-256color",
                                             std::vector<std::string>{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"},
                                             folder_);
    ASSERT_TRUE(session_->started());
    ASSERT_TRUE(session_->wait_for("Press ESC for SUBMENU")) << session_->capture_text();
  }
  void TearDown() override {
    session_.reset();
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }
  std::string row(int r) const {
    const auto rows = session_->capture();
    return r - 1 < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r - 1)] : "";
  }
  void exit_program() {
    session_->send_keys("Left Left Left Left Left");  // from EXE: LIST, ABOUT, IND, FT, EXIT
    session_->send_keys("Enter");
    int status = -1;
    ASSERT_TRUE(session_->wait_exit(5000, &status)) << session_->capture_text();
    EXPECT_EQ(status, 0);
  }

  std::string folder_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(SigsimEndToEnd, StartUpScreen) {
  EXPECT_EQ(row(1), "  TIME    | OpXXX MXX | OpXXX MXX | OpXXX MXX | OpXXX MXX        MEMORY");
  EXPECT_EQ(row(2), "0.000000                                                     M00:+0.00000000");
  EXPECT_EQ(row(23), "BIN M40=0.00000000000000000000000      CYCLE:0000   000>LDA M0 M0 R00 NOP");
  EXPECT_EQ(row(25), "EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST");
  exit_program();
}

TEST_F(SigsimEndToEnd, StepAndPassKeys) {
  session_->send_keys("F7");
  ASSERT_TRUE(session_->wait_for("001>LDA M0 M0 R00 NOP")) << session_->capture_text();
  session_->send_keys("F8");
  ASSERT_TRUE(session_->wait_for("CYCLE:0001   001>")) << session_->capture_text();
  EXPECT_EQ(row(3).substr(0, 8), "0.128000");
  exit_program();
}

TEST_F(SigsimEndToEnd, CyclesThenRun) {
  session_->send_keys("Right Enter");
  ASSERT_TRUE(session_->wait_for("Введите число циклов:"));
  session_->send_text("3");
  session_->send_keys("Enter Left Enter");
  ASSERT_TRUE(session_->wait_for("CYCLE:0003   000>")) << session_->capture_text();
  EXPECT_EQ(row(5).substr(0, 8), "0.384000");
  exit_program();
}

TEST_F(SigsimEndToEnd, MemoryEntry) {
  session_->send_keys("Escape Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for MAIN"));
  session_->send_keys("Down Right Right Right");
  session_->send_text("5");
  ASSERT_TRUE(session_->wait_for("M01:+0.50000000")) << session_->capture_text();
  session_->send_keys("Escape Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for MEMORY"));
  session_->send_keys("Right");
  session_->send_text("01");
  ASSERT_TRUE(session_->wait_for("BIN M01=0.10000000000000000000000")) << session_->capture_text();
  session_->send_keys("Escape Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for SUBMENU"));
  exit_program();
}

// Keys that move only the cursor (no cell changes) still move it on the terminal.
TEST_F(SigsimEndToEnd, CursorOnlyMovesAreShown) {
  const auto cursor_reaches = [this](int column, int row) {
    int c = 0, r = 0;
    for (int k = 0; k < 300; ++k) {
      session_->cursor(&c, &r);
      if (c == column && r == row) return true;
      usleep(10000);
    }
    return false;
  };
  ASSERT_TRUE(cursor_reaches(4, 25));  // just right of EXE
  session_->send_keys("Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for MEMORY"));
  ASSERT_TRUE(cursor_reaches(4, 23));  // just right of the radix name
  session_->send_keys("Right");
  ASSERT_TRUE(cursor_reaches(6, 23));
  session_->send_keys("Right");
  EXPECT_TRUE(cursor_reaches(7, 23)) << "second digit of the cell number";
  session_->send_keys("Left");
  EXPECT_TRUE(cursor_reaches(6, 23)) << "first digit of the cell number";
  session_->send_keys("Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for MAIN"));
  ASSERT_TRUE(cursor_reaches(66, 2));  // first character of M00's value
  session_->send_keys("Right");
  EXPECT_TRUE(cursor_reaches(67, 2));
  session_->send_keys("Right");
  EXPECT_TRUE(cursor_reaches(68, 2));
  session_->send_keys("Left");
  EXPECT_TRUE(cursor_reaches(67, 2));
  session_->send_keys("Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for SUBMENU"));
  exit_program();
}

// EXE with every count run out: the run goes on, the work area is shown while it
// runs, and the space bar brings the console back.
TEST_F(SigsimEndToEnd, EndlessRunShownAndStoppedBySpace) {
  session_->send_keys("Enter");
  const auto bottom_time = [this] { return row(22).substr(0, 10); };
  for (int k = 0; k < 500 && bottom_time().find('.') == std::string::npos; ++k) usleep(10000);
  const std::string first = bottom_time();
  ASSERT_NE(first.find('.'), std::string::npos) << session_->capture_text();
  std::string later = first;
  for (int k = 0; k < 500 && later == first; ++k) {
    usleep(10000);
    later = bottom_time();
  }
  EXPECT_NE(later, first) << "the screen is repainted during the run";
  session_->send_keys("Space");
  session_->send_keys("Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for MEMORY")) << session_->capture_text();
  const std::string stopped = session_->capture_text();
  usleep(200000);
  EXPECT_EQ(session_->capture_text(), stopped) << "the run has stopped";
  session_->send_keys("Escape");
  session_->send_keys("Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for SUBMENU"));
  exit_program();
}

// A window made too small during a run shows the size message; once it is big
// enough again the run goes on (it used to freeze for good), and Space stops it.
TEST_F(SigsimEndToEnd, RunGoesOnAfterTheWindowWasTooSmall) {
  session_->send_keys("Enter");
  const auto bottom_time = [this] { return row(22).substr(0, 10); };
  // Within 3 s the bottom line shows a time, and then another one.
  const auto time_moves = [&] {
    std::string first;
    for (int k = 0; k < 300; ++k) {
      const std::string now = bottom_time();
      if (now.find('.') != std::string::npos) {
        if (first.empty()) first = now;
        else if (now != first) return true;
      }
      usleep(10000);
    }
    return false;
  };
  ASSERT_TRUE(time_moves()) << session_->capture_text();
  const struct {
    int columns, rows;
  } smaller[] = {{79, 25}, {60, 20}, {80, 24}};
  for (const auto& size : smaller) {
    session_->resize(size.columns, size.rows);
    ASSERT_TRUE(session_->wait_for("Нужно не меньше 80 x 25 знаков.")) << session_->capture_text();
    session_->resize(80, 25);
    ASSERT_TRUE(session_->wait_for("MEMORY")) << session_->capture_text();
    EXPECT_TRUE(time_moves()) << "the run goes on after " << size.columns << " x " << size.rows << "\n"
                              << session_->capture_text();
  }
  session_->send_keys("Space");
  session_->send_keys("Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for MEMORY")) << session_->capture_text();
  session_->send_keys("Escape Escape");
  ASSERT_TRUE(session_->wait_for("Press ESC for SUBMENU"));
  exit_program();
}

TEST_F(SigsimEndToEnd, ExitRestoresTheTerminal) {
  exit_program();
  const std::string screen = session_->capture_text();
  EXPECT_EQ(screen.find("Press ESC"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("MEMORY"), std::string::npos) << screen;
}

// Terminals without an alternate screen keep what was painted last: EXIT shows the
// cleared screen before it gives the terminal back (no last frame above the
// prompt), and after a fatal signal the cursor is on the last row, below the frame,
// wherever it stood (row 2 in the memory column).
class NoAlternateScreen : public ::testing::TestWithParam<std::string> {};

TEST_P(NoAlternateScreen, ExitLeavesNoFrameAndASignalLeavesTheCursorBelowIt) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (bin().empty()) GTEST_SKIP() << "no sigsim in SIG_BIN";
  const std::string folder = make_folder();
  ASSERT_FALSE(folder.empty());
  const std::vector<std::string> locale = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  {
    TmuxSession session(bin() + "/sigsim FILL.SGC; sleep 5", 80, 25, GetParam(), locale, folder);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("Press ESC for SUBMENU")) << session.capture_text();
    EXPECT_FALSE(session.alternate_screen_on());
    session.send_keys("Left Left Left Left Left Enter");  // EXIT
    bool cleared = false;
    for (int k = 0; k < 300 && !cleared; ++k) {
      const std::string screen = session.capture_text();
      cleared = screen.find("MEMORY") == std::string::npos && screen.find("EXE CYCL") == std::string::npos;
      if (!cleared) usleep(10000);
    }
    EXPECT_TRUE(cleared) << session.capture_text();
  }
  {
    TmuxSession session("sh -c 'echo $$ > pid; exec " + bin() + "/sigsim FILL.SGC'; sleep 5", 80, 25, GetParam(),
                        locale, folder);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("Press ESC for SUBMENU")) << session.capture_text();
    session.send_keys("Escape Escape");
    ASSERT_TRUE(session.wait_for("Press ESC for MAIN")) << session.capture_text();
    const std::string pid = sigtest::read_file(folder + "/pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
    int column = 0, row = 0;
    for (int k = 0; k < 300 && row != 25; ++k) {
      usleep(10000);
      session.cursor(&column, &row);
    }
    EXPECT_EQ(row, 25) << session.capture_text();
    EXPECT_EQ(column, 1);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Terminals, NoAlternateScreen, ::testing::Values("linux", "vt100", "ansi"));

// The shipped demo: its instruction 0 does not sample, so the first screen has the
// level-0 prompt and no stop message; the input is sampled by instruction 1.
TEST(SigsimDemo, StartsWithoutAStopMessageAndSamplesLater) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const char* source = std::getenv("SIG_SOURCE");
  if (bin().empty() || source == nullptr || access((bin() + "/sigasm").c_str(), X_OK) != 0)
    GTEST_SKIP() << "no sigsim and sigasm in SIG_BIN, or no SIG_SOURCE";
  const std::string folder = make_folder();
  ASSERT_FALSE(folder.empty());
  const std::string assemble = "cp '" + std::string(source) + "/examples/DEMO.SGA' '" + folder + "' && cd '" +
                               folder + "' && '" + bin() + "/sigasm' DEMO F > /dev/null";
  ASSERT_EQ(std::system(assemble.c_str()), 0);
  {
    TmuxSession session(bin() + "/sigsim DEMO.SGC", 80, 25, "xterm-256color",
                        std::vector<std::string>{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, folder);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("000>LDA DAR KP0 R00 NOP")) << session.capture_text();
    std::vector<std::string> rows = session.capture();
    ASSERT_GE(rows.size(), 24u);
    EXPECT_EQ(rows[23], "Press ESC for SUBMENU");
    session.send_keys("F7");
    ASSERT_TRUE(session.wait_for("001>LDA DAR KP0 R00 IN0")) << session.capture_text();
    ASSERT_TRUE(session.wait_for("Отсутствуют данные о вводе синусов для входа IN0")) << session.capture_text();
    session.send_keys("Left Left Left Left Left Enter");
    int status = -1;
    ASSERT_TRUE(session.wait_exit(5000, &status)) << session.capture_text();
    EXPECT_EQ(status, 0);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(SigsimCommandLine, UsageAndMissingFile) {
  if (bin().empty()) GTEST_SKIP() << "no sigsim in SIG_BIN";
  sigtest::CommandRun run = sigtest::run_command(bin() + "/sigsim");
  // CP866 through a pipe.
  EXPECT_EQ(run.out, "\x88\xe1\xaf\xae\xab\xec\xa7\xe3\xa9\xe2\xa5: drive:[path]sigsim.exe name,\n"
                     "name - \xa8\xac\xef \xe4\xa0\xa9\xab\xa0 \xe1 \xaa\xae\xa4\xa0\xac\xa8 2920,\n");
  EXPECT_NE(run.status, 0);
  run = sigtest::run_command(bin() + "/sigsim no/such.SGC");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "\x94\xa0\xa9\xab\xa0 no/such.SGC \xad\xa5 \xe1\xe3\xe9\xa5\xe1\xe2\xa2\xe3\xa5\xe2\n");
}

}  // namespace
