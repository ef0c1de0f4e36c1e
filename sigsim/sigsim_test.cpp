// The sigsim driver in-process: the command line and the code file checks before
// any terminal is opened, and a whole session on a scripted terminal.
#include "sigsim/sigsim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/status.h"
#include "dos/cp866.h"
#include "sig2920/version.h"
#include "testing/test_support.h"

namespace sigsim {
namespace {

using console::testing::ext;
using console::testing::menu;

struct Outcome {
  int status = -1;
  std::string out;  // every byte written to the driver's `out`
  int terminals_opened = 0;
};

// Runs the driver with `out` in memory; `open` stands in for the terminal back end.
Outcome run(const std::vector<std::string>& args, const std::function<std::unique_ptr<term::Terminal>()>& open) {
  ::setenv("SIG_CHARSET", "cp866", 1);
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  Outcome outcome;
  outcome.status = run_sigsim(args, out, [&] {
    ++outcome.terminals_opened;
    return open();
  });
  std::fclose(out);
  outcome.out.assign(buffer, size);
  std::free(buffer);
  return outcome;
}

std::unique_ptr<term::Terminal> no_terminal() { return nullptr; }

using sigtest::ru;

TEST(SigsimDriver, RefusalsComeBeforeTheTerminal) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  sigtest::write_file("SHORT.SGC", std::string(100, '\0'));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, ru("Используйте: drive:[path]sigsim.exe name,\nname - имя файла с кодами 2920,\n")},
      {{"no/such.SGC"}, ru("Файла no/such.SGC не существует\n")},
      {{"SHORT.SGC"}, ru("Файл SHORT.SGC короче 1152 байт: в нём 100 байт\n")},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args, no_terminal);
    EXPECT_EQ(o.status, EXIT_USAGE) << c.out;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.terminals_opened, 0) << c.out;
  }
}

// The standard options are answered before any terminal is opened, with status 0.
TEST(SigsimDriver, HelpAndVersionNeedNoTerminal) {
  const std::string usage = ru("Используйте: drive:[path]sigsim.exe name,\nname - имя файла с кодами 2920,\n");
  const std::string version = std::string("sigsim ") + sig2920::VERSION + "\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, usage}, {{"-h", "X.SGC"}, usage}, {{"--version"}, version}, {{"-V"}, version},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args, no_terminal);
    EXPECT_EQ(o.status, EXIT_DONE) << c.args[0];
    EXPECT_EQ(o.out, c.out) << c.args[0];
    EXPECT_EQ(o.terminals_opened, 0) << c.args[0];
  }
}

TEST(SigsimDriver, NoTerminalIsAFailure) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  sigtest::write_file("FILL.SGC", sigtest::code_image({}));
  const Outcome o = run({"FILL.SGC"}, no_terminal);
  EXPECT_EQ(o.status, EXIT_USAGE);
  EXPECT_EQ(o.out, "");  // the opener has said why
  EXPECT_EQ(o.terminals_opened, 1);
}

// Start-up (instruction 0 done), F7 (instruction 1), EXIT: status 0.
TEST(SigsimDriver, SessionOnAScriptedTerminal) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  sigtest::write_file("FILL.SGC", sigtest::code_image({}));
  term::Screen at_start, after_step;
  const Outcome o = run({"FILL.SGC"}, [&] {
    // Aborts the test should the session not end where the script does.
    auto terminal = std::make_unique<console::testing::RecordingTerminal>();
    terminal->push_action([&](term::ScriptedTerminal& t) { at_start = t.screen(); });
    terminal->add_keys(ext(term::KEY_F7));
    terminal->push_action([&](term::ScriptedTerminal& t) { after_step = t.screen(); });
    terminal->add_keys(menu(console::MENU_EXIT));
    return terminal;
  });
  EXPECT_EQ(o.status, EXIT_DONE);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(at_start.row_text(23, 40, 73), "CYCLE:0000   000>LDA M0 M0 R00 NOP");
  EXPECT_EQ(at_start.row_text(24, 1, 21), "Press ESC for SUBMENU");
  EXPECT_EQ(at_start.row_text(2, 1, 11), "0.000000   ");
  EXPECT_EQ(after_step.row_text(23, 40, 73), "CYCLE:0000   001>LDA M0 M0 R00 NOP");
  EXPECT_EQ(after_step.row_text(25, 1, 66), "EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST");
}

}  // namespace
}  // namespace sigsim
