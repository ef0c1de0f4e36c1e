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

// The keys a terminal reports as its own key codes (not as characters), named
// apart from any terminal library.
enum class TerminalKey {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete,
  Enter, Backspace, Resize, Other,
};

// A key in the DOS form, or what the back end does instead of giving one.
struct DosKey {
  enum Kind { None, Character, Extended, Resize } kind = None;
  int code = 0;  // the CP866 character, or the scan code of an extended key
  friend bool operator==(const DosKey& x, const DosKey& y) { return x.kind == y.kind && x.code == y.code; }
};

// What a character with no CP866 form arrives as: SUB, a control character that
// no prompt of the console takes, so it is refused with the bell.
constexpr int SUBSTITUTE_KEY = 0x1A;

// A typed character (a Unicode code point as the terminal's locale decoded it).
// Backspace arrives as 8 whether the terminal sends 8 or 127.
DosKey decode_character(char32_t code_point);
// A key the terminal reported by code. Keys with no DOS form give None.
DosKey decode_terminal_key(TerminalKey key);

// What the characters after an ESC stand for when the terminal library did not
// know them as a key (a TERM that does not describe the terminal at hand). The
// common forms are decoded whatever TERM says: "ESC O P".."ESC O S" and
// "ESC [11~".."ESC [14~" (F1..F4), "ESC [[A".."ESC [[E" (F1..F5), "ESC [15~"..
// "ESC [24~" (F5..F12), "ESC [1~".."ESC [6~" (Home, Insert, Delete, End, PgUp,
// PgDn), and the cursor keys, Home and End as "ESC [A", "ESC O A" and the like.
// Any other complete control sequence (ESC [ parameters final, ESC O final) is
// Unknown, to be dropped quietly: read as ESC and loose characters it would switch
// menu levels and ring bells.
struct EscapeSequence {
  enum Kind {
    Incomplete,    // a sequence so far: more characters are needed
    Key,           // `key`, from the first `length` characters
    Unknown,       // a complete sequence of `length` characters that is no key here
    NotASequence,  // ESC is a key of its own, and the characters are typed ones
  } kind = Incomplete;
  DosKey key;
  size_t length = 0;
};
// The longest sequence waited for: a longer one is taken as Unknown as it stands.
constexpr size_t ESCAPE_SEQUENCE_MAX = 16;
EscapeSequence decode_escape_sequence(std::u32string_view after_escape);

}  // namespace term
