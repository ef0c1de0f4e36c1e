/*
 * Turns source text held in memory into code bytes, a listing and diagnostics, wrapping the text
 * in C streams because both passes work on streams. The first pass fills the program and the
 * counts; the program is then padded with filler and packed into bytes. The listing pass reads the
 * source a second time and prints it beside those bytes, so packing has to come before it. Too
 * long a program returns before the listing.
 */
#include "asm/assemble_text.h"

#include <cstdio>
#include <cstdlib>

#include "asm/diagnostics.h"
#include "asm/field_parsers.h"
#include "asm/source_scanner.h"
#include "dos/text_file.h"

namespace sigasm {

namespace {

// A stream that reads `text` (fmemopen takes no empty buffer), or null.
std::FILE* reading(std::string_view text) {
  if (text.empty()) return std::fopen("/dev/null", "rb");
  return fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
}

// The text written to a memory stream, once it is closed.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* stream() const { return stream_; }
  // Closing the stream is what brings buffer_ and size_ up to date. The pointer is then cleared so
  // that the destructor does not close the stream again; the buffer stays owned here until then.
  std::string text() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    return buffer_ == nullptr ? std::string() : std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  // Declared after buffer_ and size_ because members are initialised in that order: open_memstream
  // stores through both addresses, and initialisers running later would overwrite what it stored.
  std::FILE* stream_;
};

}  // namespace

AssembledText assemble_text(std::string_view source, std::string_view source_name) {
  AssembledText result;
  StrictReport report;
  {
    std::FILE* in = reading(source);
    if (in == nullptr) std::abort();  // no memory for a stream
    ParserState state;
    state.report = &report;  // no console: no marks, only the count and the report
    dos::DosTextReader reader(in);
    const uint32_t fields = first_pass(reader, MODE_NONE, state, result.program);
    std::fclose(in);
    // Whole instructions only: the division drops one that the end of the text cut short.
    result.instructions = fields / FIELDS_PER_INSTRUCTION;
    result.error_count = state.error_count;
  }
  result.too_long = result.instructions > static_cast<uint32_t>(isa::PROGRAM_LENGTH);
  result.diagnostics = strict_diagnostics(source_name, report, result.too_long);
  if (result.too_long) result.program.fill(isa::FILLER_INSTRUCTION);
  for (uint32_t k = result.too_long ? 0 : result.instructions; k < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++k)
    result.program[k] = isa::FILLER_INSTRUCTION;
  for (size_t k = 0; k < result.program.size(); ++k) {
    const isa::InstructionBytes bytes = isa::pack_instruction(result.program[k]);
    // Instruction k starts at byte 6k, as 1152 bytes hold 192 instructions; instruction 2 starts
    // at byte 12.
    for (size_t j = 0; j < bytes.size(); ++j) result.code[k * isa::INSTRUCTION_BYTES + j] = bytes[j];
  }
  if (result.too_long) return result;
  std::FILE* in = reading(source);
  MemoryStream listing;
  if (in == nullptr || listing.stream() == nullptr) std::abort();
  dos::DosTextReader reader(in);
  listing_pass(reader, result.code, result.instructions, true, nullptr, listing.stream());
  std::fclose(in);
  result.listing = listing.text();
  return result;
}

}  // namespace sigasm
