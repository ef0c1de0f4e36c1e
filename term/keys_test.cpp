/*
 * Checks the key decoding against tables that pair an input with the DOS key, scan code or escape
 * sequence result it must give. Each test walks its own table and uses non-fatal expectations, so
 * one run reports every wrong row instead of stopping at the first. The functions called keep no
 * state between calls, so neither the rows nor the tests depend on their order.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

namespace term {
namespace {

// decode_terminal_key uses the enumerator's value as an index into its scan code array, so this
// table pins the order of F1 to Delete. Left, for example, is enumerator 15 and must pick 75; an
// enumerator inserted before it without a matching array entry would shift every later key. The
// table does not grow with the enum: a new key needs its own row here.
TEST(KeysTest, EveryTerminalKeyHasItsDosForm) {
  struct Case {
    TerminalKey key;
    DosKey dos;
  };
  const Case cases[] = {
      {TerminalKey::F1, {DosKey::Extended, 59}},       {TerminalKey::F2, {DosKey::Extended, 60}},
      {TerminalKey::F3, {DosKey::Extended, 61}},       {TerminalKey::F4, {DosKey::Extended, 62}},
      {TerminalKey::F5, {DosKey::Extended, 63}},       {TerminalKey::F6, {DosKey::Extended, 64}},
      {TerminalKey::F7, {DosKey::Extended, 65}},       {TerminalKey::F8, {DosKey::Extended, 66}},
      {TerminalKey::F9, {DosKey::Extended, 67}},       {TerminalKey::F10, {DosKey::Extended, 68}},
      {TerminalKey::F11, {DosKey::Extended, 0x85}},    {TerminalKey::F12, {DosKey::Extended, 0x86}},
      {TerminalKey::Home, {DosKey::Extended, 71}},     {TerminalKey::Up, {DosKey::Extended, 72}},
      {TerminalKey::PageUp, {DosKey::Extended, 73}},   {TerminalKey::Left, {DosKey::Extended, 75}},
      {TerminalKey::Right, {DosKey::Extended, 77}},    {TerminalKey::End, {DosKey::Extended, 79}},
      {TerminalKey::Down, {DosKey::Extended, 80}},     {TerminalKey::PageDown, {DosKey::Extended, 81}},
      {TerminalKey::Insert, {DosKey::Extended, 82}},   {TerminalKey::Delete, {DosKey::Extended, 83}},
      {TerminalKey::Enter, {DosKey::Character, 13}},   {TerminalKey::Backspace, {DosKey::Character, 8}},
      {TerminalKey::Resize, {DosKey::Resize, 0}},      {TerminalKey::Other, {DosKey::None, 0}},
  };
  for (const Case& c : cases) {
    const DosKey got = decode_terminal_key(c.key);
    // The scoped enum has no stream output, hence the cast; the number shown is the position in
    // TerminalKey.
    EXPECT_EQ(got, c.dos) << static_cast<int>(c.key) << " gave " << got.kind << "/" << got.code;
  }
}

TEST(KeysTest, CharactersArriveAsCp866) {
  struct Case {
    char32_t code_point;
    DosKey dos;
  };
  // The rows for 'п' and 'р' guard a gap: the letters are neighbours in Unicode, but CP866 puts
  // them at 0xAF and 0xE0. Line feed must stay 10 and not merge with Enter's 13, while 8 and 0x7F
  // do merge.
  const Case cases[] = {
      {U'a', {DosKey::Character, 'a'}},    {U' ', {DosKey::Character, ' '}},
      {U'\r', {DosKey::Character, 13}},    {0x1B, {DosKey::Character, 27}},
      {0x7F, {DosKey::Character, 8}},      {0x08, {DosKey::Character, 8}},
      {U'\t', {DosKey::Character, 9}},     {0x0A, {DosKey::Character, 10}},
      {U'А', {DosKey::Character, 0x80}},   {U'я', {DosKey::Character, 0xEF}},
      {U'Ё', {DosKey::Character, 0xF0}},   {U'ё', {DosKey::Character, 0xF1}},
      {U'п', {DosKey::Character, 0xAF}},   {U'р', {DosKey::Character, 0xE0}},
      {U'№', {DosKey::Character, 0xFC}},   {U'═', {DosKey::Character, 0xCD}},
      {U'é', {DosKey::Character, SUBSTITUTE_KEY}},  // no CP866 form
      {U'€', {DosKey::Character, SUBSTITUTE_KEY}},
      {0x1F600, {DosKey::Character, SUBSTITUTE_KEY}},
      {0, {DosKey::None, 0}},  // would pose as the first code of an extended key
  };
  for (const Case& c : cases) {
    const DosKey got = decode_character(c.code_point);
    // std::hex stays in force for the rest of the message, so kind and code are in hexadecimal
    // too: a substitute key reads 1/1a.
    EXPECT_EQ(got, c.dos) << "U+" << std::hex << static_cast<uint32_t>(c.code_point) << " gave " << got.kind << "/"
                          << got.code;
  }
}

TEST(KeysTest, ScanCodesOfCharacters) {
  struct Case {
    uint8_t character, scan;
  };
  // Letters and signs check the offset within a keyboard row: 'L' is the ninth key of the row
  // starting at 0x1E, so 0x1E + 8 = 0x26. Codes 1 and 26 take the scan codes of 'a' and 'z', but
  // 8, 9 and 13 must keep those of their own keys, not of 'h', 'i' and 'm'.
  const Case cases[] = {{' ', 0x39}, {13, 0x1C}, {27, 0x01}, {8, 0x0E}, {'\t', 0x0F}, {'1', 0x02}, {'0', 0x0B},
                        {'=', 0x0D}, {'q', 0x10}, {'P', 0x19}, {'a', 0x1E}, {'L', 0x26}, {'z', 0x2C},
                        {'?', 0x35}, {'\\', 0x2B}, {1, 0x1E},  {26, 0x2C}, {0x80, 0},    {0xFF, 0}};
  // Without the cast a uint8_t would be printed as a raw character.
  for (const Case& c : cases) EXPECT_EQ(scan_code_of_character(c.character), c.scan) << int(c.character);
  EXPECT_EQ(combined_key_code(false, ' '), SPACE_BAR_CODE);
  // KEY_F7 is 65, or 0x41, which moves to the high byte; the low byte stays 0 for an extended key.
  EXPECT_EQ(combined_key_code(true, KEY_F7), 0x4100);
}

// Sequences the terminal library did not know: the common forms become keys
// whatever TERM said, other complete sequences are dropped, and a lone ESC or ESC
// before typed characters stays a key.
TEST(KeysTest, EscapeSequencesBesideTheTerminalDescription) {
  using K = EscapeSequence;
  const DosKey none{};
  const auto ext = [](int scan) { return DosKey{DosKey::Extended, scan}; };
  const struct {
    // Owns its text because one row is built by concatenation; a view of that temporary would
    // dangle once the table is initialised.
    std::u32string after;  // the characters after ESC
    K::Kind kind;
    DosKey key;
    // Counts the characters used after ESC, without ESC itself; it is 0 when nothing is consumed.
    // The row with 20 digits has no final character, but its 21 characters exceed
    // ESCAPE_SEQUENCE_MAX, so all are taken as Unknown.
    size_t length;
  } cases[] = {
      {U"OP", K::Key, ext(KEY_F1), 2},       {U"OS", K::Key, ext(KEY_F4), 2},
      {U"[11~", K::Key, ext(KEY_F1), 4},     {U"[14~", K::Key, ext(KEY_F4), 4},
      {U"[[A", K::Key, ext(KEY_F1), 3},      {U"[[E", K::Key, ext(KEY_F5), 3},
      {U"[15~", K::Key, ext(KEY_F5), 4},     {U"[17~", K::Key, ext(KEY_F6), 4},
      {U"[18~", K::Key, ext(KEY_F7), 4},     {U"[19~", K::Key, ext(KEY_F8), 4},
      {U"[20~", K::Key, ext(KEY_F9), 4},     {U"[21~", K::Key, ext(KEY_F10), 4},
      {U"[23~", K::Key, ext(0x85), 4},       {U"[24~", K::Key, ext(0x86), 4},
      {U"[1~", K::Key, ext(KEY_HOME), 3},    {U"[2~", K::Key, ext(KEY_INS), 3},
      {U"[3~", K::Key, ext(KEY_DEL), 3},     {U"[4~", K::Key, ext(KEY_END), 3},
      {U"[5~", K::Key, ext(KEY_PGUP), 3},    {U"[6~", K::Key, ext(KEY_PGDN), 3},
      {U"[A", K::Key, ext(KEY_UP), 2},       {U"OD", K::Key, ext(KEY_LEFT), 2},
      {U"[H", K::Key, ext(KEY_HOME), 2},     {U"OF", K::Key, ext(KEY_END), 2},
      // The key is the start of what was read; the rest are keys of their own.
      {U"[15~x", K::Key, ext(KEY_F5), 4},
      // Complete sequences without a DOS key: dropped.
      {U"[99~", K::Unknown, none, 4},        {U"[1;5A", K::Unknown, none, 5},
      {U"[16~", K::Unknown, none, 4},        {U"[Z", K::Unknown, none, 2},
      {U"OX", K::Unknown, none, 2},          {U"[[Z", K::Unknown, none, 3},
      {U"[?1049h", K::Unknown, none, 7},     {U"[" + std::u32string(20, U'1'), K::Unknown, none, 21},
      // Not yet complete.
      {U"", K::Incomplete, none, 0},         {U"[", K::Incomplete, none, 0},
      {U"O", K::Incomplete, none, 0},        {U"[1", K::Incomplete, none, 0},
      {U"[[", K::Incomplete, none, 0},       {U"[1;5", K::Incomplete, none, 0},
      // ESC and then typed characters.
      {U"a", K::NotASequence, none, 0},      {U"\x1b", K::NotASequence, none, 0},
      {U"O\x1b", K::NotASequence, none, 0},  {U"[1\x01", K::NotASequence, none, 0},
      {U"[[\r", K::NotASequence, none, 0},   {U"Я", K::NotASequence, none, 0},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Characters outside ASCII do not fit the narrow message string and appear as '?'.
    for (const char32_t ch : c.after) shown += ch < 0x80 ? static_cast<char>(ch) : '?';
    const EscapeSequence got = decode_escape_sequence(c.after);
    EXPECT_EQ(got.kind, c.kind) << shown;
    EXPECT_EQ(got.key, c.key) << shown;
    EXPECT_EQ(got.length, c.length) << shown;
  }
}

}  // namespace
}  // namespace term
