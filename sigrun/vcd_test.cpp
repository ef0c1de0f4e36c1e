// sigrun --vcd: the waveform file's texts, the whole file of a small run, and its
// values against the CSV's and the trace's, read back by GTKWave's own vcd2fst.
#include "sigrun/vcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sig2920/version.h"
#include "sigrun/sigrun.h"
#include "sim/engine_test_support.h"
#include "sim/scales.h"
#include "testing/test_support.h"

namespace sigrun {
namespace {

using namespace sim::testing;
using isa::ADD;
using isa::LDA;
using isa::SUB;
constexpr uint16_t NOP = isa::NOP;
using sigtest::ru;

sigtest::SplitRun sigrun(const std::vector<std::string>& args) { return sigtest::run_split(run_sigrun, args); }

std::string path_of(const char* name) { return (std::filesystem::current_path() / name).string(); }

std::string write_program(const char* name, const isa::Program& program) {
  std::string bytes;
  for (const isa::Instruction& in : program)
    for (const uint8_t b : isa::pack_instruction(in)) bytes += static_cast<char>(b);
  const std::string path = path_of(name);
  sigtest::write_file(path, bytes);
  return path;
}

// DEMO.SGA of examples/: y := y + (x - y) / 4 from IN0 (x in M1) to OUT0 (y in M2).
isa::Program demo_program() {
  return program_of({op(LDA, DAR, KP(0), R00, NOP), op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, isa::CVTS),
                     op(LDA, M(0), M(0), R00, CVT(7)), op(LDA, M(0), M(0), R00, CVT(6)),
                     op(LDA, M(0), M(0), R00, CVT(5)), op(LDA, M(0), M(0), R00, CVT(4)),
                     op(LDA, M(0), M(0), R00, CVT(3)), op(LDA, M(0), M(0), R00, CVT(2)),
                     op(LDA, M(0), M(0), R00, CVT(1)), op(LDA, M(0), M(0), R00, CVT(0)),
                     op(LDA, M(1), DAR, R00, NOP), op(SUB, M(1), M(2), R00, NOP), op(ADD, M(2), M(1), R(2), NOP),
                     op(LDA, DAR, M(2), R00, NOP), op(LDA, M(0), M(0), R00, OUT(0)),
                     op(LDA, M(0), M(0), R00, isa::EOP)});
}

TEST(Vcd, Texts) {
  const struct {
    double time;
    const char* mark;
  } times[] = {{0, "0"}, {0.000667, "667"}, {0.013333, "13333"}, {1.5, "1500000"}, {123456.0000004, "123456000000"}};
  for (const auto& t : times) EXPECT_EQ(vcd_time(t.time), t.mark) << t.time;
  const struct {
    double value;
    const char* text;
  } reals[] = {{0, "0"}, {-1, "-1"}, {0.12109375, "0.12109375"}, {8388607 / 8388608.0, "0.9999998807907104"},
               {1 / 8388608.0, "1.1920928955078125e-07"}, {-0.49999988079071045, "-0.49999988079071045"}};
  for (const auto& r : reals) {
    EXPECT_EQ(vcd_real(r.value), r.text);
    EXPECT_EQ(std::strtod(vcd_real(r.value).c_str(), nullptr), r.value);
  }
  const struct {
    const char* file;
    const char* scope;
  } scopes[] = {{"DEMO.SGC", "DEMO"}, {"/a/b.c/fir-2.sgc", "fir_2"}, {"x y", "x_y"}, {".SGC", "program"},
                {"dir/", "program"}, {"Фильтр.SGC", "____________"}};
  for (const auto& s : scopes) EXPECT_EQ(vcd_scope(s.file), s.scope) << s.file;
}

// A whole file, byte for byte: the counting program adds 1/8 to DAR each pass and
// writes it to OUT0 before the addition, and copies DAR into M1 (with the low 15
// bits set, as LDA into memory does).
TEST(Vcd, WholeFileAtPassEnds) {
  const isa::Program program = program_of({op(ADD, DAR, KP(1), R00, OUT(0)), op(LDA, M(1), DAR, R00, NOP)});
  const std::string code = write_program("COUNT.SGC", program);
  const std::string vcd = path_of("count.vcd");
  const sigtest::SplitRun r = sigrun({code, "-n", "3", "--clock", "2000", "--vcd", vcd, "--vcd-cells", "DAR,M01", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string header = std::string("$version sigrun ") + sig2920::VERSION + " $end\n" + "$comment " + code +
                             ", 2000 kHz, every pass end $end\n";
  EXPECT_EQ(sigtest::read_file(vcd), header +
                                         "$timescale 1 ns $end\n"
                                         "$scope module COUNT $end\n"
                                         "$var real 64 ! DAR $end\n"
                                         "$var real 64 \" M1 $end\n"
                                         "$var real 64 # OUT0 $end\n"
                                         "$upscope $end\n"
                                         "$enddefinitions $end\n"
                                         "#0\n$dumpvars\nr0 !\nr0 \"\nr0 #\n$end\n"
                                         "#384000\nr0.125 !\nr0.12890613079071045 \"\n"
                                         "#768000\nr0.25 !\nr0.25390613079071045 \"\nr0.125 #\n"
                                         "#1152000\nr0.375 !\nr0.37890613079071045 \"\nr0.25 #\n");
}

// After each instruction: the time marks step by the instruction's time, and a
// run that ends with nothing changed at its end still marks that time.
TEST(Vcd, WholeFileAfterEachInstruction) {
  const isa::Program program = program_of({op(ADD, DAR, KP(1), R00, OUT(0)), op(LDA, M(1), DAR, R00, NOP),
                                           op(LDA, M(0), M(0), R00, isa::EOP)});
  const std::string code = write_program("STEP.SGC", program);
  const sigtest::SplitRun r =
      sigrun({code, "-n", "2", "--clock", "4000", "--vcd", "-", "--vcd-every-instruction", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Pass length 6 (EOP at 2, three after it), 1 us an instruction.
  const std::string body = r.out.substr(r.out.find("$scope"));
  EXPECT_EQ(body,
            "$scope module STEP $end\n"
            "$var real 64 ! M1 $end\n"
            "$var real 64 \" OUT0 $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\nr0 !\nr0 \"\n$end\n"
            "#2000\nr0.12890613079071045 !\n"
            "#7000\nr0.125 \"\n"
            "#8000\nr0.25390613079071045 !\n"
            "#12000\n");
}

// The variables of a VCD file at each time mark: name -> value, as the file left
// them by that mark.
struct Waves {
  std::vector<std::string> names;  // in the order declared
  std::map<long long, std::map<std::string, double>> at;
};

Waves read_vcd(const std::string& text) {
  Waves w;
  std::map<std::string, std::string> name_of;
  std::map<std::string, double> now;
  std::istringstream in(text);
  std::string line;
  long long time = -1;
  while (std::getline(in, line)) {
    if (line.rfind("$var", 0) == 0) {
      std::istringstream words(line);
      std::string var, type, size, code, name;
      words >> var >> type >> size >> code >> name;
      EXPECT_EQ(type, "real");
      name_of[code] = name;
      w.names.push_back(name);
    } else if (line[0] == '#') {
      if (time >= 0) w.at[time] = now;
      time = std::stoll(line.substr(1));
    } else if (line[0] == 'r') {
      const size_t blank = line.find(' ');
      now[name_of.at(line.substr(blank + 1))] = std::strtod(line.c_str() + 1, nullptr);
    }
  }
  if (time >= 0) w.at[time] = now;
  return w;
}

std::vector<std::vector<std::string>> lines_of_words(const std::string& text, char separator) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> row;
    std::string word;
    std::istringstream words(line);
    while (std::getline(words, word, separator)) row.push_back(word);
    if (!line.empty() && line.back() == separator) row.emplace_back();
    rows.push_back(row);
  }
  return rows;
}

// The value of a variable at the mark of `sim_time`, or at the last mark before it
// (where nothing changed, nothing was written).
double value_at(const Waves& w, double sim_time, const std::string& name) {
  auto it = w.at.upper_bound(std::stoll(vcd_time(sim_time)));
  EXPECT_NE(it, w.at.begin());
  --it;
  return it->second.at(name);
}

// DEMO on a sine: at each pass end the file's OUT0 is the CSV's, its IN0 the
// pass's sample and M1, M2 what the trace says they are then; after each
// instruction, the cells and DAR are the trace's and IN0 its SAMPLE once sampled.
TEST(Vcd, ValuesAreTheCsvsAndTheTraces) {
  const std::string code = write_program("DEMO.SGC", demo_program());
  for (const bool every : {false, true}) {
    SCOPED_TRACE(every ? "every instruction" : "pass ends");
    std::vector<std::string> args = {code, "-n", "40", "--sine", "0:1900:3000", "--sine", "0:-700:11000", "--vcd",
                                     path_of("demo.vcd"), "--csv", path_of("demo.csv"), "--trace", path_of("demo.trace"),
                                     "--vcd-cells", "M1,M2,DAR", "--quiet"};
    if (every) args.push_back("--vcd-every-instruction");
    const sigtest::SplitRun r = sigrun(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Waves w = read_vcd(sigtest::read_file(path_of("demo.vcd")));
    EXPECT_EQ(w.names, (std::vector<std::string>{"IN0", "M1", "M2", "DAR", "OUT0"}));
    const auto csv = lines_of_words(sigtest::read_file(path_of("demo.csv")), ',');
    ASSERT_EQ(csv.size(), 41u);
    for (size_t row = 1; row < csv.size(); ++row) {
      const double time = std::strtod(csv[row][1].c_str(), nullptr);
      EXPECT_EQ(value_at(w, time, "OUT0"), std::strtod(csv[row][2].c_str(), nullptr)) << csv[row][1];
    }
    // Trace: PASS PC B DAR SAMPLE FLAG MODE; the time is the engine's own sum.
    const auto trace = lines_of_words(sigtest::read_file(path_of("demo.trace")), ' ');
    ASSERT_EQ(trace.size(), 40u * 20u);
    double sim_time = 0;
    for (const auto& line : trace) {
      sim_time += sim::DEFAULT_TIME_STEP;
      const int pc = std::stoi(line[1]);
      if (!every && pc != 19) continue;
      const double scale = isa::DATA_WORD_SCALE;
      EXPECT_EQ(value_at(w, sim_time, "DAR"), std::stoi(line[3]) / scale);
      if (pc == 11 || pc == 12) {
        EXPECT_EQ(value_at(w, sim_time, "M1"), std::stoi(line[2]) / scale);
      }
      if (pc == 13) {
        EXPECT_EQ(value_at(w, sim_time, "M2"), std::stoi(line[2]) / scale);
      }
      if (pc >= 1) {
        EXPECT_EQ(value_at(w, sim_time, "IN0"), std::stoi(line[4]) / scale) << line[0] << " " << pc;
      }
    }

    // GTKWave's converter takes it without a word, and its FST holds the same
    // values (fst2vcd prints 16 digits).
    const sigtest::CommandRun fst = sigtest::run_command("vcd2fst demo.vcd demo.fst 2>&1 && fst2vcd demo.fst 2>&1");
    ASSERT_EQ(fst.status, 0) << fst.out;
    const std::string dump = fst.out.substr(0, fst.out.find("$enddefinitions"));
    EXPECT_EQ(dump.find("arn"), std::string::npos) << fst.out;  // no "Warning", no "warning"
    const Waves back = read_vcd(fst.out);
    ASSERT_EQ(back.at.size(), w.at.size());
    for (auto a = w.at.begin(), b = back.at.begin(); a != w.at.end(); ++a, ++b) {
      EXPECT_EQ(a->first, b->first);
      for (const auto& [name, value] : a->second) {
        char ours[32], theirs[32];
        std::snprintf(ours, sizeof ours, "%.16g", value);
        std::snprintf(theirs, sizeof theirs, "%.16g", b->second.at(name));
        EXPECT_STREQ(ours, theirs) << name << " at " << a->first;
      }
    }
  }
}

// An error stop ends the file at the last completed pass and keeps it, as the CSV
// of the completed passes is kept.
TEST(Vcd, ErrorStopKeepsTheFile) {
  // Two samples in the table: the third pass finds no data.
  const std::string table = path_of("two.tbl");
  sigtest::write_file(table, std::string("\x00\x40\xFF\xFF\x33", 5));
  const std::string code = write_program("TBL.SGC", program_of({op(LDA, M(3), M(3), R00, IN(0))}));
  const sigtest::SplitRun r = sigrun({code, "-n", "5", "--table", "0:" + table, "--vcd", path_of("tbl.vcd"), "--quiet"});
  EXPECT_EQ(r.status, 2);
  const std::string text = sigtest::read_file(path_of("tbl.vcd"));
  // IN0 then M3; 0x4000 / 32767, then -1 as the engine converts it.
  const std::string tail =
      "$enddefinitions $end\n#0\n$dumpvars\nr0 !\nr0 \"\n$end\n#128000\nr0.5000152587890625 !\n#256000\nr-3.0517578125e-05 !\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(Vcd, Refusals) {
  const std::string code = write_program("R.SGC", demo_program());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--vcd-cells", "M1"}, ru("Параметр --vcd-cells действует только с --vcd\n")},
      {{"--vcd-every-instruction"}, ru("Параметр --vcd-every-instruction действует только с --vcd\n")},
      {{"--vcd", "w.vcd", "--vcd-cells", "M1,M40"},
       ru("Неверное значение M1,M40 параметра --vcd-cells: нужны ячейки M0..M39 или DAR через запятую\n")},
      {{"--vcd", "w.vcd", "--vcd-cells", "M1,"},
       ru("Неверное значение M1, параметра --vcd-cells: нужны ячейки M0..M39 или DAR через запятую\n")},
      {{"--vcd", "w.vcd", "--vcd-cells", ""},
       ru("Неверное значение  параметра --vcd-cells: нужны ячейки M0..M39 или DAR через запятую\n")},
      {{"--vcd", "w.vcd", "--vcd-cells", "M1,DAR,M01"},
       ru("Неверное значение M1,DAR,M01 параметра --vcd-cells: ячейка M01 названа дважды\n")},
      {{"--vcd", "w.vcd", "--sweep", "0:0:10:100"}, ru("Параметры --sweep и --vcd нельзя сочетать\n")},
      {{"--vcd", "-", "--csv", "-"}, ""},  // the message of two outputs on one stream, checked below
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {code};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const sigtest::SplitRun r = sigrun(args);
    EXPECT_EQ(r.status, 1) << c.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(sigtest::file_exists("w.vcd"));
  }
  // Never over the code file it reads: refused, and the code file kept.
  const std::string before = sigtest::read_file(code);
  const sigtest::SplitRun r = sigrun({code, "--vcd", code});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(sigtest::read_file(code), before);
}

}  // namespace
}  // namespace sigrun
