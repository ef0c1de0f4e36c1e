/*
 * Checks the decoding of terminal keys and characters into DOS keys, and the lookup of scan codes,
 * against tables of expected values. Each test walks its own array of cases and calls the
 * functions directly, so no case depends on another. A mismatch does not stop the loop, and the
 * message names the input that failed.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

namespace term {
namespace {

TEST(KeysTest, EveryTerminalKeyHasItsDosForm) {
  struct Case {
    TerminalKey key;
    DosKey dos;
  };
  // The decoder uses the enum value as an index into its scan code array, so both must keep the
  // same order: Home is value 12 and must find 71 there. The codes are written as plain numbers,
  // so a wrong KEY_ constant shows as well as a shifted entry.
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
    EXPECT_EQ(got, c.dos) << static_cast<int>(c.key) << " gave " << got.kind << "/" << got.code;
  }
}

TEST(KeysTest, CharactersArriveAsCp866) {
  struct Case {
    char32_t code_point;
    DosKey dos;
  };
  // The lower-case Cyrillic letters lie in two separate runs of CP866, so 0xAF and 0xE0 check both
  // sides of the gap.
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
    // std::hex stays in force for the rest of the message, so kind and code print in hex too: a
    // substitute reads 1/1a.
    EXPECT_EQ(got, c.dos) << "U+" << std::hex << static_cast<uint32_t>(c.code_point) << " gave " << got.kind << "/"
                          << got.code;
  }
}

TEST(KeysTest, ScanCodesOfCharacters) {
  struct Case {
    uint8_t character, scan;
  };
  // Codes count up along a key row: '0' is the tenth key of the row that starts at 0x02, giving
  // 0x0B. Backspace is also Ctrl-H, so 0x0E instead of the 0x23 of the letter shows that its own
  // key wins.
  const Case cases[] = {{' ', 0x39}, {13, 0x1C}, {27, 0x01}, {8, 0x0E}, {'\t', 0x0F}, {'1', 0x02}, {'0', 0x0B},
                        {'=', 0x0D}, {'q', 0x10}, {'P', 0x19}, {'a', 0x1E}, {'L', 0x26}, {'z', 0x2C},
                        {'?', 0x35}, {'\\', 0x2B}, {1, 0x1E},  {26, 0x2C}, {0x80, 0},    {0xFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(scan_code_of_character(c.character), c.scan) << int(c.character);
  EXPECT_EQ(combined_key_code(false, ' '), SPACE_BAR_CODE);
  // F7 is 65, or 0x41, moved to the high byte; the low byte stays zero for an extended key.
  EXPECT_EQ(combined_key_code(true, KEY_F7), 0x4100);
}

}  // namespace
}  // namespace term
