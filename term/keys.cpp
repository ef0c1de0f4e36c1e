#include "term/keys.h"

#include <array>

#include "dos/cp866.h"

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

DosKey decode_character(char32_t code_point) {
  if (code_point == 0x7F || code_point == KEY_BACKSPACE) return {DosKey::Character, KEY_BACKSPACE};
  // A NUL (Ctrl-Space) would read as the first code of an extended key.
  if (code_point == 0) return {DosKey::None, 0};
  uint8_t byte = 0;
  if (!dos::unicode_to_cp866(code_point, byte)) return {DosKey::Character, SUBSTITUTE_KEY};
  return {DosKey::Character, byte};
}

DosKey decode_terminal_key(TerminalKey key) {
  // PC scan codes; F11 and F12 have codes of the enhanced keyboard.
  constexpr std::array<int, 22> SCAN = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 0x85, 0x86,
                                        KEY_HOME, KEY_UP, KEY_PGUP, KEY_LEFT, KEY_RIGHT, KEY_END,
                                        KEY_DOWN, KEY_PGDN, KEY_INS, KEY_DEL};
  switch (key) {
    case TerminalKey::Enter: return {DosKey::Character, KEY_ENTER};
    case TerminalKey::Backspace: return {DosKey::Character, KEY_BACKSPACE};
    case TerminalKey::Resize: return {DosKey::Resize, 0};
    case TerminalKey::Other: return {DosKey::None, 0};
    default: return {DosKey::Extended, SCAN[static_cast<size_t>(key)]};
  }
}

}  // namespace term
