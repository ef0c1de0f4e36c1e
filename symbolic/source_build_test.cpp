#include "symbolic/source_build.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dos/cp866.h"
#include "isa/instruction.h"
#include "testing/test_support.h"

namespace symbolic {
namespace {

// The diagnostics of a source as `sigdesign source P.sgs` writes them, in UTF-8.
std::string diagnostics_of(const std::string& source) {
  const SourceBuild b = build_source(source, "P.sgs", "P.SGA");
  if (!b.diagnostics.empty()) {
    EXPECT_TRUE(b.five_field.empty());
    EXPECT_TRUE(b.code.empty());
  }
  return dos::utf8_from_cp866(diagnostics_text("P.sgs", b.diagnostics));
}

// Every refusal at the line and column of the symbolic source, in the form of
// sigasm --strict: the translator's own, and the assembler's for the fields the
// user wrote (quoted as written), each statement's first error.
TEST(SourceBuild, EveryDiagnosticAtItsSymbolicLineAndColumn) {
  const struct {
    const char* source;
    const char* diagnostics;
  } cases[] = {
      // Names.
      {"cell x\ny = 0.5 * x\n", "P.sgs:2:1: ошибка: неизвестное имя y\n"},
      {"cell x\nx = 0.5 * zz + x\n", "P.sgs:2:11: ошибка: неизвестное имя zz\n"},
      {"ADD y y\ncell y\n", "P.sgs:1:5: ошибка: имя y используется до объявления (оно объявлено в строке 2)\n"},
      {"cell x, y\ncell y\n", "P.sgs:2:6: ошибка: имя y уже объявлено в строке 1\n"},
      {"cell x, Add\n", "P.sgs:1:9: ошибка: Add - слово языка, а не имя\n"},
      {"cell m12\n", "P.sgs:1:6: ошибка: m12 - слово языка, а не имя\n"},
      {"cell x,\n", "P.sgs:1:8: ошибка: ожидается имя\n"},
      {"cell x = DAR\n", "P.sgs:1:10: ошибка: имя закрепляется за ячейкой M0..M39, а не за \"DAR\"\n"},
      {"x = M3\ny = M3\n", "P.sgs:2:1: ошибка: ячейка M3 уже закреплена за именем x (строка 1)\n"},
      {"cell x = M40\n", "P.sgs:1:10: ошибка: ячейка M40: номер вне пределов M0..M39\n"},
      {"const k\n", "P.sgs:1:8: ошибка: ожидается = и константа KP0..KP7 или KM1..KM8\n"},
      {"const k = KP8\n", "P.sgs:1:11: ошибка: константа - одна из KP0..KP7, KM1..KM8, а не \"KP8\"\n"},
      // Statements the form has no words for.
      {"cell x\nx := 1\n", "P.sgs:2:3: ошибка: знак \":\" в языке не используется\n"},
      {"frobnicate\n", "P.sgs:1:1: ошибка: ожидается оператор, команда или объявление, а не \"frobnicate\"\n"},
      {"cell x\nx\n", "P.sgs:2:1: ошибка: после x ожидается =, +=, -= или <-\n"},
      {"cell x\nADD x\n", "P.sgs:2:1: ошибка: команде ADD нужны операнды B и A\n"},
      {"cell x\nADD x x R2 NOP x\n", "P.sgs:2:16: ошибка: лишнее \"x\" в конце оператора\n"},
      {"cell x\nADD x x R2X\n", "P.sgs:2:9: ошибка: ожидается сдвиг (R0..R13, L1, L2) или аналоговая операция, а не \"R2X\"\n"},
      {"cell x\nADD x x --bits 4\n", "P.sgs:2:9: ошибка: параметр --bits относится только к операторам с коэффициентами\n"},
      {"cell x\nx = 2 *\n", "P.sgs:2:8: ошибка: оператор обрывается: ожидается число или операнд\n"},
      // What a newcomer writes first.
      {"cell x\nx = 0.5x\n", "P.sgs:2:8: ошибка: пропущен знак перед \"x\": ожидается *, /, + или -\n"},
      {"cell x y\n", "P.sgs:1:8: ошибка: между именами нужна запятая: \"y\"\n"},
      {"cell x\nx = IN0\n", "P.sgs:2:3: ошибка: вход читается оператором <-: x <- IN0\n"},
      {"cell x\nOUT0 = x\n", "P.sgs:2:6: ошибка: выход пишется оператором <-: OUT0 <- ...\n"},
      // What the chip cannot compute.
      {"cell x, y\ny = x * y\n", "P.sgs:2:5: ошибка: произведение x * y не вычисляется командами 2920: множителем может быть только число\n"},
      {"cell x, y\ny = 0.5 * x / y\n", "P.sgs:2:15: ошибка: деление на y не вычисляется командами 2920: делителем может быть только число\n"},
      {"cell x\nx = x / 0\n", "P.sgs:2:9: ошибка: деление на ноль\n"},
      {"cell x\nDAR = 0.5 * x\n", "P.sgs:2:1: ошибка: DAR не может быть целью оператора с коэффициентами: в нём остаются только знак и 8 разрядов\n"},
      {"cell x\nKP1 = x\n", "P.sgs:2:1: ошибка: константа KP1 не может быть целью\n"},
      {"cell x\nx = 5 * x\n", "P.sgs:2:5: ошибка: 5 * x: коэффициент 5 вне пределов -4..4\n"},
      // A coefficient whose chain would saturate: 1.5 x is beyond the range for a full-scale x,
      // as a term or scaling the target; with --bound 0.5 it fits.
      {"cell x, y\ny = 1.5 * x\n",
       "P.sgs:2:5: ошибка: 1.5 * x: слагаемое переполнило бы ячейку при |x| до 1 (меньший предел задаёт --bound)\n"},
      {"cell x, y\ny = 0.25 * y + 1.5 * x --bound 0.7\n",
       "P.sgs:2:16: ошибка: 1.5 * x: слагаемое переполнило бы ячейку при |x| до 0.7 (меньший предел задаёт --bound)\n"},
      {"cell x, y\ny = 0.25 * y + 1.5 * x --bound 0.5\n", ""},
      {"cell x\nx += x / 2\n", "P.sgs:2:1: ошибка: x: слагаемое переполнило бы ячейку при |x| до 1 (меньший предел задаёт --bound)\n"},
      {"cell x\nx = x + 1.25\n", "P.sgs:2:9: ошибка: 1.25: число вне пределов ячейки -1..1\n"},
      // Options.
      {"cell x\nx = x / 2 --bits 30\n", "P.sgs:2:11: ошибка: --bits: 30 вне пределов 1..24\n"},
      {"cell x\nx = x / 2 --error 2\n", "P.sgs:2:11: ошибка: --error: 2 вне пределов 2.98023e-08..1\n"},
      {"cell x\nx = x / 2 --bound 0\n", "P.sgs:2:11: ошибка: --bound: 0 вне пределов (0, 1]\n"},
      {"cell x\nx = x / 2 --bits 8 --error 0.01\n", "P.sgs:2:20: ошибка: --bits и --error вместе не задаются\n"},
      {"--bits\n", "P.sgs:1:1: ошибка: после --bits нужно число\n"},
      {"--frob 3\n", "P.sgs:1:1: ошибка: неизвестный параметр --frob (--bits, --error или --bound)\n"},
      // Signals and the pass.
      {"cell x\nx <- OUT1\n", "P.sgs:2:6: ошибка: ожидается вход IN0..IN3, а не \"OUT1\"\n"},
      {"cell x\nx <-\n", "P.sgs:2:5: ошибка: ожидается вход IN0..IN3\n"},
      {"const k = KP1\nk <- IN0\n", "P.sgs:2:1: ошибка: выборка входа пишется в ячейку или DAR, а не в \"k\"\n"},
      {"OUT1 <-\n", "P.sgs:1:8: ошибка: в выход OUT пишется операнд (имя, ячейка, DAR или константа)\n"},
      {"mode\n", "P.sgs:1:5: ошибка: ожидается wrap или saturate\n"},
      {"pass\n", "P.sgs:1:5: ошибка: ожидается длина прохода 4..192\n"},
      {"pass 193\n", "P.sgs:1:6: ошибка: длина прохода 193 вне пределов 4..192\n"},
      {"pass 20\nrate 75 kHz\n", "P.sgs:2:1: ошибка: проход уже задан в строке 1\n"},
      {"rate 7000 Hz at 4 MHz\n",
       "P.sgs:1:6: ошибка: частота 7000 Гц не получается точно при тактовой 4000 кГц: проход из 142 команд даёт "
       "7042.25 Гц, из 143 - 6993.01 Гц\n"},
      {"rate 7000 Hz\n", "P.sgs:1:6: ошибка: частоте 7000 Гц при тактовой 6000 кГц нужен проход из 214.286 команд, а он бывает от 4 до 192\n"},
      {"rate 1000 Hz\n", "P.sgs:1:6: ошибка: частоте 1000 Гц при тактовой 6000 кГц нужен проход из 1500 команд, а он бывает от 4 до 192\n"},
      {"rate 1e-300 Hz\n", "P.sgs:1:6: ошибка: частоте 1e-300 Гц при тактовой 6000 кГц нужен проход из 1.5e+306 команд, а он бывает от 4 до 192\n"},
      {"rate 400 kHz\n", "P.sgs:1:6: ошибка: частоте 400000 Гц при тактовой 6000 кГц нужен проход из 3.75 команд, а он бывает от 4 до 192\n"},
      {"rate 50000 Hz at 6000\n", "P.sgs:1:22: ошибка: ожидается единица частоты Hz, kHz или MHz\n"},
      {"rate 50000 Hz at 20 MHz\n", "P.sgs:1:18: ошибка: тактовая частота 20000 кГц вне пределов 1..9999 кГц\n"},
      {"rate 50000 Hz by 6 MHz\n", "P.sgs:1:15: ошибка: ожидается at и тактовая частота\n"},
      {"CVTS\nEOP\npass 20\n", "P.sgs:2:1: ошибка: EOP ставит оператор в строке 3: здесь он лишний\n"},
      {"cell x\npass 20\nx <- IN0\nx = 0.593214 * x\n",
       "P.sgs:2:1: ошибка: проход из 20 команд короче программы: в ней 18 команд, а с EOP и тремя командами после "
       "него нужно не меньше 22\n"},
      // The assembler's refusals of the fields the user wrote, at the word written.
      {"cell x\nADD x x r14\n", "P.sgs:2:9: ошибка: сдвиг \"r14\": номер вне пределов R0..R13\n"},
      {"cell x\nx <- in4\n", "P.sgs:2:6: ошибка: аналоговая операция \"in4\": номер вне пределов IN0..IN3\n"},
      {"cell x\nOUT8 <- x\n", "P.sgs:2:1: ошибка: аналоговая операция \"OUT8\": номер вне пределов OUT0..OUT7\n"},
      {"cell x\ncnd9\nLDA x KP9\n",
       "P.sgs:2:1: ошибка: аналоговая операция \"cnd9\": номер вне пределов CND0..CND7\n"
       "P.sgs:3:7: ошибка: операнд A \"KP9\": номер вне пределов KP0..KP7\n"},
      {"const k = KP1\nADD k M40\n",
       "P.sgs:2:5: ошибка: операнд B \"k\": константа не может быть приёмником, ожидается M0..M39 или DAR\n"
       "P.sgs:2:7: ошибка: операнд A \"M40\": номер вне пределов M0..M39\n"},
      {"cell x\nx = 0.5 * M41\n", "P.sgs:2:11: ошибка: операнд A \"M41\": номер вне пределов M0..M39\n"},
      // Several lines, each its first error, in source order.
      {"cell x\nx = y\nADD x x R14\nx <- IN9\n",
       "P.sgs:2:5: ошибка: неизвестное имя y\n"
       "P.sgs:3:9: ошибка: сдвиг \"R14\": номер вне пределов R0..R13\n"
       "P.sgs:4:6: ошибка: аналоговая операция \"IN9\": номер вне пределов IN0..IN3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostics_of(c.source), c.diagnostics) << c.source;
}

// 41 names: the 41st is refused where it is declared; so is a name once cells
// written by their numbers have taken the rest.
TEST(SourceBuild, FortyOneCellsAreRefusedAtTheFortyFirst) {
  std::string cells = "cell a1";
  for (int k = 2; k <= 41; ++k) cells += ", a" + std::to_string(k);
  EXPECT_EQ(diagnostics_of(cells + "\n"), "P.sgs:1:" + std::to_string(cells.size() - 2) +
                                              ": ошибка: имени a41 нужна 41-я ячейка, а у 2920 их 40 (M0..M39)\n");
  std::string numbered;
  for (int k = 0; k < 39; ++k) numbered += "LDA M" + std::to_string(k) + " KP0\n";
  EXPECT_EQ(diagnostics_of(numbered + "cell last\ncell more\n"),
            "P.sgs:41:6: ошибка: имени more нужна 41-я ячейка, а у 2920 их 40 (M0..M39)\n");
  // Forty names leave no temporary cell for a chain that needs one.
  std::string forty = "cell a1";
  for (int k = 2; k <= 40; ++k) forty += ", a" + std::to_string(k);
  EXPECT_EQ(diagnostics_of(forty + "\na1 = 0.593214 * a1\n"),
            "P.sgs:2:6: ошибка: 0.593214 * a1: коэффициенту 0.593214 нужна временная ячейка, а её нет (все 40 ячеек "
            "заняты)\n");
}

// A program longer than 192 instructions: the assembler's refusal at the statement
// that made instruction 193.
TEST(SourceBuild, TheInstructionBeyond192AtItsStatement) {
  std::string source = "cell x\n";
  for (int k = 0; k < 18; ++k) source += "x <- IN0\n";  // the first clear, then 11 each: 193 in the 18th
  EXPECT_EQ(diagnostics_of(source), "P.sgs:19:1: ошибка: программа длиннее 192 команд, файл кодов не записан\n");
}

// A program made: its five-field text with CR LF line ends, and the code file of
// its instructions followed by the filler.
TEST(SourceBuild, TheTextAndTheCodeFile) {
  const SourceBuild b = build_source("cell x\nx = x / 4\nOUT0 <- x\n", "P.sgs", "P.SGA");
  ASSERT_TRUE(b.diagnostics.empty());
  EXPECT_NE(b.five_field.find("\r\n; P.sgs:2: x = x / 4\r\nLDA M1 M1 R2 NOP\r\n"), std::string::npos) << b.five_field;
  EXPECT_EQ(b.five_field.substr(b.five_field.size() - 5), "END\r\n");
  EXPECT_EQ(b.code, sigtest::code_image({{isa::LDA, 1, 1, isa::right_shift_code(2), isa::NOP},
                                         {isa::LDA, isa::DAR_CODE, 1, isa::NO_SHIFT, isa::NOP},
                                         {isa::LDA, 0, 0, isa::NO_SHIFT, isa::OUT0}}));
  EXPECT_EQ(b.translation.pass.length, 192);
}

// The README's "Writing a program": its DEMO.sgs makes the demo's code, and its
// BAD.sgs the diagnostics it shows.
TEST(SourceBuild, TheReadmeShowsWhatTheCommandDoes) {
  const char* root = std::getenv("SIG_SOURCE");
  if (root == nullptr) GTEST_SKIP() << "SIG_SOURCE is not set";
  const std::string readme = sigtest::read_file(std::string(root) + "/README.md");
  // The lines of a code block from the one that starts with `first` to the end of
  // the block or a command line (`$ ...`), without their indentation.
  const auto block = [&](const std::string& first) {
    std::string out;
    size_t at = readme.find("\n    " + first);
    if (at == std::string::npos) return out;
    for (++at; at < readme.size();) {
      const size_t end = readme.find('\n', at);
      const std::string line = readme.substr(at, end - at);
      if (!line.empty() && (line.compare(0, 4, "    ") != 0 || line.compare(4, 2, "$ ") == 0)) break;
      out += (line.empty() ? "" : line.substr(4)) + "\n";
      at = end + 1;
    }
    while (out.size() > 1 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    return out;
  };
  const std::string demo = block("; DEMO.sgs: y := y");
  ASSERT_NE(demo.find("OUT0 <- y\n"), std::string::npos) << demo;
  const SourceBuild made = build_source(demo, "DEMO.sgs", "DEMO.SGA");
  ASSERT_TRUE(made.diagnostics.empty());
  EXPECT_EQ(made.code,
            build_source(sigtest::read_file(std::string(root) + "/examples/DEMO.sgs"), "DEMO.sgs", "DEMO.SGA").code);
  const std::string bad = block("cell x, y\n    pass 20\n    x <- IN4");
  ASSERT_NE(bad.find("y += 0.25 * z\n"), std::string::npos) << bad;
  EXPECT_EQ(dos::utf8_from_cp866(diagnostics_text("BAD.sgs", build_source(bad, "BAD.sgs", "BAD.SGA").diagnostics)),
            block("BAD.sgs:3:6:"));
}

}  // namespace
}  // namespace symbolic
