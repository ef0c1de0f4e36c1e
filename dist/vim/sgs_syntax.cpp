// Writes the Vim syntax file for the symbolic source form (syntax/sgs.vim) on the
// standard output. Its words come from the form's own table (symbolic/vocabulary.h),
// whose mnemonics are those of the instruction tables, so the colours follow what
// sigdesign source reads: every word of the form in any letter case, a numbered
// mnemonic in its colour only within its range (M40, R14, IN4 and an unknown
// option in the error look, as are characters the form has no use for), names
// plain. Run by the build.
#include <cstdio>
#include <string>
#include <vector>

#include "symbolic/vocabulary.h"

namespace {

void line(const std::string& text) { std::printf("%s\n", text.c_str()); }

std::string group(symbolic::WordGroup g) { return "sgs" + std::string(symbolic::group_name(g)); }

// A text as a very-magic-free Vim pattern: the characters Vim gives a meaning escaped.
std::string literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '*' || c == '/' || c == '.' || c == '\\' || c == '[' || c == '~' || c == '^' || c == '$') out += '\\';
    out += c;
  }
  return out;
}

// Numbered: the prefix, leading zeros, one of the numbers first..last, a word end.
std::string numbered(const symbolic::WordForm& f) {
  std::string numbers;
  for (int n = f.last; n >= f.first; --n) numbers += (numbers.empty() ? "" : "\\|") + std::to_string(n);
  return "\\<" + literal(f.text) + "0*\\%(" + numbers + "\\)\\>";
}

}  // namespace

int main() {
  using symbolic::WordGroup;
  line("\" Vim syntax file");
  line("\" Language:    the symbolic source form of the Intel 2920 (.sgs), as sigdesign source reads it");
  line("\" Made by the build (dist/vim/sgs_syntax.cpp) from the form's words and the instruction");
  line("\" tables: do not edit. Words of the form are read in any letter case; a numbered");
  line("\" mnemonic out of its range, an unknown option and a character the form has no use");
  line("\" for show in the error look (sgsBad); names are plain. ';' starts a comment anywhere.");
  line("");
  line("if exists(\"b:current_syntax\")");
  line("  finish");
  line("endif");
  line("");
  line("syn case ignore");
  line("syn sync minlines=1");
  line("");
  line("\" What the form has no use for, first: the items after it win where both match.");
  line("syn match sgsBad /[^ \\t;A-Za-z0-9_=+*\\/,-]/");
  std::string prefixes;
  for (const symbolic::WordForm& f : symbolic::vocabulary())
    if (f.numbered) prefixes += (prefixes.empty() ? "" : "\\|") + literal(f.text);
  line("syn match sgsBad /\\<\\%(" + prefixes + "\\)\\d\\+\\>/");
  line("");
  line("syn match sgsNumber /\\%(\\<\\d\\+\\%(\\.\\d*\\)\\=\\|\\.\\d\\+\\)\\%([eE][+-]\\=\\d\\+\\)\\=/");
  std::vector<std::string> operators;
  for (const symbolic::WordForm& f : symbolic::vocabulary()) {
    if (f.group == WordGroup::Operator) operators.push_back(literal(f.text));
  }
  std::string alternation;
  for (const std::string& op : operators) alternation += (alternation.empty() ? "" : "\\|") + op;
  line("syn match sgsOperator /" + alternation + "/");
  line("syn match sgsBad /--\\a[A-Za-z0-9-]*/");
  for (const symbolic::WordForm& f : symbolic::vocabulary()) {
    if (f.group == WordGroup::Operator) continue;
    if (f.group == WordGroup::Option) {
      line("syn match " + group(f.group) + " /" + literal(f.text) + "\\>/");
    } else if (f.numbered) {
      line("syn match " + group(f.group) + " /" + numbered(f) + "/");
    } else {
      line("syn keyword " + group(f.group) + " " + std::string(f.text));
    }
  }
  line("syn match sgsComment /;.*$/");
  line("");
  const char* const links[][2] = {{"sgsKeyword", "Keyword"},   {"sgsUnit", "Type"},        {"sgsOption", "PreProc"},
                                  {"sgsOperation", "Statement"}, {"sgsAnalog", "Special"},  {"sgsCell", "Identifier"},
                                  {"sgsConstant", "Constant"}, {"sgsShift", "Type"},       {"sgsOperator", "Operator"},
                                  {"sgsNumber", "Number"},     {"sgsComment", "Comment"},  {"sgsBad", "Error"}};
  for (const auto& l : links) line(std::string("hi def link ") + l[0] + " " + l[1]);
  line("");
  line("let b:current_syntax = \"sgs\"");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
