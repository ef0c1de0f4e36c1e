#include "isa/instruction.h"

namespace isa {

// The bit scatter of one instruction over six nibbles (byte.bit):
//   byte 0: analog 3 2 1 0      byte 3: a0 b5 a5 b4
//   byte 1: a2 b1 a1 analog4    byte 4: shift2 shift1 shift0 b0
//   byte 2: a4 b3 a3 b2         byte 5: alu2 alu1 alu0 shift3
// Do not change: this layout is the code file format.
InstructionBytes pack_instruction(const Instruction& in) {
  const unsigned alu = in.alu & 7u, b = in.b & 63u, a = in.a & 63u, shift = in.shift & 15u,
                 analog = in.analog & 31u;
  InstructionBytes x{};
  x[0] = static_cast<uint8_t>(analog & 15);
  x[1] = static_cast<uint8_t>(((analog >> 4) & 1) | (a & 2) | ((b & 2) << 1) | ((a & 4) << 1));
  x[2] = static_cast<uint8_t>(((b >> 2) & 1) | ((a >> 2) & 2) | ((b >> 1) & 4) | ((a >> 1) & 8));
  x[3] = static_cast<uint8_t>(((b >> 4) & 1) | ((a >> 4) & 2) | ((b >> 3) & 4) | ((a & 1) << 3));
  x[4] = static_cast<uint8_t>((b & 1) | ((shift & 7) << 1));
  x[5] = static_cast<uint8_t>(((shift >> 3) & 1) | ((alu & 7) << 1));
  return x;
}

static Instruction unpack_values(unsigned x0, unsigned x1, unsigned x2, unsigned x3, unsigned x4,
                                 unsigned x5) {
  Instruction in;
  in.alu = static_cast<uint16_t>((x5 >> 1) & 7);
  in.shift = static_cast<uint16_t>(((x4 >> 1) & 7) | ((x5 & 1) << 3));
  in.b = static_cast<uint16_t>((x4 & 1) | ((x1 & 4) >> 1) | ((x2 & 1) << 2) | ((x2 & 4) << 1) |
                               ((x3 & 1) << 4) | ((x3 & 4) << 3));
  in.a = static_cast<uint16_t>(((x3 & 8) >> 3) | (x1 & 2) | ((x1 & 8) >> 1) | ((x2 & 2) << 2) |
                               ((x2 & 8) << 1) | ((x3 & 2) << 4));
  in.analog = static_cast<uint16_t>(x0 | ((x1 & 1) << 4));
  return in;
}

Instruction unpack_instruction(const InstructionBytes& x) {
  return unpack_values(x[0], x[1], x[2], x[3], x[4], x[5]);
}

static unsigned all_ones(int width_bits) { return width_bits >= 16 ? 0xFFFFu : 0xFFu; }

Instruction read_instruction(std::FILE* file, int width_bits) {
  unsigned x[INSTRUCTION_BYTES];
  for (unsigned& byte : x) {
    const int c = std::fgetc(file);
    byte = c == EOF ? all_ones(width_bits) : static_cast<unsigned>(c);
  }
  return unpack_values(x[0], x[1], x[2], x[3], x[4], x[5]);
}

Instruction instruction_at(const uint8_t* image, size_t size, int index, int width_bits) {
  unsigned x[INSTRUCTION_BYTES];
  for (int k = 0; k < INSTRUCTION_BYTES; ++k) {
    const size_t at = static_cast<size_t>(index) * INSTRUCTION_BYTES + static_cast<size_t>(k);
    x[k] = at < size ? image[at] : all_ones(width_bits);
  }
  return unpack_values(x[0], x[1], x[2], x[3], x[4], x[5]);
}

}  // namespace isa
