#include "term/keys.h"

#include <array>

namespace term {

namespace {

// Scan codes of the US keyboard, by the character a key types unshifted and
// shifted. Row by row: digits, upper letters, home row, lower row.
struct KeyRow {
  uint8_t first_scan;
  std::string_view plain, shifted;
};
constexpr std::array<KeyRow, 4> KEY_ROWS = {{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2C, "zxcvbnm,./", "ZXCVBNM<>?"},
}};

constexpr std::array<uint8_t, 256> make_scan_table() {
  std::array<uint8_t, 256> table{};
  for (const KeyRow& row : KEY_ROWS) {
    for (size_t k = 0; k < row.plain.size(); ++k) {
      const auto scan = static_cast<uint8_t>(row.first_scan + k);
      table[static_cast<unsigned char>(row.plain[k])] = scan;
      table[static_cast<unsigned char>(row.shifted[k])] = scan;
    }
  }
  table['\\'] = table['|'] = 0x2B;
  table[' '] = 0x39;
  // Control characters come from Ctrl and the letter, except the four that have
  // keys of their own.
  for (int c = 1; c <= 26; ++c) table[static_cast<size_t>(c)] = table[static_cast<size_t>('a' + c - 1)];
  table[KEY_BACKSPACE] = 0x0E;
  table['\t'] = 0x0F;
  table[KEY_ENTER] = 0x1C;
  table['\n'] = 0x1C;  // Ctrl-Enter
  table[KEY_ESC] = 0x01;
  table[0x7F] = 0x0E;  // Ctrl-Backspace
  return table;
}

constexpr std::array<uint8_t, 256> SCAN_OF_CHARACTER = make_scan_table();

}  // namespace

uint8_t scan_code_of_character(uint8_t character) { return SCAN_OF_CHARACTER[character]; }

}  // namespace term
