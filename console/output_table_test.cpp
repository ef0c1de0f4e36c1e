/*
 * Checks the output table at two levels: the drawing alone, from a machine state filled by hand,
 * and the whole command, driven by queued keys. The drawing tests compare full screen rows and the
 * returned flag. The command tests end their queue with ESC, without which the view would go on
 * reading, and look at the pictures the test terminal took while keys were being read, because the
 * command puts the old screen back before it returns.
 */
#include "console/output_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/commands_test_support.h"

namespace console {
namespace {

using namespace commands_test;

// An 80-character row with each text at its 1-based column.
std::string row_of(const std::vector<std::pair<int, std::string>>& pieces) {
  // Each piece replaces as many blanks as it has characters, so the row stays 80 long as long as
  // the piece ends by column 80.
  std::string row(80, ' ');
  for (const auto& [column, text] : pieces) row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// The names start at columns 23, 36, 49 and 62, the same 13-column step as the samples below them.
const std::string HEADER_0 =
    "CYCL   TIME           OUT0         OUT1         OUT2         OUT3";
const std::string HEADER_1 =
    "CYCL   TIME           OUT4         OUT5         OUT6         OUT7";

// Pass r ended at r + 1 ms; channel n wrote sample 16 r + n in passes 0 .. counts[n] - 1.
void fill_history(sim::MachineState& state, const std::array<uint16_t, 8>& counts) {
  // Times and samples are filled in for all rows whatever the counts say, so only output_counts
  // can keep a sample off the screen. With 1000 rows the largest sample is 16 * 999 + 7 = 15991,
  // which fits 16 bits.
  for (int r = 0; r < sim::HISTORY_ROWS; ++r) {
    state.output_times[static_cast<size_t>(r)] = static_cast<float>(r + 1);
    for (int n = 0; n < 8; ++n)
      state.output_samples[static_cast<size_t>(r)][static_cast<size_t>(n)] = static_cast<int16_t>(16 * r + n);
  }
  state.output_counts = counts;
}

// With all counts at 0 the first row still gets its number and time, and it stops the rows below
// from getting theirs. The result is false because the last row is empty too.
TEST(OutputTable, BeforeAnyPassOnlyRowZeroShowsItsNumberAndTime) {
  Desk desk;
  term::Screen& screen = desk.terminal.screen();
  EXPECT_FALSE(draw_output_table(screen, desk.state, 0, 0));
  EXPECT_EQ(screen.row_text(1), padded(HEADER_0));
  EXPECT_EQ(screen.row_text(2), padded("000 0.00000000"));
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), padded("")) << row;
}

TEST(OutputTable, SixPassesOfOutZeroShowFiveSamplesAndTheRowAfterThem) {
  Desk desk;
  // Six passes are stored but only five counted. Row 5 holds the sample 320 and must not show it;
  // it has a number and time only because row 4 showed a sample. Samples of 64 * r come out as r /
  // 4.
  desk.state.output_counts[0] = 5;
  for (int r = 0; r < 6; ++r) {
    desk.state.output_samples[static_cast<size_t>(r)][0] = static_cast<int16_t>(64 * r);
    desk.state.output_times[static_cast<size_t>(r)] = 0.5f * static_cast<float>(r + 1);
  }
  term::Screen& screen = desk.terminal.screen();
  EXPECT_FALSE(draw_output_table(screen, desk.state, 0, 0));
  const std::vector<std::string> rows = {
      row_of({{1, "000 0.50000000"}, {20, "+0.00000000"}}),
      row_of({{1, "001 1.00000000"}, {20, "+0.25000000"}}),
      row_of({{1, "002 1.50000000"}, {20, "+0.50000000"}}),
      row_of({{1, "003 2.00000000"}, {20, "+0.75000000"}}),
      row_of({{1, "004 2.50000000"}, {20, "+1.00000000"}}),
      row_of({{1, "005 3.00000000"}}),
      row_of({}),
  };
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(screen.row_text(static_cast<int>(k) + 2), rows[k]) << k;
}

TEST(OutputTable, SamplesStandInTheirColumnsScaledBy256) {
  Desk desk;
  desk.state.output_counts = {1, 1, 1, 1, 0, 0, 0, 0};
  // Both ends of the 16-bit range and the smallest step: -32768 / 256 = -128, 32767 / 256 =
  // 127.99609375 and -1 / 256 = -0.00390625.
  desk.state.output_samples[0] = {256, -32768, -1, 32767, 0, 0, 0, 0};
  term::Screen& screen = desk.terminal.screen();
  EXPECT_FALSE(draw_output_table(screen, desk.state, 0, 0));
  EXPECT_EQ(screen.row_text(2), row_of({{1, "000 0.00000000"}, {20, "+1.00000000"},
                                        {33, "-128.00000000"}, {46, "-0.00390625"},
                                        {59, "+127.99609375"}}));
  EXPECT_EQ(screen.row_text(3), padded("001 0.00000000"));
}

TEST(OutputTable, TheGroupShowsOutFourToSevenWithTheirOwnCounts) {
  Desk desk;
  fill_history(desk.state, {24, 24, 24, 24, 2, 0, 0, 1});
  term::Screen& screen = desk.terminal.screen();
  EXPECT_FALSE(draw_output_table(screen, desk.state, 0, 1));
  EXPECT_EQ(screen.row_text(1), padded(HEADER_1));
  // Row 0: OUT4 = 4/256, OUT7 = 7/256; row 1: OUT4 only; row 2: number and time only.
  EXPECT_EQ(screen.row_text(2), row_of({{1, "000 1.00000000"}, {20, "+0.01562500"},
                                        {59, "+0.02734375"}}));
  EXPECT_EQ(screen.row_text(3), row_of({{1, "001 2.00000000"}, {20, "+0.07812500"}}));
  EXPECT_EQ(screen.row_text(4), padded("002 3.00000000"));
  EXPECT_EQ(screen.row_text(5), padded(""));
  // Channels 0 to 3 have 24 samples, enough for row 23, the last of page 0, so the same page gives
  // true in the other group.
  EXPECT_TRUE(draw_output_table(screen, desk.state, 0, 0));
}

TEST(OutputTable, AGapInTheSamplesLeavesRowsEmptyUntilDataComesBack) {
  // Channel 0 has 30 rows; page 1 shows rows 24..29 and the number of row 30 only.
  Desk desk;
  fill_history(desk.state, {30, 0, 0, 0, 0, 0, 0, 0});
  term::Screen& screen = desk.terminal.screen();
  EXPECT_FALSE(draw_output_table(screen, desk.state, 1, 0));
  EXPECT_EQ(screen.row_text(2).substr(0, 3), "024");
  // Pass 30 stands on screen row 30 - 24 + 2 = 8. Its sample is not shown, as 30 < 30 fails, and
  // so row 9 stays empty.
  EXPECT_EQ(screen.row_text(8), padded("030 31.00000000"));
  EXPECT_EQ(screen.row_text(9), padded(""));
}

TEST(CommandOut, KeysPageAndSwitchGroupsAndTheBellAnswersTheEdges) {
  Desk desk;
  // Channels 0 to 3 fill page 1, but channel 4 ends at pass 29, so the last row of page 1, pass
  // 47, is empty in the second group. That is what refuses PgDn there and not in the first group.
  fill_history(desk.state, {999, 999, 999, 999, 30, 0, 0, 0});
  ConsoleState& ui = desk.console.ui;
  struct Step {
    bool extended;
    int key;
    int page, group;  // shown after the key
    long bells;       // rung so far
  };
  // The steps run in one call and build on each other, so a new step shifts the expected page,
  // group and bell total of those after it.
  const std::vector<Step> steps = {
      {true, term::KEY_PGUP, 0, 0, 1},     // below page 0
      {true, term::KEY_PGDN, 1, 0, 1},
      {true, term::KEY_UP, 1, 1, 1},       // OUT4..OUT7 on the same page
      {true, term::KEY_PGDN, 1, 1, 2},     // the last row of page 1 showed no sample
      {true, term::KEY_UP, 1, 0, 2},
      {true, term::KEY_DOWN, 1, 0, 3},     // not a key of this view
      {false, 'a', 1, 0, 4},
      {false, term::KEY_ENTER, 1, 0, 5},
      {true, term::KEY_PGUP, 0, 0, 5},
  };
  for (const Step& step : steps) {
    if (step.extended) {
      desk.terminal.push_extended(step.key);
    } else {
      desk.terminal.push_key(step.key);
    }
  }
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_out(desk.console), Reentry::PromptRefresh);
  const auto& pictures = desk.terminal.pictures;
  // There is one picture per key pressed, ESC included, and an extended key counts once although
  // it is read in two parts.
  ASSERT_EQ(pictures.size(), steps.size() + 1);
  EXPECT_EQ(pictures[0][0], padded(HEADER_0));
  for (size_t k = 0; k < steps.size(); ++k) {
    // Picture 0 was taken before any key took effect, so the result of step k is in picture k + 1.
    const auto& picture = pictures[k + 1];
    EXPECT_EQ(picture[0], padded(steps[k].group == 0 ? HEADER_0 : HEADER_1)) << k;
    char first_row[8];
    std::snprintf(first_row, sizeof first_row, "%03d", 24 * steps[k].page);
    EXPECT_EQ(picture[1].substr(0, 3), first_row) << k;
  }
  // The bells are compared once, after the last step; the running totals in the earlier steps only
  // document where they ring.
  EXPECT_EQ(desk.bells(), steps.back().bells);
  EXPECT_EQ(ui.table_page, 0);
  EXPECT_EQ(ui.table_group, 0);
}

// PgDn on a full table: page 39 goes on to page 40, the last one (rows 960..983);
// beyond it the view wraps to page 0 with the bell.
TEST(CommandOut, PageDownUpToTheLastPageAndBeyondIt) {
  const struct {
    int start_page;
    const char* first_row_before;
    const char* first_row_after;
    int page_after;
    long bells;
  } cases[] = {
      {TABLE_LAST_PAGE - 1, "936", "960", TABLE_LAST_PAGE, 0},
      {TABLE_LAST_PAGE, "960", "000", 0, 1},
  };
  for (const auto& c : cases) {
    Desk desk;
    // With 999 samples even pass 983, the last row of page 40, has one. The empty-row check never
    // refuses PgDn here, and only the page limit can cause the wrap.
    fill_history(desk.state, {999, 0, 0, 0, 0, 0, 0, 0});
    desk.console.ui.table_page = c.start_page;
    desk.terminal.push_extended(term::KEY_PGDN);
    desk.terminal.push_key(term::KEY_ESC);
    command_out(desk.console);
    EXPECT_EQ(desk.terminal.pictures.at(0)[1].substr(0, 3), c.first_row_before) << c.start_page;
    EXPECT_EQ(desk.terminal.pictures.at(1)[1].substr(0, 3), c.first_row_after) << c.start_page;
    EXPECT_EQ(desk.console.ui.table_page, c.page_after) << c.start_page;
    EXPECT_EQ(desk.bells(), c.bells) << c.start_page;
  }
}

// A page or group outside its range (0..40, 0..1) is taken as 0 when the view opens.
TEST(CommandOut, AnOutOfRangePageOrGroupFallsBackToZero) {
  // Page and group are corrected separately: page -1 with group 1 keeps the group, and group 2 on
  // page 3 keeps the page, whose first row is 24 * 3 = 72.
  const struct {
    int page, group;
    const char* first_row;
    const std::string* header;
    int page_after, group_after;
  } cases[] = {
      {TABLE_LAST_PAGE + 1, 0, "000", &HEADER_0, 0, 0},
      {-1, 1, "000", &HEADER_1, 0, 1},
      {TABLE_LAST_PAGE, 0, "960", &HEADER_0, TABLE_LAST_PAGE, 0},
      {3, 2, "072", &HEADER_0, 3, 0},
      {3, -1, "072", &HEADER_0, 3, 0},
  };
  for (const auto& c : cases) {
    Desk desk;
    fill_history(desk.state, {999, 999, 999, 999, 999, 999, 999, 999});
    desk.console.ui.table_page = c.page;
    desk.console.ui.table_group = c.group;
    // ESC is the only key, so the one picture shows the corrected values before any paging.
    desk.terminal.push_key(term::KEY_ESC);
    EXPECT_EQ(command_out(desk.console), Reentry::PromptRefresh);
    const auto& picture = desk.terminal.pictures.at(0);
    EXPECT_EQ(picture[0], padded(*c.header)) << c.page << " " << c.group;
    EXPECT_EQ(picture[1].substr(0, 3), c.first_row) << c.page << " " << c.group;
    EXPECT_EQ(desk.console.ui.table_page, c.page_after) << c.page << " " << c.group;
    EXPECT_EQ(desk.console.ui.table_group, c.group_after) << c.page << " " << c.group;
  }
}

TEST(CommandOut, KeepsPageAndGroupAndPutsTheScreenBack) {
  Desk desk;
  fill_history(desk.state, {999, 999, 999, 999, 999, 999, 999, 999});
  term::Screen& screen = desk.terminal.screen();
  // Something has to be on the screen first, or a command that merely cleared it would pass as
  // well.
  screen.set_attribute(term::ATTRIBUTE_HIGHLIGHTED);
  screen.move_cursor(3, 24);
  screen.write("status");
  const term::SavedRect before = screen.save_rect(WHOLE_SCREEN);
  desk.terminal.push_extended(term::KEY_PGDN);
  desk.terminal.push_extended(term::KEY_PGDN);
  desk.terminal.push_extended(term::KEY_UP);
  desk.terminal.push_key(term::KEY_ESC);
  command_out(desk.console);
  // The saved cells lie row by row, 80 to a row: column 3 of row 24 has index 23 * 80 + 2 = 1842.
  // ASSERT ends the test at the first difference instead of reporting up to 2000 of them.
  for (int row = 1; row <= term::SCREEN_ROWS; ++row)
    for (int column = 1; column <= term::SCREEN_COLUMNS; ++column)
      ASSERT_EQ(screen.cell(column, row), before.cells[static_cast<size_t>((row - 1) * 80 + column - 1)])
          << column << "," << row;
  EXPECT_EQ(desk.console.ui.table_page, 2);
  EXPECT_EQ(desk.console.ui.table_group, 1);
  // The second opening gets ESC alone, so its picture can only come from the kept page 2 and group
  // 1: the header of OUT4 to OUT7 and first row 24 * 2 = 48.
  desk.terminal.push_key(term::KEY_ESC);
  command_out(desk.console);
  EXPECT_EQ(desk.terminal.pictures.back()[0], padded(HEADER_1));
  EXPECT_EQ(desk.terminal.pictures.back()[1].substr(0, 3), "048");
}

}  // namespace
}  // namespace console
