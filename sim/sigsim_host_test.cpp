/*
 * Drives a SigsimHost on the console fixture's terminal with scripted keys, then checks the screen
 * rows, the keys left, the repaint count and the cursor. Each test builds its own fixture and
 * host, so no state passes between them.
 */
#include "sim/sigsim_host.h"

#include <gtest/gtest.h>

#include "console/console_test_support.h"
#include "console/status.h"

namespace sim {
namespace {

using console::testing::ConsoleFixture;
using console::testing::padded;

TEST(SigsimHost, WorkAreaLines) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  host.work_area_start();
  host.work_area_time(0.0);
  // 4194304 / 2^23 is 0.5; below, -8388608 gives -1 and 8388607 gives 0.99999988, the largest cell
  // value.
  host.work_area_watch(12, 4194304);
  host.work_area_watch(36, -8388608);
  host.work_area_new_line();
  host.work_area_time(0.128);
  host.work_area_watch(24, 8388607);
  EXPECT_EQ(f.row(2, 1, 60), padded("0.000000   +0.50000000             -1.00000000", 60));
  EXPECT_EQ(f.row(3, 1, 60), padded("0.128000               +0.99999988", 60));
  // The memory column beside it is untouched.
  EXPECT_EQ(f.row(2, 62, 76), "M00:+0.00000000");
}

TEST(SigsimHost, NewLineScrollsTheWorkAreaOnly) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  host.work_area_start();
  for (int line = 0; line < 25; ++line) {
    host.work_area_time(line);
    host.work_area_new_line();
  }
  host.work_area_time(25);
  // The window shows 21 lines, screen rows 2 to 22: with time 25 on the last, the first holds 25 -
  // 20 = 5.
  EXPECT_EQ(f.row(22, 1, 11), "25.000000  ");
  EXPECT_EQ(f.row(2, 1, 11), "5.000000   ");
  EXPECT_EQ(f.row(22, 62, 76), "M20:+0.00000000");
  EXPECT_EQ(f.row(1, 1, 8), "  TIME  ");
}

TEST(SigsimHost, SpaceBarOnlyStopsTheRun) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  f.terminal.add_keys({'a', 0, term::KEY_F7});
  f.terminal.push_pause(3);
  f.terminal.add_keys({' '});
  int calls = 0;
  while (!host.space_bar_pressed()) ASSERT_LT(++calls, 100);
  // The three codes before the space bar each take a call that returns false.
  EXPECT_GE(calls, 3);
  EXPECT_EQ(f.terminal.keys_left(), 0u);
  EXPECT_FALSE(host.space_bar_pressed());
}

TEST(SigsimHost, RepaintsAreAskedForFromTheClock) {
  ConsoleFixture f;
  SigsimHost host(f.console);
  // 200000 calls reach the clock 195 times (one in 1024), so repainting at every check would
  // exceed the limit of 30.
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
  // The time is padded to 10 characters plus a space, so writing from column 1 leaves the cursor
  // at 12.
  EXPECT_EQ(f.state.run_cursor.column, 12);
  EXPECT_EQ(f.state.run_cursor.row, 1);
  term::Screen& screen = f.terminal.screen();
  EXPECT_EQ(screen.window().left, console::WORK_AREA.left);
  EXPECT_EQ(screen.window().top, console::WORK_AREA.top);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.cursor_row(), 1);
  f.terminal.add_keys(console::testing::menu(console::MENU_EXIT));
  EXPECT_FALSE(host.console_run(f.state));
}

}  // namespace
}  // namespace sim
