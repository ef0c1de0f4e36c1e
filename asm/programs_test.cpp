// The installed programs themselves: sigasm and sigdis from $SIG_BIN run in a
// scratch folder, their standard output and exit status as a user sees them
// through a pipe (CP866 bytes).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "dos/cp866.h"

namespace {

using sigtest::read_file;
using sigtest::write_file;

// The outcome of one run. A status of -1 means that no exit status was obtained: SIG_BIN unset, no
// pipe, or an end by signal. It can't be mistaken for a real status, since those are 0..255.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs one program through the shell and collects its standard output. The program's path is
// quoted, but `arguments` goes in as it stands, so a caller can add redirections such as
// `2>err.txt`. Without one, the standard error goes wherever the test's own goes.
ProgramRun run_program(const std::string& program, const std::string& arguments) {
  const char* bin = std::getenv("SIG_BIN");
  ProgramRun run;
  if (bin == nullptr) return run;
  const std::string command = "SIG_CHARSET=cp866 '" + std::string(bin) + "/" + program + "' " + arguments;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // The pipe is drained before pclose, which closes the reading end: a program still writing would
  // then be hit by SIGPIPE and the status would be wrong. Appending by count keeps zero bytes.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int wait_status = ::pclose(pipe);
  // WEXITSTATUS has a meaning just for a normal exit, hence the test with WIFEXITED first.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

// Each test gets its own fixture object and with it its own scratch folder. The tests name their
// files by relative paths, and the programs they start look for them in that same folder.
class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, so the bodies may take
    // SIG_BIN as set.
    if (std::getenv("SIG_BIN") == nullptr) GTEST_SKIP() << "SIG_BIN is not set";
    ASSERT_TRUE(folder_.ok());
  }
  sigtest::ScratchFolder folder_;
};

// Expected texts are turned into CP866 because run_program sets SIG_CHARSET=cp866 and the
// comparison is byte by byte.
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
  // Unlike sigasm, sigdis prints no title line before its usage text.
  run = run_program("sigdis", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(dos::cp866("Используйте: drive:[path]sigdis.exe name,\n"
                                               "name - имя файла с кодами 2920,\n")));
}

// The timing programs of sim/bench are kept with their code files, which the
// engine's benchmark and the speed measurements read: each is what sigasm makes
// of its source.
TEST_F(Programs, BenchCodeFilesAreTheirSourcesAssembled) {
  const char* source = std::getenv("SIG_SOURCE");
  if (source == nullptr) GTEST_SKIP() << "SIG_SOURCE is not set";
  // The loop variable is a std::string on purpose: with `auto` it would be a const char*, and
  // `name + ".SGA"` would not compile.
  for (const std::string name : {"FILTER", "BUSY", "HEAVY"}) {
    const std::string bench = std::string(source) + "/sim/bench/" + name;
    // The source is copied into the scratch folder so that sigasm puts its code file there and the
    // stored .SGC stays as it is for the comparison below.
    write_file(name + ".SGA", read_file(bench + ".SGA"));
    const ProgramRun run = run_program("sigasm", name + ".SGA");
    EXPECT_EQ(run.status, 0) << name;
    // The status alone proves little: without --strict sigasm exits with 0 even when fields are
    // bad, so the error count in the report is checked too.
    EXPECT_NE(run.output.find(dos::cp866("Ошибок: 0\n")), std::string::npos) << name;
    const std::string code = read_file(name + ".SGC");
    // The file has one byte per nibble and room for the full program whatever its length: 192
    // instructions * 6 nibbles = 1152 bytes.
    EXPECT_EQ(code.size(), 1152u) << name;
    // Compared inside EXPECT_TRUE, so a mismatch reports the file's name and not two dumps of 1152
    // raw bytes.
    EXPECT_TRUE(code == read_file(bench + ".SGC")) << name << ".SGC differs from its source assembled";
  }
}

TEST_F(Programs, AssembleListDisassembleAndAssembleAgain) {
  write_file("prog.SGA", ";filter\r\nLDA M1 KP4 R00 IN0\r\nEOP\r\nEND\r\n");
  // The argument's extension is in lower case while the file is prog.SGA, so this run also covers
  // finding a name whose case differs.
  ProgramRun run = run_program("sigasm", "prog.sga K");
  EXPECT_EQ(run.status, 0);
  // The report comes first, then the listing. The comment line has no number, END is neither
  // counted nor listed, and the source's CR LF arrives on the console as a bare line feed.
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("\nОшибок: 0\nОбъем ППЗУ 2 ячеек\n")) +
                            ";filter\n0  08 82 ff     LDA M1 KP4 R00 IN0\n1  50 00 ef     EOP\n");
  const std::string code = read_file("prog.SGC");
  ASSERT_EQ(code.size(), 1152u);
  // The explicit length 12 is needed: the literal begins with a zero byte and would otherwise make
  // an empty string. The listing's `08 82 ff` is stored as 00 08 08 02 0f 0f, one nibble to a
  // byte.
  EXPECT_EQ(code.substr(0, 12), std::string("\x00\x08\x08\x02\x0f\x0f\x05\x00\x00\x00\x0e\x0f", 12));

  run = run_program("sigdis", "prog.SGC");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  // sigdis has replaced the hand-written source. The bare EOP comes back spelled out in five
  // fields, and 39 is the length of the first two lines with their CR LF: 20 + 19.
  const std::string source = read_file("prog.SGA");
  EXPECT_EQ(source.substr(0, 39), "LDA M1 KP4 R00 IN0\r\nLDA M0 M0 R00 EOP\r\n");
  EXPECT_EQ(source.back(), '\x1a');

  // The disassembled text covers the whole code file, so the second assembly counts 192
  // instructions where the first counted 2. What must survive the round trip is the code, not the
  // text.
  run = run_program("sigasm", "prog");
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("\nОшибок: 0\nОбъем ППЗУ 192 ячеек\n")));
  EXPECT_EQ(read_file("prog.SGC"), code);
}

TEST_F(Programs, ExitStatusOfFailures) {
  write_file("prog.SGA", "EOP\n");
  // A directory under the listing's name makes opening it for writing fail for every user, even
  // one whom file permissions would not stop.
  ASSERT_TRUE(std::filesystem::create_directory("prog.lst"));
  ProgramRun run = run_program("sigasm", "prog F");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("\nОшибка при открытии файла .LST")));

  // A file that is not there: a failure, told on a line of its own.
  run = run_program("sigasm", "other");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, TITLE + std::string(dos::cp866("Файл other не найден\n")));

  run = run_program("sigdis", "other.SGC");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, std::string(dos::cp866("Файл other.SGC не найден\n")));

  // The argument is a source of 4 bytes, not a code file of 1152. Its extension is the one sigdis
  // gives its own output, so the refusal must come before anything is written.
  run = run_program("sigdis", "prog.SGA");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file("prog.SGA"), "EOP\n");
}

// Faults that only the programs themselves show: the file size limit, a killed
// write, links and FIFOs, a standard output that cannot be written. Each command
// runs under a time limit, so a program that would wait or read for ever fails the
// test instead of hanging it (status 137). Afterwards every file named in `kept`
// holds what it held before, and no file but those set up is left.
TEST_F(Programs, FilesSurviveFailuresAndNothingWaits) {
  const char* bin = std::getenv("SIG_BIN");
  const std::string source = ";demo\r\nLDA M1 KP4 R00 IN0\r\nEOP\r\n";
  // Serves both as the old content of X.SGC and as input to sigdis, so it has the full length of a
  // code file and each byte is a value within 0..15.
  const std::string old_code(1152, '\x07');
  const std::string old_source = ";written by hand\r\nEOP\r\n";
  std::string long_source;
  // One instruction more than the 192 that fit.
  for (int k = 0; k < 193; ++k) long_source += "EOP\r\n";
  const struct {
    std::string what;
    // The script is passed to sh between single quotes, so neither this text nor `command` may
    // contain one; the cases use double quotes.
    std::string setup;    // shell commands run first
    std::string command;  // programs named by their names, run from SIG_BIN
    // With `trap "" XFSZ` the signal is ignored, the write itself fails and the program exits with
    // 1. Without the trap the signal kills it, which the shell reports as 128 + SIGXFSZ. The limit
    // is one block, 512 or 1024 bytes depending on the shell, and a code file of 1152 exceeds
    // both.
    int status;
    std::vector<std::string> kept;
  } cases[] = {
      {"5: a code file write cut by the size limit", "", "(trap \"\" XFSZ; ulimit -f 1; sigasm X)", 1, {"X.SGC"}},
      {"5: a code file write killed by the size limit", "", "(ulimit -f 1; sigasm X)", 128 + SIGXFSZ, {"X.SGC"}},
      {"5: a listing write cut by the size limit", "", "(trap \"\" XFSZ; ulimit -f 1; sigasm X F)", 1,
       {"X.SGC", "X.lst"}},
      {"6: a source write cut by the size limit", "", "(trap \"\" XFSZ; ulimit -f 1; sigdis OLD.SGC)", 1,
       {"OLD.SGA"}},
      {"6: a source write killed by the size limit", "", "(ulimit -f 1; sigdis OLD.SGC)", 128 + SIGXFSZ, {"OLD.SGA"}},
      {"7: the listing is a link to the source", "ln -sf X.SGA X.lst", "sigasm X F", 1, {"X.SGA", "X.SGC"}},
      {"7: the code file is a hard link to the source", "ln -f X.SGA X.SGC", "sigasm X", 1, {"X.SGA"}},
      {"7: the code file is a link to the source", "ln -sf X.SGA X.SGC", "sigasm X K", 1, {"X.SGA"}},
      {"7: the listing is a link to the code file", "ln -sf X.SGC X.lst", "sigasm X F", 1, {"X.SGA", "X.SGC"}},
      {"9: a source that never ends", "ln -s /dev/zero Z.SGA", "sigasm Z", 1, {"X.SGC"}},
      {"9: a FIFO source in mode K", "mkfifo F.SGA", "sigasm F K", 1, {"X.SGC"}},
      {"9: a FIFO source in mode F", "mkfifo F.SGA", "sigasm F F", 1, {"X.SGC"}},
      {"9: a FIFO code file", "mkfifo F.SGC", "sigdis F.SGC", 1, {"OLD.SGA"}},
      {"11: a program too long keeps the old listing", "", "sigasm LONG F", 1, {"LONG.lst", "X.SGC"}},
      {"13: a full standard output (listing)", "", "sigasm X K > /dev/full", 1, {}},
      {"13: a full standard output (usage)", "", "sigasm > /dev/full", 1, {}},
      {"13: a full standard output (sigdis usage)", "", "sigdis > /dev/full", 1, {}},
      {"13: a closed standard output", "", "sigasm X K >&-", 1, {}},
      {"13: a closed standard output (sigdis)", "", "sigdis NONE.SGC >&-", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Links and FIFOs of the previous case must go before the files are written: with X.SGC still
    // linked to X.SGA, writing the old code would overwrite the source.
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
    write_file("X.SGA", source);
    write_file("X.SGC", old_code);
    write_file("X.lst", "old listing");
    write_file("OLD.SGC", old_code);
    write_file("OLD.SGA", old_source);
    write_file("LONG.SGA", long_source);
    write_file("LONG.lst", "old listing");
    std::map<std::string, std::string> before;
    // Read before the script runs, thus before `setup` replaces files by links. A case lists just
    // the files that its setup leaves with their content.
    for (const std::string& name : c.kept) before[name] = read_file(name);
    const std::string path = "PATH='" + std::string(bin) + "':\"$PATH\" SIG_CHARSET=cp866; export PATH SIG_CHARSET; ";
    // The line feed lets `setup` be empty; a semicolon in its place would follow the one ending
    // `path` and be a syntax error.
    const std::string script = path + c.setup + "\n" + c.command;
    // All output of the script is discarded, so `run.out` holds the echoed status alone. A
    // redirection within a case, such as `> /dev/full`, takes precedence over this outer one.
    const sigtest::CommandRun run =
        sigtest::run_command("timeout -s KILL 20 sh -c '" + script + "' >/dev/null 2>&1; echo $?");
    EXPECT_EQ(run.out, std::to_string(c.status) + "\n");
    for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(name), bytes) << name;
    // Not even a program ended by a signal leaves its unfinished new file behind.
    const std::vector<std::string> known = {"F.SGA", "F.SGC", "LONG.SGA", "LONG.lst", "OLD.SGA", "OLD.SGC",
                                            "X.SGA", "X.SGC", "X.lst", "Z.SGA"};
    // `known` is a list of permitted names, not of required ones. A new case that creates a file
    // under another name must add it there.
    for (const std::string& name : sigtest::folder_entries())
      EXPECT_EQ(std::count(known.begin(), known.end(), name), 1) << "left behind: " << name;
  }
}

std::string repeated(int count, const std::string& line) {
  std::string text;
  for (int k = 0; k < count; ++k) text += line;
  return text;
}

std::string ru(std::string_view utf8) { return dos::cp866_from_utf8(utf8); }

// sigasm --strict through the real program: the console output as without it, the
// diagnostics on the standard error, the status, and the code file.
TEST_F(Programs, StrictAssembly) {
  // Its 8 bytes can't be confused with a written code file, which has 1152.
  const std::string OLD_CODE = "old code";
  enum class Code { Written, Kept, None };
  const struct Case {
    const char* name;
    // Left empty by the cases that need S.SGA to be absent.
    std::string source;   // written as S.SGA unless empty
    std::string arguments;
    int status;
    std::string out;      // UTF-8 here, CP866 from the program
    // Positions are line and column, both counted from 1: in `LDA M1 M40 R00 NOP` the field M40
    // starts at the eighth character, giving `S.SGA:1:8`.
    std::string err;
    Code code;
  } cases[] = {
      {"bad fields on several lines",
       "LDA M1 M40 R00 NOP\r\nADD M2 M1 R14 NOP\r\n;note\r\nlda M1 M2 R00 NOP\r\nEND\r\n", "--strict S", 1,
       "Кросс ассемблер INTEL 2920\n**M40 \n**R14 \n**lda \n\nОшибок: 3\nОбъем ППЗУ 3 ячеек\n",
       "S.SGA:1:8: ошибка: операнд A \"M40\": номер вне пределов M0..M39\n"
       "S.SGA:2:11: ошибка: сдвиг \"R14\": номер вне пределов R0..R13\n"
       "S.SGA:4:1: ошибка: команда \"lda\": мнемоники пишутся заглавными буквами: LDA\n",
       Code::Kept},
      {"a short line lends its line feed", "ADD M2 M1 R2\nEOP\nEND\n", "S --strict", 1,
       "Кросс ассемблер INTEL 2920\n**P \n\nОшибок: 1\nОбъем ППЗУ 1 ячеек\n",
       "S.SGA:2:3: ошибка: аналоговая операция \"P\": в строке 1 меньше пяти полей\n", Code::Kept},
      {"blanks, a tab and a Cyrillic field", "   LDA\tM1 M2 R0 NOP\nLDA M1 Ы R0 NOP\n", "S K --strict", 1,
       "Кросс ассемблер INTEL 2920\n**LDA\tM \n**1 \n**Ы \n\nОшибок: 3\nОбъем ППЗУ 2 ячеек\n"
       "0  42 00 e1        LDA\tM1 M2 R0 NOP\n1  40 00 ff     LDA M1 Ы R0 NOP\n",
       "S.SGA:1:4: ошибка: команда \"LDA\\tM\": ожидается команда (XOR, AND, LIM, ABS, ABA, SUB, ADD, LDA), END "
       "или аналоговая операция\n"
       "S.SGA:1:9: ошибка: операнд B \"1\": ожидается M0..M39, DAR, KP0..KP7 или KM1..KM8\n"
       "S.SGA:2:8: ошибка: операнд A \"Ы\": ожидается M0..M39, DAR, KP0..KP7 или KM1..KM8\n",
       Code::Kept},
      {"no bad field", ";ok\nLDA M1 KP4 R00 IN0\nEOP\nEND\n", "--strict S", 0,
       "Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ 2 ячеек\n", "", Code::Written},
      {"the same bad fields without --strict", "LDA M1 M40 R00 NOP\n", "S", 0,
       "Кросс ассемблер INTEL 2920\n**M40 \n\nОшибок: 1\nОбъем ППЗУ 1 ячеек\n", "", Code::Written},
      // The engine would refuse a constant destination at run time: --strict refuses it
      // here, where it stands; the console (and the run without --strict) takes it.
      {"a constant as operand B", "ADD KP1 M1 R2 NOP\nLDA M2 KM1 R00 NOP\nSUB  KM8 M3 R1 OUT0\n", "--strict S", 1,
       "Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ 3 ячеек\n",
       "S.SGA:1:5: ошибка: операнд B \"KP1\": константа не может быть приёмником, ожидается M0..M39 или DAR\n"
       "S.SGA:3:6: ошибка: операнд B \"KM8\": константа не может быть приёмником, ожидается M0..M39 или DAR\n",
       Code::Kept},
      {"a constant as operand B without --strict", "ADD KP1 M1 R2 NOP\n", "S", 0,
       "Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ 1 ячеек\n", "", Code::Written},
      {"a missing source", "", "--strict NOSUCH", 1, "Кросс ассемблер INTEL 2920\nФайл NOSUCH не найден\n",
       "sigasm: ошибка: файл NOSUCH.SGA не найден\n", Code::Kept},
      {"no name", "", "--strict", 1,
       "Кросс ассемблер INTEL 2920\nИспользуйте: drive:[path]sigasm.exe name [mod],\n"
       "name - имя исходного текста ассемблера 2920,\n[mod] - принимает значения:\n"
       "K - Вывод листинга на консоль\nF - Запись листинга в файл с расширением .LST\n"
       "При отсутствии [mod] листинг не выводится\n",
       "sigasm: ошибка: не указан исходный текст\n", Code::Kept},
      {"193 instructions", repeated(193, "EOP\n") + "END\n", "--strict S", 1,
       "Кросс ассемблер INTEL 2920\n\nОшибок: 0\nОбъем ППЗУ 193 ячеек\n"
       "\nПрограмма длиннее 192 команд, файл кодов не записан\n",
       "S.SGA:193:1: ошибка: программа длиннее 192 команд, файл кодов не записан\n", Code::Kept},
      {"193 instructions with bad fields before and after the 193rd",
       "XOR M1 M2 L3 NOP\n" + repeated(192, "  EOP\n") + "FOO\n", "--strict S", 1,
       "Кросс ассемблер INTEL 2920\n**L3 \n**FOO \n\nОшибок: 2\nОбъем ППЗУ 193 ячеек\n"
       "\nПрограмма длиннее 192 команд, файл кодов не записан\n",
       "S.SGA:1:11: ошибка: сдвиг \"L3\": номер вне пределов L0..L2\n"
       "S.SGA:193:3: ошибка: программа длиннее 192 команд, файл кодов не записан\n"
       "S.SGA:194:1: ошибка: команда \"FOO\": ожидается команда (XOR, AND, LIM, ABS, ABA, SUB, ADD, LDA), END "
       "или аналоговая операция\n",
       Code::Kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's source would otherwise still be found by a case that has none. On the
    // first round there is nothing to remove, and the failure is ignored.
    std::remove("S.SGA");
    if (!c.source.empty()) write_file("S.SGA", ru(c.source));
    write_file("S.SGC", OLD_CODE);
    // The shell truncates err.txt at each run, so an empty expected text shows that this run
    // printed no diagnostics.
    const ProgramRun run = run_program("sigasm", c.arguments + " 2>err.txt");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, ru(c.out));
    EXPECT_EQ(read_file("err.txt"), ru(c.err));
    const std::string code = read_file("S.SGC");
    // A held-back code file must leave the old bytes untouched, not truncated or removed. For a
    // written one the size is checked here, not the content.
    if (c.code == Code::Kept) {
      EXPECT_EQ(code, OLD_CODE);
    } else {
      EXPECT_EQ(code.size(), 1152u);
    }
  }
}

// With --strict the listing file is still written; only the code file is held back.
TEST_F(Programs, StrictAssemblyStillWritesTheListing) {
  write_file("S.SGA", "LDA M1 M40 R00 NOP\nEND\n");
  const ProgramRun run = run_program("sigasm", "--strict S F 2>/dev/null");
  EXPECT_EQ(run.status, 1);
  // The prefix takes 16 characters and its digits are in upper case; the line ends in CR LF
  // although the source has bare line feeds.
  EXPECT_EQ(read_file("S.lst"), "000  40 00 FF   LDA M1 M40 R00 NOP\r\n");
  // read_file gives this text for a file that does not exist. The folder started without S.SGC, so
  // the run must not create one either.
  EXPECT_EQ(read_file("S.SGC"), "<missing>");
}

}  // namespace
