#include "console/readout.h"

#include "console/status.h"
#include "dos/console.h"

namespace console {

namespace {

// The fraction digits of one radix: the first place value, the digit count and
// the largest digit.
struct RadixDigits {
  float first_place;
  int digits;
  int largest;
};
// BIN shows the 23 fraction bits; OCT and HEX cover 24 bits, so their last digit is even.
constexpr std::array<RadixDigits, RADIX_COUNT> RADIX_DIGITS = {{
    {0.5f, 23, 1},     // BIN
    {0.125f, 8, 7},    // OCT
    {0.0f, 0, 0},      // DEC is printed with "%-11.8f"
    {0.0625f, 6, 15},  // HEX
}};

}  // namespace

std::string readout_text(int radix, int cell, isa::DataWord value) {
  if (radix < 0 || radix >= RADIX_COUNT) radix = RADIX_BIN;
  float v = static_cast<float>(value / isa::DATA_WORD_SCALE);
  const char* name = RADIX_NAMES[static_cast<size_t>(radix)].data();
  if (radix == RADIX_DEC) return dos::format("%s M%02u=%-11.8f", name, static_cast<unsigned>(cell), v);
  std::string text = dos::format("%s M%02u=", name, static_cast<unsigned>(cell));
  if (v < 0) {
    text += '-';
    v = -v;
  }
  if (v >= 1) {  // only -1.0 gets here
    text += '1';
    v -= 1;
  } else {
    text += '0';
  }
  text += '.';
  const RadixDigits& form = RADIX_DIGITS[static_cast<size_t>(radix)];
  const float base = static_cast<float>(form.largest + 1);
  float place = form.first_place;
  for (int k = 0; k < form.digits; ++k) {
    int d = form.largest;
    while (d > 0 && v - static_cast<float>(d) * place < 0) --d;
    text += "0123456789abcdef"[d];
    v -= static_cast<float>(d) * place;
    place /= base;
  }
  return text;
}

void draw_readout_line(Console& console) {
  term::Screen& screen = console.terminal.screen();
  const int cell = console.ui.readout_cell;
  const isa::DataWord value =
      cell >= 0 && cell < sim::CELL_COUNT ? console.state.cells[static_cast<size_t>(cell)] : 0;
  // Written keeping the attributes of the cells, so a highlighted field stays highlighted.
  screen.move_cursor(1, READOUT_ROW);
  screen.write_keep_attributes(std::string(READOUT_WIDTH, ' '));
  screen.move_cursor(1, READOUT_ROW);
  screen.write_keep_attributes(readout_text(console.ui.readout_radix, cell, value));
}

}  // namespace console
