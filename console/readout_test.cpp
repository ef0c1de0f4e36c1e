/*
 * Checks the text of the readout line in two ways: against a table of exact strings, and by
 * reading the binary, octal and hex digits back into the number they came from. Values are
 * DataWords that stand for fractions, with 8388608 as one, so 4194304 is 0.5 and the range runs
 * from -1.0 to just below 1.0. A further test holds the line to the width that `draw_readout_line`
 * blanks before writing.
 */
#include "console/readout.h"

#include <gtest/gtest.h>

namespace console {
namespace {

// One call of `readout_text` and the exact line expected, including the blank that pads a DEC
// value without a sign.
struct ReadoutCase {
  int radix;
  int cell;
  isa::DataWord value;
  const char* text;
};

// The digits of each radix at the edges of the DataWord range, at one half and
// at the smallest steps either side of zero.
const ReadoutCase READOUT_CASES[] = {
    {RADIX_BIN, 40, 0, "BIN M40=0.00000000000000000000000"},
    {RADIX_OCT, 40, 0, "OCT M40=0.00000000"},
    {RADIX_DEC, 40, 0, "DEC M40=0.00000000 "},
    {RADIX_HEX, 40, 0, "HEX M40=0.000000"},
    {RADIX_BIN, 5, 4194304, "BIN M05=0.10000000000000000000000"},
    {RADIX_OCT, 5, 4194304, "OCT M05=0.40000000"},
    {RADIX_DEC, 5, 4194304, "DEC M05=0.50000000 "},
    {RADIX_HEX, 5, 4194304, "HEX M05=0.800000"},
    {RADIX_BIN, 40, -8388608, "BIN M40=-1.00000000000000000000000"},
    {RADIX_OCT, 40, -8388608, "OCT M40=-1.00000000"},
    {RADIX_DEC, 40, -8388608, "DEC M40=-1.00000000"},
    {RADIX_HEX, 40, -8388608, "HEX M40=-1.000000"},
    {RADIX_BIN, 0, 8388607, "BIN M00=0.11111111111111111111111"},
    {RADIX_OCT, 0, 8388607, "OCT M00=0.77777776"},
    {RADIX_DEC, 0, 8388607, "DEC M00=0.99999988 "},
    {RADIX_HEX, 0, 8388607, "HEX M00=0.fffffe"},
    {RADIX_BIN, 39, -1, "BIN M39=-0.00000000000000000000001"},
    {RADIX_OCT, 39, -1, "OCT M39=-0.00000002"},
    {RADIX_DEC, 39, -1, "DEC M39=-0.00000012"},
    {RADIX_HEX, 39, -1, "HEX M39=-0.000002"},
    {RADIX_BIN, 9, 1, "BIN M09=0.00000000000000000000001"},
    {RADIX_HEX, 10, 0x2ABCDE, "HEX M10=0.5579bc"},
    {RADIX_OCT, 10, 0x2ABCDE, "OCT M10=0.25274674"},
    {RADIX_HEX, 10, -0x2ABCDE, "HEX M10=-0.5579bc"},
    // A radix outside 0..3 is shown as BIN.
    {RADIX_COUNT, 40, 4194304, "BIN M40=0.10000000000000000000000"},
    {-1, 5, -8388608, "BIN M05=-1.00000000000000000000000"},
};

TEST(ReadoutText, DigitsOfEveryRadix) {
  for (const ReadoutCase& c : READOUT_CASES) {
    EXPECT_EQ(readout_text(c.radix, c.cell, c.value), c.text)
        << "radix " << c.radix << " value " << c.value;
  }
}

// Text longer than the blanked width would leave old characters standing after a shorter one. A
// negative BIN value fills it: 8 characters up to "=", 3 for sign, digit and point, and 23 digits
// make 34.
TEST(ReadoutText, LongestLineFillsTheClearedWidth) {
  EXPECT_EQ(readout_text(RADIX_BIN, 40, -8388608).size(), static_cast<size_t>(READOUT_WIDTH));
  // The odd step, 65536 + 1, changes the low bits along with the high ones, giving 256 values
  // across the range.
  for (isa::DataWord v = -8388608; v <= 8388607; v += 65537) {
    for (int radix = 0; radix < RADIX_COUNT; ++radix)
      EXPECT_LE(readout_text(radix, 40, v).size(), static_cast<size_t>(READOUT_WIDTH));
  }
}

// OCT and HEX cover 24 bits, so their last digit is always even; read back,
// every radix gives the value it was made from.
TEST(ReadoutText, DigitsReadBackToTheValue) {
  for (isa::DataWord v = -8388607; v <= 8388607; v += 40961) {
    // DEC is left out because its eight decimals are rounded: -1 prints as -0.00000012.
    const struct { int radix, base; } forms[] = {{RADIX_BIN, 2}, {RADIX_OCT, 8}, {RADIX_HEX, 16}};
    for (const auto& f : forms) {
      const std::string t = readout_text(f.radix, 1, v);
      const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
      const size_t point = t.find('.');
      double place = 1.0, value = 0.0;
      for (size_t k = point + 1; k < t.size(); ++k) {
        // Each place is a power of two, so the sum is exact in a double. "0.5579bc" adds up to
        // 0x5579BC / 2^24, which times 2^23 is 0x2ABCDE again.
        place /= f.base;
        const char c = t[k];
        value += place * digit(c);
      }
      if (t[point - 1] == '1') value += 1.0;
      if (t.find('-') != std::string::npos) value = -value;
      EXPECT_DOUBLE_EQ(value * 8388608.0, v) << t;
      // BIN has exactly 23 digits, so its last one may be 1; the 24th bit of the other two is
      // always 0.
      if (f.radix != RADIX_BIN) {
        EXPECT_EQ(digit(t.back()) % 2, 0) << t;
      }
    }
  }
}

}  // namespace
}  // namespace console
