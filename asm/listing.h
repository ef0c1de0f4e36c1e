// The assembler listing: each instruction line of the source behind the
// instruction's number and its six nibbles; comment lines as they stand.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dos/text_file.h"
#include "isa/codes.h"

namespace sigasm {

// The packed program, one nibble (0..15) per entry; also the code file's bytes.
using NibbleTable = std::array<uint8_t, isa::CODE_FILE_SIZE>;

// Console prefix: "%u  " then "%x%x " for each nibble pair, then four blanks
// ('0  08 82 ff     '); no fixed width.
std::string console_prefix(uint32_t instruction, const NibbleTable& nibbles);

// File prefix: three decimal digits, two blanks, the pairs in upper-case
// hexadecimal each followed by a blank, two blanks: 16 characters
// ('000  08 82 FF   '), so the source text begins in column 17.
std::string file_prefix(uint32_t instruction, const NibbleTable& nibbles);

// The listing pass over the reopened source: lines are taken until `instructions`
// instruction lines have been listed or the text ends (end of file or Ctrl-Z). A
// line beginning with ';' is copied without prefix and does not count. Lines go to
// `console` (MODE_CONSOLE, ending in "\n") or to `listing` (MODE_FILE, ending in CR LF).
void listing_pass(dos::DosTextReader& source, const NibbleTable& nibbles, uint32_t instructions,
                  bool to_file, std::FILE* console, std::FILE* listing);

}  // namespace sigasm
