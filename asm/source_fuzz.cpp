// libFuzzer target over the assembler's scanner, parsers and listing: arbitrary
// bytes as a source text. The first byte picks the mode (trace echo, console or
// file listing); the rest is the source. Besides the sanitizers it checks what
// every assembly must give: only valid field codes in the program, nibbles of
// 0..15, no more refused fields than fields, and (the --strict report being
// collected) one report per refused field and per constant as operand B, in source
// order, each diagnostic one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asm/diagnostics.h"
#include "asm/field_parsers.h"
#include "asm/listing.h"
#include "asm/source_scanner.h"
#include "dos/text_file.h"
#include "isa/instruction.h"

namespace {

std::FILE* null_sink() {
  static std::FILE* sink = std::fopen("/dev/null", "wb");
  return sink;
}

// A stream over the source bytes; an empty source reads as a lone Ctrl-Z, which
// ends the text just as the end of the file does.
std::FILE* open_source(const uint8_t* data, size_t size) {
  static const char empty_text[] = {0x1A};
  if (size == 0) return ::fmemopen(const_cast<char*>(empty_text), 1, "rb");
  return ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

bool valid_fields(const isa::Instruction& in) {
  return in.alu <= 7 && isa::operand_kind(in.b) != isa::OperandKind::Invalid &&
         isa::operand_kind(in.a) != isa::OperandKind::Invalid && in.shift <= 15 && in.analog <= 31;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || null_sink() == nullptr) return 0;
  const sigasm::AssemblerMode mode = static_cast<sigasm::AssemblerMode>(data[0] % 4);
  ++data;
  --size;

  std::FILE* source = open_source(data, size);
  if (source == nullptr) return 0;
  isa::Program program{};
  for (isa::Instruction& in : program) in = isa::FILLER_INSTRUCTION;
  sigasm::StrictReport report;
  sigasm::ParserState state;
  state.console = null_sink();
  state.report = &report;
  uint32_t fields = 0;
  {
    dos::DosTextReader reader(source);
    fields = sigasm::first_pass(reader, mode, state, program);
  }
  std::fclose(source);
  if (state.error_count > fields) std::abort();
  // A constant as operand B is reported but not counted (the console takes it).
  size_t constants_as_b = 0;
  for (const sigasm::BadField& bad : report.bad_fields) {
    if (bad.field != sigasm::FieldKind::OperandB) continue;
    sigasm::ParserState alone;  // no console, no report: only the count
    const uint16_t code = sigasm::parse_operand(bad.text, sigasm::MODE_NONE, alone);
    if (alone.error_count == 0 && isa::operand_kind(code) == isa::OperandKind::Constant) ++constants_as_b;
  }
  if (report.bad_fields.size() != state.error_count + constants_as_b) std::abort();
  for (size_t k = 1; k < report.bad_fields.size(); ++k) {
    const dos::TextPosition& a = report.bad_fields[k - 1].at;
    const dos::TextPosition& b = report.bad_fields[k].at;
    // An empty field stands where the next one begins, so two may share a place.
    if (b.line < a.line || (b.line == a.line && b.column < a.column)) std::abort();
  }
  const std::string diagnostics = sigasm::strict_diagnostics("F.SGA", report, fields / 5 > 192);
  size_t line_feeds = 0;
  for (const char c : diagnostics) line_feeds += c == '\n';
  if (line_feeds != report.bad_fields.size() + (fields / 5 > 192 ? 1 : 0)) std::abort();

  const uint32_t instructions = fields / sigasm::FIELDS_PER_INSTRUCTION;
  const uint32_t kept = instructions < static_cast<uint32_t>(isa::PROGRAM_LENGTH) ? instructions : isa::PROGRAM_LENGTH;
  for (uint32_t k = kept; k < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++k) program[k] = isa::FILLER_INSTRUCTION;
  sigasm::NibbleTable nibbles{};
  for (size_t k = 0; k < program.size(); ++k) {
    if (!valid_fields(program[k])) std::abort();
    const isa::InstructionBytes bytes = isa::pack_instruction(program[k]);
    for (size_t j = 0; j < bytes.size(); ++j) {
      if (bytes[j] > 15) std::abort();
      nibbles[k * isa::INSTRUCTION_BYTES + j] = bytes[j];
    }
  }

  if (mode == sigasm::MODE_CONSOLE || mode == sigasm::MODE_FILE) {
    source = open_source(data, size);
    if (source == nullptr) return 0;
    dos::DosTextReader reader(source);
    sigasm::listing_pass(reader, nibbles, kept, mode == sigasm::MODE_FILE, null_sink(), null_sink());
    std::fclose(source);
  }
  return 0;
}
