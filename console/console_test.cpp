// The console through the scripted terminal: the screen after start-up, the menu
// levels, every extended key at every level, the short commands, stop messages
// and the memory column cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/console_test_support.h"
#include "console/readout.h"
#include "console/status.h"
#include "dos/console.h"
#include "dos/cp866.h"

namespace console {
namespace {

using testing::ConsoleFixture;
using testing::enter;
using testing::esc;
using testing::ext;
using testing::Keys;
using testing::menu;
using testing::padded;
using testing::text;

// Resumes the run from menu level 0, so most scripts end with it. A script that goes to another
// level must return with ESC first, because F7 is refused there.
const Keys F7 = ext(term::KEY_F7);

// The tests below share one scheme: a script of keys is built from growing prefixes and run once,
// and screen_after or cursor_after with a prefix then gives the state at the moment those keys had
// been handled. An empty prefix means the screen before the first key.
TEST(StartScreen, RowByRow) {
  ConsoleFixture f;
  EXPECT_TRUE(f.run(F7));
  const term::Screen& s = f.screen_after({});
  EXPECT_EQ(s.row_text(1), padded("  TIME    | OpXXX MXX | OpXXX MXX | OpXXX MXX | OpXXX MXX        MEMORY"));
  // Rows 2..22 show cells 0..20 at the right edge, so the cell is the row minus 2. The two padded
  // parts, 61 and 19 columns, add up to the full row of 80.
  for (int r = 2; r <= 22; ++r) {
    const std::string work = r == 2 ? "0.000000   " : "";
    EXPECT_EQ(s.row_text(r), padded(work, 61) + padded(dos::format("M%02d:+0.00000000", r - 2), 19)) << r;
  }
  // The three parts are 39, 13 and 28 columns wide, which fixes the counter at column 40 and the
  // instruction at column 53.
  EXPECT_EQ(s.row_text(23),
            padded("BIN M40=0.00000000000000000000000", 39) + padded("CYCLE:0000", 13) + padded("000>LDA M0 M0 R00 NOP", 28));
  EXPECT_EQ(s.row_text(24), padded("Press ESC for SUBMENU"));
  EXPECT_EQ(s.row_text(25), padded("EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST "));
  for (int c = 1; c <= 80; ++c) {
    for (int r = 1; r <= 25; ++r) {
      // Only the three letters of EXE are highlighted; checking all 2000 positions also catches an
      // attribute that leaks into a neighbouring field.
      const bool selected = r == 25 && c <= 3;
      EXPECT_EQ(s.attribute_at(c, r), selected ? HIGHLIGHTED : NORMAL) << c << "," << r;
    }
  }
  // The cursor waits just right of the selected command.
  EXPECT_EQ(f.cursor_after({}).column, 4);
  EXPECT_EQ(f.cursor_after({}).row, 25);
  // Back to the run: the work area with the cursor where the engine left it.
  EXPECT_EQ(f.terminal.screen().window().top, WORK_AREA.top);
  EXPECT_EQ(f.terminal.screen().window().right, WORK_AREA.right);
  // The cursor is relative to the window. Row 1 of the work area is screen row 2, and column 12
  // follows the 11 characters of the time text.
  EXPECT_EQ(f.terminal.screen().cursor_column(), 12);
  EXPECT_EQ(f.terminal.screen().cursor_row(), 1);
  // The 2 is left by F7, which prepares a single step.
  EXPECT_EQ(f.state.steps_left, 2);
}

TEST(StartScreen, MenuColumns) {
  // Each column is the previous one plus the length of the previous name and a blank: EXE takes
  // 1..3, so CYCL starts at 5, and its four letters put STEP at 10.
  const int columns[MENU_COUNT] = {1, 5, 10, 15, 18, 22, 26, 35, 40, 45, 50, 53, 57, 63};
  for (int i = 0; i < MENU_COUNT; ++i) EXPECT_EQ(menu_item_column(i), columns[i]) << i;
}

TEST(StatusLine, CounterInstructionAndWatchNumbers) {
  ConsoleFixture f;
  f.program[7] = isa::Instruction{2, 39, 56, 13, 31};
  f.program[8] = isa::Instruction{7, 0, 45, 15, 4};
  f.state.program_counter = 7;
  f.state.cycle_counter = 1234;
  f.state.watch_points[0] = {5, 40};
  f.state.watch_points[1] = {191, 0};
  f.state.watch_points[2] = {12, 41};  // stops the header here
  // This point is valid in itself but stays hidden, because the header ends at the first point
  // whose cell is above 40.
  f.state.watch_points[3] = {13, 3};
  // The two ends of the cell range. A cell is shown divided by 8388608, so 8388607 gives
  // 0.99999988 and -8388608 exactly -1.
  f.state.cells[0] = 8388607;
  f.state.cells[1] = -8388608;
  f.run(F7);
  const term::Screen& s = f.screen_after({});
  EXPECT_EQ(s.row_text(23, 40), padded("CYCLE:1234   007>LIM M39 KM8 L2 CND7", 41));
  EXPECT_EQ(s.row_text(1, 1, 58), "  TIME    | Op005 M40 | Op191 M00 | OpXXX MXX | OpXXX MXX ");
  EXPECT_EQ(s.row_text(2, 62), padded("M00:+0.99999988", 19));
  EXPECT_EQ(s.row_text(3, 62), padded("M01:-1.00000000", 19));

  // A second fixture covers the special cases: the third field, 45, prints as ***, and the counter
  // value -1, as left by a reset, is shown as 0000.
  ConsoleFixture g;
  g.program[8] = isa::Instruction{7, 0, 45, 15, 4};
  g.state.program_counter = 8;
  g.state.cycle_counter = -1;
  g.run(F7);
  EXPECT_EQ(g.screen_after({}).row_text(23, 40), padded("CYCLE:0000   008>LDA M0 *** R00 NOP", 41));
}

// A counter of five digits (CYCL past 9999) followed by a shorter one leaves no digit
// of the longer behind: CYCL 10000, 32000, 30000 once read CYCLE:64640 at 6464.
TEST(StatusLine, ShorterCounterLeavesNoStaleDigit) {
  // The second case is what remains when 32000 cycles are added to 10000: 42000 - 65536 = -23536.
  // With four or five digits the instruction number keeps its column, since the counter field is
  // padded to 13 characters.
  const struct { int16_t before, after; const char* shown; } cases[] = {
      {10000, 6464, "CYCLE:6464   005>LDA M0 M0 R00 NOP"},
      {10000, -23536, "CYCLE:0000   005>LDA M0 M0 R00 NOP"},  // wrapped: shown as 0
      {32767, 1, "CYCLE:0001   005>LDA M0 M0 R00 NOP"},
      {9999, 10000, "CYCLE:10000  005>LDA M0 M0 R00 NOP"},
  };
  for (const auto& c : cases) {
    // Both visits use the same fixture, because the second has to draw over the row the first left
    // behind for a stale digit to be possible.
    ConsoleFixture f;
    f.state.program_counter = 5;
    f.state.cycle_counter = c.before;
    f.run(F7);
    f.state.cycle_counter = c.after;
    // Drops the recordings of the first visit, so that the empty prefix below finds the first
    // screen of the second one.
    f.terminal.screens.clear();
    f.run(F7);
    EXPECT_EQ(f.screen_after({}).row_text(23, 40), padded(c.shown, 41)) << c.before << " then " << c.after;
  }
}

// Instruction numbers a configuration may hold but no instruction has stay inside
// their three columns: up to 999 as they are, past it as not set.
TEST(StatusLine, WatchNumbersStayInTheirColumns) {
  const struct {
    int16_t instruction;
    // 999 and 1000 lie on the two sides of the limit, and the negative values check that a minus
    // sign never reaches the column.
    const char* shown;
  } cases[] = {{0, "000"}, {191, "191"}, {999, "999"}, {1000, "XXX"}, {-1, "XXX"}, {-32768, "XXX"}};
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.state.watch_points[0] = {c.instruction, 3};
    // This point must still appear in each case: an instruction number out of range prints XXX but
    // does not end the header, as a cell above 40 would.
    f.state.watch_points[1] = {7, 40};
    f.run(F7);
    EXPECT_EQ(f.screen_after({}).row_text(1, 1, 58),
              std::string("  TIME    | Op") + c.shown + " M03 | Op007 M40 | OpXXX MXX | OpXXX MXX ")
        << c.instruction;
  }
}

// A message written from column 1 of the prompt row keeps to its 79 columns: one
// of exactly 80 would put the cursor onto the menu bar's row.
TEST(PromptRow, TextCutToSeventyNineCharacters) {
  // The lengths surround the limit on both sides, so an off-by-one cut in either direction fails.
  const struct { size_t length, kept; } cases[] = {{0, 0}, {78, 78}, {79, 79}, {80, 79}, {81, 79}, {300, 79}};
  for (const auto& c : cases) {
    std::string text;
    // A running alphabet instead of one repeated letter makes it visible when the wrong end is cut
    // off.
    for (size_t k = 0; k < c.length; ++k) text += static_cast<char>('a' + k % 26);
    EXPECT_EQ(prompt_row_text(text), text.substr(0, c.kept)) << c.length;
  }
}

TEST(StopMessages, ShownOnceInHighlight) {
  // The argument means something different for each code: an input number for 2, 3 and 7, an
  // instruction number for 4, 5 and 6. Code 1 has none in its text.
  const struct { int code; unsigned argument; const char* utf8; } cases[] = {
      {1, 0, "Возникла ситуация OVERFLOW"},
      {2, 3, "Не определен файл данных TBL ввода для входа IN3"},
      {3, 0, "Не хватило данных для TBL ввода для входа IN0"},
      {4, 17, "Ошибочный код в операнде A команды 17"},
      {5, 7, "Ошибочный код в операнде B команды 7"},
      {6, 191, "Ошибочный код цифровой команды оператора 191"},
      {7, 2, "Отсутствуют данные о вводе синусов для входа IN2"},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.state.stop_code = static_cast<int16_t>(c.code);
    f.state.stop_argument = static_cast<uint16_t>(c.argument);
    // RIGHT and LEFT bring the menu back to where it was and serve only to cause refreshes, so
    // that the prompt after the message can be looked at.
    const Keys right = ext(term::KEY_RIGHT);
    f.run(right + ext(term::KEY_LEFT) + F7);
    // The console clears the code once it has shown the message; otherwise the next stop would
    // report it again.
    EXPECT_EQ(f.state.stop_code, 0);
    const term::Screen& s = f.screen_after({});
    EXPECT_EQ(s.row_text(24), padded(dos::cp866_from_utf8(c.utf8))) << c.code;
    // The highlight covers the full row, not just the letters of the message.
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.attribute_at(col, 24), HIGHLIGHTED) << col;
    // The next command's prompt refresh puts the level-0 prompt back for good.
    EXPECT_EQ(f.screen_after(right).row_text(24), padded("Press ESC for SUBMENU"));
    // The attribute has to be checked as well as the text, since the new prompt could otherwise
    // inherit the highlight of the message.
    EXPECT_EQ(f.screen_after(right).attribute_at(1, 24), NORMAL);
  }
}

// The three levels through ESC: prompt, highlights and cursor at each.
TEST(MenuLevels, EscapeCycle) {
  ConsoleFixture f;
  // Starting on OUT and not on EXE shows that the selection survives the trip through the other
  // two levels.
  f.console.ui.menu_index = 4;  // OUT
  const Keys one = esc();
  const Keys two = one + esc();
  const Keys back = two + esc();
  f.run(back + F7);
  EXPECT_EQ(f.console.ui.menu_level, 0);

  const term::Screen& s1 = f.screen_after(one);
  EXPECT_EQ(s1.row_text(24), padded("Press ESC for MEMORY"));
  EXPECT_EQ(s1.attribute_at(18, 25), NORMAL);  // no command is highlighted
  // At level 1 the highlight moves to the radix name in columns 1..3 of the readout line, and the
  // cursor waits just right of it in column 4.
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(s1.attribute_at(c, 23), HIGHLIGHTED);
  EXPECT_EQ(s1.attribute_at(4, 23), NORMAL);
  EXPECT_EQ(f.cursor_after(one).column, 4);
  EXPECT_EQ(f.cursor_after(one).row, 23);

  const term::Screen& s2 = f.screen_after(two);
  EXPECT_EQ(s2.row_text(24), padded("Press ESC for MAIN"));
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(s2.attribute_at(c, 23), NORMAL);
  // MEMORY stands in columns 66..71 of the header. In the row below, the value +0.00000000 takes
  // 66..76, while the cell name in front of it stays normal.
  for (int c = 66; c <= 71; ++c) EXPECT_EQ(s2.attribute_at(c, 1), HIGHLIGHTED);
  for (int c = 66; c <= 76; ++c) EXPECT_EQ(s2.attribute_at(c, 2), HIGHLIGHTED);
  EXPECT_EQ(s2.attribute_at(62, 2), NORMAL);
  EXPECT_EQ(f.cursor_after(two).window.left, MEMORY_COLUMN.left);
  // Column 5 is counted from the window's left edge: 62 + 5 - 1 = 66, the first character of the
  // value. Row 1 is likewise screen row 2.
  EXPECT_EQ(f.cursor_after(two).column, 5);
  EXPECT_EQ(f.cursor_after(two).row, 1);

  const term::Screen& s0 = f.screen_after(back);
  EXPECT_EQ(s0.row_text(24), padded("Press ESC for SUBMENU"));
  for (int c = 66; c <= 76; ++c) EXPECT_EQ(s0.attribute_at(c, 1), NORMAL);
  for (int c = 66; c <= 76; ++c) EXPECT_EQ(s0.attribute_at(c, 2), NORMAL);
  // OUT occupies columns 18..20, so the cursor returns to column 21.
  for (int c = 18; c <= 20; ++c) EXPECT_EQ(s0.attribute_at(c, 25), HIGHLIGHTED);
  EXPECT_EQ(f.cursor_after(back).column, 21);
  EXPECT_EQ(f.cursor_after(back).row, 25);
  EXPECT_EQ(f.bells(), 0);
}

TEST(MenuLevels, LeftAndRightWrapAround) {
  ConsoleFixture f;
  // From the first command LEFT goes to LIST, whose letters take columns 63..66, and RIGHT from
  // there comes back to EXE.
  const Keys left = ext(term::KEY_LEFT);
  const Keys right_again = left + ext(term::KEY_RIGHT);
  f.run(right_again + F7);
  const term::Screen& s = f.screen_after(left);
  for (int c = 63; c <= 66; ++c) EXPECT_EQ(s.attribute_at(c, 25), HIGHLIGHTED);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(s.attribute_at(c, 25), NORMAL);
  EXPECT_EQ(f.cursor_after(left).column, 67);
  EXPECT_EQ(f.console.ui.menu_index, 0);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(f.screen_after(right_again).attribute_at(c, 25), HIGHLIGHTED);
  EXPECT_EQ(f.screen_after(right_again).attribute_at(63, 25), NORMAL);
}

// Every extended key at every level: which ring the bell, and what they do.
TEST(MenuLevels, EveryExtendedKeyAtEveryLevel) {
  using namespace term;
  // F1 is not in the list because it opens the help viewer instead of being refused; it has a test
  // of its own.
  const int keys[] = {KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10,
                      KEY_HOME, KEY_UP, KEY_PGUP, KEY_LEFT, KEY_RIGHT, KEY_END, KEY_DOWN,
                      KEY_PGDN, KEY_INS, KEY_DEL};
  for (int level = 0; level <= 2; ++level) {
    for (const int key : keys) {
      ConsoleFixture f;
      const Keys to_level = level == 0 ? Keys{} : level == 1 ? esc() : esc() + esc();
      // ESC moves in one direction round the three levels, so level 1 needs two of them to get
      // back to level 0 and level 2 needs one.
      const Keys leave = level == 0 ? Keys{} : level == 1 ? esc() + esc() : esc();
      const Keys pressed = to_level + ext(key);
      const bool resumes_at_once = level == 0 && (key == KEY_F7 || key == KEY_F8);
      // At level 0 F7 and F8 end the visit themselves, so no key may follow them. In the other
      // combinations the trailing F7 resumes the run.
      EXPECT_TRUE(f.run(resumes_at_once ? pressed : pressed + leave + F7));
      // The rule is that an unused key rings once; the lines below list the exceptions.
      long expected_bells = 1;
      if (level == 0 && (key == KEY_F7 || key == KEY_F8 || key == KEY_LEFT || key == KEY_RIGHT)) expected_bells = 0;
      // UP is not among the accepted keys here: the radix is changed with DOWN alone, in a ring.
      if (level == 1 && (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_DOWN)) expected_bells = 0;
      // At level 2 the cursor starts on the first value column of cell 0: Left and
      // Up have nowhere to go (Left rings, Up stays silently).
      if (level == 2 && (key == KEY_RIGHT || key == KEY_DOWN || key == KEY_UP)) expected_bells = 0;
      EXPECT_EQ(f.bells(), expected_bells) << "level " << level << " key " << key;
      if (!resumes_at_once) {
        EXPECT_EQ(f.console.ui.menu_level, 0);
      }
    }
  }
}

TEST(MenuLevels, EnterIsRefusedAtLevelsOneAndTwo) {
  ConsoleFixture f;
  // Enter runs a command only at level 0. The two refusals give the two bells and do not change
  // the level, or the ESC count would no longer lead back to the menu.
  f.run(esc() + enter() + esc() + enter() + esc() + F7);
  EXPECT_EQ(f.bells(), 2);
}

TEST(MenuLevels, OtherKeysRingTheBell) {
  ConsoleFixture f;
  // Three bells come from the letters and the blank, three from the control and high codes, and
  // one each from levels 1 and 2: 3 + 3 + 1 + 1 = 8.
  f.run(text("a Z") + Keys{term::KEY_BACKSPACE, 9, 200} + esc() + text("q") + esc() + text("/") + esc() + F7);
  EXPECT_EQ(f.bells(), 8);
}

TEST(MenuLevels, ReadoutFieldMovesAndRadixChange) {
  ConsoleFixture f;
  // 4194304 is half of 8388608, so the same cell reads 0.5 in decimal, 0.4 in octal, 0.8 in
  // hexadecimal and 0.1 in binary.
  f.state.cells[40] = 4194304;
  // Each name says where the cursor or radix stands after that prefix. Because they build on each
  // other, changing one step changes the position of the later ones.
  const Keys on_radix = esc();
  const Keys on_digit1 = on_radix + ext(term::KEY_RIGHT);
  const Keys on_digit2 = on_digit1 + ext(term::KEY_RIGHT);
  const Keys wrap_to_digit1 = on_digit2 + ext(term::KEY_RIGHT);
  const Keys left_to_radix = wrap_to_digit1 + ext(term::KEY_LEFT);
  const Keys right_again = left_to_radix + ext(term::KEY_RIGHT) + ext(term::KEY_RIGHT);
  const Keys left_within = right_again + ext(term::KEY_LEFT);
  const Keys radix_oct = left_within + ext(term::KEY_DOWN);
  const Keys radix_dec = radix_oct + ext(term::KEY_DOWN);
  const Keys radix_hex = radix_dec + ext(term::KEY_DOWN);
  const Keys radix_bin = radix_hex + ext(term::KEY_DOWN);
  f.run(radix_bin + ext(term::KEY_DOWN) + esc() + esc() + F7);
  EXPECT_EQ(f.cursor_after(on_digit1).column, 6);
  EXPECT_EQ(f.cursor_after(on_digit2).column, 7);
  // RIGHT moves from the radix to the two digits of the cell number and then goes round between
  // the digits; the radix is reached again only with LEFT from the first digit.
  EXPECT_EQ(f.cursor_after(wrap_to_digit1).column, 6);
  EXPECT_EQ(f.cursor_after(left_to_radix).column, 1);
  EXPECT_EQ(f.cursor_after(right_again).column, 7);
  EXPECT_EQ(f.cursor_after(left_within).column, 6);
  const term::Screen& d = f.screen_after(on_digit1);
  EXPECT_EQ(d.attribute_at(1, 23), NORMAL);
  EXPECT_EQ(d.attribute_at(6, 23), HIGHLIGHTED);
  EXPECT_EQ(d.attribute_at(7, 23), HIGHLIGHTED);
  const term::Screen& r = f.screen_after(left_to_radix);
  EXPECT_EQ(r.attribute_at(1, 23), HIGHLIGHTED);
  EXPECT_EQ(r.attribute_at(6, 23), NORMAL);
  // The comparison covers 34 columns because the binary text is 33 characters long: the shorter
  // forms must blank out what it leaves behind.
  EXPECT_EQ(f.screen_after(radix_oct).row_text(23, 1, 34), padded("OCT M40=0.40000000", 34));
  EXPECT_EQ(f.screen_after(radix_dec).row_text(23, 1, 34), padded("DEC M40=0.50000000", 34));
  EXPECT_EQ(f.screen_after(radix_hex).row_text(23, 1, 34), padded("HEX M40=0.800000", 34));
  EXPECT_EQ(f.screen_after(radix_bin).row_text(23, 1, 34), padded("BIN M40=0.10000000000000000000000", 34));
  // The highlighted cell number field keeps its highlight through the redraw.
  EXPECT_EQ(f.screen_after(radix_hex).attribute_at(6, 23), HIGHLIGHTED);
  EXPECT_EQ(f.screen_after(radix_hex).attribute_at(1, 23), NORMAL);
  // The script presses DOWN once more after the ring is complete, so the radix ends on OCT, not on
  // BIN.
  EXPECT_EQ(f.console.ui.readout_radix, RADIX_OCT);
  EXPECT_EQ(f.bells(), 0);
}

TEST(MenuLevels, StateKeptBetweenVisits) {
  ConsoleFixture f;
  // One script changes something at each level: three steps in the menu, one radix change and four
  // cells down. Everything is then looked up in the console state.
  f.run(ext(term::KEY_RIGHT, 3) + esc() + ext(term::KEY_DOWN) + esc() + ext(term::KEY_DOWN, 4) + esc() + F7);
  EXPECT_EQ(f.console.ui.menu_index, 3);
  EXPECT_EQ(f.console.ui.readout_radix, RADIX_OCT);
  EXPECT_EQ(f.console.ui.column_cell, 4);
  f.run(F7);
  // The second visit on the same fixture has to start from the kept values: IN highlighted in
  // columns 15 and 16, and the octal readout.
  const term::Screen& s = f.terminal.screens.back();
  for (int c = 15; c <= 16; ++c) EXPECT_EQ(s.attribute_at(c, 25), HIGHLIGHTED);
  EXPECT_EQ(s.row_text(23, 1, 3), "OCT");
}

TEST(MenuLevels, HelpAtLevelTwoReturnsToTheMemoryColumn) {
  ConsoleFixture f;
  // Two DOWN keys select cell 2 on window row 3. After the help the window and cursor must be
  // those of the memory column again, which the next DOWN confirms by reaching cell 3.
  const Keys help = esc() + esc() + ext(term::KEY_DOWN, 2) + ext(term::KEY_F1);
  f.run(help + ext(term::KEY_DOWN) + esc() + F7);
  EXPECT_EQ(f.cursor_after(help).window.left, MEMORY_COLUMN.left);
  EXPECT_EQ(f.cursor_after(help).row, 3);
  EXPECT_EQ(f.cursor_after(help).column, 5);
  EXPECT_EQ(f.console.ui.column_cell, 3);
}

// The resuming keys and their counters.
TEST(ShortCommands, ResumeKeys) {
  struct Case { const char* name; Keys keys; int steps_left, cycles_left, final_steps; };
  // F7 equals one step and F8 one cycle, each stored as the count plus 1. For F8 the final steps
  // are the program counter plus 2, here 5 + 2 = 7; EXE leaves 1, 1 and 0.
  const Case cases[] = {
      {"EXE", enter(), 1, 1, 0},
      {"F7", ext(term::KEY_F7), 2, 1, 0},
      {"F8", ext(term::KEY_F8), 1, 2, 7},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.state.program_counter = 5;
    EXPECT_TRUE(f.run(c.keys)) << c.name;
    EXPECT_EQ(f.state.steps_left, c.steps_left) << c.name;
    EXPECT_EQ(f.state.cycles_left, c.cycles_left) << c.name;
    EXPECT_EQ(f.state.final_steps, c.final_steps) << c.name;
    // Whichever key resumes the run, the engine must find the work area as the current window,
    // since the last window used was that of the menu or prompt.
    EXPECT_EQ(f.terminal.screen().window().left, WORK_AREA.left) << c.name;
    EXPECT_EQ(f.terminal.screen().window().bottom, WORK_AREA.bottom) << c.name;
  }
}

TEST(ShortCommands, CyclesAndSteps) {
  struct Case { int index; const char* typed; int steps_left, cycles_left, final_steps; const char* row24; };
  // The stored count is the typed number plus 1, held within 16 bits: 10 gives 11, 2.5 is cut to 2
  // and gives 3, and an empty line counts as 0. 99999 is clamped to 32767 and stays there instead
  // of overflowing. For CYCL the final steps are 7 + 2 = 9 whatever was typed.
  const Case cases[] = {
      {MENU_CYCL, "10", 1, 11, 9, "Введите число циклов: 10"},
      {MENU_CYCL, "", 1, 1, 9, "Введите число циклов: "},
      {MENU_CYCL, "2.5", 1, 3, 9, "Введите число циклов: 2.5"},
      {MENU_CYCL, "99999", 1, 32767, 9, "Введите число циклов: 99999"},
      {MENU_STEP, "1", 2, 1, 0, "Введите число шагов: 1"},
      {MENU_STEP, "0", 1, 1, 0, "Введите число шагов: 0"},
      {MENU_STEP, "1x2", 13, 1, 0, "Введите число шагов: 12"},  // the letter rings the bell
      {MENU_STEP, "32766", 32767, 1, 0, "Введите число шагов: 32766"},
  };
  for (const Case& c : cases) {
    ConsoleFixture f;
    f.state.program_counter = 7;
    f.state.steps_left = 1;
    // The prefix ends with the Enter that accepts the number. The script then goes back to EXE
    // with as many LEFT keys as the command's index.
    const Keys typed = menu(c.index) + text(c.typed) + enter();
    // EXE leaves the counters as the command set them.
    EXPECT_TRUE(f.run(typed + ext(term::KEY_LEFT, c.index) + enter())) << c.typed;
    EXPECT_EQ(f.state.steps_left, c.steps_left) << c.typed;
    EXPECT_EQ(f.state.cycles_left, c.cycles_left) << c.typed;
    EXPECT_EQ(f.state.final_steps, c.final_steps) << c.typed;
    EXPECT_EQ(f.screen_after(typed).row_text(24), padded(dos::cp866_from_utf8(c.row24))) << c.typed;
  }
}

TEST(ShortCommands, ResetClearsCellsTimeAndCounters) {
  ConsoleFixture f;
  // Positive and negative values are spread over the cells, so an incomplete clearing is noticed.
  for (int i = 0; i < sim::CELL_COUNT; ++i) f.state.cells[static_cast<size_t>(i)] = i * 1000 - 20000;
  f.state.sim_time = 12.5;
  f.state.cycle_counter = 77;
  f.state.program_counter = 9;
  f.state.time_step = 0.001;
  f.state.watch_points[0] = {3, 4};
  const Keys era = menu(MENU_ERA);
  f.run(era + ext(term::KEY_LEFT, 5) + enter());
  for (const isa::DataWord cell : f.state.cells) EXPECT_EQ(cell, 0);
  EXPECT_EQ(f.state.sim_time, 0.0);
  EXPECT_EQ(f.state.cycle_counter, -1);
  EXPECT_EQ(f.state.pass_remaining, 1);
  // ERA resets the run but not the set-up: program counter, time step and watch points have to
  // keep their values.
  EXPECT_EQ(f.state.program_counter, 9);
  EXPECT_EQ(f.state.time_step, 0.001);
  EXPECT_EQ(f.state.watch_points[0].cell, 4);
  const term::Screen& s = f.screen_after(era);
  EXPECT_EQ(s.row_text(24), padded(dos::cp866_from_utf8("Система инициализирована")));
  // Counter and instruction are blanked from column 34 to the end, 47 columns, while the readout
  // in front of them is redrawn with the cleared cell.
  EXPECT_EQ(s.row_text(23, 34), padded("", 47));
  EXPECT_EQ(s.row_text(23, 1, 33), "BIN M40=0.00000000000000000000000");
  for (int r = 2; r <= 22; ++r) EXPECT_EQ(s.row_text(r, 1, 60), padded("", 60)) << r;
  EXPECT_EQ(s.row_text(2, 62), padded("M00:+0.00000000", 19));
  EXPECT_EQ(s.row_text(22, 62), padded("M20:+0.00000000", 19));
  EXPECT_EQ(f.cursor_after(era).column, 25);  // just right of ERA
}

TEST(ShortCommands, OverflowIndication) {
  // Only the character 0 switches the indication off. Anything else switches it on, even Enter or
  // F1, which at this prompt is a plain answer and opens no help.
  const struct { Keys answer; int indication; const char* message; long bells; } cases[] = {
      {text("0"), 0, "Индикация переполнения выключена", 0},
      {text("1"), 1, "Индикация переполнения включена", 0},
      {text("x"), 1, "Индикация переполнения включена", 0},
      {enter(), 1, "Индикация переполнения включена", 0},
      {ext(term::KEY_F1), 1, "Индикация переполнения включена", 0},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    // The test begins with the opposite setting, so that a command which changes nothing fails.
    f.state.overflow_indication = c.indication ? 0 : 1;
    const Keys prompt = menu(MENU_OVERFLOW);
    const Keys answered = prompt + c.answer;
    f.run(answered + ext(term::KEY_LEFT, 6) + enter());
    EXPECT_EQ(f.state.overflow_indication, c.indication) << c.message;
    EXPECT_EQ(f.screen_after(prompt).row_text(24),
              padded(dos::cp866_from_utf8("Включить индикацию переполнения-(1), выключить-(0): ")));
    EXPECT_EQ(f.screen_after(answered).row_text(24), padded(dos::cp866_from_utf8(c.message)));
    EXPECT_EQ(f.bells(), c.bells);
  }
}

TEST(ShortCommands, ClockFrequency) {
  const std::string prompt = dos::cp866_from_utf8("Введите тактовую частоту (кгц): ");
  const std::string error = dos::cp866_from_utf8("Ошибка ввода");
  // The time step is 4 divided by the typed number, so 6000 gives 4 / 6000 and 0010 is read as 10
  // and gives 0.4. More than four characters, a decimal point, an empty line and zero are refused;
  // zero could not be divided by.
  const struct { const char* typed; bool accepted; double time_step; } cases[] = {
      {"6000", true, 4.0 / 6000},  {"1", true, 4.0},   {"9999", true, 4.0 / 9999},
      {"12345", false, 0},         {"6.5", false, 0},   {"", false, 0},
      {"0", false, 0},             {"0000", false, 0}, {".", false, 0},
      {"0010", true, 0.4},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    // A value that none of the cases produces, so an unchanged time step after a refusal can be
    // recognised.
    f.state.time_step = 0.125;
    const Keys typed = menu(MENU_FT) + text(c.typed) + enter();
    f.run(typed + ext(term::KEY_LEFT, 10) + enter());
    EXPECT_EQ(f.state.time_step, c.accepted ? c.time_step : 0.125) << c.typed;
    const std::string row = f.screen_after(typed).row_text(24);
    if (c.accepted) {
      EXPECT_EQ(row, padded(prompt + c.typed)) << c.typed;
      EXPECT_EQ(f.bells(), 0) << c.typed;
      EXPECT_EQ(f.terminal.waited_seconds(), 0) << c.typed;
    } else {
      std::string expected = padded(prompt + c.typed);
      // The error text replaces just the first characters of the row, and the rest of the prompt
      // with the typed number remains visible behind it.
      expected.replace(0, error.size(), error);
      EXPECT_EQ(row, expected) << c.typed;
      EXPECT_EQ(f.bells(), 1) << c.typed;
      EXPECT_EQ(f.terminal.waited_seconds(), 2) << c.typed;
    }
  }
}

// A number typed at a prompt stops at the row's end: the echo never reaches the last
// column (so the cursor stays on row 24), further characters ring the bell, and the
// menu bar on row 25 is never written. FT with 60 digits once wrapped onto it.
TEST(ShortCommands, NumberPromptsStopAtTheRowEnd) {
  const std::string menu_bar = padded("EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST ");
  // The FT prompt has 32 characters, which leaves 79 - 32 = 47 digits, and the other 13 of the 60
  // ring the bell. The cell prompt has 37, so 42 digits fit and 18 ring.
  const struct {
    const char* name;
    Keys typed;  // up to the last digit
    std::string row24;
    long bells;
    Keys rest;  // back to EXE and into the run
  } cases[] = {
      {"FT", menu(MENU_FT) + text(std::string(60, '9')),
       dos::cp866_from_utf8("Введите тактовую частоту (кгц): ") + std::string(47, '9'), 13,
       enter() + ext(term::KEY_LEFT, MENU_FT) + enter()},
      {"IND cell", menu(MENU_IND) + text("5") + enter() + text(std::string(60, '1')),
       dos::cp866_from_utf8("Введите номер ячейки памяти точки 1: ") + std::string(42, '1'), 18,
       enter() + enter() + ext(term::KEY_LEFT, MENU_IND) + enter()},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    EXPECT_TRUE(f.run(c.typed + c.rest)) << c.name;
    const term::Screen& typed = f.screen_after(c.typed);
    EXPECT_EQ(typed.row_text(24), padded(c.row24)) << c.name;
    // The bells are read from the screen recorded after typing, so the bell for the refused cell
    // that follows in the IND case is not counted.
    EXPECT_EQ(typed.total_bells(), c.bells) << c.name;
    EXPECT_EQ(f.cursor_after(c.typed).column, 80) << c.name;
    EXPECT_EQ(f.cursor_after(c.typed).row, 24) << c.name;
    // The menu bar is checked after every key and not just at the end, because a later redraw
    // would hide a row that had been overwritten for a while.
    for (size_t k = 0; k < f.terminal.screens.size(); ++k) {
      EXPECT_EQ(f.terminal.screens[k].row_text(25), menu_bar) << c.name << ", key " << k;
    }
  }
}

TEST(ShortCommands, WatchPoints) {
  ConsoleFixture f;
  // The third point is never reached by the typed input. Its instruction is replaced when the
  // entry ends, but its cell must stay 9.
  f.state.watch_points[2] = {7, 9};
  const Keys first = menu(MENU_IND) + text("5") + enter();
  const Keys cell = first + text("40") + enter();
  const Keys second = cell + text("191") + enter() + text("0") + enter();
  // Enter without a number at an instruction prompt ends the entry: that point and the ones after
  // it get instruction 500 and keep their cells.
  const Keys done = second + enter();
  f.run(done + ext(term::KEY_LEFT, 11) + enter());
  EXPECT_EQ(f.state.watch_points[0].instruction, 5);
  EXPECT_EQ(f.state.watch_points[0].cell, 40);
  EXPECT_EQ(f.state.watch_points[1].instruction, 191);
  EXPECT_EQ(f.state.watch_points[1].cell, 0);
  EXPECT_EQ(f.state.watch_points[2].instruction, 500);
  EXPECT_EQ(f.state.watch_points[2].cell, 9);
  EXPECT_EQ(f.state.watch_points[3].instruction, 500);
  EXPECT_EQ(f.state.watch_points[3].cell, 255);
  EXPECT_EQ(f.screen_after(menu(MENU_IND)).row_text(24),
            padded(dos::cp866_from_utf8("Введите номер оператора точки 1: ")));
  EXPECT_EQ(f.screen_after(menu(MENU_IND)).row_text(1, 1, 58), std::string(WATCH_HEADER));
  EXPECT_EQ(f.screen_after(first).row_text(24),
            padded(dos::cp866_from_utf8("Введите номер ячейки памяти точки 1: ")));
  EXPECT_EQ(f.screen_after(cell).row_text(24),
            padded(dos::cp866_from_utf8("Введите номер оператора точки 2: ")));
  // After the last point: the header refresh shows every point up to the first cell above 40.
  const term::Screen& s = f.screen_after(done);
  // The third point appears as Op500 M09 because its cell is within 0..40, while the fourth still
  // has cell 255 and so shows XXX.
  EXPECT_EQ(s.row_text(1, 1, 58), "  TIME    | Op005 M40 | Op191 M00 | Op500 M09 | OpXXX MXX ");
  EXPECT_EQ(s.row_text(24), padded("Press ESC for SUBMENU"));
  // Each accepted point is confirmed by a message of 2 seconds, and two points were entered.
  EXPECT_EQ(f.terminal.waited_seconds(), 4);
  for (int c = 15; c <= 21; ++c) EXPECT_EQ(s.attribute_at(c, 1), NORMAL);
}

TEST(ShortCommands, WatchPointMessagesAndBlink) {
  ConsoleFixture f;
  const Keys set = menu(MENU_IND) + text("12") + enter() + text("3") + enter();
  f.run(set + enter() + ext(term::KEY_LEFT, 11) + enter());
  // The message and the blinking numbers are on the screen during the pause.
  const term::Screen* during = nullptr;
  // Screens taken before a key would miss the message, since it is gone by then. The search
  // therefore goes through the screens recorded at the pauses and picks one by its blinking
  // numbers.
  for (const term::Screen& s : f.terminal.screens_at_wait()) {
    if (s.attribute_at(27, 1) == BLINK_HIGHLIGHTED || s.attribute_at(15, 1) == BLINK_HIGHLIGHTED) during = &s;
  }
  ASSERT_NE(during, nullptr);
  EXPECT_EQ(during->row_text(24), padded(dos::cp866_from_utf8("Отображается ячейка М03 в операторе 012")));
  EXPECT_EQ(during->row_text(1, 15, 21), "012 M03");
  // Only the digits blink: 15..17 hold the instruction and 20..21 the cell, while the blank
  // between them stays normal.
  for (int c = 15; c <= 17; ++c) EXPECT_EQ(during->attribute_at(c, 1), BLINK_HIGHLIGHTED);
  for (int c = 20; c <= 21; ++c) EXPECT_EQ(during->attribute_at(c, 1), BLINK_HIGHLIGHTED);
  EXPECT_EQ(during->attribute_at(18, 1), NORMAL);
}

TEST(ShortCommands, WatchPointCellAboveFortyAskedAgain) {
  ConsoleFixture f;
  // After a refused cell the prompt goes back to the instruction of the same point, so both
  // numbers are typed again and the second pair, 6 and 2, is the one that counts.
  const Keys refused = menu(MENU_IND) + text("5") + enter() + text("41") + enter();
  const Keys again = refused + text("6") + enter() + text("2") + enter();
  f.run(again + enter() + ext(term::KEY_LEFT, 11) + enter());
  EXPECT_EQ(f.state.watch_points[0].instruction, 6);
  EXPECT_EQ(f.state.watch_points[0].cell, 2);
  EXPECT_EQ(f.screen_after(refused).row_text(24),
            padded(dos::cp866_from_utf8("Введите номер оператора точки 1: ")));
  EXPECT_EQ(f.bells(), 1);
  // Two pauses of 2 seconds: one for the error and one for the point accepted afterwards.
  EXPECT_EQ(f.terminal.waited_seconds(), 4);
  // Numbers beyond 16 bits: clamped, and a cell of 32767 is refused like 41.
  ConsoleFixture h;
  h.run(menu(MENU_IND) + text("70000") + enter() + text("99999") + enter() + enter() +
        ext(term::KEY_LEFT, 11) + enter());
  // 99999 is clamped to 32767 and refused, so the cell keeps its initial 255. Without the clamp a
  // large number could wrap round to a valid cell.
  EXPECT_EQ(h.state.watch_points[0].cell, 255);
}

// Given up (Enter at the instruction prompt) after a refused cell: the instruction
// typed before the refusal is kept, the refused cell is not, and the header shows
// the point when its old cell is 40 or less.
TEST(ShortCommands, WatchPointGivenUpAfterARefusedCell) {
  const Keys ind = menu(MENU_IND);
  // The instruction is stored before the cell is asked for, which is why 5 survives although the
  // cell 41 is refused.
  const Keys refused_5 = text("5") + enter() + text("41") + enter();
  const struct {
    const char* name;
    sim::WatchPoint before0, before1;
    Keys keys;
    sim::WatchPoint after0, after1;
    const char* header;
  } cases[] = {
      {"old cell above 40", {255, 255}, {255, 255}, ind + refused_5 + enter(), {5, 255}, {500, 255},
       "  TIME    | OpXXX MXX | OpXXX MXX | OpXXX MXX | OpXXX MXX "},
      {"old cell shown", {3, 4}, {9, 7}, ind + refused_5 + enter(), {5, 4}, {500, 7},
       "  TIME    | Op005 M04 | Op500 M07 | OpXXX MXX | OpXXX MXX "},
      {"second point given up", {3, 4}, {9, 7},
       ind + text("6") + enter() + text("2") + enter() + text("8") + enter() + text("99") + enter() + enter(),
       {6, 2}, {8, 7}, "  TIME    | Op006 M02 | Op008 M07 | OpXXX MXX | OpXXX MXX "},
  };
  // In the third case the first point is completed as {6, 2}, the second keeps 8 with its old cell
  // 7. Comparing the header as well shows that it follows the stored cells and not what was typed.
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.state.watch_points[0] = c.before0;
    f.state.watch_points[1] = c.before1;
    f.run(c.keys + ext(term::KEY_LEFT, 11) + enter());
    EXPECT_EQ(f.state.watch_points[0].instruction, c.after0.instruction) << c.name;
    EXPECT_EQ(f.state.watch_points[0].cell, c.after0.cell) << c.name;
    EXPECT_EQ(f.state.watch_points[1].instruction, c.after1.instruction) << c.name;
    EXPECT_EQ(f.state.watch_points[1].cell, c.after1.cell) << c.name;
    EXPECT_EQ(f.screen_after(c.keys).row_text(1, 1, 58), c.header) << c.name;
    EXPECT_EQ(f.screen_after(c.keys).row_text(24), padded("Press ESC for SUBMENU")) << c.name;
    // The single bell belongs to the refused cell; giving up with Enter is not an error.
    EXPECT_EQ(f.bells(), 1) << c.name;
  }
}

TEST(ShortCommands, WatchPointsEnterAtOnce) {
  ConsoleFixture f;
  f.state.watch_points[0] = {3, 4};
  f.state.watch_points[1] = {9, 41};
  const Keys none = menu(MENU_IND) + enter();
  f.run(none + ext(term::KEY_LEFT, 11) + enter());
  // Without a refused cell before it, Enter at the first prompt also gives the first point
  // instruction 500. The cells are left alone, so the header still shows M04 and ends at the
  // second point with its cell 41.
  for (const sim::WatchPoint& p : f.state.watch_points) EXPECT_EQ(p.instruction, 500);
  EXPECT_EQ(f.state.watch_points[0].cell, 4);
  EXPECT_EQ(f.screen_after(none).row_text(1, 1, 58), "  TIME    | Op500 M04 | OpXXX MXX | OpXXX MXX | OpXXX MXX ");
}

TEST(ShortCommands, ExitClearsTheScreen) {
  ConsoleFixture f;
  // EXIT is the one command here that makes the console return false, so no F7 or EXE follows it
  // in the script.
  EXPECT_FALSE(f.run(menu(MENU_EXIT)));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.row(r), padded("")) << r;
}

TEST(ShortCommands, LargerCommandsReturnToTheMenu) {
  // Each larger command ends at a re-entry point of the entry sequence; ESC or a
  // wrong key leaves them, after which the level-0 prompt is back.
  const struct { int index; Keys leave; } cases[] = {
      {MENU_IN, esc()}, {MENU_SAVE, esc()}, {MENU_LOAD, esc()}, {MENU_ABOUT, text("x")},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    const Keys done = menu(c.index) + c.leave;
    // The run can only be resumed here if the command really came back to menu level 0 with its
    // own entry still selected, because the LEFT keys are counted from there to EXE.
    EXPECT_TRUE(f.run(done + ext(term::KEY_LEFT, c.index) + enter())) << c.index;
    EXPECT_EQ(f.screen_after(done).row_text(24), padded("Press ESC for SUBMENU")) << c.index;
  }
}

// Memory column cursor and scrolling at both ends.
TEST(MemoryColumn, ScrollsAtBothEnds) {
  ConsoleFixture f;
  // Each cell has a different value, so a row that shows the wrong cell cannot pass by chance.
  for (int i = 0; i < sim::CELL_COUNT; ++i) f.state.cells[static_cast<size_t>(i)] = i * 65536;
  const Keys level2 = esc() + esc();
  // Twenty steps from cell 0 reach cell 20 on the last window row, row 21, without scrolling. One
  // more moves the column by one cell, and 19 after that reach cell 40, with cell 20 on top.
  const Keys bottom = level2 + ext(term::KEY_DOWN, 20);
  const Keys scrolled = bottom + ext(term::KEY_DOWN);
  const Keys last = scrolled + ext(term::KEY_DOWN, 19);
  const Keys beyond = last + ext(term::KEY_DOWN);
  // On the way back the cursor first climbs through the window to cell 20 and scrolling starts
  // only with the next UP, so the two directions do not scroll at the same cell.
  const Keys top = beyond + ext(term::KEY_UP, 20);
  const Keys up_scrolled = top + ext(term::KEY_UP);
  const Keys first = up_scrolled + ext(term::KEY_UP, 19);
  const Keys above = first + ext(term::KEY_UP);
  f.run(above + esc() + F7);
  // Pressing on at either end changes nothing and stays silent, unlike LEFT and RIGHT at the edges
  // of the value.
  EXPECT_EQ(f.bells(), 0);
  const auto value_row = [](int cell) { return dos::format("M%02d:", cell) + value_text(cell * 65536); };

  EXPECT_EQ(f.screen_after(bottom).row_text(22, 62, 76), value_row(20));
  EXPECT_EQ(f.screen_after(bottom).attribute_at(66, 22), HIGHLIGHTED);
  EXPECT_EQ(f.cursor_after(bottom).row, 21);

  const term::Screen& s = f.screen_after(scrolled);
  // With the first cell now 1, screen row r shows cell r - 1. All 21 rows are compared because
  // scrolling has to rewrite each of them.
  for (int r = 2; r <= 22; ++r) EXPECT_EQ(s.row_text(r, 62, 80), padded(value_row(r - 1), 19)) << r;
  EXPECT_EQ(s.attribute_at(66, 22), HIGHLIGHTED);
  // The highlight belongs to the cursor's row and must not be carried up with the scrolled text.
  EXPECT_EQ(s.attribute_at(66, 21), NORMAL);
  // Only the memory column moved.
  EXPECT_EQ(s.row_text(2, 1, 61), padded("0.000000", 61));

  const term::Screen& l = f.screen_after(last);
  EXPECT_EQ(l.row_text(22, 62, 76), value_row(40));
  EXPECT_EQ(l.row_text(2, 62, 76), value_row(20));
  EXPECT_EQ(f.screen_after(beyond).row_text(22, 62, 76), value_row(40));
  EXPECT_EQ(f.screen_after(beyond).row_text(2, 62, 76), value_row(20));
  EXPECT_EQ(f.screen_after(beyond).attribute_at(66, 22), HIGHLIGHTED);

  EXPECT_EQ(f.cursor_after(top).row, 1);
  // One step above cell 20 puts cell 19 on top, and the last row then shows 19 + 20 = 39.
  EXPECT_EQ(f.screen_after(up_scrolled).row_text(2, 62, 76), value_row(19));
  EXPECT_EQ(f.screen_after(up_scrolled).row_text(22, 62, 76), value_row(39));
  EXPECT_EQ(f.screen_after(up_scrolled).attribute_at(66, 2), HIGHLIGHTED);
  EXPECT_EQ(f.screen_after(up_scrolled).attribute_at(66, 3), NORMAL);
  EXPECT_EQ(f.screen_after(above).row_text(2, 62, 76), value_row(0));
  EXPECT_EQ(f.screen_after(above).attribute_at(66, 2), HIGHLIGHTED);
  EXPECT_EQ(f.console.ui.column_first, 0);
  EXPECT_EQ(f.console.ui.column_cell, 0);
}

TEST(MemoryColumn, CursorStaysInTheValueField) {
  ConsoleFixture f;
  const Keys level2 = esc() + esc();
  // The value has 11 characters, in window columns 5..15, so ten steps reach the last one and an
  // eleventh rings the bell. The same holds at the left end, which makes two bells in total.
  const Keys far_right = level2 + ext(term::KEY_RIGHT, 10);
  const Keys past = far_right + ext(term::KEY_RIGHT);
  const Keys back = past + ext(term::KEY_LEFT, 10);
  f.run(back + ext(term::KEY_LEFT) + esc() + F7);
  EXPECT_EQ(f.cursor_after(far_right).column, 15);
  EXPECT_EQ(f.cursor_after(past).column, 15);
  EXPECT_EQ(f.cursor_after(back).column, 5);
  EXPECT_EQ(f.bells(), 2);
  // Down and Up keep the row's value highlighted and put the cursor on its start.
  ConsoleFixture g;
  // DOWN does not keep the column: from column 9 the cursor goes to column 5 of the next row.
  const Keys moved = level2 + ext(term::KEY_RIGHT, 4) + ext(term::KEY_DOWN);
  g.run(moved + esc() + F7);
  EXPECT_EQ(g.cursor_after(moved).column, 5);
  EXPECT_EQ(g.cursor_after(moved).row, 2);
}

TEST(MemoryColumn, StartsWhereItWasLeftAtTheBottom) {
  ConsoleFixture f;
  // The three fields have to agree: the selected cell is the first cell plus the row minus 1, here
  // 20 + 21 - 1 = 40. A first cell of 20 is the highest, since 21 rows then end exactly at cell
  // 40.
  f.console.ui.column_first = 20;
  f.console.ui.column_row = 21;
  f.console.ui.column_cell = 40;
  f.run(F7);
  EXPECT_EQ(f.screen_after({}).row_text(22, 62, 76), "M40:+0.00000000");
  EXPECT_EQ(f.screen_after({}).row_text(2, 62, 76), "M20:+0.00000000");
}

}  // namespace
}  // namespace console
