// sigrun --info: the report for programs built here, and the option on the command line.
#include "sigrun/info.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/cp866.h"
#include "sigrun/sigrun.h"
#include "sim/engine_test_support.h"
#include "testing/test_support.h"

namespace sigrun {
namespace {

using namespace sim::testing;
using isa::ADD;
using isa::LDA;
using isa::SUB;
using sigtest::ru;
// Short names for the codes, so that the programs below read like a listing.
constexpr uint16_t NOP = isa::NOP;
constexpr uint16_t EOP = isa::EOP;
constexpr uint16_t KP0 = isa::KP0_CODE;
constexpr uint16_t DAR = isa::DAR_CODE;
// A time step in milliseconds, not a frequency: an instruction takes four clock periods, so 6000
// kHz gives 4 / 6000 ms.
constexpr double CLOCK_6000 = sim::DEFAULT_TIME_STEP;

// The demo's shape: a sample of IN0, its conversion, y += (x - y) / 4 in M1 and M2,
// OUT0, and the EOP at instruction 16.
isa::Program demo() {
  isa::Program p = program_of({op(LDA, DAR, KP0, R00, NOP), op(LDA, DAR, KP0, R00, IN(0)), op(LDA, 0, 0, R00, isa::CVTS)});
  // Bit 7 lands at instruction 3 and bit 0 at instruction 10, right after the three instructions
  // above and just before p[11].
  for (int bit = 7; bit >= 0; --bit) p[static_cast<size_t>(10 - bit)] = op(LDA, 0, 0, R00, CVT(bit));
  p[11] = op(LDA, 1, DAR, R00, NOP);
  p[12] = op(SUB, 1, 2, R00, NOP);
  p[13] = op(ADD, 2, 1, 1, NOP);
  p[14] = op(LDA, DAR, 2, R00, NOP);
  p[15] = op(LDA, 0, 0, R00, OUT(0));
  // The three filler instructions after this EOP still run, which makes the pass 20 instructions
  // long.
  p[16] = op(LDA, 0, 0, R00, EOP);
  return p;
}

TEST(Info, ReportOfAProgram) {
  // The EOP at 190 has one instruction left after it instead of three, so the pass ends with the
  // program at 192. M39 is the highest cell, which checks the upper end of the list.
  isa::Program late_eop = program_of({op(LDA, 39, 2, R00, IN(3))});
  late_eop[190] = op(LDA, 0, 0, R00, EOP);
  isa::Program beyond = demo();
  beyond[20] = op(LDA, 5, 6, R00, OUT(7));  // after the pass end: never runs
  // Instruction 24 is the last that is not filler, so the report counts 25 and names 20..24 as not
  // run, the filler at 21..23 included. Neither IN2 nor M5 to M8 may show up in the lists.
  beyond[24] = op(LDA, 7, 8, R00, IN(2));
  const struct {
    const char* name;
    isa::Program program;
    // Milliseconds an instruction, 4 / kHz. The pass rate follows as 1000 / (pass length x time
    // step): 20 instructions at 6000 kHz give 75000 Hz, and 192 give 7812.5 Hz.
    double time_step;
    std::string report;  // UTF-8
  } cases[] = {
      {"the demo", demo(), CLOCK_6000,
       "Команд в программе: 17\n"
       "Команд за проход: 20 (EOP в команде 16, за ней ещё три)\n"
       "Частота проходов: 75000.000000 Гц при 6000 кГц\n"
       "Входы: IN0\nВыходы: OUT0\nЯчейки: M1 M2\n"},
      {"the demo at 1 kHz", demo(), 4.0, "Команд в программе: 17\n"
       "Команд за проход: 20 (EOP в команде 16, за ней ещё три)\n"
       "Частота проходов: 12.500000 Гц при 1 кГц\n"
       "Входы: IN0\nВыходы: OUT0\nЯчейки: M1 M2\n"},
      {"the demo at 9999 kHz", demo(), 4.0 / 9999, "Команд в программе: 17\n"
       "Команд за проход: 20 (EOP в команде 16, за ней ещё три)\n"
       "Частота проходов: 124987.500000 Гц при 9999 кГц\n"
       "Входы: IN0\nВыходы: OUT0\nЯчейки: M1 M2\n"},
      {"instructions past the pass end", beyond, CLOCK_6000,
       "Команд в программе: 25\n"
       "Команд за проход: 20 (EOP в команде 16, за ней ещё три), команды 20..24 после конца прохода не выполняются\n"
       "Частота проходов: 75000.000000 Гц при 6000 кГц\n"
       "Входы: IN0\nВыходы: OUT0\nЯчейки: M1 M2\n"},
      {"nothing but the padding", program_of({}), CLOCK_6000,
       "Команд в программе: 0\n"
       "Команд за проход: 192 (EOP нет, проход кончается с программой)\n"
       "Частота проходов: 7812.500000 Гц при 6000 кГц\n"
       "Входы: нет\nВыходы: нет\nЯчейки: нет\n"},
      {"an EOP in the last three instructions", late_eop, CLOCK_6000,
       "Команд в программе: 191\n"
       "Команд за проход: 192 (EOP в команде 190, проход кончается с программой)\n"
       "Частота проходов: 7812.500000 Гц при 6000 кГц\n"
       "Входы: IN3\nВыходы: нет\nЯчейки: M2 M39\n"},
      {"an EOP first", program_of({op(LDA, 0, 0, R00, EOP), op(LDA, 0, 0, 0, OUT(3)), op(ADD, 0, 0, R00, OUT(5)),
                                   op(LDA, 0, 0, R00, IN(1)), op(LDA, 9, 9, R00, IN(2))}),
       CLOCK_6000,
       "Команд в программе: 5\n"
       "Команд за проход: 4 (EOP в команде 0, за ней ещё три), команда 4 после конца прохода не выполняется\n"
       "Частота проходов: 375000.000000 Гц при 6000 кГц\n"
       "Входы: IN1\nВыходы: OUT3 OUT5\nЯчейки: M0\n"},  // a shift or another operation is M0's use
      {"constants and DAR are no cells", program_of({op(LDA, DAR, KP0, R00, NOP), op(ADD, DAR, 63, 2, NOP),
                                                     op(SUB, 40, 40, R00, EOP)}),
       CLOCK_6000,
       "Команд в программе: 3\n"
       "Команд за проход: 6 (EOP в команде 2, за ней ещё три)\n"
       "Частота проходов: 250000.000000 Гц при 6000 кГц\n"
       "Входы: нет\nВыходы: нет\nЯчейки: нет\n"},
  };
  // info_text returns CP866, so the expected text is converted before the comparison; the case
  // name tells which report differs.
  for (const auto& c : cases) EXPECT_EQ(info_text(c.program, c.time_step), dos::cp866_from_utf8(c.report)) << c.name;
}

using Result = sigtest::SplitRun;
// Runs the whole command and keeps its status, standard output and error output apart.
Result sigrun(const std::vector<std::string>& args) { return sigtest::run_split(run_sigrun, args); }

// Writes all the demo's instructions, padding included, as packed bytes one after another with no
// header. The name is fixed, so a second call overwrites the same file.
std::string write_demo() {
  const std::string path = ::testing::TempDir() + "info-demo.sgc";
  // Binary mode, as the packed bytes are not text.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (const isa::Instruction& in : demo()) {
    const isa::InstructionBytes b = isa::pack_instruction(in);
    std::fwrite(b.data(), 1, b.size(), f);
  }
  std::fclose(f);
  return path;
}

// Only the code file and --clock go with --info, in any order; nothing is run.
TEST(Info, OnTheCommandLine) {
  const std::string code = write_demo();
  // The expected reports come from info_text itself: this test covers the options and the way to
  // the output, while the wording is checked by the test above.
  const std::string at_6000 = info_text(demo(), CLOCK_6000);
  // Half the default clock, so the pass rate in this report is 37500 Hz instead of 75000.
  const std::string at_3000 = info_text(demo(), 4.0 / 3000);
  const struct {
    std::vector<std::string> args;
    int status;
    // `out` is compared as it stands, already CP866. It is empty in the refused cases: no part of
    // a report may come out before the error.
    std::string out, err;  // err UTF-8
  } cases[] = {
      {{"--info", code}, SIGRUN_OK, at_6000, ""},
      {{code, "--info"}, SIGRUN_OK, at_6000, ""},
      {{"--info", code, "--clock", "3000"}, SIGRUN_OK, at_3000, ""},
      {{"--clock=3000", "--info", code}, SIGRUN_OK, at_3000, ""},
      {{"--info", code, "-n", "5"}, SIGRUN_USAGE, "", "Параметры --info и -n нельзя сочетать\n"},
      {{"--info", code, "--quiet"}, SIGRUN_USAGE, "", "Параметры --info и --quiet нельзя сочетать\n"},
      {{"--csv=x.csv", "--info", code}, SIGRUN_USAGE, "", "Параметры --info и --csv нельзя сочетать\n"},
      {{"--info", code, "--sweep", "0:0:10:100"}, SIGRUN_USAGE, "", "Параметры --info и --sweep нельзя сочетать\n"},
      {{"--info", code, "--clock", "0"}, SIGRUN_USAGE, "", "Неверное значение 0 параметра --clock\n"},
      {{"--info"}, SIGRUN_USAGE, "", "Не указан файл с кодами 2920 (sigrun --help)\n"},
  };
  for (const auto& c : cases) {
    // The last case has a single argument, so args[1] is read only when it exists.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const Result r = sigrun(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, dos::cp866_from_utf8(c.err));
  }
  // A report that does not reach the standard output is a failure.
  std::FILE* full = std::fopen("/dev/full", "w");
  // On Linux every write to /dev/full fails for lack of space. Because stdio buffers a short
  // report, the failure may show only at the flush, so this also checks that the status takes the
  // flush into account.
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run_sigrun({"--info", code}, full, err), SIGRUN_USAGE);
  std::fclose(full);
  // The message names the standard output as "-".
  EXPECT_EQ(sigtest::read_back(err), ru("Ошибка записи в файл -\n"));
}

}  // namespace
}  // namespace sigrun
