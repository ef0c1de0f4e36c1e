/*
 * Turns a symbolic source into five-field text and then into packed code bytes, with the errors of
 * both stages given in symbolic coordinates. The lines from translate() are joined with CR LF and
 * read back through an in-memory stream by the assembler's first pass; what it rejects is mapped
 * to the user's words by the origins kept for each line. Once that pass has run, any diagnostic
 * clears the text and leaves the code empty.
 */
#include "symbolic/source_build.h"

#include <algorithm>
#include <cstdio>

#include "asm/diagnostics.h"
#include "asm/field_parsers.h"
#include "asm/source_scanner.h"
#include "dos/cp866.h"
#include "isa/instruction.h"

namespace symbolic {

namespace {

constexpr auto NO_MEMORY = dos::cp866("не хватает памяти для сборки");

// The symbolic place of a field the assembler reported at `line` of the five-field
// source: the user's word where the field is one, else the statement that made it.
FieldOrigin origin_of(const Translation& t, uint32_t line, sigasm::FieldKind field, const std::string& text) {
  if (line == 0 || line > t.lines.size() || !t.lines[line - 1].instruction) return {{1, 1}, text};
  const FieldOrigin& o = t.lines[line - 1].fields[static_cast<size_t>(field)];
  return {o.at, o.text.empty() ? text : o.text};
}

}  // namespace

SourceBuild build_source(std::string_view text, std::string_view source_name, std::string_view output_name) {
  SourceBuild out;
  out.translation = translate(text, source_name, output_name);
  out.diagnostics = out.translation.diagnostics;
  // No lines come back when cells could not be allocated; the errors are already copied.
  if (out.translation.lines.empty()) return out;
  for (const SourceLine& line : out.translation.lines) out.five_field += line.text + "\r\n";

  // The assembler's first pass over the text, as sigasm --strict reads it.
  std::FILE* in = fmemopen(out.five_field.data(), out.five_field.size(), "rb");
  if (in == nullptr) {
    out.diagnostics.push_back({{1, 1}, std::string(NO_MEMORY.view())});
    return out;
  }
  isa::Program program;
  program.fill(isa::FILLER_INSTRUCTION);
  sigasm::StrictReport report;
  sigasm::ParserState state;
  state.report = &report;
  uint32_t fields = 0;
  {
    // The block ends the reader's life before fclose() closes the stream it reads.
    dos::DosTextReader reader(in);
    fields = sigasm::first_pass(reader, sigasm::MODE_NONE, state, program);
  }
  std::fclose(in);
  for (const sigasm::BadField& bad : report.bad_fields) {
    sigasm::BadField mapped = bad;
    const FieldOrigin o = origin_of(out.translation, bad.at.line, bad.field, bad.text);
    mapped.at = o.at;
    mapped.text = o.text;
    out.diagnostics.push_back({o.at, sigasm::bad_field_what(mapped)});
  }
  const uint32_t instructions = fields / sigasm::FIELDS_PER_INSTRUCTION;
  if (instructions > static_cast<uint32_t>(isa::PROGRAM_LENGTH)) {
    const FieldOrigin o =
        origin_of(out.translation, report.first_excess_instruction.line, sigasm::FieldKind::Opcode, "");
    out.diagnostics.push_back({o.at, std::string(sigasm::too_long_what())});
  }
  if (!out.diagnostics.empty()) {
    // Translator and assembler errors were appended as two groups; stable sorting keeps the order
    // of those at one position.
    std::stable_sort(out.diagnostics.begin(), out.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return a.at.line < b.at.line || (a.at.line == b.at.line && a.at.column < b.at.column);
    });
    out.five_field.clear();
    return out;
  }
  // END is stored in the program without making an instruction, so the slots from the count on are
  // filled again.
  for (uint32_t k = instructions; k < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++k) program[k] = isa::FILLER_INSTRUCTION;
  for (const isa::Instruction& instruction : program)
    for (const uint8_t b : isa::pack_instruction(instruction)) out.code += static_cast<char>(b);
  return out;
}

std::string diagnostics_text(std::string_view source_name, const std::vector<Diagnostic>& diagnostics) {
  std::string out;
  for (const Diagnostic& d : diagnostics) out += sigasm::located_diagnostic(source_name, d.at, d.message);
  return out;
}

}  // namespace symbolic
