#include "asm/listing.h"

#include "dos/console.h"

namespace sigasm {

namespace {

const uint8_t* nibbles_of(uint32_t instruction, const NibbleTable& nibbles) {
  return nibbles.data() + static_cast<size_t>(instruction) * isa::INSTRUCTION_BYTES;
}

}  // namespace

std::string console_prefix(uint32_t instruction, const NibbleTable& nibbles) {
  const uint8_t* x = nibbles_of(instruction, nibbles);
  return dos::format("%u  %x%x %x%x %x%x     ", instruction, x[0], x[1], x[2], x[3], x[4], x[5]);
}

std::string file_prefix(uint32_t instruction, const NibbleTable& nibbles) {
  const uint8_t* x = nibbles_of(instruction, nibbles);
  return dos::format("%03u  %X%X %X%X %X%X   ", instruction, x[0], x[1], x[2], x[3], x[4], x[5]);
}

void listing_pass(dos::DosTextReader& source, const NibbleTable& nibbles, uint32_t instructions,
                  bool to_file, std::FILE* console, std::FILE* listing) {
  // A line is passed on in pieces of at most this many bytes, so that a source
  // line of any length (a file without line feeds) needs no more memory.
  constexpr size_t PIECE_BYTES = 4096;
  const auto put = [&](std::string_view text) {
    if (to_file)
      std::fwrite(text.data(), 1, text.size(), listing);
    else
      dos::console_write(console, text);
  };
  uint32_t i = 0;
  int c = source.get();
  std::string piece;
  while (i != instructions && c != EOF) {
    const bool comment = c == ';';
    piece = comment ? std::string() : to_file ? file_prefix(i, nibbles) : console_prefix(i, nibbles);
    while (c != '\n' && c != EOF) {
      piece += static_cast<char>(c);
      if (piece.size() >= PIECE_BYTES) {
        put(piece);
        piece.clear();
      }
      c = source.get();
    }
    piece += to_file ? "\r\n" : "\n";
    put(piece);
    if (!comment) ++i;
    c = source.get();
  }
}

}  // namespace sigasm
