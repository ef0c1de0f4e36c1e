/*
 * Runs the ABOUT and F1 screens with queued keys and checks what was shown and what the screen
 * holds afterwards. A command reads its keys and returns within one call, so a test queues the
 * keys on its Desk first and finds what was visible in between in the terminal's pictures. Tests
 * that create files by relative name construct a Sandbox before writing them. Others check where
 * the help file is looked for, and the last two read the shipped help file itself for its line
 * form, character set and required words.
 */
#include "console/help_about.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/cp866.h"
#include "sig2920/version.h"
#include "console/commands_test_support.h"

namespace console {
namespace {

using namespace commands_test;

// The piece after the last line feed is always added, even when empty, so n line feeds give n + 1
// strings: "a\n\nb" gives "a", "" and "b". A line feed at the end of the text would therefore
// count as one more row.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(AboutText, IsHeldScrambledAndFitsTheWorkArea) {
  const std::string text = about_text();
  ASSERT_EQ(text.size(), 566u);
  // XOR with the same key undoes itself, so scrambling the plain text again must give back the
  // stored bytes.
  for (size_t k = 0; k < ABOUT_SIZE; ++k)
    ASSERT_EQ(static_cast<uint8_t>(text[k]) ^ ABOUT_KEY, ABOUT_STORED[k]) << k;
  const std::string stored(ABOUT_STORED.begin(), ABOUT_STORED.end());
  EXPECT_EQ(stored.find("2920"), std::string::npos);
  EXPECT_NE(text.find("2920"), std::string::npos);
  const std::vector<std::string> lines = split_lines(text);
  EXPECT_LE(lines.size(), 21u) << "more rows than the work area has";
  // The work area is 60 columns wide and the cursor leaves the last column at once, so a
  // 60-character line would already be on the next row when its line feed came.
  for (const std::string& line : lines) EXPECT_LT(line.size(), 60u) << line;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.back(), '\n') << "a line feed on the last row would scroll";
}

TEST(CommandAbout, ShowsTheTextInTheWorkAreaAndPutsItBack) {
  Desk desk;
  term::Screen& screen = desk.terminal.screen();
  // Rows 1 to 25 are filled with 'b' to 'z', no two alike, so a row put back in the wrong place
  // shows. Row 25 gets only 79 characters, because writing its last cell would move the cursor on
  // and scroll the screen.
  for (int row = 1; row <= 25; ++row) {
    screen.move_cursor(1, row);
    screen.write(std::string(row == 25 ? 79 : 80, static_cast<char>('a' + row % 26)));
  }
  const term::SavedRect before = screen.save_rect(WHOLE_SCREEN);
  desk.terminal.push_key('q');
  EXPECT_EQ(command_about(desk.console), Reentry::PromptRefresh);

  // The work area is already put back when the command returns, so the text can only be checked in
  // the picture kept while it was up.
  ASSERT_EQ(desk.terminal.pictures.size(), 1u);
  const auto& shown = desk.terminal.pictures[0];
  const std::vector<std::string> lines = split_lines(about_text());
  for (int row = 2; row <= 22; ++row) {
    const size_t k = static_cast<size_t>(row - 2);
    // Row 2 holds lines[0]; a row below the end of the text must be blank, which shows that the
    // work area was cleared first.
    const std::string want = k < lines.size() ? lines[k] : "";
    EXPECT_EQ(shown[static_cast<size_t>(row - 1)].substr(0, 60), padded(want, 60)) << row;
    EXPECT_EQ(shown[static_cast<size_t>(row - 1)].substr(60), std::string(20, static_cast<char>('a' + row % 26)))
        << "outside the work area nothing changes";
  }
  EXPECT_EQ(shown[0], std::string(80, 'b'));
  for (int row = 1; row <= term::SCREEN_ROWS; ++row)
    for (int column = 1; column <= term::SCREEN_COLUMNS; ++column)
      ASSERT_EQ(screen.cell(column, row), before.cells[static_cast<size_t>((row - 1) * 80 + column - 1)])
          << column << "," << row;
  EXPECT_EQ(screen.window().left, 1);
  EXPECT_EQ(screen.window().top, 1);
  EXPECT_EQ(screen.window().right, 80);
  EXPECT_EQ(screen.window().bottom, 25);
}

// F7 arrives as 0 and then its scan code. If the command took only the 0, the next read would give
// the scan code instead of 'n'.
TEST(CommandAbout, AnExtendedKeyIsTakenWhole) {
  Desk desk;
  desk.terminal.push_extended(term::KEY_F7);
  desk.terminal.push_key('n');
  command_about(desk.console);
  EXPECT_EQ(desk.terminal.read_key(), 'n') << "the scan code of F7 is not left for the menu";
  EXPECT_EQ(desk.bells(), 0);
}

TEST(ShowHelp, PagesTheHelpFileAndKeepsItsPage) {
  Sandbox sandbox;
  std::string text;
  for (int k = 1; k <= 30; ++k) text += "help line " + std::to_string(k) + "\r\n";
  write_file("sgh.hlp", text);
  Desk desk;
  desk.terminal.push_extended(term::KEY_PGDN);
  desk.terminal.push_key(term::KEY_ESC);
  show_help(desk.console);
  EXPECT_EQ(desk.console.ui.help_page, 1);
  EXPECT_EQ(desk.terminal.screen().row_text(24), padded("Press ESC for SUBMENU"));
  desk.terminal.push_key(term::KEY_ESC);
  show_help(desk.console);
  EXPECT_EQ(desk.terminal.pictures.back()[0], padded("help line 25")) << "opens on the page left";
}

TEST(ShowHelp, MissingHelpFileIsReportedHighlighted) {
  Sandbox sandbox;
  Desk desk;
  show_help(desk.console);
  const std::string message(dos::cp866("Нет файла помощи"));
  EXPECT_EQ(desk.terminal.screen().row_text(24), padded(message));
  EXPECT_EQ(desk.terminal.screen().attribute_at(1, 24), term::ATTRIBUTE_HIGHLIGHTED);
  // No key is queued and no picture was kept: the message does not wait for a key.
  EXPECT_TRUE(desk.terminal.pictures.empty());
}

// The current folder's help first, then the installed one, else the plain name.
TEST(HelpFilePath, CurrentFolderFirstThenTheInstalledOne) {
  Sandbox sandbox;
  std::filesystem::create_directories("install/share");
  EXPECT_EQ(help_file_path("install/share"), "sgh.hlp");
  EXPECT_EQ(help_file_path(""), "sgh.hlp");
  write_file("install/share/sgh.hlp", "installed\r\n");
  EXPECT_EQ(help_file_path("install/share"), "install/share/sgh.hlp");
  EXPECT_EQ(help_file_path(""), "sgh.hlp");
  // The installed file is still there at this point, so this step shows the order of the search
  // and not just that a file is found.
  write_file("sgh.hlp", "here\r\n");
  EXPECT_EQ(help_file_path("install/share"), "sgh.hlp");
}

// Found from the running executable, so a moved install keeps its help.
TEST(HelpFilePath, InstalledFolderIsBesideTheExecutable) {
  EXPECT_EQ(std::string(sig2920::DATA_FROM_PROGRAMS), "../share/sig2920");
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  // The slash is kept and the ".." is not resolved: an executable "/opt/bin/t" gives
  // "/opt/bin/../share/sig2920".
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  EXPECT_EQ(installed_data_folder(), folder + "../share/sig2920");
}

// The help file that ships beside the programs.
class ShippedHelpFile : public ::testing::Test {
 protected:
  // SIG_SOURCE in the environment takes precedence over the source root built into the test. The
  // fatal check on an empty file keeps the test bodies from running, where substr(size - 2) would
  // throw.
  void SetUp() override {
    const char* source = std::getenv("SIG_SOURCE");
    if (source == nullptr) source = SIG_SOURCE_ROOT;
    bytes_ = read_file(std::string(source) + "/examples/sgh.hlp");
    ASSERT_FALSE(bytes_.empty());
  }
  std::string bytes_;
};

TEST_F(ShippedHelpFile, HasCrLfLinesOfAtMostEightyCharacters) {
  ASSERT_EQ(bytes_.substr(bytes_.size() - 2), "\r\n");
  size_t start = 0;
  int lines = 0;
  while (start < bytes_.size()) {
    const size_t end = bytes_.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes_.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << "line " << lines + 1;
    // The line was cut at the first CR LF pair, so a '\r' or '\n' found here stands alone. 0x1A is
    // the DOS end-of-file mark.
    EXPECT_EQ(line.find_first_of(std::string("\r\n\t\x1a", 4)), std::string::npos) << "line " << lines + 1;
    start = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 48) << "more than two pages";
}

TEST_F(ShippedHelpFile, IsRussianInCp866AndNamesEveryCommandAndFile) {
  EXPECT_NE(bytes_.find(std::string(dos::cp866("ПОМОЩЬ"))), std::string::npos);
  EXPECT_EQ(dos::cp866_from_utf8(dos::utf8_from_cp866(bytes_)), bytes_);
  // The words are plain substring searches; the blank in "IN " keeps "IND" from standing in for
  // it.
  for (const char* word : {"EXE", "CYCL", "STEP", "IN ", "OUT", "ERA", "OVERFLOW", "SAVE", "LOAD",
                           "EXIT", "FT ", "IND", "ABOUT", "LIST", "F1", "F7", "F8", "ESC", "PgDn",
                           ".SGA", ".SGC", ".lst", ".cnf", "NULL", "sgh.hlp", "END", "EOP"})
    EXPECT_NE(bytes_.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace console
