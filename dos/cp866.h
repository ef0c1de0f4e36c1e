// The DOS Cyrillic code page (CP866): every program text is held as CP866 bytes,
// exactly as the files and the DOS screen carry them. This table is
// the only description of the code page; it converts at compile time (cp866()
// literals) and at run time (console output, the terminal, typed keys).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// Unicode code point of each CP866 byte. 0x00..0x7F are ASCII (controls kept as controls).
constexpr std::array<char16_t, 256> CP866_TO_UNICODE = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,  // 00
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,  // 08
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,  // 10
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,  // 78
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// The CP866 byte of a code point; false when the code page has none.
constexpr bool unicode_to_cp866(char32_t code_point, uint8_t& byte) {
  if (code_point < 0x80) {
    byte = static_cast<uint8_t>(code_point);
    return true;
  }
  for (int b = 0x80; b < 256; ++b) {
    if (CP866_TO_UNICODE[static_cast<size_t>(b)] == code_point) {
      byte = static_cast<uint8_t>(b);
      return true;
    }
  }
  return false;
}

// Decodes one UTF-8 sequence at `text[at]`, advancing `at`; a malformed sequence
// gives U+FFFD and consumes one byte.
constexpr char32_t next_code_point(std::string_view text, size_t& at) {
  const unsigned lead = static_cast<unsigned char>(text[at]);
  const int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
  if (extra < 0 || at + static_cast<size_t>(extra) >= text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned c = static_cast<unsigned char>(text[at + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  at += static_cast<size_t>(extra) + 1;
  return cp;
}

// A CP866 text made at compile time from a UTF-8 literal: `dos::cp866("Файл")`.
template <size_t N>
struct Cp866Text {
  char data[N]{};
  size_t size = 0;
  constexpr operator std::string_view() const { return {data, size}; }
  constexpr std::string_view view() const { return {data, size}; }
  constexpr const char* c_str() const { return data; }
};

namespace detail {
// Not constexpr on purpose: reaching it in a constant expression is a compile error,
// which is what a literal with a character outside the code page deserves.
inline char no_cp866_form() { return '?'; }
}  // namespace detail

template <size_t N>
constexpr Cp866Text<N> cp866(const char (&utf8)[N]) {
  Cp866Text<N> out;
  const std::string_view text(utf8, N - 1);
  size_t at = 0;
  while (at < text.size()) {
    uint8_t b = 0;
    out.data[out.size++] = unicode_to_cp866(next_code_point(text, at), b) ? static_cast<char>(b)
                                                                          : detail::no_cp866_form();
  }
  out.data[out.size] = '\0';
  return out;
}

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// CP866 bytes to UTF-8.
std::string utf8_from_cp866(std::string_view cp866_text);

// UTF-8 to CP866; code points without a CP866 form become `substitute`.
std::string cp866_from_utf8(std::string_view utf8_text, char substitute = '?');

}  // namespace dos
