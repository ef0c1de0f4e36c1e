// The installed programs themselves: sigasm and sigdis from $SIG_BIN run in a
// scratch folder, their standard output and exit status as a user sees them
// through a pipe (CP866 bytes).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/test_support.h"
#include "dos/cp866.h"

namespace {

using sigtest::read_file;
using sigtest::write_file;

struct ProgramRun {
  int status = -1;
  std::string output;
};

ProgramRun run_program(const std::string& program, const std::string& arguments) {
  const char* bin = std::getenv("SIG_BIN");
  ProgramRun run;
  if (bin == nullptr) return run;
  const std::string command = "SIG_CHARSET=cp866 '" + std::string(bin) + "/" + program + "' " + arguments;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int wait_status = ::pclose(pipe);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("SIG_BIN") == nullptr) GTEST_SKIP() << "SIG_BIN is not set";
    ASSERT_TRUE(folder_.ok());
  }
  sigtest::ScratchFolder folder_;
};

const std::string TITLE(dos::cp866("Кросс ассемблер INTEL 2920\n"));

TEST_F(Programs, UsageTexts) {
  ProgramRun run = run_program("sigasm", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("Используйте: drive:[path]sigasm.exe name [mod],\n"
                                                       "name - имя исходного текста ассемблера 2920,\n"
                                                       "[mod] - принимает значения:\n"
                                                       "K - Вывод листинга на консоль\n"
                                                       "F - Запись листинга в файл с расширением .LST\n"
                                                       "При отсутствии [mod] листинг не выводится\n")));
  run = run_program("sigdis", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(dos::cp866("Используйте: drive:[path]sigdis.exe name,\n"
                                               "name - имя файла с кодами 2920,\n")));
}

TEST_F(Programs, AssembleListDisassembleAndAssembleAgain) {
  write_file("prog.SGA", ";filter\r\nLDA M1 KP4 R00 IN0\r\nEOP\r\nEND\r\n");
  ProgramRun run = run_program("sigasm", "prog.sga K");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("\nОшибок: 0\nОбъем ППЗУ 2 ячеек\n")) +
                            ";filter\n0  08 82 ff     LDA M1 KP4 R00 IN0\n1  50 00 ef     EOP\n");
  const std::string code = read_file("prog.SGC");
  ASSERT_EQ(code.size(), 1152u);
  EXPECT_EQ(code.substr(0, 12), std::string("\x00\x08\x08\x02\x0f\x0f\x05\x00\x00\x00\x0e\x0f", 12));

  run = run_program("sigdis", "prog.SGC");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  const std::string source = read_file("prog.SGA");
  EXPECT_EQ(source.substr(0, 39), "LDA M1 KP4 R00 IN0\r\nLDA M0 M0 R00 EOP\r\n");
  EXPECT_EQ(source.back(), '\x1a');

  run = run_program("sigasm", "prog");
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("\nОшибок: 0\nОбъем ППЗУ 192 ячеек\n")));
  EXPECT_EQ(read_file("prog.SGC"), code);
}

TEST_F(Programs, ExitStatusOfFailures) {
  write_file("prog.SGA", "EOP\n");
  ASSERT_TRUE(std::filesystem::create_directory("prog.lst"));
  ProgramRun run = run_program("sigasm", "prog F");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("\nОшибка при открытии файла .LST")));

  run = run_program("sigasm", "other");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("Файл other не найден")));

  run = run_program("sigdis", "other.SGC");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(dos::cp866("Файл other.SGC не найден\n")));

  run = run_program("sigdis", "prog.SGA");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file("prog.SGA"), "EOP\n");
}

}  // namespace
