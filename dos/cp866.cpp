/*
 * Converts whole strings between CP866 and UTF-8 at run time, one code point at a time, using the
 * table and decoder of the header.
 */
#include "dos/cp866.h"

namespace dos {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example U+0424 gives D0 A4: 0x424 >> 6 is 0x10, and the low six bits are 0x24.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf8_from_cp866(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (char c : text) append_utf8(out, CP866_TO_UNICODE[static_cast<unsigned char>(c)]);
  return out;
}

std::string cp866_from_utf8(std::string_view text, char substitute) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint8_t b = 0;
    // next_code_point advances `at` even on malformed input, so the loop ends; its U+FFFD is not
    // in the table and becomes `substitute`.
    out += unicode_to_cp866(next_code_point(text, at), b) ? static_cast<char>(b) : substitute;
  }
  return out;
}

}  // namespace dos
