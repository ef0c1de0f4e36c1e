/*
 * Checks how queued keys turn into text and numbers at the console's prompt. The input tests start
 * from a row already filled with the alphabet, so a surviving letter marks a cell the input never
 * touched and a blank marks one it erased. Keys are queued before the call; afterwards the
 * returned text is compared, along with the screen, the bell count or the keys left over.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console_test_support.h"
#include "console/status.h"

namespace console {
namespace {

using testing::ConsoleFixture;
using testing::enter;
using testing::ext;
using testing::Keys;
using testing::padded;
using testing::text;

// Parsing stops at the first character that is not a digit, so ".5" gives 0 and "1.2.3" gives 1.
// Too large a number saturates at 32767 instead of wrapping, even with twenty digits.
TEST(NumberValue, LeadingIntegerClampedTo16Bits) {
  const struct { const char* text; int value; } cases[] = {
      {"", 0},        {".", 0},          {".5", 0},         {"12.5", 12},      {"007", 7},
      {"32767", 32767}, {"32768", 32767}, {"99999999999999999999", 32767}, {"6000", 6000},
      {"1.2.3", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(number_value(c.text), c.value) << c.text;
}

// The cursor ends on the 'E' in column 5, so the echo overwrites from there and "ABCD" must
// survive.
struct InputFixture : ConsoleFixture {
  InputFixture() {
    term::Screen& screen = terminal.screen();
    screen.set_window(WHOLE_SCREEN);
    screen.move_cursor(1, 24);
    screen.write("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    screen.move_cursor(5, 24);
  }
};

TEST(LineInput, EchoesPrintableAsciiAndRefusesTheRest) {
  // A refused key costs one bell and does not end the input, not even 27 (ESC). Backspace on an
  // empty text also rings and erases nothing.
  const struct { Keys keys; const char* result; const char* row; long bells; } cases[] = {
      {text("ab.C") + enter(), "ab.C", "ABCDab.CIJKLMNOPQRSTUVWXYZ", 0},
      {text("a b") + enter(), "a b", "ABCDa bHIJKLMNOPQRSTUVWXYZ", 0},  // the blank is printable
      {text("a") + Keys{0x80, 0xE0, 7, 27, 31} + enter(), "a", "ABCDaFGHIJKLMNOPQRSTUVWXYZ", 5},
      {text("xy") + Keys{term::KEY_BACKSPACE} + text("z") + enter(), "xz", "ABCDxzGHIJKLMNOPQRSTUVWXYZ", 0},
      {Keys{term::KEY_BACKSPACE} + text("q") + enter(), "q", "ABCDqFGHIJKLMNOPQRSTUVWXYZ", 1},
      {text("ab") + Keys{term::KEY_BACKSPACE, term::KEY_BACKSPACE} + enter(), "", "ABCD  GHIJKLMNOPQRSTUVWXYZ", 0},
      // An extended key costs one bell; its scan code is not taken as a character.
      {text("a") + ext(term::KEY_F1) + ext(term::KEY_LEFT) + text("b") + enter(), "ab",
       "ABCDabGHIJKLMNOPQRSTUVWXYZ", 2},
  };
  for (const auto& c : cases) {
    InputFixture f;
    f.terminal.add_keys(c.keys);
    EXPECT_EQ(line_input(f.console), c.result);
    EXPECT_EQ(f.row(24), padded(c.row)) << c.result;
    EXPECT_EQ(f.bells(), c.bells) << c.result;
    EXPECT_EQ(f.terminal.keys_left(), 0u);
  }
}

// A text that wraps from column 80 goes on at the start of the next row; Backspace
// there takes the echo back up onto the row it came from.
TEST(LineInput, BackspaceGoesBackUpTheRowTheTextWrappedFrom) {
  InputFixture f;
  f.terminal.screen().move_cursor(79, 23);
  // 'a' and 'b' fill columns 79 and 80 and 'c' wraps to row 24. Two Backspaces remove 'c' and 'b',
  // then 'z' takes column 80 and the cursor wraps again.
  f.terminal.add_keys(text("abc") + Keys{term::KEY_BACKSPACE, term::KEY_BACKSPACE} + text("z") + enter());
  EXPECT_EQ(line_input(f.console), "az");
  EXPECT_EQ(f.row(23, 79, 80), "az");
  EXPECT_EQ(f.row(24, 1, 3), " BC");  // 'c' stood on the first column and is gone
  EXPECT_EQ(f.terminal.screen().cursor_column(), 1);
  EXPECT_EQ(f.terminal.screen().cursor_row(), 24);
  EXPECT_EQ(f.bells(), 0);
}

TEST(LineInput, EndsByItselfAfterFiftyCharacters) {
  InputFixture f;
  // No Enter is queued: the fiftieth character ends the input, and the four keys of "rest" stay
  // unread.
  f.terminal.add_keys(text(std::string(50, 'n')) + text("rest"));
  EXPECT_EQ(line_input(f.console), std::string(50, 'n'));
  EXPECT_EQ(f.terminal.keys_left(), 4u);
}

TEST(NumberInput, DigitsAndPointOnly) {
  // With erase_rest the old tail of the row goes once something is typed; Enter alone leaves the
  // row as it was.
  const struct { Keys keys; bool erase_rest; const char* result; const char* row; long bells; } cases[] = {
      {text("12.5") + enter(), false, "12.5", "ABCD12.5IJKLMNOPQRSTUVWXYZ", 0},
      {text("1a-+ 2") + enter(), false, "12", "ABCD12GHIJKLMNOPQRSTUVWXYZ", 4},
      {text("12.5") + enter(), true, "12.5", "ABCD12.5", 0},
      {text("123") + Keys{term::KEY_BACKSPACE} + enter(), true, "12", "ABCD12", 0},
      {text("9") + enter(), true, "9", "ABCD9", 0},
      {enter(), true, "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0},
  };
  for (const auto& c : cases) {
    InputFixture f;
    f.terminal.add_keys(c.keys);
    EXPECT_EQ(number_input(f.console, c.erase_rest), c.result);
    EXPECT_EQ(f.row(24), padded(c.row)) << c.result;
    EXPECT_EQ(f.bells(), c.bells) << c.result;
  }
}

}  // namespace
}  // namespace console
