// sigrun's outputs: refused before any file is touched when they would write over
// one another or over an input, every one opened before any is written, written
// beside their targets and renamed into place, and a failed write that ends the run.

#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/cp866.h"
#include "sigrun/sigrun.h"
#include "sim/configuration.h"
#include "testing/test_support.h"

namespace sigrun {
namespace {

using sigtest::folder_entries;
using sigtest::read_file;
using sigtest::write_file;

using sigtest::ru;

using Result = sigtest::SplitRun;

Result sigrun(const std::vector<std::string>& args) { return sigtest::run_split(run_sigrun, args); }

// A configuration in table mode whose input 1 reads `data_file`.
std::string table_configuration(const std::string& data_file) {
  sim::MachineState state;
  state.input_mode = 1;
  state.data_file_flags[1] = sim::DATA_FILE_OPEN;
  sim::set_data_file_name(state, 1, data_file);
  const sim::ConfigurationBytes bytes = sim::encode_configuration(state);
  return std::string(bytes.begin(), bytes.end());
}

class SigrunOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    // A program of fillers reads no input; every file below has a content of its own.
    files_ = {{"P.SGC", sigtest::code_image({})},
              {"t.dat", std::string("\x01\x00\x02\x00", 4)},
              {"d.dat", std::string("\x03\x00", 2)},
              {"keep.txt", "kept\n"},
              {"c.cnf", table_configuration("d.dat")}};
    for (const auto& [name, bytes] : files_) write_file(name, bytes);
    ASSERT_EQ(::symlink("P.SGC", "link.SGC"), 0);
    ASSERT_EQ(::link("t.dat", "hard.dat"), 0);
    before_ = folder_entries();
  }

  // Every file as it was, and nothing new in the folder.
  void expect_untouched(const std::string& what) {
    for (const auto& [name, bytes] : files_) EXPECT_EQ(read_file(name), bytes) << what << ": " << name;
    EXPECT_EQ(folder_entries(), before_) << what;
  }

  sigtest::ScratchFolder folder_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> before_;
};

// Outputs that would write over one another or over an input are refused as a
// usage error before anything is opened, whatever the name they are reached by.
TEST_F(SigrunOutputs, OverlapsAreRefusedAndNothingIsTouched) {
  const auto same = [](const std::string& trace, const std::string& csv) {
    return ru("Параметры --trace ") + trace + ru(" и --csv ") + csv + ru(" указывают один и тот же файл\n");
  };
  const auto over_input = [](const std::string& output, const std::string& option, const std::string& input) {
    return ru("Выходной файл ") + output + ru(" параметра ") + option + ru(" совпадает с входным файлом ") + input +
           ru(", файлы не изменены\n");
  };
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // Two outputs into one file: an existing one, a new one, by another name of it.
      {{"P.SGC", "--csv", "keep.txt", "--trace", "keep.txt"}, same("keep.txt", "keep.txt")},
      {{"P.SGC", "--csv", "new.txt", "--trace", "new.txt"}, same("new.txt", "new.txt")},
      {{"P.SGC", "--csv", "new.txt", "--trace", "./new.txt"}, same("./new.txt", "new.txt")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", folder_.path() + "/keep.txt"},
       same("keep.txt", folder_.path() + "/keep.txt")},
      // An output over an input: the code file (by name, symbolic link, hard link),
      // a data table file, the configuration file, a data file it names.
      {{"P.SGC", "--csv", "P.SGC"}, over_input("P.SGC", "--csv", "P.SGC")},
      {{"P.SGC", "--trace", "link.SGC"}, over_input("link.SGC", "--trace", "P.SGC")},
      {{"link.SGC", "--csv", "P.SGC"}, over_input("P.SGC", "--csv", "link.SGC")},
      {{"P.SGC", "--table", "0:t.dat", "--csv", "t.dat"}, over_input("t.dat", "--csv", "t.dat")},
      {{"P.SGC", "--table", "0:t.dat", "--trace", "hard.dat"}, over_input("hard.dat", "--trace", "t.dat")},
      {{"P.SGC", "--config", "c.cnf", "--csv", "c.cnf"}, over_input("c.cnf", "--csv", "c.cnf")},
      {{"P.SGC", "--config", "c.cnf", "--trace", "d.dat"}, over_input("d.dat", "--trace", "d.dat")},
      // A good output given before a bad one is not touched either.
      {{"P.SGC", "--trace", "keep.txt", "--csv", "P.SGC"}, over_input("P.SGC", "--csv", "P.SGC")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", "no/such/folder.csv"}, ru("Файл no/such/folder.csv не создается\n")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", ""}, ru("Файл  не создается\n")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", "."}, ru("Файл . не создается\n")},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    const Result r = sigrun(c.args);
    EXPECT_EQ(r.status, SIGRUN_USAGE) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
    expect_untouched(what);
  }
}

// The standard output, /dev/null and the like are no files to lose: any number of
// outputs may go there.
TEST_F(SigrunOutputs, StreamsMayTakeSeveralOutputs) {
  Result r = sigrun({"P.SGC", "-n", "2", "--quiet", "--csv", "-", "--trace", "-"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 2 + 2 * 192);
  r = sigrun({"P.SGC", "--quiet", "--csv", "/dev/null", "--trace", "/dev/null"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  expect_untouched("/dev/null twice");
}

// An output replaces its file only at the end: the file keeps its mode, a link to
// it stays a link, and no temporary file is left.
TEST_F(SigrunOutputs, OutputsReplaceTheirFilesAtTheEnd) {
  write_file("out.csv", "old");
  ASSERT_EQ(::chmod("out.csv", 0640), 0);
  ASSERT_EQ(::symlink("out.csv", "via.csv"), 0);
  const Result r = sigrun({"P.SGC", "--quiet", "--csv", "via.csv", "--trace", "trace.txt"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  EXPECT_EQ(read_file("out.csv"), "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n0,0.128000,,,,,,,,\n");
  struct stat info;
  ASSERT_EQ(::lstat("via.csv", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat("out.csv", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  const std::string trace = read_file("trace.txt");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 192);
  std::vector<std::string> expected = before_;
  for (const char* name : {"out.csv", "trace.txt", "via.csv"}) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(), expected);
}

// A write that fails ends the run with its message and status 1, and leaves every
// file it was to replace as it was (the good outputs of the run too).
TEST_F(SigrunOutputs, FailedWriteKeepsEveryOldFile) {
  const Result r = sigrun({"P.SGC", "-n", "100000", "--csv", "keep.txt", "--trace", "/dev/full"});
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, ru("Ошибка записи в файл /dev/full\n"));
  EXPECT_EQ(r.out, "");
  expect_untouched("a failed trace");
}

// Inputs that are there but do not open are refused with the reason. (FIFOs are
// tried through the program below, under a time limit: opening one used to wait.)
TEST_F(SigrunOutputs, InputsThatDoNotOpenAreRefusedWithTheReason) {
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"P.SGC", "--table", "2:/dev/zero"},
       ru("Файл данных /dev/zero не открывается: не обычный файл (канал или устройство)\n")},
      {{"P.SGC", "--table", "0:folder"}, ru("Файл данных folder не открывается: это папка\n")},
      {{"P.SGC", "--table", "0:none.dat"}, ru("Нет файла данных none.dat\n")},
      {{"P.SGC", "--config", "folder"}, ru("Файл конфигурации folder не открывается: это папка\n")},
      {{"P.SGC", "--config", "none.cnf"}, ru("Файла конфигурации none.cnf не существует\n")},
      {{"folder"}, ru("Файл folder не открывается: это папка\n")},
      {{"/dev/zero"}, ru("Файл /dev/zero не открывается: не обычный файл (канал или устройство)\n")},
      {{std::string(5000, 'x')}, ru("Файл ") + std::string(5000, 'x') + ru(" не открывается: слишком длинное имя\n")},
      {{"P.SGC/x"}, ru("Файл P.SGC/x не открывается: часть пути не папка\n")},
      {{"none.SGC"}, ru("Файла none.SGC не существует\n")},
  };
  for (const auto& c : cases) {
    const Result r = sigrun(c.args);
    EXPECT_EQ(r.status, SIGRUN_USAGE) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

// --- Through the program itself, where pipes, limits and time are involved. ---

std::string bin() {
  const char* dir = std::getenv("SIG_BIN");
  return dir != nullptr ? dir : "";
}

// Runs a shell command with a hard time limit, so that a run that would never end
// fails the test instead of hanging it: status 137 (killed) then.
sigtest::CommandRun limited(const std::string& command, int seconds = 20) {
  return sigtest::run_command("timeout -s KILL " + std::to_string(seconds) + " sh -c '" + command + "' 2>&1");
}

TEST_F(SigrunOutputs, ProgramStopsAtTheFirstFailedWrite) {
  ASSERT_FALSE(bin().empty());
  const std::string program = "SIG_CHARSET=cp866 " + bin() + "/sigrun";
  const std::string sigrun = program + " P.SGC -n 1000000000 --quiet";
  const struct {
    std::string command;
    int status;
    std::string out;
  } cases[] = {
      // A reader that goes away, with SIGPIPE ignored (as Python and some shells leave it).
      {"(trap \"\" PIPE; " + sigrun + " --trace - 2>err.txt; echo $? >status.txt) | head -c 1; cat err.txt;"
       " exit $(cat status.txt)",
       1, "0" + ru("Ошибка записи в файл -\n")},
      {sigrun + " --trace /dev/full", 1, ru("Ошибка записи в файл /dev/full\n")},
      {sigrun + " --csv /dev/full", 1, ru("Ошибка записи в файл /dev/full\n")},
      // The file size limit: the old file stays whole, no temporary is left.
      {"trap \"\" XFSZ; ulimit -f 4; " + sigrun + " --trace keep.txt", 1, ru("Ошибка записи в файл keep.txt\n")},
      // A standard output that cannot be written fails the run.
      {program + " --help > /dev/full", 1, ru("Ошибка записи в файл -\n")},
      {program + " P.SGC > /dev/full", 1, ru("Ошибка записи в файл -\n")},
  };
  for (const auto& c : cases) {
    const sigtest::CommandRun run = limited(c.command);
    EXPECT_EQ(run.status, c.status) << c.command;
    EXPECT_EQ(run.out, c.out) << c.command;
    std::remove("err.txt");
    std::remove("status.txt");
    expect_untouched(c.command);
  }
}

// A run ended by a signal (here SIGTERM and SIGHUP, as a shutdown or a closed
// terminal sends them) while it writes leaves every old file whole and no new
// file behind.
TEST_F(SigrunOutputs, ProgramEndedByASignalLeavesNoNewFile) {
  ASSERT_FALSE(bin().empty());
  for (const char* signal : {"TERM", "HUP"}) {
    const sigtest::CommandRun run = limited(bin() + "/sigrun P.SGC -n 1000000000 --quiet --trace keep.txt --csv new.csv & "
                                                    "pid=$!; sleep 0.3; kill -" + std::string(signal) +
                                            " $pid; wait $pid 2>/dev/null; echo $?");
    EXPECT_EQ(run.out, std::to_string(128 + (std::string(signal) == "TERM" ? SIGTERM : SIGHUP)) + "\n") << signal;
    expect_untouched(signal);
  }
}

// A name of the very file the standard output writes (/dev/stdout sent to a file)
// is written as the standard output: replacing the file would leave the final
// state in a file that is no longer there.
TEST_F(SigrunOutputs, TheStandardOutputsOwnFileIsWrittenAsTheStandardOutput) {
  ASSERT_FALSE(bin().empty());
  for (const char* name : {"/dev/stdout", "out.txt"}) {
    const sigtest::CommandRun run =
        limited(bin() + "/sigrun P.SGC --csv " + std::string(name) + " > out.txt; echo $?; cat out.txt");
    EXPECT_EQ(run.out.substr(0, 2), "0\n") << name;
    EXPECT_NE(run.out.find("pass,time_ms,OUT0"), std::string::npos) << name << ": " << run.out;
    EXPECT_NE(run.out.find("OVERFLOWS 0\n"), std::string::npos) << name << ": " << run.out;
    std::remove("out.txt");
  }
}

// A FIFO as the code file, a data table file, the configuration or a data file it
// names is refused at once: opening one waits for a writer that never comes.
TEST_F(SigrunOutputs, ProgramDoesNotWaitForAFifo) {
  ASSERT_FALSE(bin().empty());
  ASSERT_EQ(::mkfifo("tf.fifo", 0644), 0);
  write_file("fifo.cnf", table_configuration("tf.fifo"));
  const std::string not_regular = ru(" не открывается: не обычный файл (канал или устройство)\n");
  const struct {
    std::string args;
    std::string out;
  } cases[] = {
      {"tf.fifo", ru("Файл tf.fifo") + not_regular},
      {"P.SGC --table 0:tf.fifo", ru("Файл данных tf.fifo") + not_regular},
      {"P.SGC --config tf.fifo", ru("Файл конфигурации tf.fifo") + not_regular},
      {"P.SGC --config fifo.cnf", ru("Файл данных tf.fifo") + not_regular},
  };
  for (const auto& c : cases) {
    const sigtest::CommandRun run = limited("SIG_CHARSET=cp866 " + bin() + "/sigrun " + c.args, 10);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
}

}  // namespace
}  // namespace sigrun
