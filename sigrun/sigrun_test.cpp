/*
 * Runs the simulator command from end to end and compares its exit status, standard output,
 * messages and written files with exact text. Most tests build a small program, save it packed as
 * a code file in the working folder, call run_sigrun in the test's own process and read back what
 * it wrote. The expected numbers rest on cells being fractions of 2^23 (0.125 is 1048576) and on a
 * pass of 192 instructions taking 0.128 ms at the default 6000 kHz. The files stay in a folder the
 * tests share, so each test uses names of its own. The last test starts the built program through
 * a shell.
 */
#include "sigrun/sigrun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/cp866.h"
#include "sig2920/version.h"
#include "sigrun/options.h"
#include "sim/configuration.h"
#include "sim/engine_test_support.h"
#include "testing/test_support.h"

namespace sigrun {
namespace {

using namespace sim;
using namespace sim::testing;
using isa::ADD;
using isa::LDA;
constexpr uint16_t NOP = isa::NOP;

using sigtest::ru;

using Result = sigtest::SplitRun;

// Calls run_sigrun in this process, not the built program, so a test gets the returned status and
// the two streams apart, as out and err.
Result sigrun(const std::vector<std::string>& args) { return sigtest::run_split(run_sigrun, args); }

// In the working folder, the test binary's own temporary one (not the system's
// temporary folder, which other runs share).
std::string path_of(const char* name) { return (std::filesystem::current_path() / name).string(); }

// Replaces a file that already has the name, so a test may use one name for several cases, one run
// after the other. The returned path serves both as an argument and as part of the expected
// messages.
std::string write_file(const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = path_of(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The data() of an empty vector may be null, which fwrite need not accept; the file is then
  // created with no bytes.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Packs the instructions one after another in program order, as the loader reads them. A whole
// program takes 1152 bytes, 6 for each of its 192 instructions; a shorter file is refused (see
// CodeFileRefusals).
std::string write_program(const char* name, const isa::Program& program) {
  std::vector<uint8_t> bytes;
  for (const isa::Instruction& in : program) {
    const isa::InstructionBytes b = isa::pack_instruction(in);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return write_file(name, bytes);
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A missing file gives a text that no expected output equals, so the test fails with a readable
  // difference instead of reading from a null stream.
  if (f == nullptr) return "<missing>";
  return sigtest::read_back(f);
}

// The final state lines for the given cells (others 0).
std::string final_state(const std::vector<std::pair<int, DataWord>>& cells, const char* time, long long passes,
                        long long overflows) {
  // Index 40 is DAR, after M0 to M39, so a test gives it as {40, value} in the same list as the
  // other cells. If a cell is listed twice, the later value counts.
  std::array<DataWord, CELL_COUNT> values{};
  for (const auto& [c, v] : cells) values[static_cast<size_t>(c)] = v;
  std::string text;
  char line[64];
  for (int c = 0; c < 40; ++c) {
    std::snprintf(line, sizeof line, "M%02d %d\n", c, values[static_cast<size_t>(c)]);
    text += line;
  }
  // The time is passed as text, so its six decimals are compared as printed and no floating-point
  // sum is repeated here.
  std::snprintf(line, sizeof line, "DAR %d\nTIME %s\nPASSES %lld\nOVERFLOWS %lld\n", values[40], time, passes,
                overflows);
  return text + line;
}

// ADD DAR KP1 R00 OUT0; LDA M1 DAR R00 NOP; fillers.
isa::Program counting_program() {
  // Each pass adds 1/8 to DAR, so its value tells how many passes were run: 1048576 after one,
  // 2097152 after two. This holds for up to seven passes; the eighth would reach 1.0, which is
  // past the largest word, 8388607.
  return program_of({op(ADD, DAR, KP(1), R00, OUT(0)), op(LDA, M(1), DAR, R00, NOP)});
}

TEST(Sigrun, FinalStateOfTwoPasses) {
  const std::string code = write_program("count.sgc", counting_program());
  const Result r = sigrun({code, "-n", "2"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  // Two additions of 1/8 leave DAR at 0.25, or 2 * 1048576 = 2097152. M1 holds the same value with
  // its low 15 bits set, 2129919, since DAR has nine bits and reads as ones below them. The time
  // is 2 * 0.128 ms.
  EXPECT_EQ(r.out, final_state({{1, 2097152 | 0x7FFF}, {40, 2097152}}, "0.256000", 2, 0));
  EXPECT_EQ(r.err, "");
}

TEST(Sigrun, TraceLines) {
  const std::string code = write_program("trace.sgc", counting_program());
  const std::string trace = path_of("trace.txt");
  const Result r = sigrun({code, "--passes", "2", "--trace", trace, "--quiet"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  EXPECT_EQ(r.out, "");
  std::string expected;
  // After pass, instruction and destination value come DAR, the input sample, the sign flag and
  // the saturation mode. In pass 0 the destination of instruction 1 is 1048576 | 0x7FFF = 1081343.
  // The inner loop stands for the 190 fillers: they leave M0 at 0 but are executed and traced like
  // the others, which makes 192 lines a pass.
  for (int pass = 0; pass < 2; ++pass) {
    const int dar = (pass + 1) * 1048576;
    expected += std::to_string(pass) + " 0 " + std::to_string(dar) + " " + std::to_string(dar) + " 0 0 1\n";
    expected += std::to_string(pass) + " 1 " + std::to_string(dar | 0x7FFF) + " " + std::to_string(dar) + " 0 0 1\n";
    for (int i = 2; i < 192; ++i)
      expected += std::to_string(pass) + " " + std::to_string(i) + " 0 " + std::to_string(dar) + " 0 0 1\n";
  }
  EXPECT_EQ(read_file(trace), expected);
}

TEST(Sigrun, CsvRows) {
  // OUT0 of DAR before each addition, OUT5 of KM8 loaded into DAR in pass 1 only is
  // not possible without conditions, so: OUT5 every pass after DAR := -1.0 at 2.
  const isa::Program program = program_of({op(ADD, DAR, KP(1), R00, OUT(0)), op(LDA, M(0), M(0), R00, NOP),
                                           op(LDA, M(2), DAR, R00, NOP), op(LDA, M(0), M(0), R00, OUT(7))});
  const std::string code = write_program("csv.sgc", program);
  const Result r = sigrun({code, "-n", "3", "--csv", "-", "--quiet", "--clock", "2000"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  // OUT0 is in the instruction that adds to DAR and shows the value from before the addition;
  // OUT7, three instructions later, shows the one after it. So the OUT7 of a row is the OUT0 of
  // the next. At 2000 kHz a pass takes three times the default 0.128 ms, which is 0.384 ms.
  EXPECT_EQ(r.out,
            "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n"
            "0,0.384000,0.00000000,,,,,,,0.12500000\n"
            "1,0.768000,0.12500000,,,,,,,0.25000000\n"
            "2,1.152000,0.25000000,,,,,,,0.37500000\n");
}

TEST(Sigrun, CsvShowsNegativeAndFullScaleSamples) {
  // Each constant is loaded into DAR one instruction before it is put out. KM8 is -1.0, the lowest
  // sample. KP7 shifted left by one is 1.75, which saturates at 8388607 and gives the sample 255,
  // or 0.99609375. KM1 shifted right by 8 is -1/2048, which DAR rounds down to its next step: the
  // sample -1, or -0.00390625.
  const isa::Program program =
      program_of({op(LDA, DAR, KM(8), R00, NOP), op(LDA, M(0), M(0), R00, OUT(1)), op(LDA, DAR, KP(7), L(1), NOP),
                  op(LDA, M(0), M(0), R00, OUT(2)), op(LDA, DAR, KM(1), R(8), NOP), op(LDA, M(0), M(0), R00, OUT(3))});
  const std::string code = write_program("csv2.sgc", program);
  const std::string csv = path_of("out.csv");
  // Without -n the run is a single pass, hence the one row after the header.
  const Result r = sigrun({code, "--csv", csv, "--no-overflow"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  EXPECT_EQ(read_file(csv),
            "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n"
            "0,0.128000,,-1.00000000,0.99609375,-0.00390625,,,,\n");
}

TEST(Sigrun, SetPutsValuesIntoCells) {
  const std::string code = write_program("set.sgc", program_of({}));
  // Decimal values are multiplied by 2^23 and cut toward zero: 0.1 gives 838860.8 and is stored as
  // 838860, and -0.2 becomes -1677721. 1.5 is out of range and is held at the largest word,
  // 8388607. Hexadecimal values are 24-bit two's complement, so 0x800000 is -8388608. M9 is set
  // twice, and the later value stays.
  const Result r = sigrun({code, "--set", "M5=0.5", "--set", "DAR=0x800000", "--set", "M00=0x000001", "--set",
                           "M39=-0.75", "--set", "M7=1.5", "--set", "M8=0.1", "--set", "M9=0xFFFFFF", "--set",
                           "M9=0x7fffff", "--set", "M10=-2e-1"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  // M0 is LDA M0 M0's own destination: unchanged by the fillers.
  EXPECT_EQ(r.out, final_state({{0, 1}, {5, 4194304}, {7, 8388607}, {8, 838860}, {9, 8388607}, {10, -1677721},
                                {39, -6291456}, {40, -8388608}},
                               "0.128000", 1, 0));
}

TEST(Sigrun, ErrorStopKeepsCompletedPasses) {
  // Two samples in the table: the third pass finds no data.
  const std::string table = write_file("two.tbl", {0x00, 0x40, 0xFF, 0xFF, 0x33});
  const std::string code = write_program("tbl.sgc", program_of({op(LDA, M(3), M(3), R00, IN(0))}));
  const std::string csv = path_of("tbl.csv");
  const Result r = sigrun({code, "-n", "5", "--table", "0:" + table, "--csv", csv});
  // Instruction 0 of the third pass finds no sample and is not carried out, so the time is exactly
  // two passes, 2 * 0.128 = 0.256 ms. The error changes the status and adds the message, but the
  // final state is still printed and the CSV file still put in place with its two finished rows.
  // Their fields are empty because the program has no OUT.
  EXPECT_EQ(r.status, SIGRUN_ERROR_STOP);
  EXPECT_EQ(r.err, ru("Не хватило данных для TBL ввода для входа IN0\n"));
  EXPECT_EQ(r.out, final_state({}, "0.256000", 2, 0));
  EXPECT_EQ(read_file(csv), "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n0,0.128000,,,,,,,,\n1,0.256000,,,,,,,,\n");
}

TEST(Sigrun, ErrorStopMessages) {
  struct Case {
    isa::Program program;
    std::vector<std::string> extra;
    std::string message;
  };
  // The bad operand is put in after program_of has filled the whole pass, so it sits at a known
  // index, which the message must name. Cell numbers end at 40 (DAR), so 45 is no destination.
  isa::Program bad_b = program_of({});
  bad_b[7] = op(LDA, 45, KP(0), R00, NOP);
  isa::Program bad_a = program_of({});
  bad_a[190] = op(LDA, M(0), 47, R00, NOP);
  // With no input option the inputs are sines, so sampling IN2 fails for want of a generator.
  // Giving a table for IN0 alone switches to data files, and sampling IN1 then fails for want of a
  // file.
  const Case cases[] = {
      {bad_b, {}, ru("Ошибочный код в операнде B команды 7\n")},
      {bad_a, {}, ru("Ошибочный код в операнде A команды 190\n")},
      {program_of({op(LDA, M(0), M(0), R00, IN(2))}), {}, ru("Отсутствуют данные о вводе синусов для входа IN2\n")},
      {program_of({op(LDA, M(0), M(0), R00, IN(1))}), {"--table", "0:" + write_file("one.tbl", {1, 0})},
       ru("Не определен файл данных TBL ввода для входа IN1\n")},
  };
  // The cases share one code file and one trace file, which works because each run is over before
  // the next case writes them again.
  for (const Case& c : cases) {
    std::vector<std::string> args = {write_program("err.sgc", c.program), "--quiet", "--trace", path_of("err.txt")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = sigrun(args);
    EXPECT_EQ(r.status, SIGRUN_ERROR_STOP) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
  // The failing instruction writes no trace line.
  const Result r = sigrun({write_program("err.sgc", bad_b), "--quiet", "--trace", "-"});
  // Instructions 0 to 6 were carried out and 7 was not, hence seven lines. With --quiet no final
  // state follows them, although the trace is on the standard output.
  EXPECT_EQ(r.out, "0 0 0 0 0 0 1\n0 1 0 0 0 0 1\n0 2 0 0 0 0 1\n0 3 0 0 0 0 1\n0 4 0 0 0 0 1\n0 5 0 0 0 0 1\n"
                   "0 6 0 0 0 0 1\n");
}

TEST(Sigrun, OverflowsCountedOrEndingTheRun) {
  // Instruction 3 overflows in every pass; instruction 0 never does.
  const isa::Program program = program_of({op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, OUT(0)),
                                           op(LDA, M(0), M(0), R00, NOP), op(LDA, M(4), KP(6), L(1), NOP)});
  // KP6 shifted left by one is 1.5, past the largest word, so M4 saturates at 8388607 and one
  // overflow is counted in each pass.
  const std::string code = write_program("ovf.sgc", program);
  Result r = sigrun({code, "-n", "5", "--quiet"});
  // Overflows alone do not change the exit status; only --stop-on-overflow gives them one of their
  // own.
  EXPECT_EQ(r.status, SIGRUN_OK);
  r = sigrun({code, "-n", "5"});
  EXPECT_NE(r.out.find("OVERFLOWS 5\n"), std::string::npos) << r.out;
  // The option ends the counting, not the saturation: M4 still holds 8388607 afterwards.
  r = sigrun({code, "-n", "5", "--no-overflow"});
  EXPECT_NE(r.out.find("OVERFLOWS 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("M04 8388607\n"), std::string::npos);

  const std::string csv = path_of("ovf.csv");
  r = sigrun({code, "-n", "5", "--stop-on-overflow", "--trace", "-", "--csv", csv});
  // The run ends after instruction 3 has been carried out, so its trace line is there. The time is
  // that of four instructions, 4 * 0.128 / 192 = 0.002667 ms. No pass was completed, so PASSES is
  // 0 and the CSV file has only its header. The trace comes before the final state on the shared
  // standard output, and no message is written, as the status tells the reason.
  EXPECT_EQ(r.status, SIGRUN_OVERFLOW_STOP);
  EXPECT_EQ(r.out, "0 0 0 0 0 0 1\n0 1 0 0 0 0 1\n0 2 0 0 0 0 1\n0 3 8388607 0 0 0 1\n" +
                       final_state({{4, 8388607}}, "0.002667", 0, 1));
  EXPECT_EQ(read_file(csv), "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n");
  EXPECT_EQ(r.err, "");
}

TEST(Sigrun, OverflowAtTheStartUpStopIsCountedOnce) {
  // KM8 shifted left by one is -2.0, so the very first instruction of the run overflows. Three
  // passes must give 3; counting the first instruction twice would give 4.
  const std::string code = write_program("ovf0.sgc", program_of({op(LDA, M(4), KM(8), L(1), NOP)}));
  const Result r = sigrun({code, "-n", "3"});
  EXPECT_NE(r.out.find("OVERFLOWS 3\n"), std::string::npos) << r.out;
}

TEST(Sigrun, SineInputsAndConfiguration) {
  const std::string code = write_program("sine.sgc", program_of({op(LDA, M(0), M(0), R00, IN(1))}));
  // Repeating --sine for an input adds a generator instead of replacing the first. At frequency 0
  // both are constant, so IN1 gets 1000 - 250 = 750 mV. Against a full scale of 2000 mV this is
  // 0.375, or 3145728 in the sample field.
  Result r = sigrun({code, "--sine", "1:1000:0", "--sine", "1:-250:0", "--trace", "-", "--quiet"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0 0 0 0 3145728 0 1");

  // Sets the same input through a configuration file. One generator of 2000 mV gives exactly 2^23
  // = 8388608, one more than the largest word: the input sample is not held at the limit of the
  // cells.
  MachineState state;
  state.sine_counts[1] = 1;
  state.sine_generators[1][0] = {2000, 0};
  const ConfigurationBytes bytes = encode_configuration(state);
  const std::string config = write_file("sine.cnf", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  r = sigrun({code, "--config", config, "--trace", "-", "--quiet"});
  EXPECT_EQ(r.status, SIGRUN_OK) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0 0 0 0 8388608 0 1");

  // Table mode with a data file that is not there.
  state.input_mode = 1;
  state.data_file_flags[2] = 0x00FF;
  const std::string missing = path_of("missing.tbl");
  // A file of this name left in the folder would be found and opened, so it is removed first. That
  // there is usually nothing to remove does not matter, so the result is ignored.
  std::remove(missing.c_str());
  std::copy(missing.begin(), missing.end(), state.data_file_names[2].begin());
  const ConfigurationBytes table_bytes = encode_configuration(state);
  const std::string table_config = write_file("table.cnf", std::vector<uint8_t>(table_bytes.begin(), table_bytes.end()));
  r = sigrun({code, "--config", table_config});
  // The program samples only IN1 and the missing file belongs to entry 2, yet the run is refused:
  // the data files are opened while the state is set up, before the engine starts.
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, ru("Нет файла данных ") + missing + "\n");

  // One byte less than the 505 of a configuration, to show that the length is checked exactly at
  // its limit.
  const std::string short_config = write_file("short.cnf", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
  r = sigrun({code, "--config", short_config});
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, ru("Ошибка в файле конфигурации ") + short_config +
                       ru(": длина не 505 байт\n"));
}

TEST(Sigrun, UsageErrors) {
  const std::string code = write_program("usage.sgc", program_of({}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Many values lie just past a limit: 1000000001 passes against 1000000000, 10000 kHz against
  // 9999, input 4 where the last is 3, 32768 mV against the largest 16-bit integer, 0x1000000 with
  // its 25 bits. The long row of nines and 1e999 are too large for the usual number types and must
  // be refused, not wrapped or clamped. M40 is refused although DAR has index 40: DAR is set by
  // its name only.
  const Case cases[] = {
      {{code, "--bogus"}, ru("Неизвестный параметр --bogus\n")},
      {{code, "-n"}, ru("Параметру -n не хватает значения\n")},
      {{code, "-n", "0"}, ru("Неверное значение 0 параметра -n\n")},
      {{code, "-n", "1000000001"}, ru("Неверное значение 1000000001 параметра -n\n")},
      {{code, "-n", "99999999999999999999999"}, ru("Неверное значение 99999999999999999999999 параметра -n\n")},
      {{code, "-n", "3x"}, ru("Неверное значение 3x параметра -n\n")},
      {{code, "--clock", "10000"}, ru("Неверное значение 10000 параметра --clock\n")},
      {{code, "--clock", "0"}, ru("Неверное значение 0 параметра --clock\n")},
      {{code, "--sine", "4:1:1"}, ru("Неверное значение 4:1:1 параметра --sine\n")},
      {{code, "--sine", "0:32768:1"}, ru("Неверное значение 0:32768:1 параметра --sine\n")},
      {{code, "--sine", "0:100"}, ru("Неверное значение 0:100 параметра --sine\n")},
      {{code, "--table", "0:"}, ru("Неверное значение 0: параметра --table\n")},
      {{code, "--table", "0:a", "--table", "0:b"}, ru("Для входа IN0 файл данных указан дважды\n")},
      {{code, "--sine", "0:1:1", "--table", "1:x"}, ru("Параметры --sine и --table нельзя сочетать\n")},
      {{code, "--config", "c.cnf", "--sine", "0:1:1"},
       ru("Параметр --config нельзя сочетать с --sine и --table\n")},
      {{code, "--set", "M40=0.5"}, ru("Неверное значение M40=0.5 параметра --set\n")},
      {{code, "--set", "M5=abc"}, ru("Неверное значение M5=abc параметра --set\n")},
      {{code, "--set", "M5=nan"}, ru("Неверное значение M5=nan параметра --set\n")},
      {{code, "--set", "M5=1e999"}, ru("Неверное значение M5=1e999 параметра --set\n")},
      {{code, "--set", "M5=0x1000000"}, ru("Неверное значение M5=0x1000000 параметра --set\n")},
      {{code, "--set", "M5=0x"}, ru("Неверное значение M5=0x параметра --set\n")},
      {{code, "--set", "m5=0"}, ru("Неверное значение m5=0 параметра --set\n")},
      {{code, "--set", "M-1=0"}, ru("Неверное значение M-1=0 параметра --set\n")},
      {{code, "--set", "M5"}, ru("Неверное значение M5 параметра --set\n")},
      {{code, code}, ru("Лишний аргумент ") + code + "\n"},
      {{"-n", "2"}, ru("Не указан файл с кодами 2920 (sigrun --help)\n")},
      {{code, "--table", "0:" + path_of("absent.tbl")}, ru("Нет файла данных ") + path_of("absent.tbl") + "\n"},
      {{code, "--csv", path_of("no/such/dir.csv")},
       ru("Файл ") + path_of("no/such/dir.csv") + ru(" не создается: нет такого файла\n")},
      // An empty name is a file that cannot be made or read, not an output or input left out.
      {{code, "--csv", ""}, ru("Файл  не создается: пустое имя\n")},
      {{code, "--trace="}, ru("Файл  не создается: пустое имя\n")},
      {{code, "--config", ""}, ru("Файла конфигурации  не существует\n")},
  };
  // All of err is compared, so a refusal writes its one message and nothing else. The files c.cnf
  // and x are never created: their cases still report the conflict of the options, which is
  // therefore found before the files are looked for.
  for (const Case& c : cases) {
    const Result r = sigrun(c.args);
    EXPECT_EQ(r.status, SIGRUN_USAGE) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "") << c.message;
  }
  // An input takes up to ten generators. Each count from 1 to 10 must run, and 11 must be refused,
  // so a limit that is off by one in either direction fails here.
  for (int n = 1; n <= 11; ++n) {
    std::vector<std::string> args = {code};
    for (int k = 0; k < n; ++k) {
      args.push_back("--sine");
      args.push_back("3:1:1");
    }
    const Result r = sigrun(args);
    EXPECT_EQ(r.status, n <= 10 ? SIGRUN_OK : SIGRUN_USAGE) << n;
    if (n > 10) {
      EXPECT_EQ(r.err, ru("Больше 10 генераторов синуса на входе IN3\n"));
    }
  }
}

TEST(Sigrun, CodeFileRefusals) {
  Result r = sigrun({path_of("nothing.sgc")});
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, ru("Файла ") + path_of("nothing.sgc") + ru(" не существует\n"));
  // The size is measured against a whole program of 1152 bytes, and the message gives both
  // lengths. Nothing is run with the part that is there.
  const std::string short_code = write_file("short.sgc", std::vector<uint8_t>(1000, 0));
  r = sigrun({short_code});
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, ru("Файл ") + short_code + ru(" короче 1152 байт: в нём 1000 байт\n"));
  EXPECT_EQ(r.out, "");
}

TEST(Sigrun, HelpAndNoArguments) {
  // The text is written out in full instead of being taken from usage_text(), so a changed, added
  // or reordered option must be changed here as well, down to the spaces.
  const std::string usage = ru(
      "Используйте: sigrun ФАЙЛ.SGC [параметры]\n"
      "  -n N, --passes N     число проходов (1..1000000000, по умолчанию 1)\n"
      "  --clock KHZ          тактовая частота в кГц (1..9999, по умолчанию 6000)\n"
      "  --sine IN:AMP:FREQ   генератор синуса на входе IN (0..3): амплитуда в мВ, частота в Гц\n"
      "  --table IN:FILE      вход IN читает файл данных TBL (16-битные отсчёты)\n"
      "  --config FILE        входы и точки наблюдения из файла конфигурации (505 байт)\n"
      "  --set CELL=VALUE     до запуска записать в ячейку (M0..M39, DAR) число или 0x и 24 бита\n"
      "  --no-overflow        не останавливаться при переполнении (OVERFLOW 0)\n"
      "  --stop-on-overflow   закончить работу после первой команды с переполнением\n"
      "  --csv FILE           выходные отсчёты по проходам (- : стандартный вывод)\n"
      "  --trace FILE         строка на каждую выполненную команду (- : стандартный вывод)\n"
      "  --vcd FILE           входы, ячейки и выходы в конце каждого прохода в файл VCD\n"
      "                       (- : стандартный вывод)\n"
      "  --vcd-cells LIST     ячейки для --vcd через запятую, например M1,M2,DAR\n"
      "                       (по умолчанию те, что названы в проходе)\n"
      "  --vcd-every-instruction\n"
      "                       значения для --vcd после каждой команды (для коротких прогонов)\n"
      "  --quiet              не выводить конечное состояние\n"
      "  --audio IN:FILE[:CH] вход IN читает канал CH (с 0) аудиофайла (WAV, AIFF, FLAC)\n"
      "  --interpolation NAME чтение --audio между отсчётами: sinc (по умолчанию, окно Кайзера,\n"
      "                       32 отсчётов) или linear\n"
      "  --audio-out FILE[:RATE]\n"
      "                       используемые выходы в аудиофайл .wav (float) или .flac (24 бита)\n"
      "                       с частотой проходов или RATE Гц\n"
      "  --sweep IN:OUT:F1:F2[:POINTS]\n"
      "                       частотная характеристика от IN к OUT: POINTS частот (100) от F1\n"
      "                       до F2 Гц (1..312468), таблица freq_hz,gain_db,phase_deg,\n"
      "                       residual_db; OUT может быть списком (0,2): по кривой на выход\n"
      "  --linear             частоты --sweep через равные промежутки, а не логарифмически\n"
      "  --group-delay        групповая задержка --sweep: столбец group_delay_ms, панель рисунка\n"
      "  --plot-residual      остаток подгонки --sweep отдельной панелью рисунка\n"
      "  --plot-reference FILE.csv\n"
      "                       расчётная характеристика (NAME-design.csv от sigdesign) пунктиром\n"
      "                       поверх измеренной на рисунке --sweep\n"
      "  --impulse IN:OUT     импульсная характеристика: на IN один отсчёт --amplitude в первом\n"
      "                       проходе, затем 0; таблица pass,time_ms,OUTc,response (-n, по\n"
      "                       умолчанию 1000 проходов)\n"
      "  --step IN:OUT        переходная характеристика: на IN --amplitude с первого прохода;\n"
      "                       установившееся значение, перерегулирование, время установления\n"
      "  --amplitude MV       амплитуда --sweep, --impulse, --step в мВ (по умолчанию 1000)\n"
      "  --settle PASSES      проходы до оценки: --sweep (по умолчанию 45424), --spectrum (0)\n"
      "  --spectrum           спектр используемых выходов, дБ от полной шкалы\n"
      "  --window NAME        окно спектра: hann (по умолчанию), blackman-harris, flat-top (уровни)\n"
      "  --segments K         среднее Уэлча по K отрезкам (1..4096, по умолчанию 1,\n"
      "                       для --transfer 32)\n"
      "  --overlap PERCENT    перекрытие отрезков, % (0..90, по умолчанию 50)\n"
      "  --range F1:F2        полоса частот спектра в Гц: строки таблицы, рисунок, пики\n"
      "  --log-frequency      логарифмическая ось частот рисунка спектра\n"
      "  --density            спектр как плотность: дБ от полной шкалы на Гц (для шума)\n"
      "  --peaks N            сильнейшие пики каждого выхода (1..100, по умолчанию 1)\n"
      "  --distortion IN:OUT:FREQ\n"
      "                       искажения и шум синуса FREQ Гц с IN на OUT: КНИ, КНИ+Ш, ОСШ,\n"
      "                       SINAD, SFDR в дБ и ENOB (65536 проходов после --settle)\n"
      "  --harmonics H        гармоники --distortion: 2..H (по умолчанию 10)\n"
      "  --noise IN:LEVEL[:SEED]\n"
      "                       белый гауссов шум LEVEL мВ (СКЗ) на входе IN, зерно SEED (1)\n"
      "  --transfer IN:OUT    оценка H1 передаточной функции от IN (--noise, --audio) к OUT:\n"
      "                       таблица freq_hz,gain_db,phase_deg,coherence\n"
      "  --plot FILE.svg      рисунок: выходы во времени, отклик, АЧХ и ФЧХ или спектр\n"
      "  --jobs N             потоков для --sweep (по умолчанию все ядра)\n"
      "  --info               ничего не запускать: команды программы, длина прохода и частота\n"
      "                       проходов (при --clock), входы, выходы и ячейки\n"
      "  -h, --help           эта справка\n"
      "  -V, --version        версия программы\n");
  Result r = sigrun({"--help"});
  EXPECT_EQ(r.status, SIGRUN_OK);
  EXPECT_EQ(r.out, usage);
  EXPECT_EQ(r.err, "");
  // --help ends the reading of the command line: what follows it is not looked at.
  r = sigrun({"--help", "--bogus", "-n"});
  EXPECT_EQ(r.status, SIGRUN_OK);
  EXPECT_EQ(r.out, usage);
  r = sigrun({});
  // Without arguments the same text is an error: it goes to err with the usage status, and the
  // standard output stays empty.
  EXPECT_EQ(r.status, SIGRUN_USAGE);
  EXPECT_EQ(r.err, usage);
  EXPECT_EQ(r.out, "");
}

TEST(Sigrun, HelpAndVersionOnTheStandardOutput) {
  const std::string version = std::string("sigrun ") + sig2920::VERSION + "\n";
  // Whichever of help and version comes first is answered, and reading ends there: --version
  // followed by -h gives the version, and the --bogus after -V is not reported. The code file
  // x.sgc is never written, so its case also shows that the answer comes before the program is
  // loaded.
  const struct {
    std::vector<std::string> args;
    bool help;  // else the version
  } cases[] = {
      {{"-h"}, true},  {{"--help"}, true}, {{"x.sgc", "-h"}, true}, {{"-V"}, false},
      {{"--version"}, false}, {{"--version", "-h"}, false}, {{"-n5", "-V", "--bogus"}, false},
  };
  for (const auto& c : cases) {
    const Result r = sigrun(c.args);
    EXPECT_EQ(r.status, SIGRUN_OK) << c.args[0];
    EXPECT_EQ(r.out, c.help ? usage_text() : version) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

// The usage or the version that does not reach the standard output is a failure.
TEST(Sigrun, HelpOnAFailedStandardOutputIsAFailure) {
  for (const char* option : {"--help", "--version"}) {
    // On Linux, /dev/full can be opened, but writing to it fails as on a full disk. A short text
    // may sit in the stream's buffer until it is flushed, so the failure is sure to be seen only
    // because run_sigrun flushes before it returns. The message names the standard output "-", as
    // on the command line.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_sigrun({option}, full, err), SIGRUN_USAGE) << option;
    std::fclose(full);
    EXPECT_EQ(sigtest::read_back(err), ru("Ошибка записи в файл -\n")) << option;
  }
}

// The program itself: exit statuses and the standard output through a pipe.
TEST(SigrunProgram, ExitStatusesAndOutput) {
  // SIG_BIN is the folder that holds the built sigrun. Without it the test fails here, before a
  // command is put together from a null pointer.
  const char* bin = std::getenv("SIG_BIN");
  ASSERT_NE(bin, nullptr);
  const std::string code = write_program("prog.sgc", counting_program());
  isa::Program bad = program_of({});
  bad[3] = op(LDA, 60, KP(0), R00, NOP);
  const std::string bad_code = write_program("prog_bad.sgc", bad);
  struct Case {
    std::string args;
    int status;
    std::string first_line;
  };
  // The statuses are plain numbers, which pins the values a shell sees: 0 for a finished run, 1
  // for a refused command line, 2 for an error stop. A value may be joined to its option, as in
  // -n2 and --csv=-, but --quiet takes none, so --quiet=1 is refused. After -- everything is a
  // file name, so the second --quiet case has one argument too many.
  const Case cases[] = {
      {code + " -n 2", 0, "M00 0"},
      {code + " -n 2 --quiet --csv -", 0, "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7"},
      {bad_code + " --quiet", 2, ""},
      {code + " --frobnicate", 1, ""},
      // Options as getopt_long reads them.
      {code + " -n2 --quiet --csv=-", 0, "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7"},
      {"--passes=2 -- " + code, 0, "M00 0"},
      {code + " --quiet=1", 1, ""},
      {code + " -- --quiet", 1, ""},
  };
  for (const Case& c : cases) {
    // Messages are discarded, so an empty first line means that nothing reached the standard
    // output. If the output has no line feed, find gives npos and substr compares all of it.
    const sigtest::CommandRun run =
        sigtest::run_command(std::string("SIG_CHARSET=cp866 ") + bin + "/sigrun " + c.args + " 2>/dev/null");
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first_line) << c.args;
  }
}

}  // namespace
}  // namespace sigrun
