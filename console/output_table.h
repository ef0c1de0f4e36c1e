// The OUT command: the output samples of the program's OUT instructions, one row
// per pass with its number and time, four outputs at a time, on the whole screen.
#pragma once

#include "console/console.h"

namespace console {

constexpr int TABLE_ROWS = 24;       // rows of one page (screen rows 2..25)
constexpr int TABLE_LAST_PAGE = 40;  // page 40 shows rows 960..983 of the 1000
constexpr int TABLE_GROUP_SIZE = 4;  // outputs shown side by side

// Draws page `page` of group `group` (0: OUT0..OUT3, 1: OUT4..OUT7) on the cleared
// whole screen. A row shows its number and time when the row above showed a sample
// (the first row always does); row r shows output n's sample only when
// r < output_counts[n]. True when the page's last row showed a sample.
bool draw_output_table(term::Screen& screen, const sim::MachineState& state, int page, int group);

// command_out (console.h) saves the screen, shows the table at ui.table_page /
// ui.table_group and pages with PgUp, PgDn and Up until ESC, which puts the screen
// back (PromptRefresh).

}  // namespace console
