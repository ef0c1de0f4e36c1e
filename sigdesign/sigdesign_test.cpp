#include "sigdesign/sigdesign.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
      // A band no wider band would help: the arithmetic's error is said, not a pole.
      {{"filter", "bandstop", "chebyshev2", "2", "--fc", "900", "--fc2", "1100", "--clock", "4000", "--rate", "5000"},
       "24-разрядная арифметика не даёт этой точности при 5000 Гц: ошибка коэффициентов или шум округлений "
       "больше допуска 0.00391 (его задаёт --error)"},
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

// The design library: every design made, assembled by sigasm unchanged and
// measured (--check: a filter's sweep, an oscillator's spectrum) within the
// arithmetic's tolerance of the realised design. One test a design, so
// that each stays short.
// The design library, design/library.txt: a name, sigdesign's words for it and
// sigrun's for its picture, on each line.
struct LibraryDesign {
  std::string name;
  std::vector<std::string> make, measure;
};

void PrintTo(const LibraryDesign& d, std::ostream* os) { *os << d.name; }

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<LibraryDesign> design_library() {
  std::vector<LibraryDesign> designs;
  std::ifstream in(SIG_DESIGN_LIBRARY);
  for (std::string line; std::getline(in, line);) {
    const size_t bar = line.find('|'), bar2 = line.find('|', bar + 1);
    if (line.empty() || line[0] == '#' || bar2 == std::string::npos) continue;
    const std::vector<std::string> name = words(line.substr(0, bar));
    if (name.size() != 1) continue;
    designs.push_back({name[0], words(line.substr(bar + 1, bar2 - bar - 1)), words(line.substr(bar2 + 1))});
  }
  return designs;
}

class DesignLibrary : public testing::TestWithParam<LibraryDesign> {};

TEST(DesignLibraryList, HoldsTheDesignsTheLibraryPromises) {
  // Low-pass 1st and 4th order Butterworth, a Chebyshev band-pass, an elliptic
  // low-pass, a notch, a high-pass and two oscillators at least.
  const std::vector<LibraryDesign> designs = design_library();
  EXPECT_GE(designs.size(), 9u);
  for (const char* name : {"LP1", "LP4", "BP", "ELL", "NOTCH", "HP", "OSC1", "OSC2"})
    EXPECT_TRUE(std::any_of(designs.begin(), designs.end(), [&](const LibraryDesign& d) { return d.name == name; }))
        << name;
}

// Each design is made, checked (--check measures it through the workbench),
// assembled by sigasm, and drawn by sigrun as design/plots/NAME.svg shows it.
TEST_P(DesignLibrary, IsMadeAssembledMeasuredAndDrawn) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const LibraryDesign& d = GetParam();
  const std::string name = d.name + ".SGA";
  std::vector<std::string> arguments = d.make;
  arguments.insert(arguments.end(), {"-o", name, "--check"});
  const sigtest::SplitRun run = design(arguments);
  EXPECT_EQ(run.status, 0) << name << ": " << dos::utf8_from_cp866(run.err);
  EXPECT_NE(dos::utf8_from_cp866(run.out).find("Проверка: "), std::string::npos) << name << ": " << run.out;
  assembles(name);
  const std::string source = sigtest::read_file(name);
  EXPECT_EQ(source.substr(source.size() - 5), "END\r\n") << name;
  std::string measure = d.measure.empty() ? std::string() : " ";
  for (const std::string& w : d.measure) measure += w + " ";
  if (d.make[0] == "filter") {
    const std::string csv = sigtest::read_file(d.name + "-design.csv");
    EXPECT_EQ(csv.rfind("freq_hz,realised_db,realised_deg,ideal_db,ideal_deg\n", 0), 0u) << name;
    measure += "--plot-reference " + d.name + "-design.csv ";
  }
  const std::string bin = std::getenv("SIG_BIN") ? std::getenv("SIG_BIN") : "";
  ASSERT_EQ(sigtest::run_command(bin + "/sigasm " + d.name + " >/dev/null").status, 0);
  const sigtest::CommandRun drawn =
      sigtest::run_command(bin + "/sigrun " + d.name + ".SGC" + measure + "--plot " + d.name + ".svg >/dev/null 2>&1");
  ASSERT_EQ(drawn.status, 0) << name;
  const char* source_dir = std::getenv("SIG_SOURCE");
  ASSERT_NE(source_dir, nullptr);
  EXPECT_EQ(sigtest::read_file(d.name + ".svg"), sigtest::read_file(std::string(source_dir) + "/design/plots/" + d.name + ".svg"))
      << "draw design/plots again with make design-plots";
}

INSTANTIATE_TEST_SUITE_P(Sigdesign, DesignLibrary, testing::ValuesIn(design_library()),
                         [](const testing::TestParamInfo<LibraryDesign>& info) { return info.param.name; });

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

// Where the slowest pass cannot make a design, a faster one still may (its band's
// edges lie farther from half the rate): at 4000 kHz this band-stop is refused at
// 5000 Hz yet made at 7576 Hz, so the free pass takes that one.
TEST(SigdesignFilter, TheSlowestPassFailingIsNoRefusalWhileAFasterOneWorks) {
  sigtest::ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const sigtest::SplitRun run = design(
      {"filter", "bandstop", "chebyshev2", "2", "--fc", "900", "--fc2", "1100", "--clock", "4000", "-o", "BS.SGA", "--check"});
  EXPECT_EQ(run.status, 0) << dos::utf8_from_cp866(run.err);
  EXPECT_NE(dos::utf8_from_cp866(run.out).find("при тактовой 4000 кГц"), std::string::npos) << dos::utf8_from_cp866(run.out);
  assembles("BS.SGA");
}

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
