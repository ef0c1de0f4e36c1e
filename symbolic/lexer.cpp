/*
 * Cuts one line into tokens in a single left-to-right scan, with no state kept between calls. At
 * each position lex_line tries a blank, a comment, a word, a number, an option and an operator, in
 * that order. A byte that fits none becomes a Bad token, so a line is never rejected here and the
 * caller decides what to report.
 */
#include "symbolic/lexer.h"

#include "symbolic/vocabulary.h"

namespace symbolic {

namespace {

// Plain ASCII ranges, whatever the locale: a byte above 127 is no letter and ends a word.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The length of the number at `at` (0 when none starts there).
size_t number_length(std::string_view line, size_t at) {
  size_t k = at;
  while (k < line.size() && is_digit(line[k])) ++k;
  const bool whole = k > at;
  if (k < line.size() && line[k] == '.') {
    size_t f = k + 1;
    while (f < line.size() && is_digit(line[f])) ++f;
    if (!whole && f == k + 1) return 0;  // a '.' alone is no number
    k = f;
  } else if (!whole) {
    return 0;
  }
  if (k < line.size() && (line[k] == 'e' || line[k] == 'E')) {
    size_t e = k + 1;
    if (e < line.size() && (line[e] == '+' || line[e] == '-')) ++e;
    // The exponent counts only once a digit is seen; otherwise k still stands before the 'e', and
    // "1e" gives the number 1 and then the word e.
    if (e < line.size() && is_digit(line[e])) {
      while (e < line.size() && is_digit(line[e])) ++e;
      k = e;
    }
  }
  return k - at;
}

}  // namespace

LexedLine lex_line(std::string_view line) {
  LexedLine out;
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    const uint32_t column = static_cast<uint32_t>(at + 1);
    if (is_blank(c)) {
      ++at;
      continue;
    }
    if (c == ';') {
      out.has_comment = true;
      out.comment_column = column;
      break;
    }
    if (is_letter(c)) {
      size_t end = at;
      while (end < line.size() && (is_letter(line[end]) || is_digit(line[end]))) ++end;
      out.tokens.push_back({TokenKind::Word, std::string(line.substr(at, end - at)), column});
      at = end;
      continue;
    }
    if (const size_t n = number_length(line, at); n > 0) {
      out.tokens.push_back({TokenKind::Number, std::string(line.substr(at, n)), column});
      at += n;
      continue;
    }
    // Tried before the operators, which would take the first '-' alone. Without a letter right
    // after "--" the dashes are left to them, as in "x - -z".
    if (c == '-' && at + 2 < line.size() && line[at + 1] == '-' && is_letter(line[at + 2])) {
      size_t end = at + 2;
      while (end < line.size() && (is_letter(line[end]) || is_digit(line[end]) || line[end] == '-')) ++end;
      out.tokens.push_back({TokenKind::Option, std::string(line.substr(at, end - at)), column});
      at = end;
      continue;
    }
    bool matched = false;
    // The first match wins, so OPERATORS has to list a longer operator before its own prefix: "-="
    // after "-" would come out as two tokens.
    for (const std::string_view op : OPERATORS) {
      if (line.substr(at, op.size()) == op) {
        out.tokens.push_back({TokenKind::Operator, std::string(op), column});
        at += op.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    out.tokens.push_back({TokenKind::Bad, std::string(1, c), column});
    ++at;
  }
  return out;
}

}  // namespace symbolic
