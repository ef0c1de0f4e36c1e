// sigrun's outputs: refused before any file is touched when they would write over
// one another or over an input, every one opened before any is written, written
// beside their targets and renamed into place, and a failed write that ends the run.

#include <sys/stat.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/cp866.h"
#include "sigrun/sigrun.h"
#include "sim/configuration.h"
#include "sim/engine_test_support.h"
#include "testing/test_support.h"

namespace sigrun {
namespace {

using sigtest::folder_entries;
using sigtest::read_file;
using sigtest::write_file;

using sigtest::ru;

using Result = sigtest::SplitRun;

Result sigrun(const std::vector<std::string>& args) { return sigtest::run_split(run_sigrun, args); }

// A name longer than a folder entry may be (255 bytes).
const std::string LONG_NAME = std::string(300, 'n') + ".csv";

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
      // A file that cannot be made, with the system's reason, and a name it would not
      // take, refused before anything is written (not found out at the end).
      {{"P.SGC", "--trace", "keep.txt", "--csv", "no/such/folder.csv"},
       ru("Файл no/such/folder.csv не создается: нет такого файла\n")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", ""}, ru("Файл  не создается: пустое имя\n")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", "."}, ru("Файл . не создается: это папка\n")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", "keep.txt/x.csv"},
       ru("Файл keep.txt/x.csv не создается: часть пути не папка\n")},
      {{"P.SGC", "--trace", "keep.txt", "--csv", LONG_NAME},
       ru("Файл ") + LONG_NAME + ru(" не создается: слишком длинное имя\n")},
      // Two outputs on the standard output would be interleaved there.
      {{"P.SGC", "--trace", "-", "--csv", "-"}, same("-", "-")},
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

// /dev/null and the like are no files to lose: any number of outputs may go there.
TEST_F(SigrunOutputs, DevicesMayTakeSeveralOutputs) {
  const Result r = sigrun({"P.SGC", "--quiet", "--csv", "/dev/null", "--trace", "/dev/null"});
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
// file it was to replace as it was (the good outputs of the run too): one found
// during the run, and one found only when the last buffered lines go out at the end.
TEST_F(SigrunOutputs, FailedWriteKeepsEveryOldFile) {
  for (const char* passes : {"100000", "1"}) {
    const Result r = sigrun({"P.SGC", "-n", passes, "--csv", "keep.txt", "--trace", "/dev/full", "--quiet"});
    EXPECT_EQ(r.status, SIGRUN_USAGE) << passes;
    EXPECT_EQ(r.err, ru("Ошибка записи в файл /dev/full\n")) << passes;
    EXPECT_EQ(r.out, "") << passes;
    expect_untouched(std::string("a failed trace, passes: ") + passes);
  }
}

// A name too long for the system, given after outputs that would be written, is
// refused before the run: the others are not replaced first.
TEST_F(SigrunOutputs, ANameTheSystemRefusesIsFoundBeforeTheRun) {
  write_file("O.SGC", sigtest::code_image({sim::testing::op(isa::ADD, sim::testing::DAR, sim::testing::KP(1), isa::NO_SHIFT,
                                                            sim::testing::OUT(0))}));
  write_file("out.wav", "old");
  write_file("out.csv", "old");
  const std::string plot = std::string(296, 'p') + ".svg";
  const Result r = sigrun({"O.SGC", "-n", "1000", "--quiet", "--audio-out", "out.wav", "--csv", "out.csv", "--plot", plot});
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, ru("Файл ") + plot + ru(" не создается: слишком длинное имя\n"));
  EXPECT_EQ(read_file("out.wav"), "old");
  EXPECT_EQ(read_file("out.csv"), "old");
}

// Runs sigrun in a child that may not create a file in the test's folder (though it
// may write a file there that lets it): as nobody when the tests run as root, else
// with the folder read-only. `ro` is a folder that the child may not write either.
Result sigrun_without_folder_write(const std::vector<std::string>& args) {
  const bool root = ::geteuid() == 0;
  Result r;
  if (::chmod(".", root ? 0755 : 0555) != 0) return r;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    const int status = run_sigrun(args, out, err);
    std::fflush(out);
    std::fflush(err);
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(".", 0700);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = sigtest::read_back(out);
  r.err = sigtest::read_back(err);
  return r;
}

// A folder that takes no new file: an output whose file there may be written is
// written in place, which is not cut before the run is known to go ahead (it was
// emptied when another output then failed to open), and holds just the new lines.
TEST_F(SigrunOutputs, AFileWrittenInPlaceIsKeptWhenTheRunIsRefused) {
  ASSERT_EQ(::mkdir("ro", 0555), 0);
  ASSERT_EQ(::chmod("keep.txt", 0666), 0);
  Result r = sigrun_without_folder_write({"P.SGC", "--trace", "keep.txt", "--csv", "ro/x.csv"});
  EXPECT_EQ(r.status, SIGRUN_USAGE) << r.err;
  EXPECT_EQ(r.err, ru("Файл ro/x.csv не создается: нет доступа\n"));
  EXPECT_EQ(read_file("keep.txt"), "kept\n");

  write_file("keep.txt", std::string(100000, 'o'));
  r = sigrun_without_folder_write({"P.SGC", "--trace", "keep.txt", "--quiet"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  const std::string trace = read_file("keep.txt");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 192);
  EXPECT_EQ(trace.find('o'), std::string::npos);
  EXPECT_EQ(trace.substr(0, 14), "0 0 0 0 0 0 1\n");
  ASSERT_EQ(::rmdir("ro"), 0);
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

// Starts sigrun with `args` in the working folder, its standard output and error
// sent to /dev/null, with every signal at its default (a shell leaves SIGINT and
// SIGQUIT ignored in a job it starts in the background) and no core file.
pid_t start_sigrun(const std::vector<std::string>& args) {
  const std::string program = bin() + "/sigrun";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

// The signal that ended `pid` (0 when it exited).
int ended_by(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A run ended by any of the signals that end a program (as a shutdown, a closed
// terminal, Ctrl-C or Ctrl-\ sends them) while it writes leaves every old file
// whole and no new file behind; so does a reader of its standard output that goes.
TEST_F(SigrunOutputs, ProgramEndedByASignalLeavesNoNewFile) {
  ASSERT_FALSE(bin().empty());
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const pid_t pid = start_sigrun({"P.SGC", "-n", "1000000000", "--quiet", "--trace", "keep.txt", "--csv", "new.csv"});
    ASSERT_GT(pid, 0);
    ::usleep(300000);
    ::kill(pid, signal_number);
    EXPECT_EQ(ended_by(pid), signal_number);
    expect_untouched(strsignal(signal_number));
  }
  const sigtest::CommandRun run = limited(bin() + "/sigrun P.SGC -n 1000000000 --quiet --trace - --csv new.csv | head -c 10");
  EXPECT_EQ(run.out, "0 0 0 0 0 ");
  expect_untouched("a reader that went");
}

// A run ended by SIGINT or SIGTERM at a random moment about its end, when its
// outputs are put in place, leaves either every old file or every new one, and no
// hidden file (each file used to be put in place on its own after its sync, and a
// third of these kills left a mixed set).
TEST_F(SigrunOutputs, ASignalAboutTheEndLeavesTheOldFilesOrTheNewOnes) {
  ASSERT_FALSE(bin().empty());
  // Five instructions a pass, OUT0 counting up: a long CSV, whose sync takes a while.
  write_file("O.SGC", sigtest::code_image({sim::testing::op(isa::ADD, sim::testing::DAR, sim::testing::KP(1), isa::NO_SHIFT,
                                                            sim::testing::OUT(0)),
                                           sim::testing::op(isa::LDA, 0, 0, isa::NO_SHIFT, isa::EOP)}));
  const std::vector<std::string> targets = {"a.wav", "p.svg", "c.csv"};
  const std::vector<std::string> args = {"O.SGC", "-n", "600000", "--quiet", "--audio-out", "a.wav", "--plot", "p.svg",
                                         "--csv", "c.csv"};
  const auto write_old = [&] {
    for (const std::string& t : targets) write_file(t, "old");
  };
  write_old();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(ended_by(start_sigrun(args)), 0);
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::vector<std::string> entries = folder_entries();

  std::mt19937 random(18);
  std::uniform_real_distribution<double> when(0.6 * whole, 1.1 * whole);
  int none = 0, all = 0, done_before = 0;
  for (int k = 0; k < 20; ++k) {
    write_old();
    const pid_t pid = start_sigrun(args);
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(when(random) * 1e6));
    ::kill(pid, k % 2 == 0 ? SIGINT : SIGTERM);
    const int signal_number = ended_by(pid);
    int replaced = 0;
    for (const std::string& t : targets) replaced += read_file(t) != "old";
    EXPECT_TRUE(replaced == 0 || replaced == 3) << k << ": " << replaced << " of 3 replaced, signal " << signal_number;
    if (signal_number == 0) ++done_before;
    else if (replaced == 0) ++none;
    else ++all;
    EXPECT_EQ(folder_entries(), entries) << k;
  }
  std::printf("killed with the old files: %d, with the new: %d; done before the signal: %d (a run: %.3f s)\n", none,
              all, done_before, whole);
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

// The null device keeps nothing that two outputs could mix up: --csv /dev/null and
// --trace - with the standard output sent there too is a run, not a refusal; "-"
// twice stays refused wherever the standard output goes.
TEST_F(SigrunOutputs, TheNullDeviceMayTakeSeveralOutputs) {
  ASSERT_FALSE(bin().empty());
  EXPECT_EQ(limited(bin() + "/sigrun P.SGC -n 3 --csv /dev/null --trace - >/dev/null; echo $?").out, "0\n");
  EXPECT_EQ(limited(bin() + "/sigrun P.SGC -n 3 --csv /dev/null --trace /dev/null --quiet; echo $?").out, "0\n");
  EXPECT_EQ(limited(bin() + "/sigrun P.SGC -n 3 --csv - --trace - >/dev/null 2>&1; echo $?").out, "1\n");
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
