// The four programs as a Linux user meets them, run from $SIG_BIN through sh: the
// standard options (--help, -h, --version, -V) and the encoding of console texts
// through a pipe in UTF-8 and C locales and with SIG_CHARSET.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dos/cp866.h"
#include "sig2920/version.h"
#include "sigrun/options.h"
#include "testing/test_support.h"

namespace {

using sigtest::read_file;
using sigtest::run_command;
using sigtest::write_file;

using sigtest::ru;

std::string bin() {
  const char* b = std::getenv("SIG_BIN");
  return b == nullptr ? "" : b;
}

const std::string ASM_USAGE = ru(
    "Кросс ассемблер INTEL 2920\n"
    "Используйте: drive:[path]sigasm.exe name [mod],\n"
    "name - имя исходного текста ассемблера 2920,\n"
    "[mod] - принимает значения:\n"
    "K - Вывод листинга на консоль\n"
    "F - Запись листинга в файл с расширением .LST\n"
    "При отсутствии [mod] листинг не выводится\n");
const std::string DIS_USAGE = ru(
    "Используйте: drive:[path]sigdis.exe name,\n"
    "name - имя файла с кодами 2920,\n");
const std::string SIM_USAGE = ru(
    "Используйте: drive:[path]sigsim.exe name,\n"
    "name - имя файла с кодами 2920,\n");

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bin().empty()) GTEST_SKIP() << "SIG_BIN is not set";
    ASSERT_TRUE(folder_.ok());
  }
  sigtest::ScratchFolder folder_;
};

// Each program answers the four options on its standard output with status 0, and
// writes nothing on its standard error; the sigsim answer needs no terminal.
TEST_F(Conventions, HelpAndVersion) {
  const struct {
    const char* program;
    std::string usage;
  } programs[] = {
      {"sigasm", ASM_USAGE},
      {"sigdis", DIS_USAGE},
      {"sigsim", SIM_USAGE},
      {"sigrun", sigrun::usage_text()},
  };
  for (const auto& p : programs) {
    const std::string version = std::string(p.program) + " " + sig2920::VERSION + "\n";
    const struct {
      const char* arguments;
      std::string out;
    } cases[] = {
        {"--help", p.usage},      {"-h", p.usage},       {"--version", version},
        {"-V", version},          {"--help K", p.usage}, {"-V --help", version},
    };
    for (const auto& c : cases) {
      const std::string label = std::string(p.program) + " " + c.arguments;
      const sigtest::CommandRun run =
          run_command(bin() + "/" + p.program + " " + c.arguments + " 2>err.txt </dev/null");
      EXPECT_EQ(run.status, 0) << label;
      EXPECT_EQ(run.out, c.out) << label;
      EXPECT_EQ(read_file("err.txt"), "") << label;
    }
    // An answer that cannot be written is a failure.
    for (const char* option : {"--help", "-V"}) {
      const sigtest::CommandRun run =
          run_command(bin() + "/" + p.program + " " + option + " >/dev/full 2>/dev/null </dev/null; echo $?");
      EXPECT_EQ(run.out, "1\n") << p.program << " " << option;
    }
  }
}

// Only the whole argument is the option: a file named like one is still reached by a
// name that is not exactly the option ("--help.SGA", "./--help", after "--" for sigrun).
TEST_F(Conventions, AFileNamedLikeAnOption) {
  // Near misses are names, as before.
  sigtest::CommandRun run = run_command(bin() + "/sigasm --HELP");
  EXPECT_EQ(run.out, ru("Кросс ассемблер INTEL 2920\nФайл --HELP не найден\n"));
  run = run_command(bin() + "/sigdis -v");
  EXPECT_EQ(run.out, ru("Файл -v не найден\n"));

  write_file("--help.SGA", "EOP\n");
  run = run_command(bin() + "/sigasm --help.SGA");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ru("Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ 1 ячеек\n"));
  const std::string code = read_file("--help.SGC");
  ASSERT_EQ(code.size(), 1152u);

  write_file("--help", code);
  run = run_command(bin() + "/sigdis ./--help");  // read; the output is named by the rule of the first '.'
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(".SGA").substr(0, 19), "LDA M0 M0 R00 EOP\r\n");

  for (const char* arguments : {"--quiet --csv - -- --help", "--quiet --csv - ./--help"}) {
    run = run_command(bin() + "/sigrun " + arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_EQ(run.out.substr(0, 9), "pass,time") << arguments;
  }
}

// Console texts follow the locale through a pipe; SIG_CHARSET forces one; the files
// the programs write stay CP866 whatever the locale.
TEST_F(Conventions, EncodingThroughAPipe) {
  write_file("PROG.SGA", ru(";фильтр\r\nLDA M1 M40 R00 NOP\r\nEND\r\n"));
  write_file("CUT.SGC", std::string(6, '\0'));
  const std::string asm_cp866 = ru("Кросс ассемблер INTEL 2920\n**M40 \n\nОшибок: 1\nОбъем ППЗУ 1 ячеек\n");
  const std::string asm_utf8 = "Кросс ассемблер INTEL 2920\n**M40 \n\nОшибок: 1\nОбъем ППЗУ 1 ячеек\n";
  const std::string run_cp866 = ru("Файл CUT.SGC короче 1152 байт: в нём 6 байт\n");
  const std::string run_utf8 = "Файл CUT.SGC короче 1152 байт: в нём 6 байт\n";
  const struct {
    const char* environment;
    bool utf8;
  } cases[] = {
      {"LC_ALL=C.UTF-8", true},
      {"LANG=C.UTF-8", true},
      {"LC_ALL=C", false},
      {"LANG=C", false},
      {"LC_ALL=C.UTF-8 SIG_CHARSET=cp866", false},
      {"LC_ALL=C SIG_CHARSET=utf-8", true},
  };
  for (const auto& c : cases) {
    const std::string env = std::string("env -u SIG_CHARSET -u LC_ALL -u LANG -u LC_CTYPE ") + c.environment + " ";
    sigtest::CommandRun run = run_command(env + bin() + "/sigasm PROG F");
    EXPECT_EQ(run.out, c.utf8 ? asm_utf8 : asm_cp866) << c.environment;
    EXPECT_EQ(read_file("PROG.lst"), ru(";фильтр\r\n000  40 00 FF   LDA M1 M40 R00 NOP\r\n")) << c.environment;
    // The standard error follows the same policy.
    run = run_command(env + bin() + "/sigrun CUT.SGC 2>&1 >/dev/null");
    EXPECT_EQ(run.out, c.utf8 ? run_utf8 : run_cp866) << c.environment;
    // A grep in a UTF-8 locale finds the Russian line.
    if (c.utf8) {
      run = run_command(env + bin() + "/sigasm PROG | grep Ошибок");
      EXPECT_EQ(run.out, "Ошибок: 1\n") << c.environment;
    }
  }
}

}  // namespace
