#include "sigdesign/sigdesign.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
      {{"filter", "lowpass", "butterworth", "1", "--fc", "3458", "--rate", "75000"},
       "программе нужно 23 команд за проход, а частота 75000 Гц при тактовой 6000 кГц даёт проход из 20; "
       "подойдёт частота не выше 65217.4 Гц"},
      {{"filter", "bandpass", "butterworth", "1", "--fc", "1000", "--fc2", "1001"},
       "слишком близок к единичной окружности для 24-разрядной арифметики; самая узкая полоса, которая "
       "получается: ширина полосы"},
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
// arithmetic's tolerance of the realised design.
TEST(Sigdesign, DesignLibraryIsMadeAssembledAndMeasured) {
  const std::vector<std::vector<std::string>> library = {
      {"filter", "lowpass", "butterworth", "1", "--fc", "1000", "-o", "LP1.SGA"},
      {"filter", "lowpass", "butterworth", "4", "--fc", "1000", "-o", "LP4.SGA"},
      {"filter", "bandpass", "chebyshev1", "2", "--fc", "900", "--fc2", "1100", "--ripple", "1", "-o", "BP.SGA"},
      {"filter", "lowpass", "elliptic", "4", "--fc", "2000", "--ripple", "1", "--stopband", "40", "-o", "ELL.SGA"},
      {"filter", "bandstop", "butterworth", "1", "--fc", "500", "--fc2", "2000", "-o", "NOTCH.SGA"},
      {"filter", "highpass", "butterworth", "2", "--fc", "313", "--rate", "30000", "-o", "HP.SGA"},
      {"filter", "lowpass", "butterworth", "2", "--fc", "3744", "--rate", "30000", "-o", "LOWPASS2.SGA"},
      {"oscillator", "--freq", "995", "--level", "0.5", "-o", "OSC1.SGA"},
      {"oscillator", "--freq", "440", "--level", "0.8", "--rate", "50000", "-o", "OSC2.SGA"},
  };
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  for (std::vector<std::string> arguments : library) {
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
}

}  // namespace
