/*
 * Checks the CP866 table and its converters, first in static_asserts at compile time, then at run
 * time. The table is compared with hand-picked boundary bytes, sent through a round trip of all
 * 256 bytes, and held against the system's iconv where that is installed. The UTF-8 tests then
 * call next_code_point and append_utf8 directly, with sequences of one to four bytes.
 */
#include "dos/cp866.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace dos {
namespace {

// Compile-time literals carry CP866 bytes.
static_assert(cp866("Ё").view() == "\xf0");
// Eight UTF-8 bytes shrink to four, one per letter: the first letter is U+0424, which the table
// holds at 0x94.
static_assert(cp866("Файл").view() == "\x94\xa0\xa9\xab");
// The array has three elements here, but `size` counts the two characters and leaves out the
// terminating zero.
static_assert(cp866("A\n").size == 2);

TEST(Cp866, KnownCodePointsAtTheBoundaries) {
  const struct {
    uint8_t byte;
    char32_t code_point;
  } cases[] = {
      {0x00, 0x0000}, {0x1A, 0x001A}, {0x41, 'A'},    {0x7F, 0x007F}, {0x80, 0x0410},  // А
      {0x9F, 0x042F},                                                                    // Я
      {0xA0, 0x0430}, {0xAF, 0x043F},                                                    // а п
      {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550},
      {0xDB, 0x2588}, {0xDF, 0x2580},                                                    // box, blocks
      {0xE0, 0x0440}, {0xEF, 0x044F},                                                    // р я
      {0xF0, 0x0401}, {0xF1, 0x0451},                                                    // Ё ё
      {0xF2, 0x0404}, {0xF7, 0x045E}, {0xF8, 0x00B0}, {0xFC, 0x2116}, {0xFE, 0x25A0},
      {0xFF, 0x00A0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CP866_TO_UNICODE[c.byte], c.code_point) << std::hex << int(c.byte);
    uint8_t back = 0;
    // A failed lookup leaves `back` at 0, which would still compare equal for byte 0x00, so
    // success is required first.
    ASSERT_TRUE(unicode_to_cp866(c.code_point, back));
    EXPECT_EQ(back, c.byte);
  }
}

TEST(Cp866, AllBytesMapToDistinctCodePointsAndBack) {
  std::set<char16_t> seen;
  for (int b = 0; b < 256; ++b) {
    seen.insert(CP866_TO_UNICODE[static_cast<size_t>(b)]);
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(cp866_from_utf8(utf8_from_cp866(one)), one) << b;
  }
  // Were two bytes to share a code point, the reverse search would stop at the lower one and the
  // higher could not come back.
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp866, AgreesWithIconvWhereItIsInstalled) {
  std::FILE* probe = popen("command -v iconv", "r");
  char path[256] = {};
  // popen succeeds once the shell starts, with or without iconv; only a line printed by `command
  // -v` shows that it is there.
  const bool have = probe != nullptr && std::fgets(path, sizeof path, probe) != nullptr;
  if (probe != nullptr) pclose(probe);
  if (!have) GTEST_SKIP() << "iconv not installed";

  char name[] = "/tmp/cp866_all_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_EQ(write(fd, all.data(), all.size()), 256);
  close(fd);
  std::FILE* out = popen((std::string("iconv -f CP866 -t UTF-8 ") + name).c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string converted;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) converted += static_cast<char>(c);
  pclose(out);
  std::remove(name);
  EXPECT_EQ(converted, utf8_from_cp866(all));
}

TEST(Cp866, Utf8Conversion) {
  EXPECT_EQ(utf8_from_cp866("\x8e\xe8\xa8\xa1\xaa\xa0"), "Ошибка");
  EXPECT_EQ(cp866_from_utf8("Ошибка"), "\x8e\xe8\xa8\xa1\xaa\xa0");
  // No CP866 form: the substitute. Malformed UTF-8: one substitute per bad byte.
  EXPECT_EQ(cp866_from_utf8("a€b"), "a?b");
  EXPECT_EQ(cp866_from_utf8("a\xd0", '#'), "a#");
  EXPECT_EQ(cp866_from_utf8("\xff\xfe"), "??");
  // E2 asks for two more bytes; 82 fits but x does not, so only E2 is consumed. 82 is then refused
  // as a lead byte, and x survives.
  EXPECT_EQ(cp866_from_utf8("\xe2\x82x"), "??x");  // cut short: each byte refused alone
}

TEST(Cp866, NextCodePointDecodesEveryLength) {
  const std::string text = "A\xd0\x81\xe2\x94\x80\xf0\x9f\x98\x80";  // A Ё ─ U+1F600
  // `at` carries over from call to call, moving by 1, 2, 3 and 4 bytes to end at 10.
  size_t at = 0;
  EXPECT_EQ(next_code_point(text, at), U'A');
  EXPECT_EQ(next_code_point(text, at), U'\u0401');
  EXPECT_EQ(next_code_point(text, at), U'\u2500');
  EXPECT_EQ(next_code_point(text, at), U'\U0001F600');
  EXPECT_EQ(at, text.size());
  std::string utf8;
  append_utf8(utf8, U'\U0001F600');
  // The second call must add to the string, leaving the four bytes of U+1F600 in front.
  append_utf8(utf8, U'\u2500');
  EXPECT_EQ(utf8, "\xf0\x9f\x98\x80\xe2\x94\x80");
}

// The first and last code point of each UTF-8 length, encoded and decoded back.
TEST(Cp866, Utf8AtTheEdgesOfEachLength) {
  // U+07FF fills the 5 + 6 payload bits of two bytes (DF BF); U+0800 needs a twelfth bit and so a
  // third byte.
  const struct {
    char32_t code_point;
    const char* utf8;
  } cases[] = {
      {U'\u007F', "\x7f"},
      {U'\u0080', "\xc2\x80"},
      {U'\u07FF', "\xdf\xbf"},
      {U'\u0800', "\xe0\xa0\x80"},
      {U'\uFFFF', "\xef\xbf\xbf"},
      {U'\U00010000', "\xf0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    std::string utf8;
    append_utf8(utf8, c.code_point);
    EXPECT_EQ(utf8, c.utf8) << std::hex << static_cast<unsigned>(c.code_point);
    size_t at = 0;
    EXPECT_EQ(next_code_point(utf8, at), c.code_point) << std::hex << static_cast<unsigned>(c.code_point);
    EXPECT_EQ(at, utf8.size());
  }
}

}  // namespace
}  // namespace dos
