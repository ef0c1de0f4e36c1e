#include "sigdesign/sigdesign.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "symbolic/source_build.h"
#include "testing/test_support.h"

namespace {

using sigtest::ru;

sigtest::SplitRun design(const std::vector<std::string>& arguments) {
  return sigtest::run_split(sigdesign::run_sigdesign, arguments);
}

std::vector<std::string> files_here() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  return names;
}

// sigasm itself, as a user runs it: the source assembles without a bad field.
void assembles(const std::string& name) {
  const std::string bin = std::getenv("SIG_BIN") ? std::getenv("SIG_BIN") : "";
  const sigtest::CommandRun run = sigtest::run_command(bin + "/sigasm --strict " + name + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(ru("Ошибок: 0")), std::string::npos) << run.out;
}

TEST(Sigdesign, CoefPrintsTheChainAndItsFigures) {
  const sigtest::SplitRun run = design({"coef", "0.593214"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ru("; M2 = 0.593214 x M1: 5 команд (CSD: 7)\n"
                        "; реализовано 0.593214035034, ошибка 3.5e-08 (допуск 7.63e-06)\n"
                        "; усечения сдвигов: не более 4.584 шага 2^-23 при |M1| до 1\n") +
                         "LDA M2 M1 R1 NOP\nADD M2 M1 R4 NOP\nSUB M2 M2 R11 NOP\nSUB M2 M1 R8 NOP\nADD M2 M2 R4 NOP\n");
}

// Each refusal: its reason on the standard error, status 1, no file written.
TEST(Sigdesign, RefusalsNameTheLimitAndWriteNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // a part of the standard error, UTF-8
  };
  const Case cases[] = {
      {{"filter", "lowpass", "butterworth", "2", "--fc", "15000", "--rate", "30000"},
       "граничная частота 15000 Гц не ниже половины частоты проходов (15000 Гц)"},
      {{"filter", "bandpass", "butterworth", "2", "--fc", "1000", "--fc2", "20000", "--rate", "30000"},
       "граничная частота 20000 Гц не ниже половины частоты проходов"},
      // The rate it names is one where the design (made again there) fits its pass.
      {{"filter", "lowpass", "butterworth", "2", "--fc", "3458", "--rate", "75000"},
       "программе нужно 31 команд за проход, а частота 75000 Гц при тактовой 6000 кГц даёт проход из 20; "
       "подойдёт частота не выше 42857.1 Гц"},
      {{"filter", "bandpass", "butterworth", "1", "--fc", "1000", "--fc2", "1001", "--rate", "50000"},
       "полюс на радиусе 0.99993679 слишком близок к единичной окружности для 24-разрядной арифметики; самая "
       "узкая полоса, которая получается: ширина полосы 11.3 Гц"},
      {{"filter", "lowpass", "butterworth", "2", "--fc", "1000", "--rate", "7000"},
       "частота 7000 Гц не получается точно при тактовой 6000 кГц"},
      {{"filter", "lowpass", "butterworth", "13", "--fc", "1000"}, "порядок фильтра 13 вне пределов 1..12"},
      {{"filter", "notch", "butterworth", "2", "--fc", "1000"}, "тип полосы notch"},
      {{"filter", "bandpass", "butterworth", "2", "--fc", "1000"}, "полосе нужна и --fc2"},
      {{"oscillator", "--freq", "30000", "--rate", "50000"}, "частота 30000 Гц не ниже половины частоты проходов"},
      {{"oscillator", "--freq", "440", "--level", "1"}, "уровень 1 вне пределов (0, 0.9]"},
      {{"coef", "5"}, "коэффициент 5 вне пределов -4..4"},
      {{"coef", "0.3", "--bits", "12", "--error", "0.001"}, "--bits и --error вместе не задаются"},
      {{"coef", "0.3", "--to", "M40"}, "--to: \"M40\" не ячейка M0..M39"},
      {{"frobnicate"}, "неизвестная команда frobnicate"},
  };
  for (const Case& c : cases) {
    sigtest::ScratchFolder folder;
    ASSERT_TRUE(folder.ok());
    const sigtest::SplitRun run = design(c.arguments);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(dos::utf8_from_cp866(run.err).find(c.message), std::string::npos) << dos::utf8_from_cp866(run.err);
    EXPECT_EQ(run.err.rfind(ru("sigdesign: ошибка: "), 0), 0u) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(files_here().empty()) << c.message;
  }
}

TEST(Sigdesign, AnswersHelpAndVersion) {
  sigtest::SplitRun run = design({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("sigdesign ", 0), 0u);
  run = design({"-h"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("sigdesign filter"), std::string::npos);
  run = design({});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("sigdesign coef"), std::string::npos);
}

// The design library: every specification made, assembled by sigasm unchanged and
// measured (--check: a filter's sweep, an oscillator's spectrum) within the
// arithmetic's tolerance of the realised design. One test a specification, so
// that each stays short.
class DesignLibrary : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DesignLibrary, IsMadeAssembledAndMeasured) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  std::vector<std::string> arguments = GetParam();
  const std::string name = arguments.back();
  arguments.push_back("--check");
  const sigtest::SplitRun run = design(arguments);
  EXPECT_EQ(run.status, 0) << name << ": " << dos::utf8_from_cp866(run.err);
  EXPECT_NE(dos::utf8_from_cp866(run.out).find("Проверка: "), std::string::npos) << name << ": " << run.out;
  assembles(name);
  const std::string source = sigtest::read_file(name);
  EXPECT_EQ(source.substr(source.size() - 5), "END\r\n") << name;
  if (arguments[0] == "filter") {
    const std::string csv = sigtest::read_file(name.substr(0, name.find('.')) + "-design.csv");
    EXPECT_EQ(csv.rfind("freq_hz,realised_db,realised_deg,ideal_db,ideal_deg\n", 0), 0u) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sigdesign, DesignLibrary,
    testing::Values(
        std::vector<std::string>{"filter", "lowpass", "butterworth", "1", "--fc", "1000", "-o", "LP1.SGA"},
        std::vector<std::string>{"filter", "lowpass", "butterworth", "4", "--fc", "1000", "-o", "LP4.SGA"},
        std::vector<std::string>{"filter", "bandpass", "chebyshev1", "2", "--fc", "900", "--fc2", "1100", "--ripple",
                                 "1", "-o", "BP.SGA"},
        std::vector<std::string>{"filter", "lowpass", "elliptic", "4", "--fc", "2000", "--ripple", "1", "--stopband",
                                 "40", "-o", "ELL.SGA"},
        std::vector<std::string>{"filter", "bandstop", "butterworth", "1", "--fc", "500", "--fc2", "2000", "-o",
                                 "NOTCH.SGA"},
        std::vector<std::string>{"filter", "highpass", "butterworth", "2", "--fc", "313", "--rate", "30000", "-o",
                                 "HP.SGA"},
        std::vector<std::string>{"filter", "lowpass", "butterworth", "2", "--fc", "3744", "--rate", "30000", "-o",
                                 "LOWPASS2.SGA"},
        std::vector<std::string>{"oscillator", "--freq", "995", "--level", "0.5", "-o", "OSC1.SGA"},
        std::vector<std::string>{"oscillator", "--freq", "440", "--level", "0.8", "--rate", "50000", "-o",
                                 "OSC2.SGA"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& info) {
      const std::string& name = info.param.back();
      return name.substr(0, name.find('.'));
    });

// sigdesign source: the five-field source and the code file, written together, as
// the library makes them; the summary on the standard output.
TEST(SigdesignSource, WritesTheTextAndTheCodeFile) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string program = "cell x, y\r\npass 20\r\nx <- IN0\r\ny += x / 4\r\nOUT0 <- y\r\n";
  sigtest::write_file("LOW.sgs", program);
  const sigtest::SplitRun run = design({"source", "LOW.sgs"});
  EXPECT_EQ(run.status, 0) << dos::utf8_from_cp866(run.err);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ru("Записаны LOW.SGA и LOW.SGC: 17 команд, проход из 20 (75000 Гц при 6000 кГц)\n"));
  const symbolic::SourceBuild built = symbolic::build_source(program, "LOW.sgs", "LOW.SGA");
  EXPECT_EQ(sigtest::read_file("LOW.SGA"), built.five_field);
  EXPECT_EQ(sigtest::read_file("LOW.SGC"), built.code);
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"LOW.SGA", "LOW.SGC", "LOW.sgs"}));
  assembles("LOW");
  // A name without its extension is found in any letter case; -o names the outputs.
  std::filesystem::create_directory("out");
  EXPECT_EQ(design({"source", "low", "-o", "out/B.SGA"}).status, 0);
  EXPECT_EQ(sigtest::folder_entries("out"), (std::vector<std::string>{"B.SGA", "B.SGC"}));
  EXPECT_EQ(sigtest::read_file("out/B.SGC"), built.code);
  EXPECT_EQ(sigtest::read_file("out/B.SGA").rfind("; B.SGA: written by sigdesign from LOW.sgs;", 0), 0u);
}

// A source with errors: each on the standard error at its place, status 1, and
// neither file written; an old pair stays as it was.
TEST(SigdesignSource, ErrorsWriteNothingAndLeaveTheOldFiles) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  sigtest::write_file("P.sgs", "cell x\r\nx = 0.5 * y\r\n");
  sigtest::SplitRun run = design({"source", "P.sgs"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, ru("P.sgs:2:11: ошибка: неизвестное имя y\n"));
  EXPECT_EQ(sigtest::folder_entries(), std::vector<std::string>{"P.sgs"});
  sigtest::write_file("P.sgs", "cell x, y\r\nx = 0.5 * y\r\n");
  ASSERT_EQ(design({"source", "P.sgs"}).status, 0);
  const std::string text = sigtest::read_file("P.SGA"), code = sigtest::read_file("P.SGC");
  sigtest::write_file("P.sgs", "cell x, y\r\npass 20\r\nADD x y R14\r\nx <- IN0\r\nx = 0.593214 * x\r\n");
  run = design({"source", "P.sgs"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, ru("P.sgs:2:1: ошибка: проход из 20 команд короче программы: в ней 18 команд, а с EOP и тремя "
                        "командами после него нужно не меньше 22\n"
                        "P.sgs:3:9: ошибка: сдвиг \"R14\": номер вне пределов R0..R13\n"));
  EXPECT_EQ(sigtest::read_file("P.SGA"), text);
  EXPECT_EQ(sigtest::read_file("P.SGC"), code);
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"P.SGA", "P.SGC", "P.sgs"}));
}

// What the command refuses, with its reason, status 1 and no file changed: among
// them a five-field source it did not write (an example's original beside its
// symbolic version), and a code file it cannot put in place, which keeps the old
// text too.
TEST(SigdesignSource, RefusalsChangeNoFile) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string mine = "; my own program\r\nLDA M1 M2 R00 NOP\r\n";
  sigtest::write_file("OWN.SGA", mine);
  sigtest::write_file("OWN.sgs", "CVTS\r\n");
  sigtest::write_file("Q.sgs", "CVTS\r\n");
  std::filesystem::create_directory("Q.SGC");
  std::filesystem::create_directory("DIR.sgs");
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"source"}, "sigdesign: ошибка: source: нужен исходный текст NAME.sgs\n"},
      {{"source", "OWN.sgs", "X.sgs"}, "sigdesign: ошибка: лишний аргумент X.sgs\n"},
      {{"source", "NONE.sgs"}, "sigdesign: ошибка: файл NONE.sgs не найден\n"},
      {{"source", "none"}, "sigdesign: ошибка: файл none.sgs не найден\n"},
      {{"source", "DIR.sgs"}, "sigdesign: ошибка: файл DIR.sgs не открывается: это папка\n"},
      {{"source", "OWN.SGA"}, "sigdesign: ошибка: файл OWN.SGA совпадает с исходным текстом OWN.SGA, файлы не изменены\n"},
      {{"source", "OWN.sgs"},
       "sigdesign: ошибка: файл OWN.SGA написан не командой source и не заменяется; другое имя для текста и кодов "
       "даёт -o NAME.SGA\n"},
      {{"source", "Q.sgs"}, "sigdesign: ошибка: файл Q.SGC не записан: это папка\n"},
  };
  for (const auto& c : cases) {
    const sigtest::SplitRun run = design(c.arguments);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_EQ(dos::utf8_from_cp866(run.err), c.message);
    EXPECT_EQ(sigtest::read_file("OWN.SGA"), mine);
    EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"DIR.sgs", "OWN.SGA", "OWN.sgs", "Q.SGC", "Q.sgs"}));
  }
}

}  // namespace

// The summary names the sections as the count agrees in Russian: 1 секция, 2 секции.
TEST(SigdesignFilter, SummaryAgreesWithTheSectionCount) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const struct {
    const char* order;
    const char* words;
  } cases[] = {{"2", "1 секция, "}, {"4", "2 секции, "}};
  for (const auto& c : cases) {
    const sigtest::SplitRun run =
        design({"filter", "lowpass", "butterworth", c.order, "--fc", "2000", "--rate", "20000", "-o", "F.SGA"});
    ASSERT_EQ(run.status, 0) << dos::utf8_from_cp866(run.err);
    EXPECT_EQ(run.out.rfind(ru("Записан F.SGA: ") + dos::cp866_from_utf8(c.words), 0), 0u) << dos::utf8_from_cp866(run.out);
  }
}
