/*
 * Checks the lexer and the vocabulary it takes its operators from, each against tables of cases. A
 * lexed line is flattened by shown into one string, so a wrong kind, text, column or number of
 * tokens appears as a single mismatch. The vocabulary tests try is_reserved with words on both
 * sides of the rule, then look entries up in vocabulary() and compare their group and number
 * range.
 */
#include "symbolic/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include "symbolic/vocabulary.h"

namespace symbolic {
namespace {

// Each token as KIND:TEXT@COLUMN, blank-separated; a comment as ;@COLUMN.
std::string shown(const LexedLine& line) {
  // Indexed by the numeric value of TokenKind, so the order must follow the enum; a kind added
  // there needs its entry here at the same place.
  static const char* const KINDS[] = {"w", "n", "o", "op", "bad"};
  std::string out;
  for (const Token& t : line.tokens)
    out += (out.empty() ? "" : " ") + std::string(KINDS[static_cast<int>(t.kind)]) + ":" + t.text + "@" +
           std::to_string(t.column);
  // The comment is no token, so it is added last, which is also its place in the line: lexing
  // stops at the first ';'.
  if (line.has_comment) out += (out.empty() ? "" : " ") + std::string(";@") + std::to_string(line.comment_column);
  return out;
}

// Columns count bytes from 1 and a tab is one byte: in the line that starts with a tab and "lda",
// lda is at 2, the next tab at 5 and dar at 6.
TEST(Lexer, TokensColumnsAndComments) {
  const struct {
    const char* line;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {"   \t ", ""},
      {"; a comment", ";@1"},
      {"\t  ; indented", ";@4"},
      {"ADD y x R2", "w:ADD@1 w:y@5 w:x@7 w:R2@9"},
      {"\tlda\tdar  y ; note", "w:lda@2 w:dar@6 w:y@11 ;@13"},
      {"y=0.593214*x", "w:y@1 op:=@2 n:0.593214@3 op:*@11 w:x@12"},
      {"y += .5 * x_1 - 1e-3*t", "w:y@1 op:+=@3 n:.5@6 op:*@9 w:x_1@11 op:-@15 n:1e-3@17 op:*@21 w:t@22"},
      {"y -= 25/256*x", "w:y@1 op:-=@3 n:25@6 op:/@8 n:256@9 op:*@12 w:x@13"},
      {"x<-IN0", "w:x@1 op:<-@2 w:IN0@4"},
      {"cell a, b,c", "w:cell@1 w:a@6 op:,@7 w:b@9 op:,@10 w:c@11"},
      {"y = x --bits 12 --error=1", "w:y@1 op:=@3 w:x@5 o:--bits@7 n:12@14 o:--error@17 op:=@24 n:1@25"},
      {"y = x - -z", "w:y@1 op:=@3 w:x@5 op:-@7 op:-@9 w:z@10"},
      {"1e 2.5e+2 3.", "n:1@1 w:e@2 n:2.5e+2@4 n:3.@11"},
      {"y = (x) # \x8f", "w:y@1 op:=@3 bad:(@5 w:x@6 bad:)@7 bad:#@9 bad:\x8f@11"},
      {"M07;x;y", "w:M07@1 ;@4"},
  };
  // The brackets in the message make an empty or blank line visible when its case fails.
  for (const auto& c : cases) EXPECT_EQ(shown(lex_line(c.line)), c.tokens) << "[" << c.line << "]";
}

// No name may be a word of the form, in any letter case, nor a numbered
// mnemonic's prefix with digits after it, in range or not; other words are names.
TEST(Vocabulary, ReservedWords) {
  // Numbers out of range are here on purpose: IN4, M40, KM0 and R14 lie just outside the ranges
  // 0..3, 0..39, 1..8 and 0..13 checked below, yet stay reserved.
  for (const char* word : {"cell", "CELL", "Const", "pass", "RATE", "at", "mode", "wrap", "Saturate", "end", "hz", "KHZ",
                           "MHz", "ADD", "lda", "Lim", "NOP", "eop", "cvts", "CNDS", "IN0", "in3", "IN4", "OUT7",
                           "out99", "CVT0", "cnd12", "M0", "m39", "M40", "M007", "DAR", "dar", "KP0", "kp9", "KM1",
                           "KM0", "R0", "r13", "R14", "L2", "l9"})
    EXPECT_TRUE(is_reserved(word)) << word;
  // A prefix alone (M, KP) or with more than digits after it (M5X, DARK) remains free for names.
  for (const char* word : {"x", "y1", "M", "m", "MX", "M5X", "DARK", "KP", "R", "L", "IN", "OUT", "CVT", "outx", "cells",
                           "adder", "_", "Hz1", "passes"})
    EXPECT_FALSE(is_reserved(word)) << word;
}

// The table holds every mnemonic of the isa tables with its numbers, so that the
// syntax files made from it cannot fall behind the assembler.
TEST(Vocabulary, EveryMnemonicWithItsRange) {
  // Compares the exact spelling, letter case included, unlike is_reserved. The pointer is used
  // after the loop has ended, so vocabulary() must return storage that outlives the call.
  const auto find = [](std::string_view text) -> const WordForm* {
    for (const WordForm& f : vocabulary())
      if (f.text == text) return &f;
    return nullptr;
  };
  const struct {
    const char* text;
    WordGroup group;
    bool numbered;
    int first, last;
  } cases[] = {
      {"LDA", WordGroup::Operation, false, 0, 0}, {"XOR", WordGroup::Operation, false, 0, 0},
      {"CVTS", WordGroup::Analog, false, 0, 0},   {"IN", WordGroup::Analog, true, 0, 3},
      {"OUT", WordGroup::Analog, true, 0, 7},     {"CND", WordGroup::Analog, true, 0, 7},
      {"M", WordGroup::Cell, true, 0, 39},        {"DAR", WordGroup::Cell, false, 0, 0},
      {"KP", WordGroup::Constant, true, 0, 7},    {"KM", WordGroup::Constant, true, 1, 8},
      {"R", WordGroup::Shift, true, 0, 13},       {"L", WordGroup::Shift, true, 0, 2},
      {"cell", WordGroup::Keyword, false, 0, 0},  {"kHz", WordGroup::Unit, false, 0, 0},
      {"--bound", WordGroup::Option, false, 0, 0}, {"<-", WordGroup::Operator, false, 0, 0},
  };
  for (const auto& c : cases) {
    const WordForm* f = find(c.text);
    // Has to be an ASSERT: the checks after it read through f, which is null for a missing entry.
    ASSERT_NE(f, nullptr) << c.text;
    EXPECT_EQ(f->group, c.group) << c.text;
    EXPECT_EQ(f->numbered, c.numbered) << c.text;
    // For a form without numbers the 0, 0 in its row only fills the columns, so the range is not
    // compared.
    if (c.numbered) {
      EXPECT_EQ(std::make_pair(f->first, f->last), std::make_pair(c.first, c.last)) << c.text;
    }
  }
  EXPECT_EQ(group_name(WordGroup::Constant), "Constant");
}

}  // namespace
}  // namespace symbolic
