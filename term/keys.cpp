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

namespace {

// The sequences with a DOS form, as the characters after ESC.
struct SequenceKey {
  std::u32string_view sequence;
  TerminalKey key;
};
constexpr SequenceKey SEQUENCE_KEYS[] = {
    {U"OP", TerminalKey::F1},      {U"OQ", TerminalKey::F2},      {U"OR", TerminalKey::F3},
    {U"OS", TerminalKey::F4},      {U"[11~", TerminalKey::F1},    {U"[12~", TerminalKey::F2},
    {U"[13~", TerminalKey::F3},    {U"[14~", TerminalKey::F4},    {U"[[A", TerminalKey::F1},
    {U"[[B", TerminalKey::F2},     {U"[[C", TerminalKey::F3},     {U"[[D", TerminalKey::F4},
    {U"[[E", TerminalKey::F5},     {U"[15~", TerminalKey::F5},    {U"[17~", TerminalKey::F6},
    {U"[18~", TerminalKey::F7},    {U"[19~", TerminalKey::F8},    {U"[20~", TerminalKey::F9},
    {U"[21~", TerminalKey::F10},   {U"[23~", TerminalKey::F11},   {U"[24~", TerminalKey::F12},
    {U"[1~", TerminalKey::Home},   {U"[2~", TerminalKey::Insert}, {U"[3~", TerminalKey::Delete},
    {U"[4~", TerminalKey::End},    {U"[5~", TerminalKey::PageUp}, {U"[6~", TerminalKey::PageDown},
    {U"[7~", TerminalKey::Home},   {U"[8~", TerminalKey::End},    {U"[A", TerminalKey::Up},
    {U"[B", TerminalKey::Down},    {U"[C", TerminalKey::Right},   {U"[D", TerminalKey::Left},
    {U"[H", TerminalKey::Home},    {U"[F", TerminalKey::End},     {U"OA", TerminalKey::Up},
    {U"OB", TerminalKey::Down},    {U"OC", TerminalKey::Right},   {U"OD", TerminalKey::Left},
    {U"OH", TerminalKey::Home},    {U"OF", TerminalKey::End},
};

bool is_final(char32_t c) { return c >= 0x40 && c <= 0x7E; }
bool is_parameter(char32_t c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(char32_t c) { return c >= 0x20 && c <= 0x2F; }

// The sequence of `length` characters, complete: a key or Unknown.
EscapeSequence complete(std::u32string_view after_escape, size_t length) {
  const std::u32string_view sequence = after_escape.substr(0, length);
  for (const SequenceKey& k : SEQUENCE_KEYS)
    if (k.sequence == sequence) return {EscapeSequence::Key, decode_terminal_key(k.key), length};
  return {EscapeSequence::Unknown, {}, length};
}

}  // namespace

EscapeSequence decode_escape_sequence(std::u32string_view after_escape) {
  const std::u32string_view s = after_escape;
  if (s.empty()) return {};
  if (s[0] == U'O') {  // SS3: one final character
    if (s.size() < 2) return {};
    return is_final(s[1]) ? complete(s, 2) : EscapeSequence{EscapeSequence::NotASequence, {}, 0};
  }
  if (s[0] != U'[') return {EscapeSequence::NotASequence, {}, 0};
  // CSI. The Linux console's function keys put a second '[' before their letter.
  size_t at = 1;
  if (at < s.size() && s[at] == U'[') {
    if (s.size() < 3) return {};
    return is_final(s[2]) ? complete(s, 3) : EscapeSequence{EscapeSequence::NotASequence, {}, 0};
  }
  while (at < s.size() && is_parameter(s[at])) ++at;
  while (at < s.size() && is_intermediate(s[at])) ++at;
  if (at == s.size()) {
    if (s.size() >= ESCAPE_SEQUENCE_MAX) return {EscapeSequence::Unknown, {}, s.size()};
    return {};
  }
  return is_final(s[at]) ? complete(s, at + 1) : EscapeSequence{EscapeSequence::NotASequence, {}, 0};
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
