// One line of a symbolic source cut into tokens. Blanks and tabs separate them (and
// are needed only between two words or numbers); ';' starts a comment that runs to
// the end of the line, wherever it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace symbolic {

enum class TokenKind : uint8_t {
  Word,      // a letter or '_', then letters, digits and '_' (ASCII): a name, a keyword, a mnemonic
  Number,    // digits with an optional fraction and exponent: 25, 0.593214, .5, 1e-3
  Option,    // "--" and letters: --bits
  Operator,  // one of OPERATORS
  Bad,       // one character the form has no use for
};

struct Token {
  TokenKind kind;
  std::string text;  // as written
  uint32_t column;   // of its first character, from 1, in bytes of the line
};

struct LexedLine {
  std::vector<Token> tokens;
  bool has_comment = false;
  uint32_t comment_column = 0;  // of the ';'
};

LexedLine lex_line(std::string_view line);

}  // namespace symbolic
