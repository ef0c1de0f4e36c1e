/*
 * Exercises the field parsers one field at a time and compares the returned code, the shared error
 * count, the console bytes and the strict report. Most tests are tables of rows; the code tables
 * run through check_codes and parse, which give each row a fresh ParserState and capture the
 * console in memory. The tests of the report set the position, field kind and instruction line
 * themselves, because the parsers read these from the state and do not set them.
 */
#include "asm/field_parsers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dos/cp866.h"

namespace sigasm {
namespace {

// Operand parses operand A; OperandB the same text as the destination.
enum class Parser { Opcode, Operand, OperandB, Shift, Analog };

// What one parser call left behind, copied out of the state and the stream so that it outlives
// both.
struct Parsed {
  uint16_t code;
  uint32_t errors;
  uint16_t analog_only_code;
  std::string console;
};

// Runs one parser on a fresh state. No report is attached and state.field keeps its default, so
// Operand and OperandB behave alike here; the refusal of a constant as destination shows only in
// tests that set both.
Parsed parse(Parser parser, std::string_view text, AssemblerMode mode = MODE_NONE, bool quiet = false) {
  char* buffer = nullptr;
  size_t size = 0;
  ::setenv("SIG_CHARSET", "cp866", 1);
  ParserState state;
  state.console = ::open_memstream(&buffer, &size);
  uint16_t code = 0;
  switch (parser) {
    case Parser::Opcode: code = parse_opcode(text, mode, state); break;
    case Parser::Operand:
    case Parser::OperandB: code = parse_operand(text, mode, state); break;
    case Parser::Shift: code = parse_shift(text, mode, state); break;
    case Parser::Analog: code = parse_analog(text, mode, state, quiet); break;
  }
  // The memory stream guarantees buffer and size only after a flush or close, so the close must
  // come before they are read.
  std::fclose(state.console);
  Parsed out{code, state.error_count, state.analog_only_code, std::string(buffer, size)};
  // The buffer belongs to the caller once the stream is closed; its bytes have been copied into
  // the result by now.
  std::free(buffer);
  return out;
}

// A marker outside the range of uint16_t, so no real parser result equals it. Zero would not do,
// because it is a valid code, for example of M0, XOR, IN0 and R1.
constexpr int BAD = -1;

struct CodeCase {
  Parser parser;
  const char* text;
  int code;  // BAD: refused, one error, code 0
};

// Runs the rows in MODE_NONE, where an accepted field prints nothing and a refused one prints its
// mark and text.
void check_codes(const std::vector<CodeCase>& cases) {
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(std::string("field '") + c.text + "'");
    const Parsed p = parse(c.parser, c.text);
    if (c.parser == Parser::Analog) {
      // The silent predicate must agree with the parser on each analog row, refused rows included.
      EXPECT_EQ(is_analog_mnemonic(c.text), c.code != BAD);
    }
    if (c.code == BAD) {
      // The count is what tells a refused field from an accepted one whose code is 0, since both
      // return 0.
      EXPECT_EQ(p.errors, 1u);
      EXPECT_EQ(p.code, 0);
      EXPECT_EQ(p.console, std::string("**") + c.text + " \n");
    } else {
      EXPECT_EQ(p.errors, 0u);
      EXPECT_EQ(p.code, c.code);
      EXPECT_EQ(p.console, "");
    }
  }
}

TEST(ParseOperand, FormsRangesAndBadFields) {
  // A known prefix followed by no digits reads as number 0: M and MX give 0 and KP gives 48, but
  // KM is refused because its numbers start at 1. KM counts downwards from 64, so KM1 is 63 and
  // KM8 is 56. DAR is compared as a whole word, which is why DAR1 is refused while M5X passes as
  // M5.
  check_codes({
      {Parser::Operand, "M0", 0},     {Parser::Operand, "M9", 9},      {Parser::Operand, "M39", 39},
      {Parser::Operand, "M40", BAD},  {Parser::Operand, "M", 0},       {Parser::Operand, "MX", 0},
      {Parser::Operand, "M5X", 5},    {Parser::Operand, "M07", 7},     {Parser::Operand, "M+12", 12},
      {Parser::Operand, "M 3", 3},    {Parser::Operand, "M\n3", 3},    {Parser::Operand, "M9999", BAD},
      {Parser::Operand, "DAR", 40},   {Parser::Operand, "DAR1", BAD},  {Parser::Operand, "D", BAD},
      {Parser::Operand, "KP0", 48},   {Parser::Operand, "KP7", 55},    {Parser::Operand, "KP8", BAD},
      {Parser::Operand, "KP", 48},    {Parser::Operand, "KM1", 63},    {Parser::Operand, "KM8", 56},
      {Parser::Operand, "KM0", BAD},  {Parser::Operand, "KM9", BAD},   {Parser::Operand, "KM", BAD},
      {Parser::Operand, "K", BAD},    {Parser::Operand, "KX1", BAD},   {Parser::Operand, "m5", BAD},
      {Parser::Operand, "dar", BAD},  {Parser::Operand, "", BAD},      {Parser::Operand, "5", BAD},
      // A negative number is refused, never wrapped into another code.
      {Parser::Operand, "M-1", BAD},  {Parser::Operand, "KP-1", BAD},  {Parser::Operand, "KM-1", BAD},
      {Parser::Operand, "M-0", 0},
  });
}

TEST(ParseShift, FormsRangesAndBadFields) {
  // A right shift of 1 or more has the code one below its number, so R13 gives 12, while left
  // shifts count down from 15, so L2 gives 13. R0 and L0 meet at 15. Leading zeros do not matter:
  // R01 equals R1.
  check_codes({
      {Parser::Shift, "L2", 13},   {Parser::Shift, "L1", 14},   {Parser::Shift, "L0", 15},
      {Parser::Shift, "L", 15},    {Parser::Shift, "L3", BAD},  {Parser::Shift, "R1", 0},
      {Parser::Shift, "R01", 0},   {Parser::Shift, "R10", 9},   {Parser::Shift, "R13", 12},
      {Parser::Shift, "R14", BAD}, {Parser::Shift, "R0", 15},   {Parser::Shift, "R00", 15},
      {Parser::Shift, "R", 15},    {Parser::Shift, "RX", 15},   {Parser::Shift, "r1", BAD},
      {Parser::Shift, "X", BAD},   {Parser::Shift, "", BAD},    {Parser::Shift, "R-1", BAD},
      {Parser::Shift, "L-1", BAD},
  });
}

TEST(ParseAnalog, WordsBeforePrefixesRangesAndBadFields) {
  // CVTS is matched as a whole word and gives 6. CVTS1 is not that word, so it falls through to
  // the prefix CVT, whose number "S1" has no digits and reads as 0, giving 16. The negative rows
  // matter because the number is added to a base: CVT-1 would otherwise become 15, the code of
  // OUT7.
  check_codes({
      {Parser::Analog, "NOP", 4},     {Parser::Analog, "EOP", 5},      {Parser::Analog, "CVTS", 6},
      {Parser::Analog, "CNDS", 7},    {Parser::Analog, "IN0", 0},      {Parser::Analog, "IN3", 3},
      {Parser::Analog, "IN", 0},      {Parser::Analog, "IN4", BAD},    {Parser::Analog, "OUT0", 8},
      {Parser::Analog, "OUT7", 15},   {Parser::Analog, "OUT8", BAD},   {Parser::Analog, "CVT0", 16},
      {Parser::Analog, "CVT7", 23},   {Parser::Analog, "CVT8", BAD},   {Parser::Analog, "CND0", 24},
      {Parser::Analog, "CND7", 31},   {Parser::Analog, "CND8", BAD},   {Parser::Analog, "CVTS1", 16},
      {Parser::Analog, "CNDS1", 24},  {Parser::Analog, "NOPX", BAD},   {Parser::Analog, "nop", BAD},
      {Parser::Analog, "", BAD},      {Parser::Analog, "IN-1", BAD},   {Parser::Analog, "OUT-1", BAD},
      {Parser::Analog, "CVT-1", BAD}, {Parser::Analog, "CND-7", BAD},
  });
}

TEST(ParseOpcode, OperationsEndAndBadFields) {
  // Operations and END need a complete match, so LDAX and ENDX are refused. IN9 and OUT-1 fail in
  // the analog forms that the opcode reader tries last, and still cost one error, not one for each
  // reader.
  check_codes({
      {Parser::Opcode, "XOR", 0}, {Parser::Opcode, "AND", 1}, {Parser::Opcode, "LIM", 2},
      {Parser::Opcode, "ABS", 3}, {Parser::Opcode, "ABA", 4}, {Parser::Opcode, "SUB", 5},
      {Parser::Opcode, "ADD", 6}, {Parser::Opcode, "LDA", 7}, {Parser::Opcode, "END", OPCODE_END},
      {Parser::Opcode, "FOO", BAD}, {Parser::Opcode, "lda", BAD}, {Parser::Opcode, "LDAX", BAD},
      {Parser::Opcode, "ENDX", BAD}, {Parser::Opcode, "", BAD}, {Parser::Opcode, "IN9", BAD},
      {Parser::Opcode, "OUT-1", BAD},
  });
}

// The opcode parser returns the marker OPCODE_ANALOG_ONLY and leaves the real analog code in the
// state, so both have to be checked. The codes are those the analog parser gives for the same
// text: CVT3 is 16 + 3 = 19.
TEST(ParseOpcode, AnalogMnemonicMakesAnAnalogOnlyLine) {
  const struct {
    const char* text;
    uint16_t analog;
  } cases[] = {{"NOP", 4}, {"EOP", 5}, {"CVTS", 6}, {"CNDS", 7}, {"IN", 0},
               {"IN2", 2}, {"OUT7", 15}, {"CVT3", 19}, {"CND7", 31}, {"CVTS1", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(Parser::Opcode, c.text);
    EXPECT_EQ(p.code, OPCODE_ANALOG_ONLY);
    EXPECT_EQ(p.analog_only_code, c.analog);
    EXPECT_EQ(p.errors, 0u);
    EXPECT_EQ(p.console, "");
  }
}

// What each parser writes: the trace echo before it looks at the field, and the
// mark of a refused field (after the echo in trace mode, on a line of its own otherwise).
TEST(FieldParsers, ConsoleOutputByMode) {
  // In trace mode the text has already been echoed, so a refusal adds just the two asterisks. With
  // quiet set the echo is dropped but the mark is not, which leaves "**" with no field text. An
  // empty field still shows its separating blank.
  const struct {
    Parser parser;
    const char* text;
    AssemblerMode mode;
    bool quiet;
    const char* console;
  } cases[] = {
      {Parser::Operand, "M40", MODE_NONE, false, "**M40 \n"},
      {Parser::Operand, "M40", MODE_CONSOLE, false, "**M40 \n"},
      {Parser::Operand, "M40", MODE_FILE, false, "**M40 \n"},
      {Parser::Operand, "M40", MODE_TRACE, false, " M40**"},
      {Parser::Operand, "M5", MODE_TRACE, false, " M5"},
      {Parser::Operand, "M5", MODE_NONE, false, ""},
      {Parser::Shift, "R14", MODE_TRACE, false, " R14**"},
      {Parser::Shift, "R00", MODE_TRACE, false, " R00"},
      {Parser::Analog, "NOP", MODE_TRACE, false, " NOP"},
      {Parser::Analog, "NOP", MODE_TRACE, true, ""},
      {Parser::Analog, "X", MODE_TRACE, true, "**"},
      {Parser::Analog, "X", MODE_NONE, true, "**X \n"},
      {Parser::Opcode, "NOP", MODE_TRACE, false, " NOP"},  // echoed once, not twice
      {Parser::Opcode, "LDA", MODE_TRACE, false, " LDA"},
      {Parser::Opcode, "END", MODE_TRACE, false, " END"},
      {Parser::Opcode, "FOO", MODE_TRACE, false, " FOO**"},
      {Parser::Opcode, "FOO", MODE_NONE, false, "**FOO \n"},
      {Parser::Opcode, "", MODE_NONE, false, "** \n"},
      {Parser::Opcode, "", MODE_TRACE, false, " **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("field '") + c.text + "' mode " + std::to_string(c.mode));
    EXPECT_EQ(parse(c.parser, c.text, c.mode, c.quiet).console, c.console);
  }
}

// One state passes through all the calls, so the count has to accumulate. FOO, M40, L3 and IN4 are
// refused; M4 and EOP are accepted and must neither add to the count nor reset it, which leaves 4.
TEST(FieldParsers, EveryRefusedFieldAddsOneToTheSharedCount) {
  ParserState state;
  char* buffer = nullptr;
  size_t size = 0;
  state.console = ::open_memstream(&buffer, &size);
  parse_opcode("FOO", MODE_NONE, state);
  parse_operand("M40", MODE_NONE, state);
  parse_operand("M4", MODE_NONE, state);
  parse_shift("L3", MODE_NONE, state);
  parse_analog("IN4", MODE_NONE, state);
  parse_opcode("EOP", MODE_NONE, state);
  std::fclose(state.console);
  std::free(buffer);
  EXPECT_EQ(state.error_count, 4u);
}

// The reason each parser gives a refused field (for sigasm --strict), with the field
// and place the scanner noted; accepted fields add nothing.
TEST(FieldParsers, RefusedFieldsAreReportedWithTheirReason) {
  // These texts write out ranges and mnemonics that the parsers build from the isa tables, in
  // table order. A changed memory size, shift limit or mnemonic list therefore needs a change here
  // too.
  const std::string OPERANDS = "ожидается M0..M39, DAR, KP0..KP7 или KM1..KM8";
  const std::string SHIFTS = "ожидается R0..R13 или L0..L2";
  const std::string ANALOG = "ожидается NOP, EOP, CVTS, CNDS, IN0..IN3, CVT0..CVT7, OUT0..OUT7 или CND0..CND7";
  const std::string OPCODES =
      "ожидается команда (XOR, AND, LIM, ABS, ABA, SUB, ADD, LDA), END или аналоговая операция";
  const std::string CONSTANT_B = "константа не может быть приёмником, ожидается M0..M39 или DAR";
  // The rows also fix which reason wins. A short line comes before an empty field, and that before
  // the hint about capitals, which is given only if the upper-case text would be accepted: m5 gets
  // the hint, m40 gets the list of forms. An opcode such as IN7 keeps the range reason of its
  // analog form instead of the list of operations.
  const struct {
    Parser parser;
    std::string text;
    uint32_t line;       // of the field; its instruction begins on line 3
    std::string reason;  // UTF-8; empty: accepted, nothing reported
  } cases[] = {
      {Parser::Operand, "M40", 3, "номер вне пределов M0..M39"},
      {Parser::Operand, "M-1", 3, "номер вне пределов M0..M39"},
      {Parser::Operand, "KP8", 3, "номер вне пределов KP0..KP7"},
      {Parser::Operand, "KM0", 3, "номер вне пределов KM1..KM8"},
      {Parser::Operand, "KM", 3, "номер вне пределов KM1..KM8"},
      {Parser::Operand, "KX", 3, OPERANDS},
      {Parser::Operand, "DAR1", 3, OPERANDS},
      {Parser::Operand, "dar", 3, "мнемоники пишутся заглавными буквами: DAR"},
      {Parser::Operand, "m5", 3, "мнемоники пишутся заглавными буквами: M5"},
      {Parser::Operand, "m40", 3, OPERANDS},  // in upper case it is still refused
      {Parser::Operand, "", 3, "пустое поле"},
      {Parser::Operand, "M5", 3, ""},
      {Parser::Operand, "KP1", 3, ""},
      // A constant is no destination: the engine refuses it at run time (stop 5).
      {Parser::OperandB, "KP1", 3, CONSTANT_B},
      {Parser::OperandB, "KP0", 3, CONSTANT_B},
      {Parser::OperandB, "KM8", 3, CONSTANT_B},
      {Parser::OperandB, "KM1", 3, CONSTANT_B},
      {Parser::OperandB, "KP8", 3, "номер вне пределов KP0..KP7"},
      {Parser::OperandB, "M39", 3, ""},
      {Parser::OperandB, "DAR", 3, ""},
      // A short line: the field holds its line feed, or stands on a later line.
      {Parser::Operand, "\n", 3, "в строке 3 меньше пяти полей"},
      {Parser::Operand, "END\n", 4, "в строке 3 меньше пяти полей"},
      {Parser::Operand, "X", 4, "в строке 3 меньше пяти полей"},
      {Parser::Shift, "L3", 3, "номер вне пределов L0..L2"},
      {Parser::Shift, "R14", 3, "номер вне пределов R0..R13"},
      {Parser::Shift, "S1", 3, SHIFTS},
      {Parser::Shift, "r2", 3, "мнемоники пишутся заглавными буквами: R2"},
      {Parser::Analog, "IN4", 3, "номер вне пределов IN0..IN3"},
      {Parser::Analog, "OUT8", 3, "номер вне пределов OUT0..OUT7"},
      {Parser::Analog, "CND9", 3, "номер вне пределов CND0..CND7"},
      {Parser::Analog, "CVT-1", 3, "номер вне пределов CVT0..CVT7"},
      {Parser::Analog, "FOO", 3, ANALOG},
      {Parser::Analog, "nop", 3, "мнемоники пишутся заглавными буквами: NOP"},
      {Parser::Opcode, "FOO", 3, OPCODES},
      {Parser::Opcode, "lda", 3, "мнемоники пишутся заглавными буквами: LDA"},
      {Parser::Opcode, "eop", 3, "мнемоники пишутся заглавными буквами: EOP"},
      {Parser::Opcode, "IN7", 3, "номер вне пределов IN0..IN3"},
      {Parser::Opcode, "", 3, "пустое поле"},
      {Parser::Opcode, "CVTS1", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("field '" + c.text + "'");
    // A new report for each row, so the size checks below count this row alone.
    StrictReport report;
    ParserState state;
    char* buffer = nullptr;
    size_t size = 0;
    state.console = ::open_memstream(&buffer, &size);
    state.report = &report;
    state.position = {c.line, 7};
    state.instruction_line = 3;
    // The parsers take the kind from the state. It selects the list of expected forms, and it is
    // the one thing that separates operand B from operand A, since both go through parse_operand.
    state.field = c.parser == Parser::Opcode     ? FieldKind::Opcode
                  : c.parser == Parser::Shift    ? FieldKind::Shift
                  : c.parser == Parser::Analog   ? FieldKind::Analog
                  : c.parser == Parser::OperandB ? FieldKind::OperandB
                                                 : FieldKind::OperandA;
    switch (c.parser) {
      case Parser::Opcode: parse_opcode(c.text, MODE_NONE, state); break;
      case Parser::Operand:
      case Parser::OperandB: parse_operand(c.text, MODE_NONE, state); break;
      case Parser::Shift: parse_shift(c.text, MODE_NONE, state); break;
      case Parser::Analog: parse_analog(c.text, MODE_NONE, state); break;
    }
    std::fclose(state.console);
    std::free(buffer);
    // An empty reason marks an accepted field, which must leave the report empty; the checks of
    // its entry are then skipped.
    if (c.reason.empty()) {
      EXPECT_TRUE(report.bad_fields.empty());
      continue;
    }
    // An assertion that stops the test, because the next line takes the first element and would be
    // undefined on an empty vector.
    ASSERT_EQ(report.bad_fields.size(), 1u);
    const BadField& bad = report.bad_fields[0];
    EXPECT_EQ(bad.text, c.text);
    EXPECT_EQ(bad.at.line, c.line);
    EXPECT_EQ(bad.at.column, 7u);
    EXPECT_EQ(bad.field, state.field);
    // The report holds CP866, while the expected texts are UTF-8 literals, so the reason is
    // converted back before comparing.
    EXPECT_EQ(dos::utf8_from_cp866(bad.reason), c.reason);
  }
}

// Without a report nothing is collected, and the console output is the same; a
// constant as operand B is only reported (the console takes it as before).
TEST(FieldParsers, TheReportChangesNoConsoleOutput) {
  // The same calls run without and with a report. Console text and error count must match in both
  // passes; the number of collected fields is what differs.
  for (const bool reported : {false, true}) {
    StrictReport report;
    ParserState state;
    char* buffer = nullptr;
    size_t size = 0;
    state.console = ::open_memstream(&buffer, &size);
    if (reported) state.report = &report;
    parse_opcode("FOO", MODE_NONE, state);
    parse_operand("M40", MODE_TRACE, state);
    parse_analog("EOP", MODE_TRACE, state);
    // Set just before the constant is parsed, since the destination check looks at this value.
    state.field = FieldKind::OperandB;
    // The constant is still accepted, with its usual code 64 - 1 = 63, although the report refuses
    // it.
    EXPECT_EQ(parse_operand("KM1", MODE_TRACE, state), 63);
    std::fclose(state.console);
    EXPECT_EQ(std::string(buffer, size), "**FOO \n M40** EOP KM1") << reported;
    std::free(buffer);
    EXPECT_EQ(state.error_count, 2u) << reported;
    // Three entries against two errors: FOO and M40 are refused and counted, while KM1 as
    // destination is reported without being counted.
    EXPECT_EQ(report.bad_fields.size(), reported ? 3u : 0u);
  }
}

// Without a console the refused fields are still counted and reported, with their reasons.
TEST(FieldParsers, WithoutAConsoleOnlyTheCountAndTheReport) {
  // The console stays null, which goes with MODE_NONE: the trace echo needs a real stream. R14 is
  // refused, counted and reported; OUT7 is accepted as 8 + 7 = 15 and adds nothing.
  StrictReport report;
  ParserState state;
  state.report = &report;
  state.field = FieldKind::Shift;
  EXPECT_EQ(parse_shift("R14", MODE_NONE, state), 0);
  state.field = FieldKind::Analog;
  EXPECT_EQ(parse_analog("OUT7", MODE_NONE, state), 15);
  EXPECT_EQ(state.error_count, 1u);
  ASSERT_EQ(report.bad_fields.size(), 1u);
  // Compared directly in CP866, without the conversion back to UTF-8 used above.
  EXPECT_EQ(report.bad_fields[0].reason, dos::cp866("номер вне пределов R0..R13").view());
}

TEST(ModeFromArgument, OnlyTheFirstCharacterCountsCaseSensitively) {
  // Characters after the first are ignored, so KF is the console mode and Fx the file mode. A
  // leading blank is not skipped: " K" gives MODE_NONE. An empty argument is settled before its
  // first character is read.
  const struct {
    const char* argument;
    AssemblerMode mode;
  } cases[] = {{"K", MODE_CONSOLE}, {"F", MODE_FILE}, {"L", MODE_TRACE}, {"Fx", MODE_FILE},
               {"KF", MODE_CONSOLE}, {"k", MODE_NONE}, {"f", MODE_NONE}, {"l", MODE_NONE},
               {"", MODE_NONE}, {"X", MODE_NONE}, {" K", MODE_NONE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(mode_from_argument(c.argument), c.mode);
  }
}

}  // namespace
}  // namespace sigasm
