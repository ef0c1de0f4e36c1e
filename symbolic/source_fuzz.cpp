// libFuzzer target over the symbolic form: arbitrary bytes as a symbolic source,
// translated and assembled as sigdesign source does it. Besides the sanitizers it
// checks what every build must give: either diagnostics, each at a line of the text
// and a column from 1, one line of text each, in source order, and no output; or a
// five-field source ending in END and a code file of 1152 bytes whose every field
// is a valid code, the same code the assembler makes of that source again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asm/field_parsers.h"
#include "asm/source_scanner.h"
#include "isa/instruction.h"
#include "symbolic/source_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const symbolic::SourceBuild b = symbolic::build_source(text, "F.sgs", "F.SGA");
  if (!b.diagnostics.empty()) {
    if (!b.five_field.empty() || !b.code.empty()) std::abort();
    size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    for (size_t k = 0; k < b.diagnostics.size(); ++k) {
      const symbolic::Diagnostic& d = b.diagnostics[k];
      if (d.at.line < 1 || d.at.line > lines || d.at.column < 1 || d.message.empty()) std::abort();
      if (d.message.find('\n') != std::string::npos) std::abort();
      if (k > 0) {
        const symbolic::Diagnostic& p = b.diagnostics[k - 1];
        if (p.at.line > d.at.line || (p.at.line == d.at.line && p.at.column > d.at.column)) std::abort();
      }
    }
    return 0;
  }
  if (b.code.size() != static_cast<size_t>(isa::CODE_FILE_SIZE)) std::abort();
  if (b.five_field.size() < 5 || b.five_field.compare(b.five_field.size() - 5, 5, "END\r\n") != 0) std::abort();
  std::FILE* in = ::fmemopen(const_cast<char*>(b.five_field.data()), b.five_field.size(), "rb");
  if (in == nullptr) return 0;
  isa::Program program;
  program.fill(isa::FILLER_INSTRUCTION);
  sigasm::ParserState state;
  uint32_t fields = 0;
  {
    dos::DosTextReader reader(in);
    fields = sigasm::first_pass(reader, sigasm::MODE_NONE, state, program);
  }
  std::fclose(in);
  if (state.error_count != 0) std::abort();
  // The END field is stored without making an instruction: the filler follows the last one.
  for (uint32_t k = fields / sigasm::FIELDS_PER_INSTRUCTION; k < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++k)
    program[k] = isa::FILLER_INSTRUCTION;
  std::string code;
  for (const isa::Instruction& in_program : program) {
    if (in_program.alu > 7 || isa::operand_kind(in_program.b) == isa::OperandKind::Invalid ||
        isa::operand_kind(in_program.a) == isa::OperandKind::Invalid || in_program.shift > 15 || in_program.analog > 31)
      std::abort();
    for (const uint8_t byte : isa::pack_instruction(in_program)) code += static_cast<char>(byte);
  }
  if (code != b.code) std::abort();
  return 0;
}
