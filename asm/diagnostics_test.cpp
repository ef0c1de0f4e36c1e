/*
 * Checks the exact bytes of the diagnostic texts. The quoting test feeds single fields to
 * quoted_field; the other test fills a StrictReport by hand, without running a parser, and
 * compares the complete output with CP866 strings.
 */
#include "asm/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/cp866.h"

namespace sigasm {
namespace {

TEST(QuotedField, OneLineWhateverTheFieldHolds) {
  // The texts are std::string rather than char pointers so that a row can hold a zero byte in the
  // middle.
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"M40", "\"M40\""},
      {"", "\"\""},
      {"END\n", "\"END\\n\""},
      {"\n", "\"\\n\""},
      {"LDA\tM", "\"LDA\\tM\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\x1b[", "\"\\x1b[\""},
      {"\x7f", "\"\\x7f\""},
      {"\xa0\xe1", "\"\xa0\xe1\""},  // CP866 letters stay
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_field(c.text), c.quoted) << c.quoted;
}

TEST(StrictDiagnostics, InSourceOrderWithTheInstructionPastTheEnd) {
  StrictReport report;
  report.bad_fields.push_back({{2, 8}, FieldKind::OperandA, "M40", std::string(dos::cp866("номер"))});
  report.bad_fields.push_back({{300, 1}, FieldKind::Opcode, "FOO", std::string(dos::cp866("нет"))});
  report.first_excess_instruction = {193, 3};
  const std::string expected = std::string(dos::cp866(
      "P.SGA:2:8: ошибка: операнд A \"M40\": номер\n"
      "P.SGA:193:3: ошибка: программа длиннее 192 команд, файл кодов не записан\n"
      "P.SGA:300:1: ошибка: команда \"FOO\": нет\n"));
  EXPECT_EQ(strict_diagnostics("P.SGA", report, true), expected);
  // Not too long: the place of instruction 193 is not said.
  EXPECT_EQ(strict_diagnostics("P.SGA", report, false),
            std::string(dos::cp866("P.SGA:2:8: ошибка: операнд A \"M40\": номер\n"
                                   "P.SGA:300:1: ошибка: команда \"FOO\": нет\n")));
  // An empty report gives an empty string, with no heading or closing line.
  EXPECT_EQ(strict_diagnostics("P.SGA", StrictReport{}, false), "");
  EXPECT_EQ(program_diagnostic(dos::cp866("файл X.SGA не найден")),
            std::string(dos::cp866("sigasm: ошибка: файл X.SGA не найден\n")));
}

}  // namespace
}  // namespace sigasm
