// Writes the Vim syntax file for 2920 assembler sources (syntax/sga.vim) on the
// standard output. Its patterns are made from the instruction tables of isa/ and the
// assembler's field rules, so the highlighting cannot drift from what sigasm takes:
// a field is highlighted as good exactly when sigasm would accept its text in that
// place, and with the bad-field look (Error) otherwise. A run of more than five
// characters is cut as sigasm cuts it: the sixth character begins the next field.
// Run by the build.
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
  // The field as cut: its characters up to its end or the fifth (greedy).
  std::string cut() const { return field_char() + "\\{1," + std::to_string(sigasm::MAX_TOKEN_LENGTH) + "}"; }
};
const Place OPCODE_PLACE{" ;"};
const Place OPERAND_PLACE{" "};  // operands and the shift end only at a blank
const Place ANALOG_PLACE{" ;"};

// What may stand in a field: whole words and prefixes with a number in first..last.
struct Form {
  std::string_view text;
  bool numbered;
  int first = 0, last = 0;
};

// White space that the number reader skips (a blank ends every field it reads).
const std::string WHITE = "\\t\\d11\\d12\\r";

// The text after a prefix that the assembler reads as a number in first..last: like
// a signed decimal, leading white space skipped, an optional sign, digits up to the
// first non-digit, which ends the number (whatever follows in the field is ignored);
// no digits read as 0, and a negative number is refused. The white space is taken
// whole (\@>), so that no pattern can leave some of it to pass for what follows.
std::string number_in(int first, int last, const Place& place) {
  std::vector<std::string> values;
  for (int n = last; n >= first; --n) values.push_back(std::to_string(n));
  const std::string white = "[" + WHITE + "]";
  const std::string after_digits = "\\%([^0-9" + place.ends + "]" + place.field_char() + "*\\)\\=";
  std::vector<std::string> forms = {"+\\=0*" + any_of(values) + after_digits};
  if (first == 0) {
    forms.push_back("-0\\+" + after_digits);  // minus zero is zero
    // No digits at all: 0. Without a sign, what follows is no sign, digit or white space.
    forms.push_back("[+-]" + after_digits);
    forms.push_back("\\%([^0-9+\\-" + WHITE + place.ends + "]" + place.field_char() + "*\\)\\=");
  }
  return "\\%(" + white + "*\\)\\@>" + any_of(forms);
}

std::string numbered(std::string_view prefix, int first, int last, const Place& place) {
  return word(prefix) + number_in(first, last, place);
}

// `count` characters of the field.
std::string field_chars(const Place& place, int count) {
  return count == 0 ? std::string() : place.field_char() + "\\{" + std::to_string(count) + "}";
}

// The decimal texts of exactly `digits` digits (leading zeros allowed) whose value is
// in first..last, as an alternation; empty when there is none.
std::string digit_texts(int digits, int first, int last) {
  std::vector<std::string> texts;
  for (int n = last; n >= first && n >= 0; --n) {
    const std::string text = std::to_string(n);
    if (text.size() <= static_cast<size_t>(digits))
      texts.push_back(std::string(static_cast<size_t>(digits) - text.size(), '0') + text);
  }
  return texts.empty() ? std::string() : any_of(texts);
}

// The texts of exactly `length` characters that the assembler takes as `form`, with
// the number reader's steps spelt out by count: white space, an optional sign, the
// digits (in range; '-' only before zeros), then what the reader ignores, which must
// not go on with what it reads (no digit after the digits or the sign; after the
// prefix alone no digit, sign or white space).
std::vector<std::string> exact_texts(const Form& form, int length, const Place& place) {
  const int rest = length - static_cast<int>(form.text.size());
  if (rest < 0) return {};
  if (!form.numbered) return rest == 0 ? std::vector<std::string>{word(form.text)} : std::vector<std::string>{};
  const std::string not_digit = "[^0-9" + place.ends + "]";
  const std::string not_number = "[^0-9+\\-" + WHITE + place.ends + "]";
  std::vector<std::string> texts;
  for (int white = 0; white <= rest; ++white) {
    for (const std::string sign : {"", "+", "-"}) {
      const int after_sign = rest - white - static_cast<int>(sign.size());
      for (int digits = 0; digits <= after_sign; ++digits) {
        std::string number;
        if (digits == 0 && form.first > 0) continue;  // no digits read as 0
        if (digits > 0) {
          number = sign != "-" ? digit_texts(digits, form.first, form.last)
                   : form.first == 0 ? "0\\{" + std::to_string(digits) + "}" : std::string();
          if (number.empty()) continue;
        }
        std::string text = word(form.text);
        if (white > 0) text += "[" + WHITE + "]\\{" + std::to_string(white) + "}";
        text += sign;
        text += number;
        const int ignored = after_sign - digits;
        if (ignored > 0) text += (digits == 0 && sign.empty() ? not_number : not_digit) + field_chars(place, ignored - 1);
        texts.push_back(text);
      }
    }
  }
  return texts;
}

// A whole field that sigasm takes as one of `forms`: at most MAX_TOKEN_LENGTH
// characters up to its end, or the first MAX_TOKEN_LENGTH of a longer run, which
// sigasm cuts there (the match ends where the next field begins).
std::string field(const Place& place, const std::vector<Form>& forms) {
  std::vector<std::string> bodies, cut;
  for (const Form& form : forms) {
    bodies.push_back(form.numbered ? numbered(form.text, form.first, form.last, place) : word(form.text));
    for (const std::string& text : exact_texts(form, sigasm::MAX_TOKEN_LENGTH, place)) cut.push_back(text);
  }
  const std::string ended = "\\%(" + place.cut() + place.end() + "\\)\\@=" + any_of(bodies) + "\\ze" + place.end();
  if (cut.empty()) return ended;
  const std::string longer = "\\%(" + field_chars(place, sigasm::MAX_TOKEN_LENGTH + 1) + "\\)\\@=";
  return any_of({ended, longer + any_of(cut)});
}

std::vector<Form> alu_operations() {
  std::vector<Form> forms;
  for (const std::string_view m : isa::ALU_MNEMONICS) forms.push_back({m, false});
  return forms;
}

std::vector<Form> analog_operations() {
  std::vector<Form> forms;
  for (const isa::AnalogForm& form : isa::ANALOG_FORMS) {
    forms.push_back(form.count == 1 ? Form{form.text, false} : Form{form.text, true, 0, form.count - 1});
  }
  return forms;
}

const std::vector<Form> CELLS = {{isa::MEMORY_PREFIX, true, 0, isa::MEMORY_SIZE - 1}, {isa::DAR_NAME, false}};
const std::vector<Form> CONSTANTS = {{isa::KP_PREFIX, true, 0, 7}, {isa::KM_PREFIX, true, 1, 8}};
const std::vector<Form> SHIFTS = {{isa::RIGHT_PREFIX, true, 0, isa::MAX_RIGHT_SHIFT},
                                  {isa::LEFT_PREFIX, true, 0, isa::MAX_LEFT_SHIFT}};

// A Vim pattern between slashes: '/' itself escaped. Each asks for Vim's
// backtracking engine (\%#=1): on these long alternations it is some 40 times faster
// than the automaton engine that Vim would pick (a 20000-line source: 0.2 s, not 9 s).
std::string slashed(const std::string& pattern) {
  std::string out = "/\\%#=1";
  for (const char c : pattern) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out + "/";
}

void line(const std::string& text) { std::printf("%s\n", text.c_str()); }

// The groups a field place begins with: the blanks before it, or (after a field cut
// at its fifth character, or an opcode ended by ';') the field itself.
std::string entry_groups(const std::string& place, const std::vector<std::pair<std::string, std::vector<Form>>>& good,
                         bool last_place) {
  std::string groups = "sgaGap" + place + ",sgaBad" + place;
  for (const auto& entry : good) groups += "," + entry.first;
  if (!last_place) groups += ",sgaShort" + place;
  return groups;
}

// The groups of one field place after the opcode: the blanks before it (spaces
// only: a tab is an ordinary character), then the bad look, so that a good group
// defined after it wins where both match, and the last field of a short line (the
// line ends before its analog field) last of all. Each field is at most five
// characters; what follows a longer run's fifth is the next place's.
void field_place(const std::string& place, const std::vector<std::pair<std::string, std::vector<Form>>>& good,
                 const std::string& next, bool last_place) {
  const std::string fields = entry_groups(place, good, last_place).substr(("sgaGap" + place + ",").size());
  line("syn match sgaGap" + place + " / \\+/ contained nextgroup=" + fields);
  const Place& where = last_place ? ANALOG_PLACE : OPERAND_PLACE;
  line("syn match sgaBad" + place + " " + slashed(where.cut()) + " contained nextgroup=" + next);
  for (const auto& [group, forms] : good)
    line("syn match " + group + " " + slashed(field(where, forms)) + " contained nextgroup=" + next);
  if (!last_place) line("syn match sgaShort" + place + " " + slashed(OPERAND_PLACE.cut() + " *$") + " contained");
}

}  // namespace

int main() {
  // The places after the opcode, each with its good groups.
  // A constant is no destination: sigasm --strict refuses it as operand B.
  const std::vector<std::pair<std::string, std::vector<Form>>> B = {{"sgaCellB", CELLS}};
  const std::vector<std::pair<std::string, std::vector<Form>>> A = {{"sgaCellA", CELLS}, {"sgaConstantA", CONSTANTS}};
  const std::vector<std::pair<std::string, std::vector<Form>>> SHIFT = {{"sgaShift", SHIFTS}};
  const std::vector<std::pair<std::string, std::vector<Form>>> ANALOG = {{"sgaAnalog", analog_operations()}};
  // The opcode ends at a blank or at ';', so operand B may follow it without a blank.
  const std::string AFTER_OPCODE = entry_groups("B", B, false);
  line("\" Vim syntax file");
  line("\" Language:    Intel 2920 assembler source (.SGA), as sigasm reads it");
  line("\" Made by the build (dist/vim/sga_syntax.cpp) from the instruction tables: do not edit.");
  line("\" A line is five fields, opcode, operand B, operand A, shift and analog operation,");
  line("\" separated by blanks; each is highlighted when sigasm takes it in its place, and");
  line("\" shown as an error (sgaBad*) when it does not. The last field of a line that stops");
  line("\" short is an error too (sgaShort*): sigasm would take the missing fields from the");
  line("\" next line. What follows the fifth field, and all after END, is not read. A field");
  line("\" has at most five characters: the sixth of a longer run begins the next field.");
  line("");
  line("if exists(\"b:current_syntax\")");
  line("  finish");
  line("endif");
  line("");
  line("syn case match");
  line("syn sync fromstart");
  line("");
  line("\" The opcode field, at the start of a line after blanks.");
  line("syn match sgaBadOpcode " + slashed("^ *\\zs" + OPCODE_PLACE.cut()) + " nextgroup=" + AFTER_OPCODE);
  line("syn match sgaBadOpcode " + slashed("^ \\+;.*$"));
  line("syn match sgaOpcode " + slashed("^ *\\zs" + field(OPCODE_PLACE, alu_operations())) + " nextgroup=" + AFTER_OPCODE);
  line("syn match sgaShortOpcode " + slashed("^ *\\zs" + field(OPCODE_PLACE, alu_operations()) + " *$"));
  line("\" An analog mnemonic alone: LDA M0 M0 R00 with it; the rest of the line is not read.");
  line("syn match sgaAnalogOnly " + slashed("^ *\\zs" + field(OPCODE_PLACE, analog_operations())) +
       " nextgroup=sgaIgnored");
  line("\" END ends the source: nothing after it is read.");
  line("syn region sgaAfterEnd matchgroup=sgaEnd start=" +
       slashed("^ *\\zs" + field(OPCODE_PLACE, {{sigasm::END_WORD, false}})) + " end=/\\%$/");
  line("\" A comment line: ';' in the first column.");
  line("syn match sgaComment " + slashed("^;.*$"));
  line("");
  line("\" Operand B, operand A, the shift and the analog field, each after blanks.");
  field_place("B", B, entry_groups("A", A, false), false);
  field_place("A", A, entry_groups("Shift", SHIFT, false), false);
  field_place("Shift", SHIFT, entry_groups("Analog", ANALOG, true), false);
  field_place("Analog", ANALOG, "sgaIgnored", true);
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
