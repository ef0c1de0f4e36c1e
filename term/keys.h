// Key codes in the DOS form and their decoding from what a terminal sends. Pure
// functions: no terminal calls here, so the table of every key is tested directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/terminal.h"

namespace term {

// The PC scan code of the key that types a character on a US keyboard (0 for a
// character no key gives, such as the Cyrillic letters): the high byte of
// read_key_code. Enter 0x1C, ESC 0x01, Backspace 0x0E, the space bar 0x39.
uint8_t scan_code_of_character(uint8_t character);

// The combined code of a DOS key: scan code << 8 | character, or scan << 8 for an
// extended key (`extended` true, `code` its scan code).
inline uint16_t combined_key_code(bool extended, int code) {
  return extended ? static_cast<uint16_t>((code & 0xFF) << 8)
                  : static_cast<uint16_t>(scan_code_of_character(static_cast<uint8_t>(code)) << 8 | (code & 0xFF));
}

}  // namespace term
