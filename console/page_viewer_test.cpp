/*
 * Runs the viewer on small files and checks what the user would see: the screen lines cut from a
 * text, the pages drawn, the bells and the page number left behind. Keys are pushed before the
 * viewer starts, because it loops until ESC unless the file does not open. The desk's terminal
 * keeps one picture per key pressed, an extended key counting once, so the number of pictures also
 * tells how often the viewer waited. Helpers build numbered files and the rows expected from them,
 * and the last tests go through `command_list` to cover the file name and the kept page.
 */
#include "console/page_viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dos/cp866.h"
#include "console/commands_test_support.h"
#include "console/console.h"

namespace console {
namespace {

using namespace commands_test;

// "line 001" .. with CR LF ends.
std::string numbered_lines(int count) {
  std::string text;
  char line[32];
  for (int k = 1; k <= count; ++k) {
    // Three digits keep each line the same length and match the format in `expected_page`, which
    // has no line ends because the viewer does not show them.
    std::snprintf(line, sizeof line, "line %03d\r\n", k);
    text += line;
  }
  return text;
}

// Leaves out row 25, which is no part of a page. The picture must have at least 24 rows.
std::vector<std::string> page_rows(const std::vector<std::string>& picture) {
  return std::vector<std::string>(picture.begin(), picture.begin() + PAGE_LINES);
}

std::vector<std::string> expected_page(int first, int count) {
  std::vector<std::string> rows(PAGE_LINES);
  char line[32];
  for (int k = 0; k < count; ++k) {
    std::snprintf(line, sizeof line, "line %03d", first + k);
    rows[static_cast<size_t>(k)] = line;
  }
  return rows;
}

// Gives the bytes to the reader through a temporary file. `tmpfile` opens it in binary mode, so CR
// and Ctrl-Z are stored as written and it is the reader that deals with them.
std::vector<std::string> screen_lines_of(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // A stream must be repositioned between writing and reading; this also puts the reader at the
  // first byte.
  std::rewind(file);
  dos::DosTextReader reader(file);
  std::vector<std::string> lines;
  std::string line;
  while (next_screen_line(reader, line)) lines.push_back(line);
  std::fclose(file);
  return lines;
}

TEST(NextScreenLine, CutsTextIntoLinesOfAtMostEightyCharacters) {
  const std::string eighty(80, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // The cut comes at 80 characters before the next one is looked at. So 81 characters leave "y" to
  // start a line of its own, while 79 and the line feed make exactly 80 and stay together. 160
  // characters give two lines and no empty third, as a read that gets nothing returns false. The
  // Ctrl-Z literal is split because "\x1ac" would be read as one hex escape.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"one line", "abc\n", {"abc\n"}},
      {"last line without a line feed", "abc\nde", {"abc\n", "de"}},
      {"carriage returns dropped", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"80 characters, then the line feed alone", eighty + "\n", {eighty, "\n"}},
      {"79 characters and the line feed", eighty.substr(1) + "\n", {eighty.substr(1) + "\n"}},
      {"81 characters", eighty + "y\n", {eighty, "y\n"}},
      {"160 characters", eighty + eighty, {eighty, eighty}},
      {"Ctrl-Z ends the text", "a\nb\x1a" "c\n", {"a\n", "b"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(screen_lines_of(c.text), c.lines) << c.what;
}

// Page 2 skips 2 * 24 = 48 lines, which all exist, so it counts as reached though nothing is left
// to show. Page 3 would skip 72 and fails on the 49th.
TEST(PageViewer, PagesThroughAListingOfTwoFullPages) {
  Sandbox sandbox;
  write_file("list.txt", numbered_lines(48));
  Desk desk;
  desk.terminal.push_extended(term::KEY_PGDN);  // page 1
  desk.terminal.push_extended(term::KEY_PGDN);  // page 2 starts at the end: empty
  desk.terminal.push_extended(term::KEY_PGDN);  // page 3 lies past the end: back to 2, bell
  desk.terminal.push_key(term::KEY_ESC);
  int page = 0;
  EXPECT_EQ(page_viewer(desk.console, "list.txt", page, "missing"), Reentry::PromptRefresh);
  const auto& pictures = desk.terminal.trimmed_pictures();
  // Four keys, four pictures: the failed page 3 goes straight back to page 2 without waiting for a
  // key.
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_EQ(page_rows(pictures[0]), expected_page(1, 24));
  EXPECT_EQ(pictures[0][24], "") << "row 25 stays empty";
  EXPECT_EQ(page_rows(pictures[1]), expected_page(25, 24));
  EXPECT_EQ(page_rows(pictures[2]), expected_page(0, 0));
  EXPECT_EQ(page_rows(pictures[3]), expected_page(0, 0));
  EXPECT_EQ(page, 2);
  EXPECT_EQ(desk.bells(), 1);
}

// PgDn asks for page 1, whose 24 skipped lines run out after ten, so the viewer rings and returns
// to page 0. PgUp rings there as well, which makes two bells.
TEST(PageViewer, ShortListingStepsBackToItsOnlyPage) {
  Sandbox sandbox;
  write_file("short.lst", numbered_lines(10));
  Desk desk;
  desk.terminal.push_extended(term::KEY_PGDN);
  desk.terminal.push_extended(term::KEY_PGUP);  // below page 0: bell, page 0
  desk.terminal.push_key(term::KEY_ESC);
  int page = 0;
  page_viewer(desk.console, "short.lst", page, "missing");
  const auto& pictures = desk.terminal.trimmed_pictures();
  ASSERT_EQ(pictures.size(), 3u);
  for (const auto& picture : pictures) EXPECT_EQ(page_rows(picture), expected_page(1, 10));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(desk.bells(), 2);
}

TEST(PageViewer, EightyCharacterLineIsFollowedByAnEmptyRow) {
  Sandbox sandbox;
  const std::string eighty(80, '=');
  // The 85 characters are cut into 80 and 5, and the rest takes its line feed along, so no empty
  // row follows it. The 80 characters leave their line feed alone on the next row.
  write_file("wide.lst", eighty + "\r\nnext\r\n" + std::string(85, 'w') + "\r\nlast");
  Desk desk;
  desk.terminal.push_key(term::KEY_ESC);
  int page = 0;
  page_viewer(desk.console, "wide.lst", page, "missing");
  const auto picture = desk.terminal.trimmed_pictures().at(0);
  EXPECT_EQ(picture[0], eighty);
  EXPECT_EQ(picture[1], "");
  EXPECT_EQ(picture[2], "next");
  EXPECT_EQ(picture[3], std::string(80, 'w'));
  EXPECT_EQ(picture[4], "wwwww");
  EXPECT_EQ(picture[5], "last");
  EXPECT_EQ(picture[6], "");
}

// Page 2 skips 48 of the 60 lines and shows 049 to 060. The plain key and the extended key take
// different branches of the viewer, and both ring and leave the page as it is.
TEST(PageViewer, OpensOnThePageLeftLastTimeAndRereadsTheFileOnEveryKey) {
  Sandbox sandbox;
  write_file("doc.txt", numbered_lines(60));
  Desk desk;
  desk.terminal.push_key('x');                  // refused: bell, same page read again
  desk.terminal.push_extended(term::KEY_F5);    // refused too
  desk.terminal.push_key(term::KEY_ESC);
  int page = 2;
  page_viewer(desk.console, "doc.txt", page, "missing");
  const auto& pictures = desk.terminal.trimmed_pictures();
  ASSERT_EQ(pictures.size(), 3u);
  for (const auto& picture : pictures) EXPECT_EQ(page_rows(picture), expected_page(49, 12));
  EXPECT_EQ(desk.bells(), 2);
  EXPECT_EQ(page, 2);
}

TEST(PageViewer, EscapePutsTheScreenBackCellForCell) {
  Sandbox sandbox;
  write_file("doc.txt", numbered_lines(30));
  Desk desk;
  term::Screen& screen = desk.terminal.screen();
  screen.set_attribute(term::ATTRIBUTE_HIGHLIGHTED);
  screen.move_cursor(10, 5);
  screen.write("before");
  // Taken after the highlighted text is written, so the comparison covers a screen that is not
  // blank. PgDn then makes the viewer draw two pages over it before ESC.
  const term::SavedRect before = screen.save_rect(WHOLE_SCREEN);
  desk.terminal.push_extended(term::KEY_PGDN);
  desk.terminal.push_key(term::KEY_ESC);
  int page = 0;
  page_viewer(desk.console, "doc.txt", page, "missing");
  // The saved cells lie row after row, 80 to a row: column 10 of row 5 is cell 4 * 80 + 9 = 329.
  for (int row = 1; row <= term::SCREEN_ROWS; ++row)
    for (int column = 1; column <= term::SCREEN_COLUMNS; ++column)
      ASSERT_EQ(screen.cell(column, row), before.cells[static_cast<size_t>((row - 1) * 80 + column - 1)])
          << column << "," << row;
  // Only the screen is put back; the page reached stays with the caller.
  EXPECT_EQ(page, 1);
}

// Starts on page 3 to show that a file that is not there does not reset the page, as a page past
// the end would step it back.
TEST(PageViewer, MissingFileLeavesTheScreenAndShowsTheMessageHighlighted) {
  Sandbox sandbox;
  Desk desk;
  term::Screen& screen = desk.terminal.screen();
  screen.move_cursor(1, 3);
  screen.write("kept");
  int page = 3;
  EXPECT_EQ(page_viewer(desk.console, "nothing.lst", page, dos::cp866("Нет файла листинга")),
            Reentry::KeyLoop);
  EXPECT_EQ(page, 3);
  EXPECT_TRUE(desk.terminal.trimmed_pictures().empty()) << "no key is read";
  EXPECT_EQ(screen.row_text(3, 1, 4), "kept");
  // CP866 has one byte per character, so `size()` is also the number of columns: 18 here, leaving
  // 62 blanks to fill the row.
  const std::string message = dos::cp866("Нет файла листинга").view().data();
  EXPECT_EQ(screen.row_text(24), message + std::string(80 - message.size(), ' '));
  // The row is erased with the highlighted attribute already set, so the blanks behind the message
  // carry it too.
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(screen.attribute_at(column, 24), term::ATTRIBUTE_HIGHLIGHTED) << column;
  EXPECT_EQ(screen.attribute(), term::ATTRIBUTE_NORMAL);
}

// A listing or help file that is there but does not open says why on row 24.
TEST(PageViewer, AFileThatDoesNotOpenSaysWhy) {
  // The lambda returns a `Reentry` only to fit the shared function type; the loop does not look at
  // the result.
  const struct {
    const char* what;
    std::function<Reentry(Console&)> command;
    const char* file;
    std::string message;  // UTF-8
  } cases[] = {
      {"LIST", command_list, "prog.lst", "Файл листинга не открывается: это папка"},
      {"help", [](Console& console) { show_help(console); return Reentry::KeyLoop; }, "sgh.hlp",
       "Файл помощи не открывается: это папка"},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    // A folder under the file's name exists but is no regular file, so the failure is not a
    // missing file and the message with the reason is chosen.
    std::filesystem::create_directory(c.file);
    Desk desk;
    desk.console.base_name = "prog";
    c.command(desk.console);
    // Converted before it is measured: in UTF-8 the Cyrillic letters take two bytes each and the
    // padding would come out too short.
    const std::string message = dos::cp866_from_utf8(c.message);
    EXPECT_EQ(desk.terminal.screen().row_text(24), message + std::string(80 - message.size(), ' ')) << c.what;
    EXPECT_TRUE(desk.terminal.trimmed_pictures().empty()) << c.what << ": no key is read";
  }
}

TEST(CommandList, ShowsTheListingNamedAfterTheCodeFile) {
  Sandbox sandbox;
  std::filesystem::create_directory("dir");
  write_file("dir/prog.lst", "000  08 82 FF   LDA M1 KP4 R00 IN0\r\n");
  Desk desk;
  // The suffix is added to the whole base name, folder included, giving "dir/prog.lst".
  desk.console.base_name = "dir/prog";
  desk.console.ui.listing_page = 0;
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_list(desk.console), Reentry::PromptRefresh);
  EXPECT_EQ(desk.terminal.trimmed_pictures().at(0)[0], "000  08 82 FF   LDA M1 KP4 R00 IN0");
}

TEST(CommandList, KeepsItsPageBetweenCalls) {
  Sandbox sandbox;
  write_file("prog.lst", numbered_lines(50));
  Desk desk;
  desk.terminal.push_extended(term::KEY_PGDN);
  desk.terminal.push_key(term::KEY_ESC);
  command_list(desk.console);
  EXPECT_EQ(desk.console.ui.listing_page, 1);
  desk.terminal.push_key(term::KEY_ESC);
  command_list(desk.console);
  EXPECT_EQ(page_rows(desk.terminal.trimmed_pictures().back()), expected_page(25, 24));
}

TEST(CommandList, MissingListingIsReported) {
  Sandbox sandbox;
  Desk desk;
  EXPECT_EQ(command_list(desk.console), Reentry::KeyLoop);
  const std::string message = dos::cp866("Нет файла листинга").view().data();
  // Reads only as many columns as the message has, so no padding is needed here.
  EXPECT_EQ(desk.terminal.screen().row_text(24, 1, static_cast<int>(message.size())), message);
}

}  // namespace
}  // namespace console
