/*
 * Drives the in-memory text screen through its public calls and reads the result back cell by
 * cell. The window tests start from a dotted full-screen picture, open a small window on it and
 * write there, so that both the window's rows and any leak outside it can be checked. The rules of
 * writing run as a table through a parameterized fixture; scrolling, saving, read-back, change
 * tracking and bells have tests of their own. Each test builds its own Screen, so no state passes
 * between them. Order matters within a test: set_window homes the cursor, and a new attribute
 * affects only later calls.
 */
#include "term/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

// A screen filled with '.' in attribute 0x1E, so that anything written outside
// the window under test shows, with a 5 x 3 window at (3, 2)-(7, 4).
constexpr Rect SMALL{3, 2, 7, 4};
// No test on the dotted screen draws with 0x1E, so a stray write shows by its attribute even if
// its character happened to be a dot.
constexpr Attribute BACKGROUND = 0x1E;

Screen dotted_screen() {
  Screen s;
  // Writing the bottom-right cell would scroll the screen, so the picture is put
  // in place as a saved rectangle.
  SavedRect picture = s.save_rect(Rect{});
  // The saving only supplies a rectangle that restore_rect accepts; all the cells it read are
  // replaced here. Window, cursor and current attribute stay at their defaults, because restoring
  // does not touch them.
  picture.cells.fill(Cell{'.', BACKGROUND});
  s.restore_rect(picture);
  return s;
}

// Reads by screen coordinates with both edges included, whatever window the screen has at the
// moment. SMALL gives three strings of five characters.
std::vector<std::string> window_rows(const Screen& s, const Rect& r) {
  std::vector<std::string> rows;
  for (int row = r.top; row <= r.bottom; ++row) rows.push_back(s.row_text(row, r.left, r.right));
  return rows;
}

// Everything outside `r` is still the dotted background.
void expect_outside_untouched(const Screen& s, const Rect& r, const std::string& what) {
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      if (column >= r.left && column <= r.right && row >= r.top && row <= r.bottom) continue;
      // ASSERT leaves this helper at the first wrong cell instead of reporting up to 1985 of them
      // (2000 less the 15 of SMALL). It returns from the helper only; the calling test goes on.
      ASSERT_EQ(s.cell(column, row), (Cell{'.', BACKGROUND})) << what << " at " << column << "," << row;
    }
}

TEST(ScreenTest, FreshScreenIsBlankNormalWholeWindowAllChanged) {
  Screen s;
  EXPECT_EQ(s.row_text(1), std::string(80, ' '));
  EXPECT_EQ(s.attribute_at(80, 25), ATTRIBUTE_NORMAL);
  EXPECT_EQ(s.window().left, 1);
  EXPECT_EQ(s.window().bottom, 25);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_TRUE(s.any_changed());
  EXPECT_TRUE(s.changed(80, 25));
}

// One write into the cleared 5 x 3 window and the state expected after it. Rows are full width, so
// blanks at their ends are compared too; end_column and end_row are window-relative like the
// start.
struct WriteCase {
  const char* what;
  int column, row;  // start, window-relative
  std::string text;
  bool keep_attributes;
  std::vector<std::string> rows;  // the window afterwards
  int end_column, end_row;
  int bells;
};

class ScreenWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ScreenWriteTest, WritesInsideTheWindow) {
  const WriteCase& c = GetParam();
  Screen s = dotted_screen();
  s.set_window(SMALL);
  s.set_attribute(0x07);
  // Clearing in 0x07 and then writing in 0x4F gives the two sources of an attribute different
  // values, which the loop at the end relies on. The clearing also homes the cursor, so
  // move_cursor has to follow it.
  s.clear_window();
  s.move_cursor(c.column, c.row);
  s.set_attribute(0x4F);
  if (c.keep_attributes)
    s.write_keep_attributes(c.text);
  else
    s.write(c.text);
  EXPECT_EQ(window_rows(s, SMALL), c.rows) << c.what;
  EXPECT_EQ(s.cursor_column(), c.end_column) << c.what;
  EXPECT_EQ(s.cursor_row(), c.end_row) << c.what;
  EXPECT_EQ(s.total_bells(), c.bells) << c.what;
  expect_outside_untouched(s, SMALL, c.what);
  // Written characters carry the writer's attribute, or keep the cell's own.
  for (int row = SMALL.top; row <= SMALL.bottom; ++row)
    for (int column = SMALL.left; column <= SMALL.right; ++column) {
      // With attributes kept, all 15 cells must still be 0x07, a scrolled-in row included, since
      // it copies the cell under the cursor. In the other mode blanks are skipped: untouched ones
      // are 0x07, while those of a scrolled-in row are 0x4F. No case writes a space, so every
      // non-blank cell was written.
      if (c.keep_attributes)
        EXPECT_EQ(s.attribute_at(column, row), 0x07) << c.what << " at " << column << "," << row;
      else if (s.char_at(column, row) != ' ') {
        EXPECT_EQ(s.attribute_at(column, row), 0x4F) << c.what << " at " << column << "," << row;
      }
    }
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of WriteCase.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.what; }

// In "writing the last cell scrolls", 'e' lands in column 5 of row 3 and the cursor moves on at
// once. The window scrolls, "abcde" becomes row 2, and 'Z' opens row 3, leaving the cursor at (2,
// 3). Tests are named by index because the descriptions hold spaces and punctuation, which test
// names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenWriteTest,
    ::testing::Values(
        WriteCase{"plain text", 1, 1, "abc", false, {"abc  ", "     ", "     "}, 4, 1, 0},
        WriteCase{"wraps at the right edge", 3, 1, "abcde", false, {"  abc", "de   ", "     "}, 3, 2, 0},
        WriteCase{"last column moves to next row at once", 1, 1, "abcde", false, {"abcde", "     ", "     "}, 1, 2, 0},
        WriteCase{"line feed keeps the column", 2, 1, "ab\ncd", false, {" ab  ", "   cd", "     "}, 1, 3, 0},
        WriteCase{"line feed then carriage return", 2, 1, "ab\n\rcd", false, {" ab  ", "cd   ", "     "}, 3, 2, 0},
        WriteCase{"carriage return overwrites", 1, 1, "abc\rX", false, {"Xbc  ", "     ", "     "}, 2, 1, 0},
        WriteCase{"line feed on the last row scrolls", 1, 2, "ab\n\rcd\n\ref", false, {"ab   ", "cd   ", "ef   "}, 3, 3, 0},
        WriteCase{"writing the last cell scrolls", 1, 3, "abcdeZ", false, {"     ", "abcde", "Z    "}, 2, 3, 0},
        WriteCase{"backspace steps back, not past the edge", 1, 1, "ab\b\b\bX", false, {"Xb   ", "     ", "     "}, 2, 1, 0},
        WriteCase{"bell rings and writes nothing", 1, 1, "a\ab\a", false, {"ab   ", "     ", "     "}, 3, 1, 2},
        WriteCase{"CP866 bytes are cells", 1, 1, "\x80\xAF\xF1", false, {"\x80\xAF\xF1  ", "     ", "     "}, 4, 1, 0},
        WriteCase{"keep: text over cells", 1, 1, "abc", true, {"abc  ", "     ", "     "}, 4, 1, 0},
        WriteCase{"keep: line feed returns to the margin", 3, 1, "ab\ncd", true, {"  ab ", "cd   ", "     "}, 3, 2, 0},
        WriteCase{"keep: wraps", 4, 1, "abcd", true, {"   ab", "cd   ", "     "}, 3, 2, 0},
        WriteCase{"keep: line feed on the last row scrolls", 1, 3, "ab\ncd", true, {"     ", "ab   ", "cd   "}, 3, 3, 0}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return "case" + std::to_string(info.index); });

TEST(ScreenTest, ScrollOnLineFeedFillsWithTheCurrentAttribute) {
  Screen s = dotted_screen();
  s.set_window(SMALL);
  s.set_attribute(0x07);
  s.clear_window();
  s.write("A\n\rB\n\rC");
  s.set_attribute(0x70);
  // The cursor stands at (2, 3), on the last row, so this line feed scrolls "A" out. The row that
  // comes in is screen row 4 (2 + 3 - 1).
  s.write("\n");
  EXPECT_EQ(window_rows(s, SMALL), (std::vector<std::string>{"B    ", "C    ", "     "}));
  for (int column = SMALL.left; column <= SMALL.right; ++column) EXPECT_EQ(s.attribute_at(column, 4), 0x70);
  EXPECT_EQ(s.attribute_at(3, 3), 0x07);  // moved rows keep their attributes
  expect_outside_untouched(s, SMALL, "scroll");
}

TEST(ScreenTest, KeepScrollFillsWithTheAttributeUnderTheCursor) {
  Screen s = dotted_screen();
  s.set_window(SMALL);
  s.set_attribute(0x17);
  s.clear_window();
  s.set_attribute(0x70);
  s.move_cursor(1, 3);
  // 'x' goes to (1, 3) and leaves the cursor at (2, 3), on a cell of 0x17. The line feed then
  // fills the new row with that 0x17 and not with the current 0x70.
  s.write_keep_attributes("x\n");
  for (int column = SMALL.left; column <= SMALL.right; ++column) EXPECT_EQ(s.attribute_at(column, 4), 0x17);
}

TEST(ScreenTest, ScrollWindowUpMovesOnlyTheWindowAndKeepsTheCursor) {
  Screen s = dotted_screen();
  s.set_window(SMALL);
  s.set_attribute(0x07);
  s.clear_window();
  // Fourteen characters, one short of the window's fifteen: a fifteenth would scroll the window by
  // itself and lose the first row before the call under test.
  s.write("11111222223333");
  s.move_cursor(2, 2);
  s.set_attribute(0x30);
  s.scroll_window_up();
  EXPECT_EQ(window_rows(s, SMALL), (std::vector<std::string>{"22222", "3333 ", "     "}));
  EXPECT_EQ(s.attribute_at(3, 4), 0x30);
  EXPECT_EQ(s.cursor_column(), 2);
  EXPECT_EQ(s.cursor_row(), 2);
  expect_outside_untouched(s, SMALL, "scroll_window_up");
}

TEST(ScreenTest, ClearAndEraseUseTheCurrentAttributeInsideTheWindow) {
  Screen s = dotted_screen();
  s.set_window(SMALL);
  s.set_attribute(0x70);
  s.clear_window();
  EXPECT_EQ(window_rows(s, SMALL), (std::vector<std::string>{"     ", "     ", "     "}));
  EXPECT_EQ(s.attribute_at(7, 4), 0x70);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.cursor_row(), 1);
  expect_outside_untouched(s, SMALL, "clear");

  s.set_attribute(0x07);
  // Ten characters fill two rows of five exactly and leave the cursor on the third, so nothing
  // scrolls.
  s.write("abcdefghij");
  s.move_cursor(3, 1);
  s.set_attribute(0x1F);
  // From window column 3 the erasing covers screen columns 5 to 7 of row 2. Column 4 is the last
  // one left alone, and "fghij" below shows that it stops at the row's end.
  s.erase_to_line_end();
  EXPECT_EQ(window_rows(s, SMALL), (std::vector<std::string>{"ab   ", "fghij", "     "}));
  EXPECT_EQ(s.attribute_at(4, 2), 0x07);
  EXPECT_EQ(s.attribute_at(5, 2), 0x1F);
  EXPECT_EQ(s.attribute_at(7, 2), 0x1F);
  EXPECT_EQ(s.cursor_column(), 3);  // erasing does not move the cursor
  expect_outside_untouched(s, SMALL, "erase");
}

TEST(ScreenTest, WindowsAndCursorPositions) {
  Screen s;
  s.set_window(Rect{62, 2, 80, 22});
  EXPECT_EQ(s.window_width(), 19);
  EXPECT_EQ(s.window_height(), 21);
  s.move_cursor(5, 21);
  // 62 + 5 - 1 = 66 for the column and 2 + 21 - 1 = 22 for the row.
  EXPECT_EQ(s.cursor_screen_column(), 66);
  EXPECT_EQ(s.cursor_screen_row(), 22);
  struct Move {
    int column, row;
  };
  // The window is 19 x 21, so 20 and 22 are the first positions past its edges, and 0 the last
  // before them.
  for (const Move m : {Move{0, 1}, Move{1, 0}, Move{20, 1}, Move{1, 22}, Move{-5, -5}}) {
    s.move_cursor(m.column, m.row);
    EXPECT_EQ(s.cursor_column(), 5) << m.column << "," << m.row << " is outside and ignored";
    EXPECT_EQ(s.cursor_row(), 21);
  }
  // What remains is 11 columns by 6 rows. The old cursor row 21 would lie outside it, so the
  // cursor has to go home with the new window.
  s.set_window(Rect{70, 20, 100, 40});  // cut to the screen
  EXPECT_EQ(s.window().right, 80);
  EXPECT_EQ(s.window().bottom, 25);
  EXPECT_EQ(s.cursor_column(), 1);
  s.set_window(Rect{90, 1, 95, 5});  // wholly off the screen: ignored
  EXPECT_EQ(s.window().left, 70);
  s.set_window(Rect{5, 5, 4, 5});  // empty: ignored
  EXPECT_EQ(s.window().left, 70);
}

TEST(ScreenTest, WholeScreenLastCellScrollsTheScreen) {
  Screen s;
  s.move_cursor(1, 25);
  s.write("bottom");
  s.move_cursor(80, 25);
  // The last cell of the screen scrolls as that of any window does: row 25 moves to row 24 with
  // 'Z' already in it, 6 + 73 + 1 = 80 characters.
  s.write("Z");
  EXPECT_EQ(s.row_text(24), "bottom" + std::string(73, ' ') + "Z");
  EXPECT_EQ(s.row_text(25), std::string(80, ' '));
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenTest, SaveAndRestoreARectangle) {
  Screen s = dotted_screen();
  const SavedRect saved = s.save_rect(Rect{1, 2, 60, 22});
  s.set_window(Rect{1, 2, 60, 22});
  s.set_attribute(0x07);
  // Turns every cell of the saved area from a dot in 0x1E to a blank in 0x07, so that the
  // restoring has to change each of them.
  s.clear_window();
  s.write("about text");
  s.set_window(Rect{1, 1, 80, 25});
  s.move_cursor(10, 10);
  // Must come after the drawing and before the restoring; otherwise the flags checked below would
  // be left over from earlier steps.
  s.clear_changes();
  s.restore_rect(saved);
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
      ASSERT_EQ(s.cell(column, row), (Cell{'.', BACKGROUND})) << column << "," << row;
  EXPECT_EQ(s.cursor_column(), 10);  // window and cursor are not part of the picture
  EXPECT_TRUE(s.changed(1, 2));
  EXPECT_TRUE(s.changed(60, 22));
  EXPECT_FALSE(s.changed(61, 22));
}

TEST(ScreenTest, SavedRectangleIsCutToTheScreen) {
  Screen s;
  s.move_cursor(79, 24);
  // 'y' lands in column 80 of row 24, and the cursor wraps to row 25 without scrolling, so the
  // text stays where it was written.
  s.write_keep_attributes("xy");
  const SavedRect saved = s.save_rect(Rect{79, 24, 90, 30});
  EXPECT_EQ(saved.rect.right, 80);
  EXPECT_EQ(saved.rect.bottom, 25);
  s.clear_window();
  s.restore_rect(saved);
  EXPECT_EQ(s.row_text(24, 79, 80), "xy");
  SavedRect bogus;  // a rectangle the screen did not save is refused
  bogus.rect = Rect{0, 0, 200, 200};
  bogus.cells.fill(Cell{'#', 0x70});
  s.restore_rect(bogus);
  EXPECT_EQ(s.char_at(1, 1), ' ');
}

// A rectangle that is not what save_rect made of it (one edge off the screen, so
// that cutting it to the screen moves that edge) is refused whole: nothing is drawn.
TEST(ScreenTest, RestoreRefusesARectangleWithOneEdgeMoved) {
  // The first four hold fewer cells than the 2000 of a SavedRect (61 x 21 = 1281 for the first),
  // so a check of size alone would let them through.
  const Rect cases[] = {
      {0, 2, 60, 22},   // the left edge differs
      {1, 0, 60, 22},   // the top
      {21, 2, 81, 22},  // the right
      {1, 5, 60, 26},   // the bottom
      {9, 9, 8, 9},     // empty
  };
  for (const Rect& r : cases) {
    Screen s = dotted_screen();
    SavedRect bogus;
    bogus.rect = r;
    bogus.cells.fill(Cell{'#', 0x70});
    // The new screen has its cells marked as changed; without this the last check of the loop
    // could not tell a refused restore from a drawn one.
    s.clear_changes();
    s.restore_rect(bogus);
    // Outside an empty rectangle: every cell of the screen is still the background.
    expect_outside_untouched(s, Rect{0, 0, -1, -1}, std::to_string(r.left) + "," + std::to_string(r.top));
    EXPECT_FALSE(s.any_changed());
  }
}

TEST(ScreenTest, ReadBackOffTheScreenIsABlank) {
  Screen s;
  s.write("x");
  EXPECT_EQ(s.char_at(1, 1), 'x');
  EXPECT_EQ(s.char_at(0, 1), ' ');
  EXPECT_EQ(s.char_at(81, 1), ' ');
  EXPECT_EQ(s.attribute_at(1, 26), ATTRIBUTE_NORMAL);
  // A row off the screen gives an empty text, while columns off the screen are left out and not
  // read as blanks: 0 to 3 gives three characters, 79 to 90 gives two.
  EXPECT_EQ(s.row_text(0), "");
  EXPECT_EQ(s.row_text(1, 0, 3), "x  ");
  EXPECT_EQ(s.row_text(1, 79, 90), "  ");
}

TEST(ScreenTest, ChangeTrackingNamesOnlyCellsThatDiffer) {
  Screen s;
  s.clear_changes();
  EXPECT_FALSE(s.any_changed());
  s.write(" ");  // a blank over a blank in the same attribute changes nothing
  EXPECT_FALSE(s.any_changed());
  s.move_cursor(5, 3);
  s.write("a");
  EXPECT_TRUE(s.any_changed());
  EXPECT_TRUE(s.changed(5, 3));
  EXPECT_FALSE(s.changed(6, 3));
  s.clear_changes();
  // The write moved the cursor on to column 6, so it is put back over the same cell. There 'a'
  // over 'a' with the attribute kept leaves the cell equal, although the current attribute is now
  // 0x70.
  s.move_cursor(5, 3);
  s.set_attribute(0x70);
  s.write_keep_attributes("a");
  EXPECT_FALSE(s.any_changed());
  s.move_cursor(5, 3);
  s.write("a");  // same character, new attribute
  EXPECT_TRUE(s.changed(5, 3));
  s.clear_changes();
  s.mark_all_changed();
  EXPECT_TRUE(s.changed(1, 1));
  EXPECT_TRUE(s.changed(80, 25));
}

TEST(ScreenTest, BellsPendUntilTakenAndAreAllCounted) {
  Screen s;
  s.write("\a\a");
  s.ring_bell();
  // Two from the text and one from ring_bell. Taking them empties only the pending count; the
  // total goes on to 4 with the next bell.
  EXPECT_EQ(s.take_bells(), 3);
  EXPECT_EQ(s.take_bells(), 0);
  s.write("\a");
  EXPECT_EQ(s.total_bells(), 4);
  EXPECT_EQ(s.take_bells(), 1);
}

}  // namespace
}  // namespace term
