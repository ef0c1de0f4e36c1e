// Writes the Vim syntax file for 2920 assembler sources (syntax/sga.vim) on the
// standard output. Its patterns are made from the instruction tables of isa/ and the
// assembler's field rules, so the highlighting cannot drift from what sigasm takes:
// a field is highlighted as good exactly when sigasm would accept its text in that
// place, and with the bad-field look (Error) otherwise. Run by the build.
#include <cstdio>
#include <string>
#include <vector>

#include "asm/field_parsers.h"
#include "isa/codes.h"

namespace {

// An alternation of Vim patterns: \%(a\|b\|c\).
std::string any_of(const std::vector<std::string>& patterns) {
  std::string out = "\\%(";
  for (size_t k = 0; k < patterns.size(); ++k) out += (k == 0 ? "" : "\\|") + patterns[k];
  return out + "\\)";
}

// A mnemonic as a Vim pattern (the tables hold only letters and digits).
std::string word(std::string_view text) { return std::string(text); }

// The fields, each as what may stand in it and where it ends.
struct Place {
  std::string ends;  // the characters that end the field besides the end of the line
  std::string field_char() const { return "[^" + ends + "]"; }
  std::string end() const {
    std::string out = "\\%(";
    for (const char c : ends) out += std::string(1, c) + "\\|";
    return out + "$\\)";
  }
};
const Place OPCODE_PLACE{" ;"};
const Place OPERAND_PLACE{" "};  // operands and the shift end only at a blank
const Place ANALOG_PLACE{" ;"};

// The text after a prefix that the assembler reads as a number in first..last: like
// a signed decimal, leading white space skipped, an optional sign, digits up to the
// first non-digit, which ends the number (whatever follows in the field is ignored);
// no digits read as 0, and a negative number is refused. The white space is taken
// whole (\@>), so that no pattern can leave some of it to pass for what follows.
std::string number_in(int first, int last, const Place& place) {
  std::vector<std::string> values;
  for (int n = last; n >= first; --n) values.push_back(std::to_string(n));
  const std::string white = "[\\t\\d11\\d12\\r]";
  const std::string after_digits = "\\%([^0-9" + place.ends + "]" + place.field_char() + "*\\)\\=";
  std::vector<std::string> forms = {"+\\=0*" + any_of(values) + after_digits};
  if (first == 0) {
    forms.push_back("-0\\+" + after_digits);  // minus zero is zero
    // No digits at all: 0. Without a sign, what follows is no sign, digit or white space.
    forms.push_back("[+-]" + after_digits);
    forms.push_back("\\%([^0-9+\\-\\t\\d11\\d12\\r" + place.ends + "]" + place.field_char() + "*\\)\\=");
  }
  return "\\%(" + white + "*\\)\\@>" + any_of(forms);
}

std::string numbered(std::string_view prefix, int first, int last, const Place& place) {
  return word(prefix) + number_in(first, last, place);
}

// A whole field: at most MAX_TOKEN_LENGTH characters up to its end, and `body`.
std::string field(const Place& place, const std::string& body) {
  const std::string length = "\\%(" + place.field_char() + "\\{1," + std::to_string(sigasm::MAX_TOKEN_LENGTH) + "}" +
                             place.end() + "\\)\\@=";
  return length + body + "\\ze" + place.end();
}

std::string alu_operations() {
  std::vector<std::string> words;
  for (const std::string_view m : isa::ALU_MNEMONICS) words.push_back(word(m));
  return any_of(words);
}

std::string analog_operations(const Place& place) {
  std::vector<std::string> forms;
  for (const isa::AnalogForm& form : isa::ANALOG_FORMS) {
    forms.push_back(form.count == 1 ? word(form.text) : numbered(form.text, 0, form.count - 1, place));
  }
  return any_of(forms);
}

std::string cells() {
  return any_of({numbered(isa::MEMORY_PREFIX, 0, isa::MEMORY_SIZE - 1, OPERAND_PLACE),
                 word(isa::DAR_NAME)});
}

std::string constants() {
  return any_of({numbered(isa::KP_PREFIX, 0, 7, OPERAND_PLACE),
                 numbered(isa::KM_PREFIX, 1, 8, OPERAND_PLACE)});
}

std::string shifts() {
  return any_of({numbered(isa::RIGHT_PREFIX, 0, isa::MAX_RIGHT_SHIFT, OPERAND_PLACE),
                 numbered(isa::LEFT_PREFIX, 0, isa::MAX_LEFT_SHIFT, OPERAND_PLACE)});
}

// A Vim pattern between slashes: '/' itself escaped.
std::string slashed(const std::string& pattern) {
  std::string out = "/";
  for (const char c : pattern) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out + "/";
}

void line(const std::string& text) { std::printf("%s\n", text.c_str()); }

// The groups of one field place after the opcode: the blanks before it (spaces
// only: a tab is an ordinary character), then the bad look, so that a good group
// defined after it wins where both match, and the last field of a short line (the
// line ends before its analog field) last of all.
void field_place(const std::string& place, const std::vector<std::pair<std::string, std::string>>& good,
                 const std::string& next_gap, bool last_place) {
  std::string groups = "sgaBad" + place;
  for (const auto& entry : good) groups += "," + entry.first;
  if (!last_place) groups += ",sgaShort" + place;
  line("syn match sgaGap" + place + " / \\+/ contained nextgroup=" + groups);
  line("syn match sgaBad" + place + " /[^ ]\\+/ contained nextgroup=" + next_gap);
  for (const auto& [group, body] : good) line("syn match " + group + " " + slashed(body) + " contained nextgroup=" + next_gap);
  if (!last_place) line("syn match sgaShort" + place + " /[^ ]\\+ *$/ contained");
}

}  // namespace

int main() {
  // The opcode ends at a blank or at ';', so operand B may follow it without a blank.
  const std::string AFTER_OPCODE = "sgaGapB,sgaBadB,sgaCellB,sgaShortB";
  line("\" Vim syntax file");
  line("\" Language:    Intel 2920 assembler source (.SGA), as sigasm reads it");
  line("\" Made by the build (dist/vim/sga_syntax.cpp) from the instruction tables: do not edit.");
  line("\" A line is five fields, opcode, operand B, operand A, shift and analog operation,");
  line("\" separated by blanks; each is highlighted when sigasm takes it in its place, and");
  line("\" shown as an error (sgaBad*) when it does not. The last field of a line that stops");
  line("\" short is an error too (sgaShort*): sigasm would take the missing fields from the");
  line("\" next line. What follows the fifth field, and all after END, is not read.");
  line("");
  line("if exists(\"b:current_syntax\")");
  line("  finish");
  line("endif");
  line("");
  line("syn case match");
  line("syn sync fromstart");
  line("");
  line("\" The opcode field, at the start of a line after blanks.");
  line("syn match sgaBadOpcode " + slashed("^ *\\zs[^ ;]\\+") + " nextgroup=" + AFTER_OPCODE);
  line("syn match sgaBadOpcode " + slashed("^ \\+;.*$"));
  line("syn match sgaOpcode " + slashed("^ *\\zs" + field(OPCODE_PLACE, alu_operations())) + " nextgroup=" + AFTER_OPCODE);
  line("syn match sgaShortOpcode " + slashed("^ *\\zs" + field(OPCODE_PLACE, alu_operations()) + " *$"));
  line("\" An analog mnemonic alone: LDA M0 M0 R00 with it; the rest of the line is not read.");
  line("syn match sgaAnalogOnly " + slashed("^ *\\zs" + field(OPCODE_PLACE, analog_operations(OPCODE_PLACE))) +
       " nextgroup=sgaIgnored");
  line("\" END ends the source: nothing after it is read.");
  line("syn region sgaAfterEnd matchgroup=sgaEnd start=" +
       slashed("^ *\\zs" + field(OPCODE_PLACE, std::string(sigasm::END_WORD))) + " end=/\\%$/");
  line("\" A comment line: ';' in the first column.");
  line("syn match sgaComment " + slashed("^;.*$"));
  line("");
  line("\" Operand B, operand A, the shift and the analog field, each after blanks.");
  // A constant is no destination: sigasm --strict refuses it as operand B.
  field_place("B", {{"sgaCellB", field(OPERAND_PLACE, cells())}}, "sgaGapA", false);
  field_place("A", {{"sgaCellA", field(OPERAND_PLACE, cells())}, {"sgaConstantA", field(OPERAND_PLACE, constants())}},
              "sgaGapShift", false);
  field_place("Shift", {{"sgaShift", field(OPERAND_PLACE, shifts())}}, "sgaGapAnalog", false);
  field_place("Analog", {{"sgaAnalog", field(ANALOG_PLACE, analog_operations(ANALOG_PLACE))}}, "sgaIgnored", true);
  line("\" What follows the fifth field (a trailing comment, with or without ';').");
  line("syn match sgaIgnored /.*$/ contained");
  line("");
  line("hi def link sgaComment Comment");
  line("hi def link sgaIgnored Comment");
  line("hi def link sgaAfterEnd Comment");
  line("hi def link sgaEnd PreProc");
  line("hi def link sgaOpcode Statement");
  line("hi def link sgaAnalogOnly Statement");
  line("hi def link sgaCellB Identifier");
  line("hi def link sgaCellA Identifier");
  line("hi def link sgaConstantA Constant");
  line("hi def link sgaShift Type");
  line("hi def link sgaAnalog Special");
  for (const char* bad : {"sgaBadOpcode", "sgaBadB", "sgaBadA", "sgaBadShift", "sgaBadAnalog", "sgaShortOpcode",
                          "sgaShortB", "sgaShortA", "sgaShortShift"}) {
    line(std::string("hi def link ") + bad + " Error");
  }
  line("");
  line("let b:current_syntax = \"sga\"");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
