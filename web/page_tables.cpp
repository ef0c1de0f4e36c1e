// Writes the page's tables (tables.js, an ES module) to the file named by its
// argument: the instruction fields the source editor colours, made from the isa/
// tables and the assembler's field rules as the Vim syntax file is, and the CP866
// code page the page reads and writes the programs' texts in. Run by the build.
#include <cstdio>
#include <string>
#include <string_view>

#include "asm/field_parsers.h"
#include "dos/cp866.h"
#include "isa/codes.h"
#include "symbolic/vocabulary.h"

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// {prefix: "KP", first: 0, last: 7}
std::string numbered(std::string_view prefix, int first, int last) {
  return "{prefix: " + quoted(prefix) + ", first: " + std::to_string(first) + ", last: " + std::to_string(last) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "page_tables: give the output file\n");
    return 1;
  }
  std::string out;
  out += "// Made by the build (web/page_tables.cpp) from the instruction tables: do not edit.\n";
  out += "export const PROGRAM_LENGTH = " + std::to_string(isa::PROGRAM_LENGTH) + ";\n";
  out += "export const CODE_FILE_SIZE = " + std::to_string(isa::CODE_FILE_SIZE) + ";\n";
  out += "// The longest field the assembler reads; a longer run is a bad field.\n";
  out += "export const MAX_FIELD = " + std::to_string(sigasm::MAX_TOKEN_LENGTH) + ";\n";
  out += "export const END_WORD = " + quoted(sigasm::END_WORD) + ";\n";
  out += "export const ALU = [";
  for (size_t k = 0; k < isa::ALU_MNEMONICS.size(); ++k) out += (k ? ", " : "") + quoted(isa::ALU_MNEMONICS[k]);
  out += "];\n";
  out += "// Analog forms in the order the assembler tries them: a whole word (count 1), or a\n";
  out += "// prefix and a number 0..count-1.\n";
  out += "export const ANALOG = [";
  for (size_t k = 0; k < isa::ANALOG_FORMS.size(); ++k) {
    const isa::AnalogForm& form = isa::ANALOG_FORMS[k];
    out += std::string(k ? ", " : "") + "{text: " + quoted(form.text) + ", count: " + std::to_string(form.count) + "}";
  }
  out += "];\n";
  out += "// Operands: constants first, as the assembler tries them, then cells and DAR.\n";
  out += "export const CONSTANTS = [" + numbered(isa::KP_PREFIX, 0, 7) + ", " + numbered(isa::KM_PREFIX, 1, 8) + "];\n";
  out += "export const CELLS = " + numbered(isa::MEMORY_PREFIX, 0, isa::MEMORY_SIZE - 1) + ";\n";
  out += "export const DAR = " + quoted(isa::DAR_NAME) + ";\n";
  out += "export const SHIFTS = [" + numbered(isa::RIGHT_PREFIX, 0, isa::MAX_RIGHT_SHIFT) + ", " +
         numbered(isa::LEFT_PREFIX, 0, isa::MAX_LEFT_SHIFT) + "];\n";
  out += "// The words of the symbolic form (symbolic/vocabulary.h), group by group: a word,\n";
  out += "// read in any letter case, or a prefix and a number first..last (leading zeros allowed).\n";
  out += "export const SGS_WORDS = [";
  for (size_t k = 0; k < symbolic::vocabulary().size(); ++k) {
    const symbolic::WordForm& form = symbolic::vocabulary()[k];
    out += std::string(k ? ",\n  " : "\n  ") + "{group: " + quoted(symbolic::group_name(form.group)) + ", text: " + quoted(form.text);
    if (form.numbered) out += ", first: " + std::to_string(form.first) + ", last: " + std::to_string(form.last);
    out += "}";
  }
  out += "];\n";
  out += "// The code point of each CP866 byte.\n";
  out += "export const CP866 = [";
  for (size_t b = 0; b < dos::CP866_TO_UNICODE.size(); ++b)
    out += (b ? (b % 16 ? ", " : ",\n  ") : "\n  ") + std::to_string(dos::CP866_TO_UNICODE[b]);
  out += "];\n";

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
