// The readout line (row 23, columns 1..34): one cell in BIN, OCT, DEC or HEX.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "isa/codes.h"

namespace console {

enum ReadoutRadix : int { RADIX_BIN = 0, RADIX_OCT = 1, RADIX_DEC = 2, RADIX_HEX = 3 };
constexpr int RADIX_COUNT = 4;
constexpr std::array<std::string_view, RADIX_COUNT> RADIX_NAMES = {"BIN", "OCT", "DEC", "HEX"};
constexpr int READOUT_WIDTH = 34;  // the binary form of -1.0: "BIN M40=-1." and 23 digits
constexpr int READOUT_CELL_COLUMN = 6;  // the two digits of the cell number, columns 6..7

// The text of the readout line for `cell` holding `value`: "%s M%02u=" and the
// digits. The digit algorithms work on the value as a single-precision float
// (exact: every DataWord has at most 24 significant bits). A radix outside 0..3
// is shown as BIN.
std::string readout_text(int radix, int cell, isa::DataWord value);

}  // namespace console
