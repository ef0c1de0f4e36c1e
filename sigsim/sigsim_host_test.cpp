/*
 * Drives SigsimHost against a scripted terminal and reads the results back from the terminal's
 * in-memory screen. Host calls only promise their text on the screen after a flush or a console
 * visit, so the tests do one of these before looking at rows. The central test replays lists of
 * WorkCall twice, through the host and through write_directly on a copy of the same starting
 * screen, and compares the two screens. The remaining tests cover the saved run cursor, the
 * handling of keys during a run and the limit on repaints.
 */
#include "sigsim/sigsim_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console.h"

#include "console/console_test_support.h"
#include "console/status.h"

namespace sigsim {
namespace {

using console::testing::ConsoleFixture;
using console::testing::padded;

// Window row 1 is screen row 2. The time takes 11 columns ("%-10.6f "), so a watch at column 12
// follows it directly. Watch values are shown divided by 2^23: 4194304 gives +0.50000000, -8388608
// gives -1.00000000 and 8388607 gives +0.99999988.
TEST(SigsimHost, WorkAreaLines) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  host.work_area_start();
  host.work_area_time(0.0);
  host.work_area_watch(12, 4194304);
  host.work_area_watch(36, -8388608);
  host.work_area_new_line();
  host.work_area_time(0.128);
  host.work_area_watch(24, 8388607);
  // Without this the lines may still be in the host's buffer and the rows would not show them.
  host.flush_work_area();
  EXPECT_EQ(f.row(2, 1, 60), padded("0.000000   +0.50000000             -1.00000000", 60));
  EXPECT_EQ(f.row(3, 1, 60), padded("0.128000               +0.99999988", 60));
  // The memory column beside it is untouched.
  EXPECT_EQ(f.row(2, 62, 76), "M00:+0.00000000");
}

// The window has 21 rows, screen rows 2 to 22. After 25 new lines the line with time 25 is on the
// bottom row and the top row holds 25 - 20 = 5. The memory column and the heading in row 1 lie
// outside the window and must not move.
TEST(SigsimHost, NewLineScrollsTheWorkAreaOnly) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  host.work_area_start();
  for (int line = 0; line < 25; ++line) {
    host.work_area_time(line);
    host.work_area_new_line();
  }
  host.work_area_time(25);
  host.flush_work_area();
  EXPECT_EQ(f.row(22, 1, 11), "25.000000  ");
  EXPECT_EQ(f.row(2, 1, 11), "5.000000   ");
  EXPECT_EQ(f.row(22, 62, 76), "M20:+0.00000000");
  EXPECT_EQ(f.row(1, 1, 8), "  TIME  ");
}

// One work area call, for the kept-lines comparison below.
struct WorkCall {
  // Time uses only `time`, Watch uses `column` and `value`, and the other kinds use none of the
  // fields.
  enum Kind { Start, NewLine, Time, Watch, Flush } kind;
  double time = 0.0;
  int column = 0;
  sim::DataWord value = 0;
};
// Builds `count` lines, each a new line, a time 0.128 after the last and one watch per given
// column. The value changes with n, so a line that ends up on the wrong row shows in its watches
// as well as in its time.
std::vector<WorkCall> lines(int count, double first_time, std::vector<int> watch_columns = {}) {
  std::vector<WorkCall> calls;
  for (int n = 0; n < count; ++n) {
    calls.push_back({WorkCall::NewLine});
    calls.push_back({WorkCall::Time, first_time + 0.128 * n});
    for (const int column : watch_columns) calls.push_back({WorkCall::Watch, 0.0, column, n * 4099 - 8388608});
  }
  return calls;
}
// Takes `a` by value and appends to that copy, so the case table can join lists in one expression
// without changing its parts.
std::vector<WorkCall> operator+(std::vector<WorkCall> a, const std::vector<WorkCall>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The work area as writing every call at once leaves it.
void write_directly(term::Screen& screen, const std::vector<WorkCall>& calls) {
  for (const WorkCall& c : calls) {
    switch (c.kind) {
      case WorkCall::Start:
        screen.set_window(console::WORK_AREA);
        screen.set_attribute(term::ATTRIBUTE_NORMAL);
        break;
      case WorkCall::NewLine:
        // On the bottom row the line feed scrolls the window. The erase then clears what an
        // earlier pass may have left on the row.
        screen.write("\n\r");
        screen.erase_to_line_end();
        break;
      case WorkCall::Time: screen.write(dos::format("%-10.6f ", c.time)); break;
      case WorkCall::Watch:
        // Changes the column only, so a watch can land on text already written in the same row,
        // whatever order the calls come in.
        screen.move_cursor(c.column, screen.cursor_row());
        screen.write(dos::format("%-+11.8f ", c.value / isa::DATA_WORD_SCALE));
        break;
      // A flush must not alter the final picture, so it has no counterpart when everything is
      // written at once.
      case WorkCall::Flush: break;
    }
  }
}

// Lines kept during the run and written at a repaint or a console visit leave the
// screen, cell for cell and with the cursor, as writing each line at once does.
TEST(SigsimHost, KeptLinesLeaveTheScreenAsWrittenAtOnce) {
  const WorkCall start{WorkCall::Start};
  const WorkCall flush{WorkCall::Flush};
  const std::vector<int> all_watches = {12, 24, 36, 48};
  // The cases sit around the limits of the buffer. A first line plus 20 more just fills the 21
  // rows, and one more scrolls. A watch takes 12 columns, so from 49 it ends exactly on column 60
  // and from 55 it runs past the edge. 1e58 prints 59 digits before the point and wraps. A time
  // and nine watches are ten writes, two more than LINE_WRITES_MAX.
  const struct {
    const char* name;
    std::vector<WorkCall> calls;
  } cases[] = {
      {"one line", std::vector<WorkCall>{start, {WorkCall::Time, 0.0}} + lines(1, 0.128)},
      {"twenty lines, no scroll", std::vector<WorkCall>{start, {WorkCall::Time, 0.0}} + lines(20, 0.128)},
      {"exactly one window", std::vector<WorkCall>{start, {WorkCall::Time, 0.0}} + lines(21, 0.128, {12})},
      {"one scroll", std::vector<WorkCall>{start, {WorkCall::Time, 0.0}} + lines(22, 0.128, all_watches)},
      {"many scrolls", std::vector<WorkCall>{start, {WorkCall::Time, 0.0}} + lines(500, 0.128, all_watches)},
      {"flushed between", std::vector<WorkCall>{start} + lines(7, 1.0, {24}) + std::vector<WorkCall>{flush} +
                              lines(30, 9.0, {48, 12}) + std::vector<WorkCall>{flush} + lines(3, 50.0)},
      {"pass start over old lines", lines(40, 0.0, {36}) + std::vector<WorkCall>{start, {WorkCall::Time, 7.0}} +
                                        lines(5, 7.128, {12})},
      {"watch before the time", std::vector<WorkCall>{start} +
                                    std::vector<WorkCall>{{WorkCall::NewLine}, {WorkCall::Watch, 0.0, 24, 5},
                                                          {WorkCall::Time, 3.5}, {WorkCall::Time, 4.5}} +
                                    lines(25, 1.0)},
      {"a long time wraps", std::vector<WorkCall>{start} +
                                std::vector<WorkCall>{{WorkCall::NewLine}, {WorkCall::Time, 1e58}} + lines(23, 2.0)},
      {"a watch too far right", std::vector<WorkCall>{start} + lines(22, 0.0, {49}) + lines(3, 5.0, {55})},
      {"more writes than a line keeps", std::vector<WorkCall>{start} +
                                            lines(24, 0.0, {12, 24, 36, 48, 12, 24, 36, 48, 12}) + lines(2, 9.0)},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    SigsimHost host(f.console);
    // A copy, taken before the host draws, so both sides start from the same cells, including
    // those outside the work area.
    term::Screen expected = f.terminal.screen();
    write_directly(expected, c.calls);
    for (const WorkCall& call : c.calls) {
      switch (call.kind) {
        case WorkCall::Start: host.work_area_start(); break;
        case WorkCall::NewLine: host.work_area_new_line(); break;
        case WorkCall::Time: host.work_area_time(call.time); break;
        case WorkCall::Watch: host.work_area_watch(call.column, call.value); break;
        case WorkCall::Flush: host.flush_work_area(); break;
      }
    }
    // Writes the lines still kept since the last flush in the list; the comparison would otherwise
    // miss them.
    host.flush_work_area();
    const term::Screen& got = f.terminal.screen();
    // Covers the whole screen rather than the window alone, so a stray write into the headings or
    // the memory column also fails.
    for (int r = 1; r <= term::SCREEN_ROWS; ++r) {
      EXPECT_EQ(got.row_text(r), expected.row_text(r)) << c.name << ", row " << r;
      for (int col = 1; col <= term::SCREEN_COLUMNS; ++col)
        ASSERT_EQ(got.attribute_at(col, r), expected.attribute_at(col, r)) << c.name << " " << col << "," << r;
    }
    EXPECT_EQ(got.cursor_column(), expected.cursor_column()) << c.name;
    EXPECT_EQ(got.cursor_row(), expected.cursor_row()) << c.name;
    EXPECT_EQ(got.window().top, expected.window().top) << c.name;
  }
}

// A console visit shows the kept lines and saves the cursor after the last of them.
TEST(SigsimHost, ConsoleVisitShowsTheKeptLines) {
  // No explicit flush here: the visit itself has to write the kept lines. Of the 31 lines the last
  // 21 remain, n = 10 to 30, so the top row shows 1.28 and the bottom row 3.84. The cursor is
  // saved relative to the window, at row 21 and at column 12, just after the 11 columns of the
  // time.
  ConsoleFixture f;
  SigsimHost host(f.console);
  host.work_area_start();
  host.work_area_time(0.0);
  for (int n = 1; n <= 30; ++n) {
    host.work_area_new_line();
    host.work_area_time(0.128 * n);
  }
  f.terminal.add_keys({0, term::KEY_F7});
  EXPECT_TRUE(host.console_run(f.state));
  EXPECT_EQ(f.terminal.screens.at(0).row_text(22, 1, 11), "3.840000   ");
  EXPECT_EQ(f.terminal.screens.at(0).row_text(2, 1, 11), "1.280000   ");
  EXPECT_EQ(f.state.run_cursor.column, 12);
  EXPECT_EQ(f.state.run_cursor.row, 21);
}

// Other keys, including the two-part F7, are read and dropped without stopping the run. The pause
// keeps the space bar back for a while, and the limit of 100 calls ends the test if the key is
// never seen. The last check shows that one press stops the run once.
TEST(SigsimHost, SpaceBarOnlyStopsTheRun) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  f.terminal.add_keys({'a', 0, term::KEY_F7});
  f.terminal.push_pause(3);
  f.terminal.add_keys({' '});
  int calls = 0;
  while (!host.space_bar_pressed()) ASSERT_LT(++calls, 100);
  EXPECT_GE(calls, 3);
  EXPECT_EQ(f.terminal.keys_left(), 0u);
  EXPECT_FALSE(host.space_bar_pressed());
}

TEST(SigsimHost, RepaintsAreAskedForFromTheClock) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  // With the terminal asked once in 16 calls, this loop asks 12500 times, so a bound of 30 holds
  // only if elapsed time, not the number of calls, decides on a repaint.
  for (int i = 0; i < 200000; ++i) host.space_bar_pressed();
  // A few at most: the loop takes far less than a second.
  EXPECT_LE(f.terminal.refreshes(), 30);
}

TEST(SigsimHost, ConsoleVisitKeepsTheRunCursor) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  host.work_area_start();
  host.work_area_time(0.0);
  f.terminal.add_keys({0, term::KEY_F7});
  EXPECT_TRUE(host.console_run(f.state));
  EXPECT_EQ(f.state.run_cursor.column, 12);
  EXPECT_EQ(f.state.run_cursor.row, 1);
  // The console draws elsewhere on the screen, so the window and the cursor must both be back
  // before the run writes its next watch or line.
  term::Screen& screen = f.terminal.screen();
  EXPECT_EQ(screen.window().left, console::WORK_AREA.left);
  EXPECT_EQ(screen.window().top, console::WORK_AREA.top);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.cursor_row(), 1);
  // EXIT is the other way out of a visit: console_run returns false and the run does not resume.
  f.terminal.add_keys(console::testing::menu(console::MENU_EXIT));
  EXPECT_FALSE(host.console_run(f.state));
}

}  // namespace
}  // namespace sigsim
