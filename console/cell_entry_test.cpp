#include "console/cell_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include <string>
#include <vector>

#include "console/console_test_support.h"
#include "console/readout.h"
#include "console/status.h"

namespace console {
namespace {

using testing::ConsoleFixture;
using testing::esc;
using testing::ext;
using testing::Keys;
using testing::text;

// The end of the text takes up one position of the limit: "6000" with limit 5 passes as four
// digits plus the end, "12345" fails because its end would be the sixth position, and even an
// empty text fails with limit 0.
TEST(DigitsOnly, EndMustComeWithinTheLimit) {
  const struct { const char* text; int limit; bool expected; } cases[] = {
      {"", 5, true},     {"6000", 5, true},  {"9999", 5, true}, {"12345", 5, false},
      {"6.5", 5, false}, {"12a", 5, false},  {".", 5, false},   {"00000000", 15, true},
      {"0000000a", 15, false}, {"1", 1, false}, {"", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(digits_only(c.text, c.limit), c.expected) << c.text;
}

// A fraction may be empty, so "+0." is 0.0, while "+0" has no point and is refused. A refusal is
// an ordinary double, 3.0, so one comparison serves valid and invalid rows alike.
TEST(ParseValueText, SignPointAndDigits) {
  const struct { const char* text; double expected; } cases[] = {
      {"+0.50000000", 0.5},
      {"-0.50000000", -0.5},
      {"+1.50000000", 1.5},
      {"+7.25000000", 0.25},  // any integer digit but '1' counts as 0
      {"-1.99999999", -1.99999999},
      {"+.50000000 ", INVALID_VALUE},  // the point must be third
      {"0+.5000000", INVALID_VALUE},   // no sign first
      {"+0.5000-000", INVALID_VALUE},  // a non-digit in the fraction
      {"+0.5000000 ", INVALID_VALUE},  // a blank is not a digit
      {"+0.", 0.0},
      {"+0", INVALID_VALUE},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_value_text(c.text), c.expected) << c.text;
}

// The fraction is summed digit by digit in double precision: the exact sums the
// cell conversion then rounds.
TEST(ParseValueText, FractionSummedDigitByDigit) {
  // Repeats the additions in digit order: 5, 0, five zeros for 1e3 to 1e7, then 9. The comparison
  // below is exact, without the tolerance of EXPECT_DOUBLE_EQ, because another order of rounding
  // could change the last bit.
  double expected = 0.0;
  expected += 5 / 10.0;
  expected += 0 / 100.0;
  for (double q = 1000.0; q < 1e8; q *= 10) expected += 0 / q;
  expected += 9 / 1e8;
  EXPECT_EQ(parse_value_text("+0.50000009"), expected);
}

// Nearest step, halves away from zero, then the DataWord limits.
TEST(TypedCellValue, NearestStepWithinTheLimits) {
  const double step = 1.0 / 8388608;
  const struct { double typed; isa::DataWord expected; } cases[] = {
      {0.0, 0},           {0.2, 1677722},          {-0.2, -1677722},       {0.1, 838861},
      {0.4 * step, 0},    {0.6 * step, 1},         {-0.6 * step, -1},      {1.5 * step, 2},
      {2.5 * step, 3},    {-2.5 * step, -3},       {0.5, 4194304},         {-1.0, isa::DATA_WORD_MIN},
      {0.99999999, isa::DATA_WORD_MAX},            {1.99999999, isa::DATA_WORD_MAX},
      {-1.99999999, isa::DATA_WORD_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_cell_value(c.typed), c.expected) << c.typed;
}

// Level 1 with the cursor on the first digit of the cell number (ESC, Right).
Keys to_cell_number() { return esc() + ext(term::KEY_RIGHT); }
// Back to level 0 from level 1, then F7 ends the visit.
Keys leave_level_1() { return esc() + esc() + ext(term::KEY_F7); }

// One scripted entry into the number field. The expected cell is also the one preloaded with a
// value, and bells are counted over the whole visit, leaving keys included.
struct CellNumberCase {
  const char* name;
  int start_cell;
  Keys keys;  // typed after to_cell_number()
  int cell;
  int cursor_column;
  long bells;
};

TEST(CellEntry, CellNumberField) {
  const CellNumberCase cases[] = {
      {"3 over 05 selects 35", 5, text("3"), 35, 7, 0},
      {"4 over 05 gives 45, refused", 5, text("4"), 5, 6, 1},
      {"then 4 on the second digit gives 34", 5, text("34"), 34, 7, 0},
      {"'.' reads .5 as 0", 5, text("."), 0, 7, 0},
      {"'-' gives -5, refused", 5, text("-"), 5, 6, 1},
      {"'+' gives +5", 5, text("+"), 5, 7, 0},
      {"second digit", 5, ext(term::KEY_RIGHT) + text("7"), 7, 7, 0},
      {"9 over 40 gives 90, refused", 40, text("9"), 40, 6, 1},
      {"second digit 9 gives 49, refused", 40, ext(term::KEY_RIGHT) + text("9"), 40, 7, 1},
      {"second digit 1 gives 41, one past DAR, refused", 40, ext(term::KEY_RIGHT) + text("1"), 40, 7, 1},
      {"4 over 00 gives 40, DAR", 0, text("4"), 40, 7, 0},
  };
  for (const CellNumberCase& c : cases) {
    ConsoleFixture f;
    f.console.ui.readout_cell = c.start_cell;
    f.state.cells[static_cast<size_t>(c.cell)] = 4194304;
    const Keys typed = to_cell_number() + c.keys;
    EXPECT_TRUE(f.run(typed + leave_level_1())) << c.name;
    EXPECT_EQ(f.console.ui.readout_cell, c.cell) << c.name;
    EXPECT_EQ(f.bells(), c.bells) << c.name;
    const SavedCursor cursor = f.cursor_after(typed);
    EXPECT_EQ(cursor.column, c.cursor_column) << c.name;
    EXPECT_EQ(cursor.row, READOUT_ROW) << c.name;
    // The line shows the selected cell; the number field stays highlighted.
    EXPECT_EQ(f.row(23, 1, 33), readout_text(RADIX_BIN, c.cell, 4194304)) << c.name;
  }
}

// A fresh console has cell 40 in the readout, so 1 over its first digit selects 10. Columns 5 and
// 8 hold the M and the equals sign, the neighbours that must stay unhighlighted when the field is
// redrawn.
TEST(CellEntry, CellNumberKeepsItsHighlight) {
  ConsoleFixture f;
  const Keys typed = to_cell_number() + text("1");
  f.run(typed + leave_level_1());
  const term::Screen& seen = f.screen_after(typed);
  EXPECT_EQ(seen.row_text(23, 1, 8), "BIN M10=");  // 1 over the 4 of 40
  EXPECT_EQ(seen.attribute_at(5, 23), NORMAL);
  EXPECT_EQ(seen.attribute_at(6, 23), HIGHLIGHTED);
  EXPECT_EQ(seen.attribute_at(7, 23), HIGHLIGHTED);
  EXPECT_EQ(seen.attribute_at(8, 23), NORMAL);
}

// Level 2 with cell `cell` selected (column_first 0) and the cursor `right`
// columns into its value.
Keys to_value(int cell, int right) {
  return esc() + esc() + ext(term::KEY_DOWN, cell) + ext(term::KEY_RIGHT, right);
}
// The levels go round 0, 1, 2, 0, so one ESC is enough here where level 1 needs two.
Keys leave_level_2() { return esc() + ext(term::KEY_F7); }

// Stored is the raw cell, where 8388608 would be 1.0, and shown is its redrawn text. The cursor
// column counts within the memory window, whose column 5 is the sign.
struct ValueCase {
  const char* name;
  isa::DataWord start;
  Keys keys;  // typed after to_value(cell, 0)
  isa::DataWord stored;
  const char* shown;
  long bells;
  int cursor_column;
};

TEST(CellEntry, MemoryValueField) {
  using term::KEY_RIGHT;
  const ValueCase cases[] = {
      {"1 over the integer digit", 4194304, ext(KEY_RIGHT) + text("1"), 8388607, "+0.99999988", 0, 7},
      {"- over the sign", 4194304, text("-"), -4194304, "-0.50000000", 0, 6},
      {"digit over the point refused", 4194304, ext(KEY_RIGHT, 2) + text("5"), 4194304, "+0.50000000", 1, 7},
      {"'.' over the point taken", 4194304, ext(KEY_RIGHT, 2) + text("."), 4194304, "+0.50000000", 0, 8},
      // The product is rounded to the nearest step, not truncated (0.1 x 2^23 = 838860.8).
      {"+0.1 rounds up", 0, ext(KEY_RIGHT, 3) + text("1"), 838861, "+0.10000002", 0, 9},
      {"+0.50000009 rounds up", 4194304, ext(KEY_RIGHT, 10) + text("9"), 4194305, "+0.50000012", 0, 15},
      {"-0.00000011 rounds to -1", -1, ext(KEY_RIGHT, 10) + text("1"), -1, "-0.00000012", 0, 15},
      {"+0.00000006 rounds up to one step", 0, ext(KEY_RIGHT, 10) + text("6"), 1, "+0.00000012", 0, 15},
      {"+0.00000005 rounds down to 0", 0, ext(KEY_RIGHT, 10) + text("5"), 0, "+0.00000000", 0, 15},
      {"+0.99999985 rounds up to the largest", 8388607, ext(KEY_RIGHT, 9) + text("9") + text("5"), 8388607,
       "+0.99999988", 0, 15},
      {"7 over the integer digit is 0", 2097152, ext(KEY_RIGHT) + text("7"), 2097152, "+0.25000000", 0, 7},
      {"digit over the sign refused", 4194304, text("3"), 4194304, "+0.50000000", 1, 5},
      {"-1.0 stays", -8388608, ext(KEY_RIGHT, 3) + text("0"), -8388608, "-1.00000000", 0, 9},
      {"-1.5 limited", -8388608, ext(KEY_RIGHT, 3) + text("5"), -8388608, "-1.00000000", 0, 9},
  };
  for (const ValueCase& c : cases) {
    ConsoleFixture f;
    f.state.cells[3] = c.start;
    const Keys typed = to_value(3, 0) + c.keys;
    EXPECT_TRUE(f.run(typed + leave_level_2())) << c.name;
    EXPECT_EQ(f.state.cells[3], c.stored) << c.name;
    EXPECT_EQ(f.row(5, 62, 76), std::string("M03:") + c.shown) << c.name;
    EXPECT_EQ(f.bells(), c.bells) << c.name;
    EXPECT_EQ(f.cursor_after(typed).column, c.cursor_column) << c.name;
  }
}

// Digits typed one after the other from the first decimal stay as typed: '2' then
// '5' over +0.00000000 once gave +0.15999985, because 0.2 was truncated to the step
// below and redrawn as 0.19999993, and the '5' then went over that '9'.
TEST(CellEntry, DigitsTypedInTurnStay) {
  const struct {
    const char* typed;
    std::vector<const char*> shown;  // after each digit
    isa::DataWord stored;
  } cases[] = {
      {"25", {"+0.20000005", "+0.25000012"}, 2097153},
      {"75", {"+0.70000005", "+0.75000012"}, 6291457},
      {"123", {"+0.10000002", "+0.12000000", "+0.12300003"}, 1031799},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    Keys typed = to_value(3, 3);
    std::vector<size_t> after;
    for (const char* d = c.typed; *d != '\0'; ++d) {
      typed = typed + text(std::string(1, *d));
      after.push_back(typed.size());
    }
    EXPECT_TRUE(f.run(typed + leave_level_2())) << c.typed;
    for (size_t k = 0; k < after.size(); ++k) {
      EXPECT_EQ(f.terminal.screens.at(after[k]).row_text(5, 62, 76), std::string("M03:") + c.shown[k])
          << c.typed << ", digit " << k + 1;
    }
    EXPECT_EQ(f.state.cells[3], c.stored) << c.typed;
  }
}

// The same over many entries: every prefix of six random digits typed in turn over
// +0.00000000, after the sign ('-' over a zero keeps it: the step below), stays on
// the screen as typed, each stored value within a step of the typed one. Rounding to
// the nearest step alone kept them in about 60 % of such entries ('4' showed
// +0.39999998).
TEST(CellEntry, RandomDigitsTypedInTurnStay) {
  std::mt19937 random(2920);
  for (int entry = 0; entry < 300; ++entry) {
    const bool negative = entry % 2 == 1;
    std::string digits;
    for (int k = 0; k < 6; ++k) digits += static_cast<char>('0' + random() % 10);
    ConsoleFixture f;
    Keys typed = to_value(3, 0) + text(negative ? "-" : "+") + ext(term::KEY_RIGHT, 2);
    std::vector<size_t> after;
    for (const char d : digits) {
      typed = typed + text(std::string(1, d));
      after.push_back(typed.size());
    }
    ASSERT_TRUE(f.run(typed + leave_level_2()));
    const std::string sign = negative ? "-" : "+";
    for (size_t k = 0; k < after.size(); ++k) {
      const std::string prefix = "M03:" + sign + "0." + digits.substr(0, k + 1);
      EXPECT_EQ(f.terminal.screens.at(after[k]).row_text(5, 62, 76).substr(0, prefix.size()), prefix)
          << digits << ", digit " << k + 1;
    }
  }
}

TEST(EntryCellValue, TheStepThatKeepsTheTypedCharacters) {
  const struct { const char* field; size_t kept; isa::DataWord expected; } cases[] = {
      {"+0.40000000", 4, 3355444},   // nearest 3355443 shows +0.39999998
      {"-0.40000000", 4, -3355444},
      {"+0.40000000", 11, 3355443},  // no step shows every digit: the nearest
      {"+0.20000000", 4, 1677722},   // the nearest keeps it
      {"+0.50000000", 4, 4194304},   // exact
      {"+1.00000000", 2, isa::DATA_WORD_MAX},  // nothing past the largest
      {"-1.00000000", 4, isa::DATA_WORD_MIN},
      {"-0.00000000", 1, -1},        // the sign typed over a zero stays: the step below
      {"+0.00000000", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_cell_value(c.field, c.kept), c.expected) << c.field << " " << c.kept;
  // Whatever it keeps, the step is within one of the typed value.
  std::mt19937 random(2920);
  for (int k = 0; k < 20000; ++k) {
    std::string field = random() % 2 ? "+0." : "-0.";
    for (int d = 0; d < 8; ++d) field += static_cast<char>('0' + random() % 10);
    const double scaled = static_cast<float>(parse_value_text(field)) * 8388608.0f;
    EXPECT_LE(std::abs(entry_cell_value(field, 1 + random() % 11) - scaled), 1.0) << field;
  }
}

// The readout line is set to the edited cell, so one entry has to update both places on the
// screen.
TEST(CellEntry, ValueStaysHighlightedAndReadoutFollows) {
  ConsoleFixture f;
  f.console.ui.readout_cell = 2;
  f.state.cells[2] = 4194304;
  // '-' gives -0.5, then '1' over the integer digit -1.5, limited to -1.0.
  const Keys typed = to_value(2, 0) + text("-") + text("1");
  // F7 is refused at level 2: the screen is looked at after the visit.
  f.run(typed + leave_level_2());
  EXPECT_EQ(f.state.cells[2], -8388608);
  EXPECT_EQ(f.row(23, 1, 19), "BIN M02=-1.00000000");
  EXPECT_EQ(f.row(4, 62, 76), "M02:-1.00000000");
  EXPECT_EQ(f.cursor_after(typed).column, 7);
  EXPECT_EQ(f.cursor_after(typed).window.left, MEMORY_COLUMN.left);
  const term::Screen& seen = f.screen_after(typed);
  // Screen columns 66 to 76 are columns 5 to 15 of the window, the whole value. Column 65 is the
  // colon and 77 lies just past the last digit.
  for (int column = 66; column <= 76; ++column) EXPECT_EQ(seen.attribute_at(column, 4), HIGHLIGHTED);
  EXPECT_EQ(seen.attribute_at(65, 4), NORMAL);
  EXPECT_EQ(seen.attribute_at(77, 4), NORMAL);
}

TEST(CellEntry, DarThroughTheMemoryColumn) {
  ConsoleFixture f;
  f.terminal.add_keys(esc() + esc() + ext(term::KEY_DOWN, 40) + text("-") + leave_level_2());
  console_run(f.console);
  EXPECT_EQ(f.state.cells[40], -1);  // "-0.00000000": the sign stays, the step below zero
  ConsoleFixture g;
  g.state.cells[40] = 4194304;
  g.terminal.add_keys(esc() + esc() + ext(term::KEY_DOWN, 40) + text("-") + leave_level_2());
  console_run(g.console);
  EXPECT_EQ(g.state.cells[40], -4194304);
  EXPECT_EQ(g.row(22, 62, 76), "M40:-0.50000000");
  EXPECT_EQ(g.row(23, 1, 34), "BIN M40=-0.10000000000000000000000");
}

// At level 1 the cursor reaches the number field only after Right, so 45 typed straight after ESC
// must be ignored. Had it reached the field, 4 would have kept 40 and 5 would have made 45 and
// rung the bell.
TEST(CellEntry, DigitsElsewhereWriteNothing) {
  ConsoleFixture f;
  const std::string before = f.terminal.screen().row_text(25);
  f.terminal.add_keys(text("123.+-") + esc() + text("45") + esc() + esc() + ext(term::KEY_F7));
  console_run(f.console);
  EXPECT_EQ(f.row(25), before);
  EXPECT_EQ(f.row(23, 1, 33), "BIN M40=0.00000000000000000000000");
  EXPECT_EQ(f.bells(), 0);
}

}  // namespace
}  // namespace console
