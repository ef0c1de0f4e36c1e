/*
 * Translates a symbolic 2920 program, one statement a line, into five-field assembler lines whose
 * instructions remember where in the source their fields came from. Parsing comes first for the
 * whole text and gathers statements, names, cells written by number and the pass; only then are
 * names given cells, and only with the cells fixed are instructions generated. Errors are
 * collected as it goes: a refused line drops its statement and the others continue, but a failed
 * allocation stops the work before generation. Coefficient statements become chains from
 * design::synthesize_coefficient(), and the shorter of two plans is kept.
 */
#include "symbolic/translator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <cstdint>
#include <functional>
#include <optional>

#include "asm/field_parsers.h"
#include "design/coefficient.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "isa/codes.h"
#include "isa/instruction_text.h"
#include "sim/scales.h"
#include "symbolic/lexer.h"
#include "symbolic/vocabulary.h"

namespace symbolic {

namespace {

// The translator's messages (CP866).
constexpr auto UNKNOWN_NAME = dos::cp866("неизвестное имя %s");
// The placeholders of each message must agree in number, order and type with the arguments given
// to dos::format() where it is used.
constexpr auto DECLARED_LATER = dos::cp866("имя %s используется до объявления (оно объявлено в строке %u)");
constexpr auto NAME_TAKEN = dos::cp866("имя %s уже объявлено в строке %u");
constexpr auto RESERVED_NAME = dos::cp866("%s - слово языка, а не имя");
constexpr auto EXPECTED_NAME = dos::cp866("ожидается имя, а не \"%s\"");
constexpr auto MISSING_NAME = dos::cp866("ожидается имя");
constexpr auto MISSING_CONSTANT = dos::cp866("ожидается = и константа KP0..KP7 или KM1..KM8");
constexpr auto MISSING_CELL = dos::cp866("ожидается ячейка M0..M39");
constexpr auto MISSING_PASS = dos::cp866("ожидается длина прохода 4..192");
constexpr auto MISSING_INPUT = dos::cp866("ожидается вход IN0..IN3");
constexpr auto TOO_MANY_CELLS = dos::cp866("имени %s нужна 41-я ячейка, а у 2920 их 40 (M0..M39)");
constexpr auto CELL_PINNED = dos::cp866("ячейка %s уже закреплена за именем %s (строка %u)");
constexpr auto PIN_NOT_CELL = dos::cp866("имя закрепляется за ячейкой M0..M39, а не за \"%s\"");
constexpr auto PIN_OUT_OF_RANGE = dos::cp866("ячейка %s: номер вне пределов M0..M39");
constexpr auto NOT_CONSTANT = dos::cp866("константа - одна из KP0..KP7, KM1..KM8, а не \"%s\"");
constexpr auto EXPECTED_STATEMENT = dos::cp866("ожидается оператор, команда или объявление, а не \"%s\"");
constexpr auto EXPECTED_AFTER_TARGET = dos::cp866("после %s ожидается =, +=, -= или <-");
constexpr auto EXPECTED_OPERAND = dos::cp866("ожидается операнд (имя, M0..M39, DAR или константа), а не \"%s\"");
constexpr auto MISSING_OPERAND = dos::cp866("команде %s нужны операнды B и A");
constexpr auto EXPECTED_SHIFT = dos::cp866("ожидается сдвиг (R0..R13, L1, L2) или аналоговая операция, а не \"%s\"");
constexpr auto EXPECTED_ANALOG = dos::cp866("ожидается аналоговая операция, а не \"%s\"");
constexpr auto EXTRA = dos::cp866("лишнее \"%s\" в конце оператора");
constexpr auto MISSING_COMMA = dos::cp866("между именами нужна запятая: \"%s\"");
constexpr auto MISSING_SIGN = dos::cp866("пропущен знак перед \"%s\": ожидается *, /, + или -");
constexpr auto SAMPLE_HINT = dos::cp866("вход читается оператором <-: %s <- %s");
constexpr auto OUTPUT_HINT = dos::cp866("выход пишется оператором <-: %s <- ...");
constexpr auto BAD_CHARACTER = dos::cp866("знак \"%s\" в языке не используется");
constexpr auto EXPECTED_TERM = dos::cp866("ожидается число или операнд, а не \"%s\"");
constexpr auto EXPECTED_TERM_AT_END = dos::cp866("оператор обрывается: ожидается число или операнд");
constexpr auto PRODUCT = dos::cp866(
    "произведение %s * %s не вычисляется командами 2920: множителем может быть только число");
constexpr auto QUOTIENT = dos::cp866("деление на %s не вычисляется командами 2920: делителем может быть только число");
constexpr auto DIVISION_BY_ZERO = dos::cp866("деление на ноль");
constexpr auto BAD_NUMBER = dos::cp866("\"%s\" не число");
constexpr auto TARGET_DAR = dos::cp866(
    "DAR не может быть целью оператора с коэффициентами: в нём остаются только знак и 8 разрядов");
constexpr auto TARGET_CONSTANT = dos::cp866("константа %s не может быть целью");
constexpr auto EXPECTED_INPUT = dos::cp866("ожидается вход IN0..IN3, а не \"%s\"");
constexpr auto EXPECTED_OUTPUT_SOURCE = dos::cp866("в выход OUT пишется операнд (имя, ячейка, DAR или константа)");
constexpr auto SAMPLE_TARGET = dos::cp866("выборка входа пишется в ячейку или DAR, а не в \"%s\"");
constexpr auto PASS_RANGE = dos::cp866("длина прохода %s вне пределов 4..192");
constexpr auto PASS_TWICE = dos::cp866("проход уже задан в строке %u");
constexpr auto PASS_TOO_SHORT = dos::cp866(
    "проход из %d команд короче программы: в ней %d команд, а с EOP и тремя командами после него нужно не меньше %d");
constexpr auto EOP_WITH_PASS = dos::cp866("EOP ставит оператор в строке %u: здесь он лишний");
constexpr auto EXPECTED_UNIT = dos::cp866("ожидается единица частоты Hz, kHz или MHz");
constexpr auto EXPECTED_AT = dos::cp866("ожидается at и тактовая частота");
constexpr auto CLOCK_RANGE = dos::cp866("тактовая частота %g кГц вне пределов 1..9999 кГц");
constexpr auto RATE_NOT_POSITIVE = dos::cp866("частота проходов должна быть больше нуля");
// The arguments go in this order: the rate and clock asked for, then the shorter pass with its
// rate and the longer pass with its rate.
constexpr auto RATE_NOT_EXACT = dos::cp866(
    "частота %g Гц не получается точно при тактовой %g кГц: проход из %d команд даёт %.6g Гц, из %d - %.6g Гц");
constexpr auto RATE_RANGE = dos::cp866("частоте %g Гц при тактовой %g кГц нужен проход из %.6g команд, а он бывает от 4 до 192");
constexpr auto EXPECTED_MODE = dos::cp866("ожидается wrap или saturate");
constexpr auto UNKNOWN_OPTION = dos::cp866("неизвестный параметр %s (--bits, --error или --bound)");
constexpr auto OPTION_VALUE = dos::cp866("после %s нужно число");
constexpr auto BITS_RANGE = dos::cp866("--bits: %s вне пределов %d..%d");
constexpr auto ERROR_RANGE = dos::cp866("--error: %s вне пределов %g..1");
constexpr auto BOUND_RANGE = dos::cp866("--bound: %s вне пределов (0, 1]");
constexpr auto BITS_AND_ERROR = dos::cp866("--bits и --error вместе не задаются");
constexpr auto OPTION_PLACE = dos::cp866("параметр %s относится только к операторам с коэффициентами");
constexpr auto TERM_FAILED = dos::cp866("%s: %s");
constexpr auto TERM_TOO_LARGE =
    dos::cp866("%s: слагаемое переполнило бы ячейку при |%s| до %g (меньший предел задаёт --bound)");
constexpr auto NUMBER_TOO_LARGE = dos::cp866("%s: число вне пределов ячейки -1..1");
constexpr auto ALL_CELLS_NAMED = dos::cp866(" (все 40 ячеек заняты)");

// Comments of the five-field source (English, as the examples' are).
constexpr const char* HEADER_START = "; %s: written by sigdesign from ";
// HEADER_START must stay a prefix of this text, because begins_as_written() recognizes a generated
// file by that prefix alone.
constexpr const char* HEADER = "; %s: written by sigdesign from %s; change that file, not this one.";
constexpr const char* INSTRUCTION_ZERO = "instruction 0 runs before the console first comes up: it only clears DAR";

constexpr int MIN_PASS = 4;  // EOP at instruction 0
// The most a cell holds, 1 - 2^-23: the bound of a source unless --bound gives a
// smaller one. -1 itself is left out, so that -x fits as x does.
constexpr double FULL_SCALE = sim::CELL_MAX;
// The rate formulas use the same 4 as the clock periods of one instruction: 6000000 / (4 x 192) is
// 7812.5 passes a second. A new value here would change those rates too.
constexpr int EOP_TAIL = 4;  // EOP and the three instructions after it
// Holds wherever no `at` clause names a clock, `pass` statements included.
constexpr double DEFAULT_CLOCK_KHZ = 6000;

// Both sides are raised to upper case, so keywords match in any case. Declared names are looked up
// as written and do not.
bool is_word(const Token& t, std::string_view keyword) {
  return t.kind == TokenKind::Word && upper_case(t.text) == upper_case(keyword);
}
bool is_operator(const Token& t, std::string_view op) { return t.kind == TokenKind::Operator && t.text == op; }

// The column just past a token: where a missing word is reported.
uint32_t after(const Token& t) { return t.column + static_cast<uint32_t>(t.text.size()); }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A numbered mnemonic: `word` in any case is `prefix` and digits. `n` is their value
// (held at 99999), `field` the word as the five-field source writes it: the prefix
// and the number without leading zeros, the number held back to fit five characters
// (a number that long is out of every range, which the assembler then says).
bool numbered_word(std::string_view word, std::string_view prefix, int& n, std::string& field) {
  const std::string upper = upper_case(word);
  if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string_view digits = std::string_view(upper).substr(prefix.size());
  if (!all_digits(digits)) return false;
  long value = 0;
  // The clamp is applied at every digit, so a digit string of any length cannot overflow.
  for (const char c : digits) value = std::min(99999L, value * 10 + (c - '0'));
  n = static_cast<int>(value);
  long fit = 1;
  // The room left beside the prefix in five characters sets the cap: a one-letter prefix gives fit
  // = 10000 and a largest number of 9999, a three-letter one gives 100 and 99. Only the text is
  // held back so; `n` keeps the larger value for the callers' range checks.
  for (size_t k = prefix.size(); k < static_cast<size_t>(5); ++k) fit *= 10;
  field = std::string(prefix) + std::to_string(std::min(value, fit - 1));
  return true;
}

// A whole analog word (NOP, EOP, CVTS, CNDS) or a numbered one (IN0, OUT7, ...).
bool analog_word(std::string_view word, std::string& field) {
  const std::string upper = upper_case(word);
  for (const isa::AnalogForm& f : isa::ANALOG_FORMS) {
    // A count of 1 marks a word that takes no number and has to match whole.
    if (f.count == 1) {
      if (upper == f.text) {
        field = upper;
        return true;
      }
      continue;
    }
    int n = 0;
    // The number is not compared with f.count. IN9 is accepted as a word here, and the assembler
    // then refuses it at the column where it was written.
    if (numbered_word(word, f.text, n, field)) return true;
  }
  return false;
}

// A count of 0 in either direction becomes the one no-shift text. Other counts are not checked
// against the range, so R14 passes here and is refused by the assembler.
bool shift_word(std::string_view word, std::string& field) {
  int n = 0;
  if (numbered_word(word, isa::RIGHT_PREFIX, n, field) || numbered_word(word, isa::LEFT_PREFIX, n, field)) {
    if (n == 0) field = std::string(isa::NO_SHIFT_TEXT);
    return true;
  }
  return false;
}

// Succeeds only if strtod() uses the whole text and the result is finite and in range. errno has
// to be cleared first, since strtod() leaves it alone on success and an old ERANGE would look like
// a failure. `value` is written even when the result is false.
bool parse_double(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(value);
}

std::string trimmed(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return std::string(text.substr(a, b - a));
}

// ---------------------------------------------------------------- names and operands

struct Name {
  std::string text;
  dos::TextPosition at;
  bool constant = false;
  int cell = -1;  // pinned, or allocated
  bool pinned = false;
  // The operand code of a constant's value; it stays -1 for the name of a cell.
  int constant_code = -1;
};

// Decided while parsing, from the declaration or the mnemonic, so targets can be checked before
// any cell has been allocated.
enum class OperandKind { Cell, Dar, Constant };

// An operand as written. A name resolves to its cell or constant once the cells are
// allocated; a mnemonic keeps its text (its number is -1 when out of range).
struct Operand {
  dos::TextPosition at;
  std::string written;
  OperandKind kind = OperandKind::Cell;
  // An index into names_, or -1 for a mnemonic. An index stays good while the vector grows, where
  // a pointer would not.
  int name = -1;
  int code = -1;      // the operand code, when known
  std::string field;  // a mnemonic's text for the five-field source
};

// Scales a constant to the unit of the coefficients, in which KM8 is -1.
double constant_value(int code) { return isa::constant_value(code) / isa::DATA_WORD_SCALE; }

// ---------------------------------------------------------------- statements

enum class StatementKind { Blank, Comment, Declaration, Instruction, AnalogOnly, Coefficient, Sample, Output, Mode,
                           Pass, Options };

// One product of a sum, with its sign and numbers multiplied into the coefficient: `- 3 * x / 4`
// is kept as -0.75 and the operand x.
struct Term {
  double coefficient = 1;
  std::optional<Operand> operand;  // none: a number alone
  // The place of the first factor. A sign before the term is part neither of this place nor of
  // `text`.
  dos::TextPosition at;
  std::string text;  // as written
};

// One source line as parsed; `kind` tells which of the fields are filled. Operands may refer to
// names whose cells are not known yet, so generate() can use a statement only after allocate().
struct Statement {
  StatementKind kind = StatementKind::Blank;
  uint32_t line = 0;
  std::string text;  // the line as written
  dos::TextPosition at;
  // Instruction: the opcode's field, B and A, the shift and the analog field (with
  // where each was written; an empty field is made, R00 or NOP). AnalogOnly: the analog field.
  std::string opcode;
  std::vector<Operand> operands;
  FieldOrigin opcode_origin, shift_origin, analog_origin;
  std::string shift, analog;
  // Coefficient: target op= terms; Sample: target <- analog; Output: analog <- operands[0].
  Operand target;
  std::string op;
  std::vector<Term> terms;
  // The options in force at this line, with the statement's own options laid over them. They are
  // copies, so a later options line does not change a statement already read.
  design::Precision precision;
  double bound = 1;
  bool wrap = false;  // Mode
};

// One term of a linear combination as it is made: a cell's (its field text) or a
// number's, with where it was written.
struct Part {
  // The sign of -= is already applied, and the value of a constant operand is multiplied in.
  double coefficient;
  bool number;
  // The field text of the cell, which also serves to recognize terms on the same cell; empty for a
  // number.
  std::string source;
  double bound;
  dos::TextPosition at;
  std::string text;
  FieldOrigin origin;  // of the source's field
};

// A chain step's cells as the five-field source writes them.
struct ChainCells {
  // `temp` is empty when the chain may not use a temporary cell, and the request's `temp` flag has
  // to say the same.
  std::string source, target, temp;
};

}  // namespace

// ---------------------------------------------------------------- the translator

namespace {

// Holds the state of a single translation. run() appends to the members without resetting them, so
// an object is good for one call.
class Translator {
 public:
  Translator(std::string_view source_name, std::string_view output_name)
      : source_name_(source_name), output_name_(output_name) {}

  Translation run(std::string_view text);

 private:
  // Parsing, one line a statement.
  void parse_line(uint32_t line, std::string_view text);
  // The parsers return false once an error is reported or an unknown name is noted for run() to
  // report, and the statement is then dropped. Where a `k` is passed, it is the next token to read
  // and is moved past what was taken.
  bool parse_declaration(Statement& s, const std::vector<Token>& t);
  bool parse_instruction(Statement& s, const std::vector<Token>& t);
  bool parse_assignment(Statement& s, const std::vector<Token>& t);
  bool parse_expression(Statement& s, const std::vector<Token>& t, size_t& k);
  bool parse_options(uint32_t line, const std::vector<Token>& t, size_t& k, design::Precision& precision,
                     double& bound);
  bool parse_pass(Statement& s, const std::vector<Token>& t);
  bool parse_rate(Statement& s, const std::vector<Token>& t);
  bool operand(const Token& token, uint32_t line, Operand& out);
  bool declare(const Token& token, uint32_t line, bool constant, Name& name);
  void error(uint32_t line, uint32_t column, std::string message) { diagnostics_.push_back({{line, column}, message}); }
  void error(uint32_t line, const Token& t, std::string message) { error(line, t.column, std::move(message)); }
  bool no_more(uint32_t line, const std::vector<Token>& t, size_t k);
  std::string line_part(uint32_t line, const Token& first, const Token& last) const;

  // Cells, and the five-field lines.
  void allocate();
  std::string field_of(const Operand& o) const;
  void generate(const Statement& s);
  void coefficient(const Statement& s);
  void emit(const std::string& alu, const std::string& b, const std::string& a, const std::string& shift,
            const std::string& analog, const std::array<FieldOrigin, 5>& origins);
  void emit_analog(const std::string& analog, const FieldOrigin& origin);
  void comment(const std::string& text);
  std::string cell_text(int cell) const { return cell == isa::DAR_CODE ? std::string(isa::DAR_NAME) : "M" + std::to_string(cell); }
  std::vector<std::string> header(const PassFacts& pass) const;

  std::string source_name_, output_name_;
  // Line n is at index n - 1. The lines are kept so that line_part() can quote a term exactly as
  // written.
  std::vector<std::string> source_lines_;
  std::vector<Diagnostic> diagnostics_;
  std::vector<Name> names_;
  std::map<std::string, size_t> name_index_;
  // Names used before their declaration or not declared at all, checked once every
  // declaration is known.
  struct Unknown {
    std::string name;
    dos::TextPosition at;
  };
  std::vector<Unknown> unknown_;
  std::vector<Statement> statements_;
  // Cells the source addresses directly by number. allocate() gives none of them to an unpinned
  // name or to the chains, which would overwrite what the user keeps there.
  std::vector<bool> raw_cells_ = std::vector<bool>(isa::MEMORY_SIZE, false);
  design::Precision precision_;  // of the statements after an options line
  double bound_ = 1;
  // The pass.
  uint32_t pass_line_ = 0;
  // Carried by the NOPs and the EOP that fill up the pass, so an assembler error in one of them is
  // shown at the pass or rate statement.
  FieldOrigin pass_origin_;
  std::string pass_text_;
  // 0 as long as no pass or rate statement has been accepted.
  int pass_length_ = 0;
  double clock_khz_ = DEFAULT_CLOCK_KHZ;
  // The places where the user wrote EOP. It is an error only beside a pass or rate statement, and
  // that may stand further down, so run() judges these after the last line.
  std::vector<dos::TextPosition> eop_uses_;
  // Generation.
  int temp_cell_ = -1;  // the chains' temporary cell; -1 when every cell is taken
  // Set when generated code occupies the temporary cell; header() lists the cell only then.
  bool temp_used_ = false;
  // The generated lines without header and END. The header needs the final pass, the cells and
  // temp_used_, so run() puts it in front at the end.
  std::vector<SourceLine> body_;
  // Counts the instruction lines of body_, without comments. The two have to move together;
  // coefficient() rolls both back when it tries a plan.
  int instructions_ = 0;
};

// Cuts the piece out of the source line instead of joining tokens, so the user's spacing is kept.
// In `y = 2 * x` the tokens `2` at column 5 and `x` at column 9 give offset 4 and length 5, which
// is `2 * x`.
std::string Translator::line_part(uint32_t line, const Token& first, const Token& last) const {
  const std::string& text = source_lines_[line - 1];
  const size_t a = first.column - 1, b = last.column - 1 + last.text.size();
  return text.substr(a, b - a);
}

// Reports the first token left over, and no other. An option gets its own message, since in `ADD x
// x --bits 4` it is a known word in a place where it has no meaning.
bool Translator::no_more(uint32_t line, const std::vector<Token>& t, size_t k) {
  if (k >= t.size()) return true;
  error(line, t[k], dos::format(t[k].kind == TokenKind::Option ? OPTION_PLACE.c_str() : EXTRA.c_str(), t[k].text.c_str()));
  return false;
}

// Checks that a word may become a name and fills in its text, place and kind. The caller registers
// it only after its pin or constant has been read as well, so a refused value leaves no half-made
// name behind.
bool Translator::declare(const Token& token, uint32_t line, bool constant, Name& name) {
  if (token.kind != TokenKind::Word) {
    error(line, token, dos::format(EXPECTED_NAME.c_str(), token.text.c_str()));
    return false;
  }
  if (is_reserved(token.text)) {
    error(line, token, dos::format(RESERVED_NAME.c_str(), token.text.c_str()));
    return false;
  }
  const auto known = name_index_.find(token.text);
  if (known != name_index_.end()) {
    error(line, token, dos::format(NAME_TAKEN.c_str(), token.text.c_str(), names_[known->second].at.line));
    return false;
  }
  name.text = token.text;
  name.at = {line, token.column};
  name.constant = constant;
  return true;
}

// Resolves a word as a declared name first, then as DAR, a cell or a constant. A word that is none
// of these and not reserved goes to unknown_ without an error, although the result is false: it
// may be declared on a later line, and run() picks the message when all are read.
bool Translator::operand(const Token& token, uint32_t line, Operand& out) {
  out = Operand{};
  out.at = {line, token.column};
  out.written = token.text;
  if (token.kind != TokenKind::Word) {
    error(line, token, dos::format(EXPECTED_OPERAND.c_str(), token.text.c_str()));
    return false;
  }
  const auto known = name_index_.find(token.text);
  if (known != name_index_.end()) {
    out.name = static_cast<int>(known->second);
    out.kind = names_[known->second].constant ? OperandKind::Constant : OperandKind::Cell;
    return true;
  }
  int n = 0;
  if (upper_case(token.text) == isa::DAR_NAME) {
    out.kind = OperandKind::Dar;
    out.code = isa::DAR_CODE;
    out.field = std::string(isa::DAR_NAME);
    return true;
  }
  if (numbered_word(token.text, isa::MEMORY_PREFIX, n, out.field)) {
    out.kind = OperandKind::Cell;
    // M40 is accepted with its code left at -1. Its text goes to the assembler, which refuses it;
    // only a real cell may index raw_cells_.
    if (n < isa::MEMORY_SIZE) {
      out.code = n;
      raw_cells_[static_cast<size_t>(n)] = true;
    }
    return true;
  }
  if (numbered_word(token.text, isa::KP_PREFIX, n, out.field)) {
    out.kind = OperandKind::Constant;
    if (n <= 7) out.code = isa::KP0_CODE + n;
    return true;
  }
  if (numbered_word(token.text, isa::KM_PREFIX, n, out.field)) {
    out.kind = OperandKind::Constant;
    // The codes of KM1 to KM8 run downward from 63: KM8 is 64 - 8 = 56. A number outside 1..8
    // leaves the code at -1.
    if (n >= 1 && n <= 8) out.code = 64 - n;
    return true;
  }
  if (is_reserved(token.text)) {
    error(line, token, dos::format(EXPECTED_OPERAND.c_str(), token.text.c_str()));
    return false;
  }
  unknown_.push_back({token.text, out.at});
  return false;
}

// Picks the parser by the first token and stores the statement only if the whole line was
// accepted. Keywords and opcodes are tried before analog words, and whatever remains is taken as
// an assignment.
void Translator::parse_line(uint32_t line, std::string_view text) {
  Statement s;
  s.line = line;
  s.text = std::string(text);
  const LexedLine lexed = lex_line(text);
  const std::vector<Token>& t = lexed.tokens;
  // Looked for before any grammar, so that `x := 1` is told about the colon and not about a
  // missing operator. One such error ends the line.
  for (const Token& token : t) {
    if (token.kind == TokenKind::Bad) {
      error(line, token, dos::format(BAD_CHARACTER.c_str(), token.text.c_str()));
      return;
    }
  }
  if (t.empty()) {
    s.kind = lexed.has_comment ? StatementKind::Comment : StatementKind::Blank;
    // The column counts from 1; cutting there drops the blanks before the comment.
    if (lexed.has_comment) s.text = std::string(text.substr(lexed.comment_column - 1));
    statements_.push_back(s);
    return;
  }
  s.at = {line, t[0].column};
  bool ok = false;
  const Token& first = t[0];
  std::string analog;
  if (first.kind == TokenKind::Option) {
    s.kind = StatementKind::Options;
    size_t k = 0;
    // The members themselves are handed over, so the settings hold for the statements that follow
    // and not for those already read.
    ok = parse_options(line, t, k, precision_, bound_) && no_more(line, t, k);
  } else if (first.kind != TokenKind::Word) {
    error(line, first, dos::format(EXPECTED_STATEMENT.c_str(), first.text.c_str()));
  } else if (is_word(first, CELL_WORD) || is_word(first, CONST_WORD)) {
    s.kind = StatementKind::Declaration;
    ok = parse_declaration(s, t);
  } else if (is_word(first, PASS_WORD)) {
    s.kind = StatementKind::Pass;
    ok = parse_pass(s, t);
  } else if (is_word(first, RATE_WORD)) {
    s.kind = StatementKind::Pass;
    ok = parse_rate(s, t);
  } else if (is_word(first, MODE_WORD)) {
    s.kind = StatementKind::Mode;
    if (t.size() < 2 || !(is_word(t[1], WRAP_WORD) || is_word(t[1], SATURATE_WORD))) {
      error(line, t.size() < 2 ? after(first) : t[1].column, EXPECTED_MODE.c_str());
    } else {
      s.wrap = is_word(t[1], WRAP_WORD);
      ok = no_more(line, t, 2);
    }
  } else if (std::find(isa::ALU_MNEMONICS.begin(), isa::ALU_MNEMONICS.end(), upper_case(first.text)) !=
             isa::ALU_MNEMONICS.end()) {
    s.kind = StatementKind::Instruction;
    ok = parse_instruction(s, t);
  } else if (analog_word(first.text, analog) && (t.size() == 1 || t[1].kind != TokenKind::Operator)) {
    // `OUT0 <- x` starts with an analog word too. The operator after it keeps such a line out of
    // this branch and sends it to parse_assignment().
    s.kind = StatementKind::AnalogOnly;
    s.analog = analog;
    s.analog_origin = {{line, first.column}, first.text};
    if (analog == "EOP") eop_uses_.push_back(s.analog_origin.at);
    ok = no_more(line, t, 1);
  } else {
    ok = parse_assignment(s, t);
  }
  if (ok) statements_.push_back(std::move(s));
}

// Reads a comma list such as `cell a, b = M3` or `const k = KP1`. Each name is registered as soon
// as it is complete, so a repeat within the same list is caught, and names ahead of an error
// remain known to later lines.
bool Translator::parse_declaration(Statement& s, const std::vector<Token>& t) {
  const bool constant = is_word(t[0], CONST_WORD);
  size_t k = 1;
  for (;;) {
    if (k >= t.size()) {
      error(s.line, after(t.back()), MISSING_NAME.c_str());
      return false;
    }
    Name name;
    if (!declare(t[k], s.line, constant, name)) return false;
    ++k;
    const bool given = k < t.size() && is_operator(t[k], ASSIGN_OPERATOR);
    // A cell may go without a number, as allocate() will find one for it. A constant has no such
    // default.
    if (constant && !given) {
      error(s.line, k < t.size() ? t[k].column : after(t[k - 1]), MISSING_CONSTANT.c_str());
      return false;
    }
    if (given) {
      ++k;
      const Token* v = k < t.size() ? &t[k] : nullptr;
      int n = 0;
      std::string field;
      if (constant) {
        const bool kp = v && numbered_word(v->text, isa::KP_PREFIX, n, field) && n <= 7;
        const bool km = v && !kp && numbered_word(v->text, isa::KM_PREFIX, n, field) && n >= 1 && n <= 8;
        if (v == nullptr) {
          error(s.line, after(t[k - 1]), MISSING_CONSTANT.c_str());
          return false;
        }
        if (v->kind != TokenKind::Word || !(kp || km)) {
          error(s.line, *v, dos::format(NOT_CONSTANT.c_str(), v->text.c_str()));
          return false;
        }
        name.constant_code = kp ? isa::KP0_CODE + n : 64 - n;
      } else {
        if (v == nullptr) {
          error(s.line, after(t[k - 1]), MISSING_CELL.c_str());
          return false;
        }
        if (v->kind != TokenKind::Word || !numbered_word(v->text, isa::MEMORY_PREFIX, n, field)) {
          error(s.line, *v, dos::format(PIN_NOT_CELL.c_str(), v->text.c_str()));
          return false;
        }
        // Checked here and not left to the assembler, because allocate() uses the number as an
        // index into its table of cells.
        if (n >= isa::MEMORY_SIZE) {
          error(s.line, *v, dos::format(PIN_OUT_OF_RANGE.c_str(), v->text.c_str()));
          return false;
        }
        name.cell = n;
        name.pinned = true;
      }
      ++k;
    }
    name_index_[name.text] = names_.size();
    names_.push_back(name);
    if (k >= t.size()) return true;
    if (t[k].kind == TokenKind::Word) {
      error(s.line, t[k], dos::format(MISSING_COMMA.c_str(), t[k].text.c_str()));
      return false;
    }
    // A token is left over at this point, so no_more() is certain to report it and return false.
    if (!is_operator(t[k], ",")) return no_more(s.line, t, k);
    ++k;
  }
}

// Takes opcode, B, A, then an optional shift and an optional analog operation, in that order, as
// in `ADD y x R2 OUT1`.
bool Translator::parse_instruction(Statement& s, const std::vector<Token>& given) {
  // Commas may stand between an instruction's fields: ADD y, x, R2.
  std::vector<Token> t;
  for (const Token& token : given)
    if (!is_operator(token, ",")) t.push_back(token);
  s.opcode = upper_case(t[0].text);
  s.opcode_origin = {{s.line, t[0].column}, t[0].text};
  if (t.size() < 3) {
    error(s.line, t[0], dos::format(MISSING_OPERAND.c_str(), s.opcode.c_str()));
    return false;
  }
  for (size_t k = 1; k <= 2; ++k) {
    Operand o;
    if (!operand(t[k], s.line, o)) return false;
    s.operands.push_back(o);
  }
  size_t k = 3;
  // Defaults for the fields the user left out. Their origin is the opcode's place with an empty
  // text, so an error there quotes the assembler's own word at the start of the instruction.
  s.shift = std::string(isa::NO_SHIFT_TEXT);
  s.shift_origin = s.opcode_origin;
  s.shift_origin.text.clear();
  s.analog = "NOP";
  s.analog_origin = s.shift_origin;
  std::string field;
  if (k < t.size() && t[k].kind == TokenKind::Word && shift_word(t[k].text, field)) {
    s.shift = field;
    s.shift_origin = {{s.line, t[k].column}, t[k].text};
    ++k;
  }
  // An option is left for no_more(), which has a special message for it.
  if (k < t.size() && t[k].kind != TokenKind::Option) {
    if (t[k].kind != TokenKind::Word || !analog_word(t[k].text, field)) {
      // At index 3 no shift has been taken, so either a shift or an analog operation could stand
      // here. After a shift only the analog operation is possible.
      error(s.line, t[k], dos::format(k == 3 ? EXPECTED_SHIFT.c_str() : EXPECTED_ANALOG.c_str(), t[k].text.c_str()));
      return false;
    }
    s.analog = field;
    s.analog_origin = {{s.line, t[k].column}, t[k].text};
    if (field == "EOP") eop_uses_.push_back(s.analog_origin.at);
    ++k;
  }
  return no_more(s.line, t, k);
}

// Reads options for as long as they follow one another and writes over the given precision and
// bound, so what is not named keeps its earlier setting. A value may be a quotient: `--error
// 1/256` is 0.00390625.
bool Translator::parse_options(uint32_t line, const std::vector<Token>& t, size_t& k, design::Precision& precision,
                               double& bound) {
  bool bits_given = false, error_given = false;
  while (k < t.size() && t[k].kind == TokenKind::Option) {
    const Token& option = t[k];
    const std::string name = option.text;
    if (name != BITS_OPTION && name != ERROR_OPTION && name != BOUND_OPTION) {
      error(line, option, dos::format(UNKNOWN_OPTION.c_str(), name.c_str()));
      return false;
    }
    ++k;
    double value = 0;
    std::string written;
    if (k < t.size() && t[k].kind == TokenKind::Number) {
      written = t[k].text;
      parse_double(t[k].text, value);
      ++k;
      if (k + 1 < t.size() && is_operator(t[k], "/") && t[k + 1].kind == TokenKind::Number) {
        double d = 0;
        parse_double(t[k + 1].text, d);
        written += "/" + t[k + 1].text;
        // Division by zero becomes infinity, which all three range checks below refuse.
        value = d != 0 ? value / d : INFINITY;
        k += 2;
      }
    } else {
      error(line, option, dos::format(OPTION_VALUE.c_str(), name.c_str()));
      return false;
    }
    if (name == BITS_OPTION) {
      // Only whole numbers pass, so the cast below loses nothing.
      if (value != std::floor(value) || value < design::MIN_BITS || value > design::MAX_BITS) {
        error(line, option, dos::format(BITS_RANGE.c_str(), written.c_str(), design::MIN_BITS, design::MAX_BITS));
        return false;
      }
      bits_given = true;
      // Both fields are set, so an error limit taken over from an earlier options line does not
      // survive. --error changes its own field alone.
      precision = {static_cast<int>(value), 0};
    } else if (name == ERROR_OPTION) {
      // Negating the accepted range also refuses a NaN, which comparing with each limit separately
      // would let through. The bound is tested the same way.
      if (!(value >= design::MIN_ERROR && value <= 1)) {
        error(line, option, dos::format(ERROR_RANGE.c_str(), written.c_str(), design::MIN_ERROR));
        return false;
      }
      error_given = true;
      precision.error = value;
    } else {
      if (!(value > 0 && value <= 1)) {
        error(line, option, dos::format(BOUND_RANGE.c_str(), written.c_str()));
        return false;
      }
      bound = value;
    }
    // The flags belong to this one list of options, so --bits on a line of its own and --error on
    // a later statement do not clash.
    if (bits_given && error_given) {
      error(line, option, BITS_AND_ERROR.c_str());
      return false;
    }
  }
  return true;
}

// A nonzero pass_line_ means the pass is already set, by either `pass` or `rate`. It is written
// only after all checks, so a refused line does not block a later correct one.
bool Translator::parse_pass(Statement& s, const std::vector<Token>& t) {
  if (pass_line_ != 0) {
    error(s.line, t[0], dos::format(PASS_TWICE.c_str(), pass_line_));
    return false;
  }
  double n = 0;
  if (t.size() < 2 || t[1].kind != TokenKind::Number) {
    error(s.line, t.size() < 2 ? after(t[0]) : t[1].column, MISSING_PASS.c_str());
    return false;
  }
  // Read as a double and compared with its floor, so 20.5 is refused instead of being cut to 20.
  if (!parse_double(t[1].text, n) || n != std::floor(n) || n < MIN_PASS || n > isa::PROGRAM_LENGTH) {
    error(s.line, t[1], dos::format(PASS_RANGE.c_str(), t[1].text.c_str()));
    return false;
  }
  if (!no_more(s.line, t, 2)) return false;
  pass_length_ = static_cast<int>(n);
  pass_line_ = s.line;
  pass_origin_ = {{s.line, t[0].column}, ""};
  pass_text_ = trimmed(s.text);
  return true;
}

// Turns a rate into a pass length, clock / (4 x rate): 50000 Hz at the default 6000 kHz gives a
// pass of 30 instructions. The length has to come out whole, otherwise the program would run at
// another rate than the one asked for.
bool Translator::parse_rate(Statement& s, const std::vector<Token>& t) {
  if (pass_line_ != 0) {
    error(s.line, t[0], dos::format(PASS_TWICE.c_str(), pass_line_));
    return false;
  }
  // A frequency: a number and its unit.
  const auto frequency = [&](size_t& k, double& hz) {
    if (k >= t.size() || t[k].kind != TokenKind::Number || !parse_double(t[k].text, hz)) {
      // `k` is at least 1 at both calls, so the word the number should follow exists and can be
      // named.
      error(s.line, k < t.size() ? t[k] : t.back(), dos::format(OPTION_VALUE.c_str(), t[k - 1].text.c_str()));
      return false;
    }
    ++k;
    for (const Unit& u : UNITS) {
      if (k < t.size() && is_word(t[k], u.text)) {
        // The number is brought to hertz, so 75 kHz leaves here as 75000.
        hz *= u.hertz;
        ++k;
        return true;
      }
    }
    error(s.line, k < t.size() ? t[k].column : after(t[k - 1]),
          EXPECTED_UNIT.c_str());
    return false;
  };
  size_t k = 1;
  double rate = 0, clock_hz = DEFAULT_CLOCK_KHZ * 1000;
  if (!frequency(k, rate)) return false;
  if (k < t.size()) {
    if (!is_word(t[k], AT_WORD)) {
      error(s.line, t[k], EXPECTED_AT.c_str());
      return false;
    }
    ++k;
    const size_t clock_at = k;
    if (!frequency(k, clock_hz)) return false;
    if (!(clock_hz >= 1000 && clock_hz <= 9999000)) {
      error(s.line, t[clock_at], dos::format(CLOCK_RANGE.c_str(), clock_hz / 1000));
      return false;
    }
  }
  if (!no_more(s.line, t, k)) return false;
  if (!(rate > 0)) {
    error(s.line, t[1], RATE_NOT_POSITIVE.c_str());
    return false;
  }
  const double clock_khz = clock_hz / 1000;
  const double n = clock_hz / (EOP_TAIL * rate);  // instructions a pass
  // The slack of one part in 1e9 lets a length of exactly 4 or 192 pass despite rounding in the
  // division. The check also keeps the conversions to int below within range.
  if (!(n >= MIN_PASS * (1 - 1e-9) && n <= isa::PROGRAM_LENGTH * (1 + 1e-9))) {
    error(s.line, t[1], dos::format(RATE_RANGE.c_str(), rate, clock_khz, n));
    return false;
  }
  const int whole = static_cast<int>(std::lround(n));
  // Only rounding error may separate n from a whole number. 7000 Hz at 4 MHz gives 142.857 and is
  // refused, with the neighbours 142 and 143 shown as 7042.25 and 6993.01 Hz.
  if (std::abs(n - whole) > 1e-9 * n) {
    const int below = static_cast<int>(std::floor(n)), above = below + 1;
    error(s.line, t[1],
          dos::format(RATE_NOT_EXACT.c_str(), rate, clock_khz, below, clock_hz / (EOP_TAIL * below), above,
                      clock_hz / (EOP_TAIL * above)));
    return false;
  }
  pass_length_ = whole;
  clock_khz_ = clock_khz;
  pass_line_ = s.line;
  pass_origin_ = {{s.line, t[0].column}, ""};
  pass_text_ = trimmed(s.text);
  return true;
}

// Sorts out output, pin, sample and coefficient statements. The hints and the pin are tested
// before operand() sees the first word, because operand() would note an undeclared target as an
// unknown name and drop the line.
bool Translator::parse_assignment(Statement& s, const std::vector<Token>& t) {
  const Token& first = t[0];
  if (t.size() < 2 || !(is_operator(t[1], ASSIGN_OPERATOR) || is_operator(t[1], ADD_OPERATOR) ||
                        is_operator(t[1], SUBTRACT_OPERATOR) || is_operator(t[1], SAMPLE_OPERATOR))) {
    // Only a known word standing alone is told which operators may follow it. In the other cases
    // the line is not recognized as a statement at all.
    if (is_reserved(first.text) || name_index_.count(first.text))
      error(s.line, first, dos::format(t.size() < 2 ? EXPECTED_AFTER_TARGET.c_str() : EXPECTED_STATEMENT.c_str(),
                                       first.text.c_str()));
    else
      error(s.line, first, dos::format(EXPECTED_STATEMENT.c_str(), first.text.c_str()));
    return false;
  }
  s.op = t[1].text;
  std::string analog;
  // OUT1 = y, x = IN0: the signal statements are written with <-.
  if (s.op != SAMPLE_OPERATOR && analog_word(first.text, analog) && analog.rfind("OUT", 0) == 0) {
    error(s.line, t[1], dos::format(OUTPUT_HINT.c_str(), first.text.c_str()));
    return false;
  }
  // rfind() from position 0 can match only at the start, so this tests for a prefix. It applies to
  // a lone input after the sign and not to longer expressions.
  if (s.op == ASSIGN_OPERATOR && t.size() == 3 && t[2].kind == TokenKind::Word && analog_word(t[2].text, analog) &&
      analog.rfind("IN", 0) == 0) {
    error(s.line, t[1], dos::format(SAMPLE_HINT.c_str(), first.text.c_str(), t[2].text.c_str()));
    return false;
  }
  // OUTn <- operand
  if (s.op == SAMPLE_OPERATOR && analog_word(first.text, analog) && analog.rfind("OUT", 0) == 0) {
    s.kind = StatementKind::Output;
    s.analog = analog;
    s.analog_origin = {{s.line, first.column}, first.text};
    if (t.size() < 3) {
      error(s.line, after(t[1]), EXPECTED_OUTPUT_SOURCE.c_str());
      return false;
    }
    Operand o;
    if (!operand(t[2], s.line, o)) return false;
    s.operands.push_back(o);
    return no_more(s.line, t, 3);
  }
  // x = M3: a pin, when x is no name yet.
  if (s.op == ASSIGN_OPERATOR && first.kind == TokenKind::Word && !name_index_.count(first.text) &&
      !is_reserved(first.text) && t.size() == 3) {
    int n = 0;
    std::string field;
    if (t[2].kind == TokenKind::Word && numbered_word(t[2].text, isa::MEMORY_PREFIX, n, field) &&
        !name_index_.count(t[2].text)) {
      // `x = M3` declares x only while x is unknown. Once x is a name, the same line is an
      // ordinary assignment that copies the value of M3.
      s.kind = StatementKind::Declaration;
      Name name;
      if (!declare(first, s.line, false, name)) return false;
      if (n >= isa::MEMORY_SIZE) {
        error(s.line, t[2], dos::format(PIN_OUT_OF_RANGE.c_str(), t[2].text.c_str()));
        return false;
      }
      name.cell = n;
      name.pinned = true;
      name_index_[name.text] = names_.size();
      names_.push_back(name);
      return true;
    }
  }
  if (!operand(first, s.line, s.target)) return false;
  if (s.op == SAMPLE_OPERATOR) {
    s.kind = StatementKind::Sample;
    if (s.target.kind == OperandKind::Constant) {
      error(s.line, first, dos::format(SAMPLE_TARGET.c_str(), first.text.c_str()));
      return false;
    }
    if (t.size() < 3) {
      error(s.line, after(t[1]), MISSING_INPUT.c_str());
      return false;
    }
    if (t[2].kind != TokenKind::Word || !analog_word(t[2].text, analog) || analog.rfind("IN", 0) != 0) {
      error(s.line, t[2], dos::format(EXPECTED_INPUT.c_str(), t[2].text.c_str()));
      return false;
    }
    s.analog = analog;
    s.analog_origin = {{s.line, t[2].column}, t[2].text};
    return no_more(s.line, t, 3);
  }
  s.kind = StatementKind::Coefficient;
  if (s.target.kind == OperandKind::Dar) {
    error(s.line, first, TARGET_DAR.c_str());
    return false;
  }
  if (s.target.kind == OperandKind::Constant) {
    error(s.line, first, dos::format(TARGET_CONSTANT.c_str(), first.text.c_str()));
    return false;
  }
  size_t k = 2;
  if (!parse_expression(s, t, k)) return false;
  s.precision = precision_;
  s.bound = bound_;
  if (!parse_options(s.line, t, k, s.precision, s.bound)) return false;
  return no_more(s.line, t, k);
}

// Reads terms joined by + and - and stops at the first token that cannot continue the sum, leaving
// options at `k` for the caller. A term holds any number of numeric factors but at most one
// operand: `3 * x / 4 - y` gives 0.75 on x and -1 on y.
bool Translator::parse_expression(Statement& s, const std::vector<Token>& t, size_t& k) {
  double sign = 1;
  if (k < t.size() && (is_operator(t[k], "+") || is_operator(t[k], "-"))) {
    sign = t[k].text == "-" ? -1 : 1;
    ++k;
  }
  for (;;) {
    if (k >= t.size()) {
      error(s.line, after(t.back()), EXPECTED_TERM_AT_END.c_str());
      return false;
    }
    Term term;
    term.coefficient = sign;
    term.at = {s.line, t[k].column};
    const size_t first = k;
    bool want_factor = true;
    bool divide = false;
    // One round for each factor. `divide` remembers whether * or / led to it and starts as false
    // for the first one.
    while (want_factor) {
      if (k >= t.size()) {
        error(s.line, after(t.back()), EXPECTED_TERM_AT_END.c_str());
        return false;
      }
      const Token& f = t[k];
      if (f.kind == TokenKind::Number) {
        double v = 0;
        if (!parse_double(f.text, v)) {
          error(s.line, f, dos::format(BAD_NUMBER.c_str(), f.text.c_str()));
          return false;
        }
        if (divide) {
          if (v == 0) {
            error(s.line, f, DIVISION_BY_ZERO.c_str());
            return false;
          }
          term.coefficient /= v;
        } else {
          term.coefficient *= v;
        }
        ++k;
      } else if (f.kind == TokenKind::Word) {
        // This and the product check come before operand(), so dividing by an undeclared word is
        // reported as a division and is not noted as an unknown name as well.
        if (divide) {
          error(s.line, f, dos::format(QUOTIENT.c_str(), f.text.c_str()));
          return false;
        }
        if (term.operand) {
          // Reported at the first operand, where the product begins, and not at the second one
          // that made it impossible.
          error(s.line, term.operand->at.column,
                dos::format(PRODUCT.c_str(), term.operand->written.c_str(), f.text.c_str()));
          return false;
        }
        Operand o;
        if (!operand(f, s.line, o)) return false;
        term.operand = o;
        ++k;
      } else {
        error(s.line, f, dos::format(EXPECTED_TERM.c_str(), f.text.c_str()));
        return false;
      }
      want_factor = k < t.size() && (is_operator(t[k], "*") || is_operator(t[k], "/"));
      if (want_factor) {
        divide = t[k].text == "/";
        ++k;
      }
    }
    term.text = line_part(s.line, t[first], t[k - 1]);
    s.terms.push_back(term);
    // `0.5x` arrives as the number 0.5 and the word x. The missing sign is reported at x.
    if (k < t.size() && (t[k].kind == TokenKind::Word || t[k].kind == TokenKind::Number)) {
      error(s.line, t[k], dos::format(MISSING_SIGN.c_str(), t[k].text.c_str()));
      return false;
    }
    if (k < t.size() && (is_operator(t[k], "+") || is_operator(t[k], "-"))) {
      sign = t[k].text == "-" ? -1 : 1;
      ++k;
      continue;
    }
    return true;
  }
}

// ---------------------------------------------------------------- cells

void Translator::allocate() {
  // Pins and cells written by number are settled before any other name gets a cell, so a pin at
  // the end of the source still finds its cell free. The remaining names follow in the order of
  // declaration.
  std::vector<int> owner(isa::MEMORY_SIZE, -1);  // the name pinned to each cell
  for (size_t i = 0; i < names_.size(); ++i) {
    Name& n = names_[i];
    if (!n.pinned) continue;
    const int o = owner[static_cast<size_t>(n.cell)];
    if (o >= 0) {
      error(n.at.line, n.at.column,
            dos::format(CELL_PINNED.c_str(), cell_text(n.cell).c_str(), names_[static_cast<size_t>(o)].text.c_str(),
                        names_[static_cast<size_t>(o)].at.line));
      continue;
    }
    owner[static_cast<size_t>(n.cell)] = static_cast<int>(i);
  }
  std::vector<bool> taken(isa::MEMORY_SIZE, false);
  for (int c = 0; c < isa::MEMORY_SIZE; ++c) taken[static_cast<size_t>(c)] = owner[static_cast<size_t>(c)] >= 0 || raw_cells_[static_cast<size_t>(c)];
  // M1 upward, then M0 (which the analog-only lines name, LDA M0 M0 R00).
  const auto free_cell = [&]() {
    for (int k = 1; k <= isa::MEMORY_SIZE; ++k) {
      // With 40 cells the remainder runs 1, 2, ... 39, 0, which leaves M0 for last.
      const int c = k % isa::MEMORY_SIZE;
      if (!taken[static_cast<size_t>(c)]) return c;
    }
    return -1;
  };
  for (Name& n : names_) {
    if (n.constant || n.pinned) continue;
    n.cell = free_cell();
    if (n.cell < 0) {
      error(n.at.line, n.at.column, dos::format(TOO_MANY_CELLS.c_str(), n.text.c_str()));
      // Going on lets every further name without a cell be reported too.
      continue;
    }
    taken[static_cast<size_t>(n.cell)] = true;
  }
  // Not marked as taken, since nothing asks for a cell after it. A result of -1 is no error here;
  // only a chain that cannot do without the cell will fail.
  temp_cell_ = free_cell();
}

// Needs allocate() to have run, since a name's cell is read from names_ at this moment. A mnemonic
// gives back its own text even if its number is out of range, so that the assembler can refuse it.
std::string Translator::field_of(const Operand& o) const {
  if (o.name >= 0) {
    const Name& n = names_[static_cast<size_t>(o.name)];
    return n.constant ? isa::operand_text(static_cast<unsigned>(n.constant_code), isa::TextStyle::Disassembler)
                      : cell_text(n.cell);
  }
  return o.field;
}

// ---------------------------------------------------------------- the five-field lines

void Translator::emit(const std::string& alu, const std::string& b, const std::string& a, const std::string& shift,
                      const std::string& analog, const std::array<FieldOrigin, 5>& origins) {
  // `origins` follows the order of the words: opcode, B, A, shift, analog. origin_of() picks an
  // entry by the assembler's field kind, so changing one order means changing the other.
  SourceLine line;
  line.text = alu + " " + b + " " + a + " " + shift + " " + analog;
  line.instruction = true;
  line.fields = origins;
  body_.push_back(line);
  ++instructions_;
}

void Translator::emit_analog(const std::string& analog, const FieldOrigin& origin) {
  // One the assembler would refuse goes in a whole line, so that only its field is
  // refused (a bad opcode takes the next line's words for its other four fields).
  if (!sigasm::is_analog_mnemonic(analog)) {
    const FieldOrigin made{origin.at, ""};
    emit("LDA", "M0", "M0", std::string(isa::NO_SHIFT_TEXT), analog, {made, made, made, made, origin});
    return;
  }
  SourceLine line;
  line.text = analog;
  line.instruction = true;
  // The line holds a single word but makes a whole instruction, so whichever field is reported
  // leads back to that word.
  line.fields.fill(origin);
  body_.push_back(line);
  ++instructions_;
}

void Translator::comment(const std::string& text) {
  // Such a line is not marked as an instruction and does not count in instructions_.
  SourceLine line;
  line.text = text.empty() ? ";" : "; " + text;
  body_.push_back(line);
}

namespace {

// The sign of the count is its direction: 2 shifts right and divides by four, -1 shifts left and
// doubles.
std::string shift_field(int count) {
  const uint16_t code = count >= 0 ? isa::right_shift_code(count) : isa::left_shift_code(-count);
  return isa::shift_text(code, isa::TextStyle::Disassembler);
}

std::string constant_field(int code) { return isa::operand_text(static_cast<unsigned>(code), isa::TextStyle::Disassembler); }

const std::string& chain_cell(const ChainCells& c, design::Cell cell) {
  return cell == design::Cell::Source ? c.source : cell == design::Cell::Target ? c.target : c.temp;
}

// The single instruction that makes `value` from a constant: K x 2^-shift, K one of
// KP1..KP7 (KM1..KM8 where the sign asks, or for -1), the smallest shift first.
// Gives the constant's code and the shift count, or false.
bool constant_form(double value, bool positive_only, int& code, int& shift) {
  // The match has to be exact, and it can be, since scaling by a power of two loses nothing here.
  // 0.3125 has no form at shift 0 and is found at shift 1 as KP5 (0.625) halved.
  for (int s = 0; s <= isa::MAX_RIGHT_SHIFT + isa::MAX_LEFT_SHIFT; ++s) {
    const int count = s <= isa::MAX_RIGHT_SHIFT ? s : -(s - isa::MAX_RIGHT_SHIFT);  // 0..13, then -1, -2
    // KP0 is left out, so the value 0 finds no form.
    for (int c = isa::KP0_CODE + 1; c <= 63; ++c) {
      const double k = constant_value(c);
      if (positive_only && k < 0) continue;
      const double v = std::ldexp(k, -count);
      // A cell cannot hold 1, so a left shift that reaches it is not accepted. This is why adding
      // 1 has to go by way of KM8.
      if (v != value || v >= 1 || v < -1) continue;
      code = c;
      shift = count;
      return true;
    }
  }
  return false;
}

}  // namespace

// Gathers the terms by source, with the target's own share in `own`, then tries to make the sum in
// place and, where it may pay, by way of the temporary cell. `x = x / 2 + 0.25 * x` thus becomes a
// single scaling of x by 0.75.
void Translator::coefficient(const Statement& s) {
  const std::string target = field_of(s.target);
  const FieldOrigin statement{s.at, ""};
  // The terms but the target's own; a term's source by its field text, numbers apart.
  std::vector<Part> parts;
  // += and -= keep the old value, so its factor starts at 1: `x += x / 2` ends with 1.5, and `x -=
  // x` with 0, which clears the cell.
  double own = s.op == ASSIGN_OPERATOR ? 0 : 1;
  const double sign = s.op == SUBTRACT_OPERATOR ? -1 : 1;
  bool own_written = false;
  // Where the target's own term is reported: the term written with '=', else (its
  // value kept by += or -=) the target.
  dos::TextPosition own_at = s.target.at;
  std::string own_text = s.target.written;
  size_t own_place = 0;  // among the parts, where the target's own term was written
  for (const Term& term : s.terms) {
    const double c = sign * term.coefficient;
    if (!term.operand) {
      parts.push_back({c, true, "", 1, term.at, term.text, {term.at, ""}});
      continue;
    }
    const Operand& o = *term.operand;
    const std::string field = field_of(o);
    // A constant out of range, such as KP9, has the code -1 and goes on like a cell, so its text
    // reaches the assembler to be refused.
    const int code = o.name >= 0 && names_[static_cast<size_t>(o.name)].constant
                         ? names_[static_cast<size_t>(o.name)].constant_code
                         : o.kind == OperandKind::Constant ? o.code : -1;
    if (code >= 0) {  // a constant operand: a number
      // 2 * KP1 enters the sum as the number 0.25. Numbers are not merged with one another.
      parts.push_back({c * constant_value(code), true, "", 1, term.at, term.text, {o.at, o.written}});
      continue;
    }
    // Compared as field text, so a name and the number of the cell it is pinned to count as the
    // same operand.
    if (field == target) {
      own += c;
      // With `=` the first mention of the target gives the place for errors and the position in
      // the sum. With += and -= both stay as set above.
      if (!own_written && s.op == ASSIGN_OPERATOR) own_at = term.at, own_text = term.text, own_place = parts.size();
      own_written = true;
      continue;
    }
    const auto same = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return !p.number && p.source == field; });
    if (same != parts.end()) {
      // The merged term keeps the place and text of its first mention. If the coefficients cancel,
      // sum_into() passes over it.
      same->coefficient += c;
      continue;
    }
    parts.push_back({c, false, field, s.bound, term.at, term.text, {o.at, o.written}});
  }
  const std::string temp = temp_cell_ >= 0 ? cell_text(temp_cell_) : std::string();
  // A chain's value as realised, above its instructions.
  const auto note = [&](const std::string& text, const design::Chain& chain) {
    // A single exact instruction speaks for itself and gets no note.
    if (chain.steps.size() <= 1 && chain.error == 0) return;
    comment(dos::format("  %s: %.9g, error %.2g, truncations within %.2f steps of 2^-23", text.c_str(), chain.value,
                        chain.error, chain.truncation_bound));
  };
  // Each term must fit in a cell by itself for every source within the bound; what
  // the terms add up to is the program's own arithmetic.
  const auto fits = [&](double c, const std::string& text, const dos::TextPosition& at, const std::string& source) {
    if (std::abs(c) > design::MAX_COEFFICIENT) return true;  // the synthesis says why
    // With --bound 0.7 the term 1.5 * x can reach 1.05 and is refused, with 0.5 it stays at 0.75.
    // The bound is held at FULL_SCALE, so a plain x fits at the default bound of 1.
    if (std::abs(c) * std::min(s.bound, FULL_SCALE) <= FULL_SCALE * (1 + 1e-12)) return true;
    error(at.line, at.column, dos::format(TERM_TOO_LARGE.c_str(), text.c_str(), source.c_str(), s.bound));
    return false;
  };
  // The sum into `into`: its own old value kept and scaled by `own` (in place,
  // first: the others read it no more) when `keep_own`, then the parts, the first
  // assigned where the old value is not kept. The chains may use `chain_temp`
  // (none when empty). False, with the error said, when a term cannot be made.
  const auto sum_into = [&](const std::string& into, bool keep_own, double own, const std::vector<Part>& terms,
                            const std::string& chain_temp) {
    // When the sum is made in the temporary cell, the destination is no word of the user's, so its
    // field carries just the place of the statement.
    const FieldOrigin into_origin = into == target ? FieldOrigin{s.target.at, s.target.written} : statement;
    // `text`: the term as written, for a refusal; the note names the source (or the number).
    const auto run_chain = [&](const design::CoefficientRequest& request, const ChainCells& cells,
                               const dos::TextPosition& at, const std::string& text, const FieldOrigin& source,
                               const std::string& named) {
      const design::ChainResult r = design::synthesize_coefficient(request);
      if (!r.ok) {
        std::string why = r.error;
        // The plan through the temporary cell withholds that cell by choice. The remark about
        // occupied cells is added only if none was left to begin with.
        if (temp_cell_ < 0 && !request.temp) why += ALL_CELLS_NAMED.c_str();
        error(at.line, at.column, dos::format(TERM_FAILED.c_str(), text.c_str(), why.c_str()));
        return false;
      }
      note(named, r.chain);
      for (const design::ChainStep& step : r.chain.steps) {
        std::array<FieldOrigin, 5> origins = {FieldOrigin{at, ""}, FieldOrigin{at, ""}, FieldOrigin{at, ""},
                                              FieldOrigin{at, ""}, FieldOrigin{at, ""}};
        // The user's words are attached only to steps that read the source or name the target.
        // Fields the chain adds itself keep the place of the term with no text.
        if (step.a == design::Cell::Source) origins[2] = source;
        if (step.b == design::Cell::Target) origins[1] = into_origin;
        emit(std::string(isa::ALU_MNEMONICS[step.alu]), chain_cell(cells, step.b), chain_cell(cells, step.a),
             shift_field(step.shift), "NOP", origins);
      }
      // The second condition covers a sum made in the temporary cell, whose chains are not given a
      // temporary of their own.
      temp_used_ = temp_used_ || r.chain.uses_temp() || into == temp;
      return true;
    };
    // True while `into` holds nothing of this sum yet; the next term is then assigned and not
    // added.
    bool first = !keep_own;
    // A factor of 1 needs no instruction: `x += y` leaves x as it is and only adds y.
    if (keep_own && own != 1) {
      if (!fits(own, own_text, own_at, s.target.written)) return false;
      design::CoefficientRequest r;
      r.value = own;
      r.precision = s.precision;
      r.in_place = true;
      r.temp = !chain_temp.empty();
      r.input_bound = std::min(s.bound, FULL_SCALE);
      if (!run_chain(r, {into, into, chain_temp}, own_at, own_text, into_origin, s.target.written)) return false;
    }
    for (const Part& p : terms) {
      // A cancelled term takes no instruction and leaves `first` as it was, so a sum made up of
      // nothing else still reaches the clearing step below.
      if (p.coefficient == 0) continue;
      // A number alone: from -1 to what a cell holds; 1 may be added (SUB t KM8).
      if (p.number && !(p.coefficient >= -1 && p.coefficient <= (first ? FULL_SCALE : 1))) {
        error(p.at.line, p.at.column, dos::format(NUMBER_TOO_LARGE.c_str(), p.text.c_str()));
        return false;
      }
      if (!p.number && !fits(p.coefficient, p.text, p.at, p.origin.text)) return false;
      const design::ChainForm form = first ? design::ChainForm::Assign : design::ChainForm::Accumulate;
      const std::array<FieldOrigin, 5> one = {FieldOrigin{p.at, ""}, into_origin, p.origin, FieldOrigin{p.at, ""},
                                              FieldOrigin{p.at, ""}};
      int code = 0, shift = 0;
      design::CoefficientRequest r;
      r.value = p.coefficient;
      r.precision = s.precision;
      r.form = form;
      r.temp = !chain_temp.empty();
      r.monotone = form == design::ChainForm::Accumulate;
      r.input_bound = std::min(p.bound, FULL_SCALE);
      ChainCells cells{p.source, into, chain_temp};
      if (!p.number) {
        // a cell: its chain
      } else if (form == design::ChainForm::Assign && constant_form(p.coefficient, false, code, shift)) {
        // A constant that one constant operand and a shift make: one instruction.
        emit("LDA", into, constant_field(code), shift_field(shift), "NOP", one);
        first = false;
        continue;
      } else if (form == design::ChainForm::Accumulate && (constant_form(std::abs(p.coefficient), true, code, shift) ||
                                                          constant_form(-std::abs(p.coefficient), false, code, shift))) {
        // ADD if the constant found has the sign of the number, else SUB. For 1 no positive form
        // exists and -1 is found as KM8, so the instruction subtracts it.
        const bool add = (constant_value(code) > 0) == (p.coefficient > 0);
        emit(add ? "ADD" : "SUB", into, constant_field(code), shift_field(shift), "NOP", one);
        first = false;
        continue;
      } else {
        // Any other constant: a chain on the constant operand that gives the shortest,
        // among those no other one is a power of two of (KP2 is KP1 x 2) or the
        // negative of (KM3 is -KP3): KP1, KP3, KP5, KP7 and KM8 (-1).
        size_t shortest = SIZE_MAX;
        for (const int c : {isa::KP0_CODE + 1, isa::KP0_CODE + 3, isa::KP0_CODE + 5, isa::KP0_CODE + 7,
                            static_cast<int>(isa::KM8_CODE)}) {
          design::CoefficientRequest on = r;
          // The chain scales the constant operand, so it is asked for the quotient: 0.3 made on
          // KP3 (0.375) needs the coefficient 0.8.
          on.value = p.coefficient / constant_value(c);
          on.input_bound = std::abs(constant_value(c));
          if (std::abs(on.value) > design::MAX_COEFFICIENT) continue;
          const design::ChainResult tried = design::synthesize_coefficient(on);
          // On equal length the constant tried earlier stays.
          if (tried.ok && tried.chain.steps.size() < shortest) {
            shortest = tried.chain.steps.size();
            r = on;
            cells.source = constant_field(c);
          }
        }
      }
      if (!run_chain(r, cells, p.at, p.text, p.origin, p.number || p.origin.text.empty() ? p.text : p.origin.text))
        return false;
      first = false;
    }
    // Terms that cancel (y = x - x) or none at all (y = 0): the cell is cleared.
    if (first) emit("LDA", into, "KP0", std::string(isa::NO_SHIFT_TEXT), "NOP", {statement, into_origin, statement,
                                                                                  statement, statement});
    return true;
  };
  // Made with what each plan writes kept apart, so that the shorter one can be taken.
  struct Made {
    bool ok = false;
    std::vector<SourceLine> lines;
    std::vector<Diagnostic> errors;
    bool temp_used = false;
  };
  // Runs a plan, moves what it appended into the result and puts body_, diagnostics_ and the
  // counters back, so a plan leaves no trace until it is chosen. Any other member a plan comes to
  // change has to be saved and restored here too.
  const auto attempt = [&](const std::function<bool()>& plan) {
    const size_t lines = body_.size(), errors = diagnostics_.size();
    const int instructions = instructions_;
    const bool temp_used = temp_used_;
    Made m;
    m.ok = plan();
    m.lines.assign(body_.begin() + static_cast<long>(lines), body_.end());
    m.errors.assign(diagnostics_.begin() + static_cast<long>(errors), diagnostics_.end());
    m.temp_used = temp_used_;
    body_.resize(lines);
    diagnostics_.resize(errors);
    instructions_ = instructions;
    temp_used_ = temp_used;
    return m;
  };
  const auto instructions_in = [](const Made& m) {
    return std::count_if(m.lines.begin(), m.lines.end(), [](const SourceLine& l) { return l.instruction; });
  };
  // In place: the target's own value kept first, the rest added to it.
  const bool keep_own = (s.op != ASSIGN_OPERATOR || own_written) && own != 0;
  // `parts` does not contain the target, so when its own value is not kept the first part may be
  // assigned straight over it.
  Made chosen = attempt([&] { return sum_into(target, keep_own, own, parts, temp); });
  // Where the target's own value must be scaled in place, the whole sum made in the
  // order written in the temporary cell, then copied, may be shorter (y = x - y:
  // three instructions, not four).
  if (keep_own && own != 1 && temp_cell_ >= 0) {
    // The target's value returns to the position where it was written. For `y = x - y` the list is
    // x, then y with -1, which gives LDA temp x, SUB temp y and the copy LDA y temp.
    std::vector<Part> all = parts;
    all.insert(all.begin() + static_cast<long>(own_place),
               Part{own, false, target, s.bound, own_at, own_text, {s.target.at, s.target.written}});
    Made through = attempt([&] {
      // The sum occupies the temporary cell itself, so its chains get none: the empty name makes
      // sum_into() request chains without one.
      if (!sum_into(temp, false, 0, all, "")) return false;
      emit("LDA", target, temp, std::string(isa::NO_SHIFT_TEXT), "NOP",
           {statement, FieldOrigin{s.target.at, s.target.written}, statement, statement, statement});
      return true;
    });
    // A tie stays with the plan in place. If both fail, the errors of the plan in place are the
    // ones reported.
    if (through.ok && (!chosen.ok || instructions_in(through) < instructions_in(chosen))) chosen = through;
  }
  body_.insert(body_.end(), chosen.lines.begin(), chosen.lines.end());
  diagnostics_.insert(diagnostics_.end(), chosen.errors.begin(), chosen.errors.end());
  instructions_ += static_cast<int>(instructions_in(chosen));
  temp_used_ = chosen.temp_used;
}

// Writes the lines of one statement. Blank and comment lines are passed on; other statements are
// headed by a comment quoting the source line, and declarations, options, pass and rate end there.
// The NOPs and EOP of a pass are added by run() after the last statement.
void Translator::generate(const Statement& s) {
  const FieldOrigin statement{s.at, ""};
  const std::array<FieldOrigin, 5> generated = {statement, statement, statement, statement, statement};
  switch (s.kind) {
    case StatementKind::Blank:
      comment("");
      return;
    case StatementKind::Comment:
      body_.push_back({s.text, false, {}});
      return;
    default:
      break;
  }
  comment(source_name_ + ":" + std::to_string(s.line) + ": " + trimmed(s.text));
  switch (s.kind) {
    case StatementKind::Instruction: {
      std::array<FieldOrigin, 5> o = {s.opcode_origin, FieldOrigin{s.operands[0].at, s.operands[0].written},
                                      FieldOrigin{s.operands[1].at, s.operands[1].written}, s.shift_origin,
                                      s.analog_origin};
      emit(s.opcode, field_of(s.operands[0]), field_of(s.operands[1]), s.shift, s.analog, o);
      return;
    }
    case StatementKind::AnalogOnly:
      emit_analog(s.analog, s.analog_origin);
      return;
    case StatementKind::Coefficient:
      coefficient(s);
      return;
    case StatementKind::Sample: {
      const std::string none(isa::NO_SHIFT_TEXT);
      if (instructions_ == 0) {
        comment(INSTRUCTION_ZERO);
        emit("LDA", "DAR", "KP0", none, "NOP", generated);
      }
      // The sample clears DAR and reads the input in one instruction. CVTS then settles the sign
      // and CVT7 down to CVT0 the bits, high to low as successive approximation requires. With the
      // copy to a cell that makes 11 instructions, or 10 when the target is DAR itself.
      std::array<FieldOrigin, 5> in = generated;
      in[4] = s.analog_origin;
      emit("LDA", "DAR", "KP0", none, s.analog, in);
      emit_analog("CVTS", statement);
      for (int bit = 7; bit >= 0; --bit) emit_analog("CVT" + std::to_string(bit), statement);
      if (s.target.kind != OperandKind::Dar) {
        std::array<FieldOrigin, 5> copy = generated;
        copy[1] = {s.target.at, s.target.written};
        emit("LDA", field_of(s.target), "DAR", none, "NOP", copy);
      }
      return;
    }
    case StatementKind::Output: {
      const Operand& source = s.operands[0];
      // The outputs take their value from DAR, so a source that is already DAR needs no load.
      if (source.kind != OperandKind::Dar) {
        std::array<FieldOrigin, 5> load = generated;
        load[2] = {source.at, source.written};
        emit("LDA", "DAR", field_of(source), std::string(isa::NO_SHIFT_TEXT), "NOP", load);
      }
      emit_analog(s.analog, s.analog_origin);
      return;
    }
    case StatementKind::Mode:
      // ABA under a CND code switches the limiter to wrap-around, XOR to saturation;
      // either adds nothing to M0 (|KP0| = 0, M0 XOR 0), and neither is skipped.
      emit(s.wrap ? "ABA" : "XOR", "M0", "KP0", std::string(isa::NO_SHIFT_TEXT), "CND0", generated);
      return;
    default:
      return;
  }
}

std::vector<std::string> Translator::header(const PassFacts& pass) const {
  std::vector<std::string> out;
  const auto c = [&](const std::string& text) { out.push_back(text.empty() ? ";" : "; " + text); };
  // This has to come first and has to be the text of first_line(), since begins_as_written() looks
  // at the start of the file.
  out.push_back(first_line(output_name_, source_name_));
  // The reverse of the formula in parse_rate(), so an accepted rate is shown again as it was asked
  // for.
  const double hz = pass.clock_khz * 1000 / (EOP_TAIL * pass.length);
  if (pass.eop >= 0)
    c(dos::format("The pass has %d instructions: %.6g Hz at the %g kHz clock.", pass.length, hz, pass.clock_khz));
  else
    c(dos::format("No EOP: the pass runs all %d instructions, %.6g Hz at the %g kHz clock.", pass.length, hz,
                  pass.clock_khz));
  c("");
  std::vector<std::pair<int, std::string>> cells;
  for (const Name& n : names_) {
    if (n.constant)
      cells.push_back({n.constant_code, isa::operand_text(static_cast<unsigned>(n.constant_code), isa::TextStyle::Disassembler) + " " + n.text});
    else if (n.cell >= 0)
      cells.push_back({n.cell, cell_text(n.cell) + " " + n.text});
  }
  for (int k = 0; k < isa::MEMORY_SIZE; ++k)
    if (raw_cells_[static_cast<size_t>(k)]) cells.push_back({k, cell_text(k) + " (written by its number)"});
  if (temp_used_) cells.push_back({temp_cell_, cell_text(temp_cell_) + " the temporary cell of the chains"});
  // Sorted by operand code. A cell that is both named and written by its number appears twice, and
  // the stable sort keeps the name ahead.
  std::stable_sort(cells.begin(), cells.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  if (!cells.empty()) {
    c("The cells:");
    for (const auto& [code, text] : cells) {
      // The first blank ends the code, which is padded to four columns: M1 gets two blanks after
      // it and M12 one.
      const size_t blank = text.find(' ');
      c("  " + text.substr(0, blank) + std::string(blank < 4 ? 4 - blank : 1, ' ') + text.substr(blank + 1));
    }
    c("");
  }
  return out;
}

// Unknown names and EOP conflicts are judged after the last line, since a declaration or a pass
// statement may follow the words it concerns. The errors of all stages go into one list, which
// finish() sorts into source order.
Translation Translator::run(std::string_view text) {
  // The lines, in the DOS convention: CR dropped, Ctrl-Z ends the text.
  std::string current;
  // Tells whether the current line has any character yet. A last line without a line end is kept,
  // while a text that ends in one does not gain an empty line.
  bool open = false;
  for (const char ch : text) {
    if (ch == static_cast<char>(dos::CTRL_Z)) break;
    if (ch == '\r') continue;
    if (ch == '\n') {
      source_lines_.push_back(current);
      current.clear();
      open = false;
      continue;
    }
    current += ch;
    open = true;
  }
  if (open) source_lines_.push_back(current);
  for (size_t i = 0; i < source_lines_.size(); ++i) {
    const LexedLine lexed = lex_line(source_lines_[i]);
    // END alone on a line, in any case, stops the reading. What follows it is not parsed, and the
    // output gets an END of its own below.
    if (!lexed.tokens.empty() && lexed.tokens.size() == 1 && is_word(lexed.tokens[0], END_WORD)) break;
    parse_line(static_cast<uint32_t>(i + 1), source_lines_[i]);
  }
  for (const Unknown& u : unknown_) {
    // The index holds all declarations by now, so a name found here was used above its
    // declaration, as with `ADD y y` ahead of `cell y`.
    const auto known = name_index_.find(u.name);
    if (known != name_index_.end())
      error(u.at.line, u.at.column, dos::format(DECLARED_LATER.c_str(), u.name.c_str(), names_[known->second].at.line));
    else
      error(u.at.line, u.at.column, dos::format(UNKNOWN_NAME.c_str(), u.name.c_str()));
  }
  if (pass_line_ != 0) {
    for (const dos::TextPosition& at : eop_uses_) error(at.line, at.column, dos::format(EOP_WITH_PASS.c_str(), pass_line_));
  }
  Translation out;
  const auto finish = [&]() {
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return a.at.line < b.at.line || (a.at.line == b.at.line && a.at.column < b.at.column);
    });
    out.diagnostics = diagnostics_;
    return out;
  };
  // The statements that were read go on to be made, so that the assembler's
  // diagnostics come with the translator's; only cells that cannot be had stop it.
  const size_t read_errors = diagnostics_.size();
  allocate();
  // The result then has no lines at all, which is how build_source() knows that there is nothing
  // to assemble.
  if (diagnostics_.size() > read_errors) return finish();
  for (const Statement& s : statements_) generate(s);
  int eop = -1;
  for (size_t i = 0, n = 0; i < body_.size(); ++i) {
    if (!body_[i].instruction) continue;
    const std::string& t = body_[i].text;
    // Finds the first EOP, either alone on its line or as the last field of a full one; `n` counts
    // instructions only, not comments. The size test keeps the subtraction from wrapping on a
    // short text.
    if (eop < 0 && (t == "EOP" || (t.size() > 4 && t.compare(t.size() - 4, 4, " EOP") == 0))) eop = static_cast<int>(n);
    ++n;
  }
  if (pass_length_ > 0) {
    const int program = instructions_;
    // EOP and the three instructions after it must still fit: a program of 18 needs a pass of at
    // least 22, so `pass 20` is refused.
    if (program + EOP_TAIL > pass_length_) {
      error(pass_origin_.at.line, pass_origin_.at.column,
            dos::format(PASS_TOO_SHORT.c_str(), pass_length_, program, program + EOP_TAIL));
    } else {
      comment(dos::format("%s:%u: %s: NOP up to instruction %d, then EOP", source_name_.c_str(), pass_line_,
                          pass_text_.c_str(), pass_length_ - EOP_TAIL));
      while (instructions_ < pass_length_ - EOP_TAIL) emit_analog("NOP", pass_origin_);
      // In a pass of 20 the EOP lands at instruction 16. The three instructions after it are not
      // written here; build_source() has the filler in those slots.
      emit_analog("EOP", pass_origin_);
    }
    out.pass = {pass_length_, clock_khz_, true, pass_length_ - EOP_TAIL};
  } else {
    // Without a pass statement the user's own EOP sets the length: at instruction 10 the pass has
    // 14. It is held at the size of the program memory, which is also the length when there is no
    // EOP.
    out.pass = {eop >= 0 ? std::min(eop + EOP_TAIL, isa::PROGRAM_LENGTH) : isa::PROGRAM_LENGTH, clock_khz_, false, eop};
  }
  for (const std::string& h : header(out.pass)) out.lines.push_back({h, false, {}});
  out.lines.insert(out.lines.end(), body_.begin(), body_.end());
  out.lines.push_back({"END", false, {}});
  out.instructions = instructions_;
  return finish();
}

}  // namespace

Translation translate(std::string_view text, std::string_view source_name, std::string_view output_name) {
  return Translator(source_name, output_name).run(text);
}

std::string first_line(std::string_view output_name, std::string_view source_name) {
  // A string_view need not end in a zero byte, which %s relies on, so both names are copied into
  // strings first.
  return dos::format(HEADER, std::string(output_name).c_str(), std::string(source_name).c_str());
}

// Tells whether a text starts with the line first_line() writes for this output name, whichever
// source it names. A text shorter than that start gives a shorter piece, and so false.
bool begins_as_written(std::string_view text, std::string_view output_name) {
  const std::string start = dos::format(HEADER_START, std::string(output_name).c_str());
  return text.substr(0, start.size()) == start;
}

}  // namespace symbolic
