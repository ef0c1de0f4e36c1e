// One decoded instruction and the code file operations.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "isa/codes.h"

namespace isa {

// Five fields in instruction order. A field decoded from a damaged or short code
// file can hold a value above its width (analog up to 0xFFFF).
struct Instruction {
  uint16_t alu = 0;
  uint16_t b = 0;
  uint16_t a = 0;
  uint16_t shift = 0;
  uint16_t analog = 0;

  friend bool operator==(const Instruction& x, const Instruction& y) {
    return x.alu == y.alu && x.b == y.b && x.a == y.a && x.shift == y.shift && x.analog == y.analog;
  }
  friend bool operator!=(const Instruction& x, const Instruction& y) { return !(x == y); }
};

using Program = std::array<Instruction, PROGRAM_LENGTH>;
using InstructionBytes = std::array<uint8_t, INSTRUCTION_BYTES>;

// LDA M0 M0 R00 NOP: every slot the source leaves undefined; packs to 04 00 00 00 0E 0F.
constexpr Instruction FILLER_INSTRUCTION{LDA, 0, 0, NO_SHIFT, NOP};

// pack_instruction: six bytes of one nibble each (0..15). Each field is taken
// modulo its width, so an out-of-range value packs like its low bits.
InstructionBytes pack_instruction(const Instruction& instruction);

// unpack_instruction: the inverse of pack_instruction. Bits 4..7 of bytes 1..5 are
// ignored; byte 0 is taken whole into `analog` (so a damaged byte gives a code above 31).
Instruction unpack_instruction(const InstructionBytes& bytes);

// read_instruction: reads the next six bytes one at a time from a file open for
// binary reading. A byte past the end of the file reads as all ones in `width_bits`
// bits: the disassembler keeps 8 (255), the simulator 16 (0xFFFF), which leaves the
// missing instructions as alu 7, b 63, a 63, shift 15 and an analog with every bit set.
Instruction read_instruction(std::FILE* file, int width_bits = 8);

// Same decoding from an in-memory code image (`size` bytes, possibly short).
Instruction instruction_at(const uint8_t* image, size_t size, int index, int width_bits = 8);

}  // namespace isa
