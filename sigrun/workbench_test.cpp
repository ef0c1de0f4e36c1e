// The signal workbench end to end, through the real sigasm and sigrun from
// $SIG_BIN: the sweep against responses known from arithmetic, and every refusal
// of its options with its message and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dos/cp866.h"
#include "sim/engine_test_support.h"
#include "svg/svg_test_support.h"
#include "testing/test_support.h"
#include "testing/tmux_session.h"

namespace sigrun {
namespace {

using namespace sim::testing;
using isa::LDA;
using isa::ADD;
constexpr uint16_t NOP = isa::NOP;
constexpr uint16_t EOP = isa::EOP;
constexpr uint16_t CVTS = isa::CVTS;

using sigtest::ru;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Samples IN `input`, converts it into DAR and writes it to OUT0: 15 instructions a
// pass, 100 kHz passes at the default clock.
isa::Program copy_program(int input = 0) {
  std::initializer_list<isa::Instruction> head = {
      op(LDA, DAR, KP(0), R00, IN(input)), op(LDA, M(0), M(0), R00, CVTS), op(LDA, M(0), M(0), R00, CVT(7)),
      op(LDA, M(0), M(0), R00, CVT(6)), op(LDA, M(0), M(0), R00, CVT(5)), op(LDA, M(0), M(0), R00, CVT(4)),
      op(LDA, M(0), M(0), R00, CVT(3)), op(LDA, M(0), M(0), R00, CVT(2)), op(LDA, M(0), M(0), R00, CVT(1)),
      op(LDA, M(0), M(0), R00, CVT(0)), op(LDA, M(0), M(0), R00, OUT(0)), op(LDA, M(0), M(0), R00, EOP)};
  return program_of(head);
}

struct Shell {
  int status = -1;
  std::string out, err;
};

// Each test in a scratch folder holding DEMO.SGC (assembled from examples/) and
// the code files it writes.
class Workbench : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = environment("SIG_BIN");
    const std::string source = environment("SIG_SOURCE");
    if (bin_.empty() || source.empty()) GTEST_SKIP() << "SIG_BIN or SIG_SOURCE is not set";
    ASSERT_TRUE(folder_.ok());
    sigtest::write_file("DEMO.SGA", sigtest::read_file(source + "/examples/DEMO.SGA"));
    ASSERT_EQ(sigtest::run_command(bin_ + "/sigasm DEMO >/dev/null 2>&1").status, 0);
    write_code("COPY.SGC", copy_program());
    sigtest::write_file("OSC.SGA", sigtest::read_file(source + "/examples/OSC.SGA"));
    ASSERT_EQ(sigtest::run_command(bin_ + "/sigasm OSC >/dev/null 2>&1").status, 0);
  }

  // The picture is well-formed XML and renders without a complaint.
  void expect_picture(const std::string& svg_file) {
    EXPECT_EQ(sigtest::run_command("xmllint --noout " + svg_file + " 2>&1").out, "") << svg_file;
    const sigtest::CommandRun render = sigtest::run_command("rsvg-convert " + svg_file + " -o picture.png 2>&1");
    EXPECT_EQ(render.status, 0) << svg_file;
    EXPECT_EQ(render.out, "") << svg_file;
    EXPECT_EQ(sigtest::read_file("picture.png").substr(1, 3), "PNG") << svg_file;
  }

  void write_code(const std::string& name, const isa::Program& program) {
    sigtest::write_file(name, sigtest::code_image(std::vector<isa::Instruction>(program.begin(), program.end())));
  }

  // sigrun with `args` (shell words), its standard output and error captured.
  Shell sigrun(const std::string& args) {
    Shell shell;
    const sigtest::CommandRun run =
        sigtest::run_command("SIG_CHARSET=cp866 " + bin_ + "/sigrun " + args + " 2>stderr.txt");
    shell.status = run.status;
    shell.out = run.out;
    shell.err = sigtest::read_file("stderr.txt");
    return shell;
  }

  std::string bin_;
  sigtest::ScratchFolder folder_;
};

struct Row {
  int frequency;
  double gain_db, phase_deg, residual_db;
};

std::vector<Row> table_rows(const std::string& csv) {
  std::vector<Row> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "freq_hz,gain_db,phase_deg,residual_db");
  while (std::getline(in, line)) {
    Row r{};
    EXPECT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &r.frequency, &r.gain_db, &r.phase_deg, &r.residual_db), 4)
        << line;
    rows.push_back(r);
  }
  return rows;
}

// A sweep's standard error without its readouts (the lines "АЧХ OUTc: ...", whose
// figures the readout tests check against formulas): its warnings and errors.
std::string warnings(const std::string& err) {
  std::string kept;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind(ru("АЧХ OUT"), 0) != 0) kept += line;
    at = end;
  }
  return kept;
}

// The generator's phase a pass at f hertz with passes of `pass_ms`.
double omega(int f, double pass_ms) { return 0.006283 * f * pass_ms; }

TEST_F(Workbench, SweepOfTheDemoLowPassIsItsTransferFunction) {
  // y += (x - y) / 4 is 0.25 / (1 - 0.75 z^-1), at 20 instructions (80/6000 ms) a pass.
  const Shell r = sigrun("DEMO.SGC --sweep 0:0:10:30000:40");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.err), "");
  const std::vector<Row> rows = table_rows(r.out);
  ASSERT_EQ(rows.size(), 40u);
  int checked = 0;
  for (const Row& row : rows) {
    const std::complex<double> h = 0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -omega(row.frequency, 80.0 / 6000))));
    // Output amplitude in steps of 1/256 for the 1000 mV (0.5) input: checked
    // where it is well above the step.
    if (std::abs(h) * 0.5 * 256 < 8) continue;
    ++checked;
    EXPECT_NEAR(row.gain_db, 20 * std::log10(std::abs(h)), 0.2) << row.frequency;
    EXPECT_NEAR(row.phase_deg, std::arg(h) * 180 / M_PI, 2.0) << row.frequency;
    EXPECT_LT(row.residual_db, -30) << row.frequency;
  }
  EXPECT_EQ(checked, 40);
}

TEST_F(Workbench, SweepOfACopyIsFlatWithinTheConversionStep) {
  for (const char* amplitude : {"1000", "2000", "100"}) {
    const Shell r = sigrun(std::string("COPY.SGC --sweep 0:0:1:32767:25 --amplitude ") + amplitude);
    ASSERT_EQ(r.status, 0) << r.err;
    const double a = std::atof(amplitude) / 2000;  // full-scale units
    // Input and output each err by less than one step of 1/256.
    const double step = 1.0 / 256;
    for (const Row& row : table_rows(r.out)) {
      EXPECT_LE(std::fabs(row.gain_db), 20 * std::log10(1 + step / a)) << amplitude << " mV, " << row.frequency;
      EXPECT_LE(std::fabs(row.phase_deg), step / a * 180 / M_PI) << amplitude << " mV, " << row.frequency;
    }
  }
}

// Whichever input a program reads, a sweep of it runs (the last one too).
TEST_F(Workbench, SweepOfEachInput) {
  for (int input = 0; input < 4; ++input) {
    write_code("IN.SGC", copy_program(input));
    const std::string in = std::to_string(input);
    const Shell r = sigrun("IN.SGC --sweep " + in + ":0:1000:2000:2");
    ASSERT_EQ(r.status, 0) << input << r.err;
    for (const Row& row : table_rows(r.out)) EXPECT_NEAR(row.gain_db, 0, 0.07) << input;
    // Another input than the one read is refused.
    const Shell other = sigrun("IN.SGC --sweep " + std::to_string((input + 1) % 4) + ":0:1000:2000:2");
    EXPECT_EQ(other.status, 1) << input;
    EXPECT_EQ(other.err, ru("Программа не читает вход IN") + std::to_string((input + 1) % 4) + "\n") << input;
  }
}

TEST_F(Workbench, SweepTableIsTheSameForAnyNumberOfJobs) {
  const Shell one = sigrun("DEMO.SGC --sweep 0:0:20:20000:30 --jobs 1");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(table_rows(one.out).size(), 30u);
  for (const char* jobs : {"--jobs 2", "--jobs 7", "--jobs 64", ""}) {
    const Shell many = sigrun(std::string("DEMO.SGC --sweep 0:0:20:20000:30 ") + jobs);
    EXPECT_EQ(many.status, 0) << jobs;
    EXPECT_EQ(many.out, one.out) << jobs;
  }
  // To a file instead: the same bytes, nothing on the standard output.
  const Shell to_file = sigrun("DEMO.SGC --sweep 0:0:20:20000:30 --csv sweep.csv");
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(sigtest::read_file("sweep.csv"), one.out);
}

TEST_F(Workbench, SweepSettleAndAmplitudeReachTheRuns) {
  // A settle of 0 fits from the first pass: the start transient of the low-pass
  // (its output starts at 0) is in the fit and leaves a larger residual.
  const std::vector<Row> settled = table_rows(sigrun("DEMO.SGC --sweep 0:0:3000:3001:2").out);
  const std::vector<Row> raw = table_rows(sigrun("DEMO.SGC --sweep 0:0:3000:3001:2 --settle 0").out);
  ASSERT_EQ(settled.size(), 2u);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_GT(raw[0].residual_db, settled[0].residual_db + 3);
  // Twice the amplitude: the same gain, the conversion's noise 6 dB further down.
  const std::vector<Row> louder = table_rows(sigrun("COPY.SGC --sweep 0:0:3000:3001:2 --amplitude 2000").out);
  const std::vector<Row> base = table_rows(sigrun("COPY.SGC --sweep 0:0:3000:3001:2").out);
  EXPECT_NEAR(louder[0].gain_db, base[0].gain_db, 0.1);
  EXPECT_NEAR(louder[0].residual_db, base[0].residual_db - 6.02, 1.0);
}

TEST_F(Workbench, SweepMessagesBesideTheTable) {
  // Above half the pass rate (8333 Hz for the copy at 1000 kHz) the sampled tone
  // aliases, and the fit at the generator's own rate still finds the copy.
  Shell r = sigrun("COPY.SGC --clock 1000 --sweep 0:0:6000:12000:3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(warnings(r.err), ru("Внимание: частоты выше 8333.333 Гц (половины частоты проходов) дают наложение спектров\n"));
  ASSERT_EQ(table_rows(r.out).size(), 3u);
  for (const Row& row : table_rows(r.out)) EXPECT_NEAR(row.gain_db, 0, 0.07) << row.frequency;

  // Overflows are counted, not stopping the sweep: a gain of 4 saturates at 1000 mV.
  write_code("LOUD.SGC", program_of({op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, CVTS),
                                     op(LDA, M(0), M(0), R00, CVT(7)), op(LDA, M(1), DAR, L(2), NOP),
                                     op(LDA, DAR, M(1), R00, NOP), op(LDA, M(0), M(0), R00, OUT(0)),
                                     op(LDA, M(0), M(0), R00, EOP)}));
  r = sigrun("LOUD.SGC --sweep 0:0:100:200:2 --settle 0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(warnings(r.err), ru("Внимание: переполнения на частотах: 2 из 2, первая 100 Гц\n"));
  r = sigrun("LOUD.SGC --sweep 0:0:100:200:2 --settle 0 --no-overflow");
  EXPECT_EQ(warnings(r.err), "");

}

// An output that never moves at a frequency (its input below the conversion's
// step) has no amplitude and no phase: the phase reads nan, not 0, a warning says
// where, and the picture draws no curve through those points.
TEST_F(Workbench, SweepPointsWhoseOutputNeverMovesHaveNoPhase) {
  Shell r = sigrun("DEMO.SGC --sweep 0:0:100:1000:3 --amplitude 5 --plot silent.svg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "freq_hz,gain_db,phase_deg,residual_db\n100,-inf,nan,nan\n316,-inf,nan,nan\n1000,-inf,nan,nan\n");
  EXPECT_EQ(r.err, ru("Внимание: выход не меняется на частотах: 3 из 3, первая 100 Гц (фаза не определена)\n"));
  expect_picture("silent.svg");
  std::string svg = sigtest::read_file("silent.svg");
  EXPECT_TRUE(svg::svgtest::curve(svg::svgtest::panel(svg, "gain"), "gain").empty());
  EXPECT_TRUE(svg::svgtest::curve(svg::svgtest::panel(svg, "phase"), "phase").empty());

  // At 10 mV the low-pass's output moves up to 9.6 kHz, not at 30 kHz: the curves
  // end at the last point that moved.
  r = sigrun("DEMO.SGC --sweep 0:0:100:30000:6 --amplitude 10 --plot part.svg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "30000,-inf,nan,nan\n");
  EXPECT_EQ(warnings(r.err), ru("Внимание: выход не меняется на частотах: 1 из 6, первая 30000 Гц (фаза не определена)\n"));
  expect_picture("part.svg");
  svg = sigtest::read_file("part.svg");
  EXPECT_EQ(svg::svgtest::curve(svg::svgtest::panel(svg, "gain"), "gain").size(), 5u);
  EXPECT_EQ(svg::svgtest::curve(svg::svgtest::panel(svg, "phase"), "phase").size(), 5u);
}

// A generator above the input's full scale (2000 mV) is clipped by the conversion:
// the sweep says so.
TEST_F(Workbench, SweepAmplitudeAboveFullScaleIsWarnedOf) {
  const std::string clipped = ru("Внимание: амплитуда 5000 мВ больше полной шкалы входа (2000 мВ), синус ограничивается\n");
  const struct {
    const char* amplitude;
    std::string err;
  } cases[] = {{"5000", clipped}, {"2001", ru("Внимание: амплитуда 2001 мВ больше полной шкалы входа (2000 мВ), синус ограничивается\n")},
               {"2000", ""}};
  for (const auto& c : cases) {
    const Shell r = sigrun(std::string("COPY.SGC --sweep 0:0:100:200:2 --amplitude ") + c.amplitude);
    EXPECT_EQ(r.status, 0) << c.amplitude;
    EXPECT_EQ(warnings(r.err), c.err) << c.amplitude;
  }
}

TEST_F(Workbench, SweepStoppedByAnErrorKeepsTheRowsBefore) {
  // The program also samples IN1, which has no generator: every frequency stops.
  write_code("TWO.SGC", program_of({op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, IN(1)),
                                    op(LDA, M(0), M(0), R00, OUT(0))}));
  Shell r = sigrun("TWO.SGC --sweep 0:0:100:1000:3");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "freq_hz,gain_db,phase_deg,residual_db\n");
  EXPECT_EQ(r.err, ru("Отсутствуют данные о вводе синусов для входа IN1\n"));
  // With a generator on IN1 it runs.
  r = sigrun("TWO.SGC --sweep 0:0:100:1000:3 --sine 1:500:50 --settle 10");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(table_rows(r.out).size(), 3u);
}

TEST_F(Workbench, BodePlotShowsTheTable) {
  const Shell r = sigrun("DEMO.SGC --sweep 0:0:10:30000:60 --csv bode.csv --plot bode.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  expect_picture("bode.svg");
  const std::string svg = sigtest::read_file("bode.svg");
  EXPECT_NE(svg.find("DEMO.SGC \u00B7 6000 \u043A\u0413\u0446"), std::string::npos);
  const std::vector<Row> rows = table_rows(sigtest::read_file("bode.csv"));
  ASSERT_EQ(rows.size(), 60u);
  for (const char* id : {"gain", "phase"}) {
    const std::string panel = svg::svgtest::panel(svg, id);
    const svg::svgtest::Axis x = svg::svgtest::axis(svg::svgtest::ticks(panel, "tick-x"), true);
    const svg::svgtest::Axis y = svg::svgtest::axis(svg::svgtest::ticks(panel, "tick-y"), false);
    const auto points = svg::svgtest::curve(panel, id);
    ASSERT_EQ(points.size(), rows.size()) << id;
    for (size_t k = 0; k < rows.size(); ++k) {
      const double value = std::string(id) == "gain" ? rows[k].gain_db : rows[k].phase_deg;
      EXPECT_NEAR(x.value(points[k].first), rows[k].frequency, 0.01 * x.resolution(rows[k].frequency)) << id << k;
      EXPECT_NEAR(y.value(points[k].second), value, 0.01 * y.resolution(value) + 0.0005) << id << k;
    }
  }
}

// On a terminal a long run shows its progress on standard error, and the bar is
// gone when the run ends; through a pipe (every other test) nothing is shown.
TEST_F(Workbench, ProgressBarOnATerminal) {
  if (!sigtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  // The run must last well over the second before the bar shows, yet end soon on
  // a slow build (the sanitizers make the engine many times slower): its length is
  // taken from the fastest of three short runs timed first, for some five seconds,
  // and a run that ended before its bar showed (the machine was busy while it was
  // timed) is made four times longer and started again.
  double seconds = 1e9;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sigrun("DEMO.SGC -n 1000000 --sine 0:1000:100 --quiet").status, 0);
    seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  long long passes = std::max(4000000LL, static_cast<long long>(5.0e6 / std::max(seconds, 1e-3)));
  for (int attempt = 0; attempt < 3; ++attempt, passes *= 4) {
    sigtest::TmuxSession session(bin_ + "/sigrun DEMO.SGC -n " + std::to_string(passes) +
                                     " --sine 0:1000:100 --quiet; echo END; sleep 1",
                                 100, 10, "xterm-256color", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, folder_.path());
    ASSERT_TRUE(session.started());
    if (!session.wait_for("\u043E\u0441\u0442\u0430\u043B\u043E\u0441\u044C", 20000)) {  // "осталось"
      ASSERT_NE(session.capture_text().rfind("END", 0), std::string::npos) << "neither the bar nor the end";
      continue;
    }
    EXPECT_NE(session.capture_text().find("%"), std::string::npos);
    EXPECT_TRUE(session.wait_for("END", 120000));
    const std::string screen = session.capture_text();
    EXPECT_EQ(screen.find("%"), std::string::npos) << screen;
    EXPECT_EQ(screen.rfind("END", 0), 0u) << screen;  // the bar's row was cleared for what follows
    return;
  }
  FAIL() << "every run ended before its bar showed";
}

// Ctrl-C (or Ctrl-\\) during a run erases the bar as its end does: its row is left
// blank with the cursor at its start (the terminal's "^C" echo too), so what the
// shell writes next starts a clean line. The shell traps the signal to go on.
TEST_F(Workbench, ProgressBarIsErasedWhenASignalEndsTheRun) {
  if (!sigtest::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  for (const char* key : {"C-c", "C-\\"}) {
    sigtest::TmuxSession session("trap : INT QUIT; ulimit -c 0; " + bin_ +
                                     "/sigrun DEMO.SGC -n 400000000 --sine 0:1000:100 --quiet --csv out.csv; echo END; sleep 1",
                                 100, 10, "xterm-256color", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, folder_.path());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("\u043E\u0441\u0442\u0430\u043B\u043E\u0441\u044C", 20000)) << key;  // "осталось"
    session.send_keys(key);
    EXPECT_TRUE(session.wait_for("END", 10000)) << key;
    const std::string screen = session.capture_text();
    EXPECT_EQ(screen.find("%"), std::string::npos) << key << ":\n" << screen;
    EXPECT_EQ(screen.find("^"), std::string::npos) << key << ":\n" << screen;
    // The shell may say how its command ended ("Quit") before the END it writes.
    EXPECT_TRUE(screen.rfind("END", 0) == 0 || screen.find("\nEND") != std::string::npos) << key << ":\n" << screen;
    EXPECT_FALSE(sigtest::file_exists("out.csv")) << key;
    EXPECT_EQ(sigtest::run_command("ls -A | grep '^\\.' | wc -l").out, "0\n") << key;
  }
}

// The README's picture is what its documented command makes of the demo.
// The README's design over measurement: sigdesign's filter and its CSV, assembled
// and swept with --plot-reference.
TEST_F(Workbench, ReadmeDesignPictureIsUpToDate) {
  ASSERT_EQ(sigtest::run_command(bin_ + "/sigdesign filter lowpass butterworth 4 --fc 2000 --rate 20000 -o LOW4.SGA "
                                        ">/dev/null 2>&1 && " + bin_ + "/sigasm LOW4 >/dev/null 2>&1")
                .status,
            0);
  const Shell r = sigrun("LOW4.SGC --sweep 0:0:20:10000 --plot low4-design.svg --plot-reference LOW4-design.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sigtest::read_file("low4-design.svg"), sigtest::read_file(environment("SIG_SOURCE") + "/docs/low4-design.svg"))
      << "regenerate docs/low4-design.svg with the commands in README.md";
  expect_picture("low4-design.svg");
}

TEST_F(Workbench, ReadmePictureIsUpToDate) {
  const Shell r = sigrun("DEMO.SGC --sweep 0:0:10:30000 --plot demo-sweep.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sigtest::read_file("demo-sweep.svg"), sigtest::read_file(environment("SIG_SOURCE") + "/docs/demo-sweep.svg"))
      << "regenerate docs/demo-sweep.svg with the command in README.md";
  expect_picture("demo-sweep.svg");
}

struct PassRow {
  double time;
  double out[8];
};

std::vector<PassRow> pass_rows(const std::string& csv) {
  std::vector<PassRow> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    PassRow r{};
    long long pass;
    EXPECT_EQ(std::sscanf(line.c_str(), "%lld,%lf,%lf,%lf", &pass, &r.time, &r.out[0], &r.out[1]), 4) << line;
    rows.push_back(r);
  }
  return rows;
}

TEST_F(Workbench, WaveformPlotShowsEveryPassAsASteps) {
  const Shell r = sigrun("OSC.SGC -n 300 --csv osc.csv --plot osc.svg --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_picture("osc.svg");
  const std::string svg = sigtest::read_file("osc.svg");
  const std::string panel = svg::svgtest::panel(svg, "outputs");
  EXPECT_NE(panel.find("class=\"legend\""), std::string::npos);
  const svg::svgtest::Axis x = svg::svgtest::axis(svg::svgtest::ticks(panel, "tick-x"), false);
  const svg::svgtest::Axis y = svg::svgtest::axis(svg::svgtest::ticks(panel, "tick-y"), false);
  const std::vector<PassRow> rows = pass_rows(sigtest::read_file("osc.csv"));
  ASSERT_EQ(rows.size(), 300u);
  for (int c = 0; c < 2; ++c) {
    const std::vector<svg::svgtest::Run> runs = svg::svgtest::steps(panel, "OUT" + std::to_string(c));
    ASSERT_EQ(runs.size(), rows.size()) << c;
    for (size_t k = 0; k < rows.size(); ++k) {
      // Pass k holds its value from the end of pass k - 1 to its own end.
      EXPECT_NEAR(x.value(runs[k].x0), k == 0 ? 0 : rows[k - 1].time, 0.01 * x.resolution(1)) << c << " " << k;
      EXPECT_NEAR(x.value(runs[k].x1), rows[k].time, 0.01 * x.resolution(1)) << c << " " << k;
      EXPECT_NEAR(y.value(runs[k].y), rows[k].out[c], 0.01 * y.resolution(1)) << c << " " << k;
    }
  }
}

TEST_F(Workbench, LongRunIsThinnedNotCut) {
  // A million passes, 10 s: the picture holds them all in bands per pixel column.
  const Shell r = sigrun("OSC.SGC -n 1000000 --plot long.svg --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_picture("long.svg");
  const std::string svg = sigtest::read_file("long.svg");
  EXPECT_LT(svg.size(), 200000u);
  const std::string panel = svg::svgtest::panel(svg, "outputs");
  EXPECT_EQ(svg::svgtest::steps(panel, "OUT0").size(), 0u);
  const std::string band_start = "<polygon class=\"band\" id=\"OUT0\" points=\"";
  const size_t band = panel.find(band_start);
  ASSERT_NE(band, std::string::npos);
  const size_t list = band + band_start.size();
  // The band spans the whole run, and the oscillator's full swing.
  const svg::svgtest::Axis x = svg::svgtest::axis(svg::svgtest::ticks(panel, "tick-x"), false);
  const svg::svgtest::Axis y = svg::svgtest::axis(svg::svgtest::ticks(panel, "tick-y"), false);
  double first = 1e9, last = -1e9, low = 1e9, high = -1e9;
  std::istringstream points(panel.substr(list, panel.find('"', list) - list));
  std::string pair;
  while (points >> pair) {
    const double px = std::atof(pair.c_str()), py = std::atof(pair.c_str() + pair.find(',') + 1);
    first = std::min(first, x.value(px));
    last = std::max(last, x.value(px));
    low = std::min(low, y.value(py));
    high = std::max(high, y.value(py));
  }
  // A run of 10 s reads in seconds.
  EXPECT_NE(svg.find(">Время, с</text>"), std::string::npos);
  EXPECT_NEAR(first, 0, 0.015);
  EXPECT_NEAR(last, 10, 0.015);
  EXPECT_NEAR(low, -0.5, 0.01);
  EXPECT_NEAR(high, 0.5, 0.01);
}

// "OUTc: пик F Гц, L дБ" from standard error.
bool read_peak(const std::string& err, int channel, double& hz, double& db) {
  const std::string head = "OUT" + std::to_string(channel) + ru(": пик ");
  const size_t at = err.find(head);
  if (at == std::string::npos) return false;
  const std::string rest = err.substr(at + head.size());
  return std::sscanf(rest.c_str(), "%lf", &hz) == 1 &&
         std::sscanf(rest.substr(rest.find(", ") + 2).c_str(), "%lf", &db) == 1;
}

TEST_F(Workbench, SpectrumOfTheOscillatorPeaksAtItsDesignFrequency) {
  const Shell r = sigrun("OSC.SGC -n 20000 --spectrum --quiet --plot spectrum.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  // Two integrators with the step 1/16: cos w = 1 - f^2 / 2 at 100 kHz passes,
  // amplitude sqrt(K / (1 - f^2 / 4)) with K = 1/4.
  const double f = 1.0 / 16;
  const double design_hz = 2 * std::asin(f / 2) / (2 * M_PI) * 100000;
  const double design_db = 20 * std::log10(std::sqrt(0.25 / (1 - f * f / 4)));
  for (int c = 0; c < 2; ++c) {
    double hz = 0, db = 0;
    ASSERT_TRUE(read_peak(r.err, c, hz, db)) << r.err;
    EXPECT_NEAR(hz, design_hz, 0.5) << c;  // a bin is 5 Hz
    EXPECT_NEAR(db, design_db, 0.35) << c;
  }
  std::istringstream table(r.out);
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line, "freq_hz,OUT0_db,OUT1_db");
  size_t rows = 0;
  while (std::getline(table, line)) ++rows;
  EXPECT_EQ(rows, 10001u);  // 20000 passes, bins 0 .. 10000 of 5 Hz
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1, 11), "50000.0000,");
  expect_picture("spectrum.svg");
  EXPECT_NE(svg::svgtest::panel(sigtest::read_file("spectrum.svg"), "spectrum").find("id=\"OUT1\""), std::string::npos);
}

TEST_F(Workbench, SpectrumOfAFilteredSineAndTheSettle) {
  // The demo low-pass at 1000 Hz: -0.35 dB on a 1000 mV (-6.02 dB) input; the
  // spectrum of the passes after the settle goes to --csv, the final state stays.
  const Shell r = sigrun("DEMO.SGC -n 30000 --settle 5000 --sine 0:1000:1000 --spectrum --csv s.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("M00 ", 0), 0u);
  EXPECT_NE(r.out.find("PASSES 30000\n"), std::string::npos);
  double hz = 0, db = 0;
  ASSERT_TRUE(read_peak(r.err, 0, hz, db)) << r.err;
  EXPECT_NEAR(hz, 1000 * 0.006283 * 1000 / (2 * M_PI), 0.5);
  EXPECT_NEAR(db, -6.02 - 0.35, 0.35);
  EXPECT_EQ(sigtest::read_file("s.csv").substr(0, 16), "freq_hz,OUT0_db\n");
}

// The demo's 75 kHz passes, a 1000 Hz generator (999.97 Hz, the generator's own
// rate): each row's frequency is its bin over the padded transform's length (the
// next even length whose half has no prime factor above 5), not over the passes,
// and the peak lies at the tone whatever the padding.
TEST_F(Workbench, SpectrumFrequenciesOfAPaddedTransform) {
  const double tone_hz = 1000 * 0.006283 * 1000 / (2 * M_PI);
  const struct {
    long long passes;
    int length;  // of the transform
  } cases[] = {{1000, 1000}, {1001, 1024}, {20002, 20250}};
  for (const auto& c : cases) {
    const Shell r = sigrun("DEMO.SGC --sine 0:1000:1000 --spectrum --quiet -n " + std::to_string(c.passes));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream table(r.out);
    std::string line;
    std::getline(table, line);
    std::vector<double> frequencies;
    while (std::getline(table, line)) frequencies.push_back(std::atof(line.c_str()));
    ASSERT_EQ(frequencies.size(), static_cast<size_t>(c.length / 2 + 1)) << c.passes;
    for (const size_t bin : {size_t{1}, size_t{7}, frequencies.size() - 1})
      EXPECT_NEAR(frequencies[bin], static_cast<double>(bin) * 75000.0 / c.length, 0.00005) << c.passes << " " << bin;
    double hz = 0, db = 0;
    ASSERT_TRUE(read_peak(r.err, 0, hz, db)) << r.err;
    EXPECT_NEAR(hz, tone_hz, 3) << c.passes;  // bins of 3.7 to 75 Hz
  }
}

// The strongest bin of a tone right at the bound of the window's DC lobe (2 x
// length / passes bins: bin 2 here, 150 Hz) is the tone's, not DC.
TEST_F(Workbench, SpectrumPeakAtTheDcLobeBoundIsTheTone) {
  const Shell r = sigrun("DEMO.SGC -n 1000 --sine 0:1000:150 --spectrum --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  double hz = 0, db = 0;
  ASSERT_TRUE(read_peak(r.err, 0, hz, db)) << r.err;
  EXPECT_NEAR(hz, 150 * 0.006283 * 1000 / (2 * M_PI), 1);
}

// A spectrum takes 16 to 4194304 passes: both bounds themselves are taken.
TEST_F(Workbench, SpectrumTakesItsBoundsThemselves) {
  for (const char* length : {"-n 16", "-n 4194304"}) {
    const Shell r = sigrun(std::string("DEMO.SGC --sine 0:1000:150 --spectrum --quiet --csv /dev/null ") + length);
    EXPECT_EQ(r.status, 0) << length << r.err;
    EXPECT_EQ(r.err.rfind("OUT0: ", 0), 0u) << length << r.err;
  }
}

// The rows of a spectrum table (after its header): frequency and the first level.
std::vector<std::pair<double, double>> spectrum_rows(const std::string& csv) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    double f = 0, level = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &f, &level) == 2) rows.emplace_back(f, level);
  }
  return rows;
}

// The flat-top window reads the demo's output tone at its level, 0.25 / |1 - 0.75
// e^-jw| of the 1000 mV input (half of full scale), wherever it falls between bins;
// the table holds the range asked for, and the peaks come strongest first.
TEST_F(Workbench, SpectrumRangeAndTheFlatTopLevel) {
  const Shell r = sigrun("DEMO.SGC -n 8192 --settle 100 --sine 0:1000:1000 --spectrum --window flat-top "
                         "--range 500:2000.5 --peaks 2 --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 16), "freq_hz,OUT0_db\n");
  const std::vector<std::pair<double, double>> rows = spectrum_rows(r.out);
  const double bin = 75000.0 / 8100;  // 8092 passes padded to 8100
  ASSERT_FALSE(rows.empty());
  EXPECT_NEAR(rows.front().first, std::ceil(500 / bin) * bin, 1e-3);
  EXPECT_NEAR(rows.back().first, std::floor(2000.5 / bin) * bin, 1e-3);
  EXPECT_EQ(rows.size(), static_cast<size_t>(std::floor(2000.5 / bin) - std::ceil(500 / bin) + 1));
  const double tone_hz = 1000 * 0.006283 * 1000 / (2 * M_PI);
  const double w = 2 * M_PI * tone_hz / 75000;
  const double expected = 20 * std::log10(0.5 * 0.25 / std::abs(1.0 - 0.75 * std::exp(std::complex<double>(0, -w))));
  double hz = 0, db = 0;
  ASSERT_TRUE(read_peak(r.err, 0, hz, db)) << r.err;
  EXPECT_NEAR(hz, tone_hz, bin / 4);
  // The window's 0.01 dB, and the conversion's noise in the bins of the tone.
  EXPECT_NEAR(db, expected, 0.02);
  // A second line: the next peak, weaker, somewhere else in the range.
  const size_t second = r.err.find('\n') + 1;
  ASSERT_TRUE(read_peak(r.err.substr(second), 0, hz, db)) << r.err;
  EXPECT_GE(hz, 500);
  EXPECT_LE(hz, 2000.5);
  EXPECT_LT(db, expected - 40);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
}

// The copy of a sine carries the conversion's error: the floor of a sign and eight
// bits, uniform over a step of 1/256, variance 1/256^2 / 12, white at the 100 kHz
// passes: 10 log10(4 x (1/256^2 / 12) / 100000) = -102.93 dB/Hz as a density, the
// same for every window. Averaged over 64 segments its level scatters by 12.5 %.
TEST_F(Workbench, SpectrumDensityOfTheConversionNoise) {
  const double expected = 10 * std::log10(4 * (1.0 / 65536 / 12) / 100000);
  for (const char* window : {"hann", "blackman-harris"}) {
    const Shell r = sigrun(std::string("COPY.SGC -n 65536 --sine 0:1000:997 --spectrum --density --segments 64 "
                                       "--overlap 0 --quiet --range 3000:45000 --window ") + window);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 19), "freq_hz,OUT0_db_hz\n");
    const std::vector<std::pair<double, double>> rows = spectrum_rows(r.out);
    ASSERT_GT(rows.size(), 400u);
    double sum = 0;
    for (const auto& row : rows) sum += std::pow(10.0, row.second / 10);
    EXPECT_NEAR(10 * std::log10(sum / static_cast<double>(rows.size())), expected, 0.2) << window;
    EXPECT_NE(r.err.find(ru(" дБ/Гц\n")), std::string::npos) << r.err;
  }
}

// A picture on a log axis starts at the range's first frequency, and a run of many
// bins is drawn as one line, the greatest level of each column, not a band.
TEST_F(Workbench, SpectrumPictureOnALogAxis) {
  const Shell r = sigrun("OSC.SGC -n 100000 --spectrum --quiet --log-frequency --range 100:50000 --plot s.svg --csv s.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_picture("s.svg");
  const std::string panel = svg::svgtest::panel(sigtest::read_file("s.svg"), "spectrum");
  EXPECT_EQ(panel.find("class=\"band\""), std::string::npos);
  EXPECT_NE(panel.find("class=\"curve\" id=\"OUT0\""), std::string::npos);
  EXPECT_NE(panel.find(">100</text>"), std::string::npos);
}

// The figures of a --distortion run: its one CSV row.
struct DistortionRow {
  double hz = 0, level = 0, thd = 0, thdn = 0, snr = 0, sinad = 0, sfdr = 0, enob = 0;
  int harmonics = 0;
  double low = 0, high = 0;
};

DistortionRow distortion_row(const std::string& csv) {
  DistortionRow r;
  const size_t at = csv.find('\n');
  EXPECT_EQ(csv.substr(0, at + 1),
            "freq_hz,level_db,thd_db,thdn_db,snr_db,sinad_db,sfdr_db,enob,harmonics,band_low_hz,band_high_hz\n");
  EXPECT_EQ(std::sscanf(csv.c_str() + at + 1, "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d,%lf,%lf", &r.hz, &r.level, &r.thd,
                        &r.thdn, &r.snr, &r.sinad, &r.sfdr, &r.enob, &r.harmonics, &r.low, &r.high),
            11)
      << csv;
  return r;
}

// The copy program's output is its input converted to a sign and eight bits: the
// conversion leaves the largest multiple of 1/256 below the sample, an error
// uniform over one step q = 2^-8, of variance q^2 / 12 (its mean, -q/2, is DC and
// no noise). Against a sine of amplitude 1/2 (1000 mV), power 1/8:
// SNR = 10 log10((1/8) / (2^-16 / 12)) = 10 log10(98304) = 49.93 dB, which is
// 6.02 x 9 + 1.76 dB for nine bits at full scale, less 6.02 dB for the half
// amplitude; ENOB, referred to full scale, 9.
TEST_F(Workbench, DistortionOfTheCopyIsTheConversionsStep) {
  const Shell r = sigrun("COPY.SGC --distortion 0:0:997");
  ASSERT_EQ(r.status, 0) << r.err;
  const DistortionRow d = distortion_row(r.out);
  EXPECT_NEAR(d.hz, 997 * 0.006283 * 1000 / (2 * M_PI), 0.001);
  EXPECT_NEAR(d.level, 20 * std::log10(0.5), 0.01);
  EXPECT_NEAR(d.snr, 10 * std::log10(98304), 0.05);
  EXPECT_NEAR(d.enob, 9.0, 0.05);
  EXPECT_LT(d.thd, -60);
  EXPECT_EQ(d.harmonics, 9);
  EXPECT_EQ(d.low, 0);
  EXPECT_EQ(d.high, 50000);
  EXPECT_NE(r.err.find(ru("Гармоники 2..10 (учтено: 9), полоса 0.000..50000.000 Гц\n")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(ru("\nОСШ 49.9")), std::string::npos) << r.err;
}

// The harmonics of a clipped sine, x = a cos clipped at +-c with sin(alpha) = c / a:
//   b1 = (2a / pi)(alpha + sin alpha cos alpha),
//   bk = (2a / pi)(sin((k-1) alpha) / (k-1) - sin((k+1) alpha) / (k+1)) + 4c cos(k alpha) / (pi k), k odd.
double clipped_harmonic(double a, double c, int k) {
  const double alpha = std::asin(c / a);
  if (k == 1) return 2 * a / M_PI * (alpha + std::sin(alpha) * std::cos(alpha));
  return 2 * a / M_PI * (std::sin((k - 1) * alpha) / (k - 1) - std::sin((k + 1) * alpha) / (k + 1)) +
         4 * c * std::cos(k * alpha) / (M_PI * k);
}

// CLIP's limiter (OUT1) clips 0.9 of full scale at -1/4 below and 63/256 above;
// its compressor (OUT0) is 3/4 of the limiter plus x / 4. THD over harmonics
// 2..10 against the closed forms: the limiter's between those of the two clipping
// levels, the compressor's within the conversion's step.
TEST_F(Workbench, DistortionOfTheClipperIsItsClosedForm) {
  sigtest::write_file("CLIP.SGA", sigtest::read_file(environment("SIG_SOURCE") + "/examples/CLIP.SGA"));
  ASSERT_EQ(sigtest::run_command(bin_ + "/sigasm CLIP >/dev/null 2>&1").status, 0);
  const double a = 0.9;
  const auto thd = [&](double c, double share, double linear) {
    double d = 0;
    for (int k = 3; k <= 9; k += 2) d += std::pow(share * clipped_harmonic(a, c, k), 2);
    return 10 * std::log10(d / std::pow(share * clipped_harmonic(a, c, 1) + linear, 2));
  };
  Shell r = sigrun("CLIP.SGC --no-overflow --distortion 0:1:50 --amplitude 1800");
  ASSERT_EQ(r.status, 0) << r.err;
  DistortionRow d = distortion_row(r.out);
  const double low = thd(0.25, 1, 0), high = thd(63.0 / 256, 1, 0);  // -9.38 and -9.32 dB
  EXPECT_GT(d.thd, std::min(low, high) - 0.01);
  EXPECT_LT(d.thd, std::max(low, high) + 0.01);
  r = sigrun("CLIP.SGC --no-overflow --distortion 0:0:50 --amplitude 1800");
  ASSERT_EQ(r.status, 0) << r.err;
  d = distortion_row(r.out);
  EXPECT_NEAR(d.thd, thd(0.25, 0.75, a / 4), 0.05);  // -15.20 dB
  // Only the harmonics in a band count: 2..10 of 50 Hz above 260 Hz are 6..10.
  r = sigrun("CLIP.SGC --no-overflow --distortion 0:0:50 --amplitude 1800 --range 260:18750 --harmonics 10");
  d = distortion_row(r.out);
  EXPECT_EQ(d.harmonics, 5);
  EXPECT_EQ(d.low, 260);
  // The picture labels the tone and the odd harmonics, which stand out of the
  // floor; the even ones, at the floor of a symmetric clipper, go unlabelled.
  r = sigrun("CLIP.SGC --no-overflow --distortion 0:1:50 --amplitude 1800 --plot clip.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_picture("clip.svg");
  const std::string svg = sigtest::read_file("clip.svg");
  for (const char* label : {">50 \u0413\u0446, ", ">150 \u0413\u0446, ", ">450 \u0413\u0446, "})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  for (const char* label : {">100 \u0413\u0446, ", ">200 \u0413\u0446, "}) EXPECT_EQ(svg.find(label), std::string::npos) << label;
}

// H1 of the demo low-pass from 300 mV of white noise, 64 segments halved by
// overlap, against 0.25 / (1 - 0.75 e^-jw): each bin within six of the standard
// deviations its coherence gives, sqrt((1 - g^2) / (2 K g^2)) of the gain (K the
// segments; the conversion's step is the noise that lowers g^2 below 1).
TEST_F(Workbench, TransferEstimateOfTheDemoFromNoise) {
  const Shell r = sigrun("DEMO.SGC -n 65536 --noise 0:300:5 --transfer 0:0 --quiet --plot h1.svg --range 10:40000");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_picture("h1.svg");
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "freq_hz,gain_db,phase_deg,coherence");
  const int segments = 32;
  size_t rows = 0;
  while (std::getline(in, line)) {
    double f = 0, gain = 0, phase = 0, coherence = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &f, &gain, &phase, &coherence), 4) << line;
    ++rows;
    EXPECT_GE(f, 10);
    const double w = 2 * M_PI * f / 75000;
    const std::complex<double> h = 0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -w)));
    const double g2 = std::min(coherence, 1 - 5e-5);  // as printed, to four places
    const double sigma = std::sqrt((1 - g2) / (2 * segments * g2));
    EXPECT_NEAR(gain, 20 * std::log10(std::abs(h)), 6 * 8.686 * sigma + 0.01) << f;
    EXPECT_NEAR(phase, std::arg(h) * 180 / M_PI, 6 * sigma * 180 / M_PI + 0.1) << f;
  }
  EXPECT_EQ(rows, 2000u);  // 18.75 Hz bins from 18.75 to 37500
  // The same seed gives the same table, another seed another.
  EXPECT_EQ(sigrun("DEMO.SGC -n 65536 --noise 0:300:5 --transfer 0:0 --quiet --range 10:40000").out, r.out);
  EXPECT_NE(sigrun("DEMO.SGC -n 65536 --noise 0:300:6 --transfer 0:0 --quiet --range 10:40000").out, r.out);

  // A chirp from an audio file does as well within its sweep (100 Hz to 20 kHz in
  // 2 s); the run lasts the file.
  ASSERT_EQ(sigtest::run_command("sox -n -r 48000 -b 16 chirp.wav synth 2 sine 100-20000 vol 0.5 2>&1").out, "");
  const Shell chirp = sigrun("DEMO.SGC --audio 0:chirp.wav --transfer 0:0 --quiet --range 200:15000");
  ASSERT_EQ(chirp.status, 0) << chirp.err;
  std::istringstream rows_in(chirp.out);
  std::getline(rows_in, line);
  size_t chirp_rows = 0;
  while (std::getline(rows_in, line)) {
    double f = 0, gain = 0, phase = 0, coherence = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &f, &gain, &phase, &coherence), 4) << line;
    ++chirp_rows;
    const double w = 2 * M_PI * f / 75000;
    const std::complex<double> h = 0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -w)));
    EXPECT_NEAR(gain, 20 * std::log10(std::abs(h)), 0.15) << f;
    EXPECT_NEAR(phase, std::arg(h) * 180 / M_PI, 1.0) << f;
  }
  EXPECT_GT(chirp_rows, 1000u);
}

// The noise input through the copy program: its spectrum as a density is flat at
// 10 log10(4 s^2 / R), s = 300 / 2000 of full scale at R = 100 kHz.
TEST_F(Workbench, NoiseInputIsWhiteAtItsLevel) {
  const Shell r = sigrun("COPY.SGC -n 65536 --noise 0:300 --spectrum --density --segments 64 --quiet --range 1000:49000");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::pair<double, double>> rows = spectrum_rows(r.out);
  double sum = 0;
  for (const auto& row : rows) sum += std::pow(10.0, row.second / 10);
  const double s = 0.15;
  EXPECT_NEAR(10 * std::log10(sum / static_cast<double>(rows.size())), 10 * std::log10(4 * s * s / 100000), 0.1);
}

// An audio file's samples as sox reads them (an independent reading): 32-bit
// floats, or 32-bit integers over 2^31, frame after frame.
std::vector<double> sox_samples(const std::string& file, bool integers) {
  const sigtest::CommandRun run = sigtest::run_command("sox " + file + (integers ? " -t raw -e signed -b 32 - 2>/dev/null" : " -t raw -e floating-point -b 32 - 2>/dev/null"));
  std::vector<double> samples;
  for (size_t at = 0; at + 4 <= run.out.size(); at += 4) {
    if (integers) {
      int32_t v;
      std::memcpy(&v, run.out.data() + at, 4);
      samples.push_back(v / 2147483648.0);
    } else {
      float v;
      std::memcpy(&v, run.out.data() + at, 4);
      samples.push_back(v);
    }
  }
  return samples;
}

std::string soxi(const std::string& option, const std::string& file) {
  const std::string out = sigtest::run_command("soxi " + option + " " + file + " 2>/dev/null").out;
  return out.substr(0, out.find('\n'));
}

TEST_F(Workbench, AudioOutHoldsEveryPassExactly) {
  // OUT5 then OUT2 in the program: the file's channels in channel order, 2 then 5.
  write_code("TWO_OUT.SGC", program_of({op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, CVTS),
                                        op(LDA, M(0), M(0), R00, CVT(7)), op(LDA, M(0), M(0), R00, CVT(6)),
                                        op(LDA, M(0), M(0), R00, CVT(5)), op(LDA, M(0), M(0), R00, CVT(4)),
                                        op(LDA, M(0), M(0), R00, CVT(3)), op(LDA, M(0), M(0), R00, OUT(5)),
                                        op(LDA, DAR, DAR, R(1), NOP), op(ADD, DAR, KM(8), R(2), OUT(2)),
                                        op(LDA, M(0), M(0), R00, EOP)}));
  // 14 instructions a pass: 107142.857143 passes a second at 6 MHz, 75000 at 4.2 MHz.
  const struct {
    const char* file;
    const char* clock;
    const char* rate;
    std::string err;
  } cases[] = {
      {"two.wav", "6000", "107143", ru("Частота проходов 107142.857143 Гц, в файле two.wav 107143 Гц\n")},
      {"two.flac", "4200", "75000", ru("Частота проходов 75000.000000 Гц, в файле two.flac 75000 Гц\n")},
  };
  for (const auto& c : cases) {
    const char* file = c.file;
    const Shell r = sigrun(std::string("TWO_OUT.SGC -n 5000 --sine 0:1500:700 --csv two.csv --quiet --clock ") + c.clock +
                           " --audio-out " + file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(sigtest::run_command(std::string("sox ") + file + " -n 2>&1").out, "") << file;  // not a warning
    EXPECT_EQ(soxi("-r", file), c.rate);
    EXPECT_EQ(soxi("-c", file), "2");
    std::istringstream csv(sigtest::read_file("two.csv"));
    std::string line;
    std::getline(csv, line);
    std::vector<double> expected;
    while (std::getline(csv, line)) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
      expected.push_back(std::atof(fields[2 + 2].c_str()));
      expected.push_back(std::atof(fields[2 + 5].c_str()));
    }
    const std::vector<double> samples = sox_samples(file, std::string(file).find(".flac") != std::string::npos);
    ASSERT_EQ(samples.size(), 10000u) << file;
    for (size_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k], expected[k]) << file << " " << k;
  }
}

TEST_F(Workbench, AudioOutResampled) {
  // The copy of a 1000 Hz sine at 100 kHz passes, resampled to 48 kHz: half a
  // second gives 24000 frames of a sine whose extremes stay those of the copy.
  Shell r = sigrun("COPY.SGC -n 50000 --sine 0:1000:1000 --quiet --audio-out r.flac:48000");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, ru("Частота проходов 100000.000000 Гц, в файле r.flac 48000 Гц\n"));
  EXPECT_EQ(soxi("-r", "r.flac"), "48000");
  std::vector<double> samples = sox_samples("r.flac", true);
  EXPECT_EQ(samples.size(), 24000u);
  double low = 1, high = -1;
  for (size_t k = 1000; k + 1000 < samples.size(); ++k) {
    low = std::min(low, samples[k]);
    high = std::max(high, samples[k]);
  }
  EXPECT_NEAR(high, 0.5, 0.01);
  EXPECT_NEAR(low, -0.5, 0.01);

  // The oscillator's outputs peak at 129/256: so do their last resampled frames,
  // as every other (the end of the run used to ring up to 0.54).
  for (const char* passes : {"5000", "12345"}) {
    r = sigrun(std::string("OSC.SGC --quiet --audio-out osc2.wav:48000 -n ") + passes);
    ASSERT_EQ(r.status, 0) << r.err;
    samples = sox_samples("osc2.wav", false);
    ASSERT_GT(samples.size(), 128u);
    double end_peak = 0;
    for (size_t k = samples.size() - 128; k < samples.size(); ++k) end_peak = std::max(end_peak, std::fabs(samples[k]));
    EXPECT_LE(end_peak, 129.0 / 256 + 1.0 / 256) << passes;
  }
}

// A file of `bits`-bit samples (frames of `channels`) at `rate` Hz made by sox from
// raw little-endian integers; its kind from the name's extension.
void make_audio(const std::string& name, int rate, int bits, int channels, const std::vector<int32_t>& samples) {
  std::string raw;
  for (const int32_t v : samples)
    for (int b = 0; b < bits / 8; ++b) raw += static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF);
  sigtest::write_file("samples.raw", raw);
  const std::string command = "sox -t raw -r " + std::to_string(rate) + " -e signed -b " + std::to_string(bits) +
                              " -c " + std::to_string(channels) + " -L samples.raw " + name + " 2>&1";
  ASSERT_EQ(sigtest::run_command(command).out, "") << command;
}

// The SAMPLE column (input_sample) of the trace lines of instruction `at`, one a pass.
std::vector<long long> sampled(const std::string& trace, int at) {
  std::vector<long long> values;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    long long pass, pc, b, dar, sample;
    if (std::sscanf(line.c_str(), "%lld %lld %lld %lld %lld", &pass, &pc, &b, &dar, &sample) == 5 && pc == at)
      values.push_back(sample);
  }
  return values;
}

// At 8 kHz an instruction takes 0.5 ms: with EOP at instruction 0 a pass is 4
// instructions, 2 ms. IN0 at instruction 0 samples at 2k ms, IN1 at instruction 1
// at 2k + 0.5 ms, each after M1 has been counted up at instruction 0.
isa::Program slow_sampler() {
  return program_of({op(ADD, M(1), KP(1), R(8), EOP), op(LDA, M(0), M(0), R00, IN(0)), op(LDA, M(0), M(0), R00, IN(1)),
                     op(LDA, M(0), M(0), R00, NOP)});
}

TEST_F(Workbench, AudioInputSamplesTheFileAtTheSamplingTimes) {
  write_code("SLOW.SGC", slow_sampler());
  // IN0 samples at 2k + 0.5 ms: on the samples of a 2000 Hz file (every 0.5 ms, so
  // sample 4k + 1), and between two samples of a 1000 Hz file (half-way from 2k to 2k + 1).
  const std::vector<int32_t> words = {0, 1, -1, 32767, -32768, 1000, -1000, 7, 12345, -2, 5, 6, 0, 0, 0, 0};
  for (const char* name : {"w16.wav", "w16.aiff", "w16.flac"}) {
    make_audio(name, 2000, 16, 1, words);
    const Shell r = sigrun(std::string("SLOW.SGC --clock 8 --quiet --trace - --sine 1:0:0 --audio 0:") + name);
    ASSERT_EQ(r.status, 0) << name << r.err;
    // A 16-bit sample w is exactly w x 256: samples 1, 5, 9 and 13; the 5th pass
    // would need sample 17.
    EXPECT_EQ(sampled(r.out, 1), (std::vector<long long>{256, 1000 * 256, -2 * 256, 0})) << name;
  }
  // 24-bit samples (an extensible WAV header) at 1000 Hz, read linearly: half-way
  // values, truncated toward zero.
  make_audio("w24.wav", 1000, 24, 1, {0, -3, 5, 2, 8388607, -8388608, 100, 101, 0});
  const Shell r = sigrun("SLOW.SGC --clock 8 --quiet --trace - --sine 1:0:0 --audio 0:w24.wav --interpolation linear");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sampled(r.out, 1), (std::vector<long long>{-1, 3, 0, 100}));
}

TEST_F(Workbench, AudioInputChannelsAndOtherSources) {
  write_code("SLOW.SGC", slow_sampler());
  // Stereo at 500 Hz: IN0 reads channel 1, IN1 channel 0 of the same file (read
  // linearly; a ramp reads so through the sinc too, but for its held ends).
  make_audio("st.wav", 500, 16, 2, {10, 20, 11, 21, 12, 22, 13, 23, 14, 24});
  Shell r = sigrun("SLOW.SGC --clock 8 --quiet --trace - --audio 0:st.wav:1 --audio 1:st.wav:0 --interpolation linear");
  ASSERT_EQ(r.status, 0) << r.err;
  // Pass k samples IN0 at 2k + 0.5 ms (a quarter of the way to the next sample) and
  // IN1 at 2k + 1 ms (half-way). The last sample holds for half a period: pass 4
  // finds IN0 at 4.25 samples, but IN1 at 4.5 past the end, so 4 passes are whole.
  EXPECT_EQ(sampled(r.out, 1), (std::vector<long long>{5184, 5440, 5696, 5952}));  // (20 + 1/4) x 256 ...
  EXPECT_EQ(sampled(r.out, 2), (std::vector<long long>{2688, 2944, 3200, 3456}));  // (10 + 1/2) x 256 ...
  // An audio input beside sine generators and beside a data table; with IN0 alone
  // on the file, pass 4 is whole.
  r = sigrun("SLOW.SGC --clock 8 --quiet --trace - --audio 0:st.wav --sine 1:2000:0 --interpolation=linear");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sampled(r.out, 1), (std::vector<long long>{2624, 2880, 3136, 3392, 3584}));  // (10 + 1/4) x 256 ... 14 x 256
  EXPECT_EQ(sampled(r.out, 2), (std::vector<long long>{8388608, 8388608, 8388608, 8388608, 8388608}));
  sigtest::write_file("t.tbl", std::string("\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40", 10));
  r = sigrun("SLOW.SGC --clock 8 --quiet --trace - --audio 0:st.wav --table 1:t.tbl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sampled(r.out, 2), (std::vector<long long>{4194432, 4194432, 4194432, 4194432, 4194432}));
}

// A 5 kHz tone of half full scale in a 48 kHz file through the copy program at
// 30 kHz (--clock 1800): read through the sinc its level comes out as it went in,
// to the flat-top window's 0.01 dB and the conversion's noise; read linearly,
// some 0.3 dB low.
TEST_F(Workbench, AudioInputThroughTheSincKeepsAToneLevel) {
  std::vector<int32_t> tone(48000);
  for (size_t k = 0; k < tone.size(); ++k)
    tone[k] = static_cast<int32_t>(std::lround(16384 * std::cos(2 * M_PI * 5000 * static_cast<double>(k) / 48000)));
  make_audio("5k.wav", 48000, 16, 1, tone);
  const double level = 20 * std::log10(16384.0 / 32768);
  for (const auto& [way, low, high] : {std::tuple{"", -0.05, 0.05}, std::tuple{" --interpolation linear", -0.45, -0.25}}) {
    const Shell r = sigrun(std::string("COPY.SGC --clock 1800 --audio 0:5k.wav --spectrum --window flat-top --quiet "
                                       "--csv /dev/null --range 4000:6000") + way);
    ASSERT_EQ(r.status, 0) << r.err;
    double hz = 0, db = 0;
    ASSERT_TRUE(read_peak(r.err, 0, hz, db)) << r.err;
    EXPECT_NEAR(hz, 5000, 1) << way;
    EXPECT_GT(db - level, low) << way;
    EXPECT_LT(db - level, high) << way;
  }
}

TEST_F(Workbench, AudioInputEndsTheRun) {
  write_code("SLOW.SGC", slow_sampler());
  // 1000 Hz, 21 samples: pass k samples at 2k + 0.5 ms, between samples 2k and
  // 2k + 1, so 10 passes fit (the 11th would need sample 21).
  std::vector<int32_t> ramp;
  for (int k = 0; k < 21; ++k) ramp.push_back(k * 100);
  make_audio("ramp.wav", 1000, 16, 1, ramp);
  // M1 counts 1/8 >> 8 a pass, at the pass's first instruction: whole passes only.
  const std::string counted = "M01 " + std::to_string(10 * 4096) + "\n";
  Shell r = sigrun("SLOW.SGC --clock 8 --sine 1:0:0 --audio 0:ramp.wav --csv pass.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(counted), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TIME 20.000000\nPASSES 10\nOVERFLOWS 0\n"), std::string::npos) << r.out;
  const std::string csv = sigtest::read_file("pass.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 11);  // the header and 10 rows
  EXPECT_EQ(csv.substr(csv.rfind('\n', csv.size() - 2) + 1), "9,20.000000,,,,,,,,\n");
  // The trace too ends with the last whole pass: 10 passes of 4 instructions, and
  // nothing of the 11th's first instruction, done before its IN found the end.
  r = sigrun("SLOW.SGC --clock 8 --sine 1:0:0 --audio 0:ramp.wav --trace trace.txt --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string trace = sigtest::read_file("trace.txt");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 40);
  EXPECT_EQ(trace.substr(trace.rfind('\n', trace.size() - 2) + 1, 4), "9 3 ");
  // The shortest of two files bounds the run.
  make_audio("short.wav", 1000, 16, 1, {1, 2, 3, 4, 5, 6, 7, 8});  // 4 passes: the 5th needs sample 9
  r = sigrun("SLOW.SGC --clock 8 --audio 0:ramp.wav --audio 1:short.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TIME 8.000000\nPASSES 4\n"), std::string::npos) << r.out;
  // With -n past its end the file is exhausted like a data table.
  r = sigrun("SLOW.SGC --clock 8 --sine 1:0:0 --audio 0:ramp.wav -n 12");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, ru("Не хватило данных для TBL ввода для входа IN0\n"));
  EXPECT_NE(r.out.find("PASSES 10\n"), std::string::npos) << r.out;
  r = sigrun("SLOW.SGC --clock 8 --sine 1:0:0 --audio 0:ramp.wav -n 10 --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  // A file too short for one pass: no pass, status 0, the start state.
  make_audio("one.wav", 1000, 16, 1, {7});
  r = sigrun("SLOW.SGC --clock 8 --sine 1:0:0 --audio 0:one.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("M01 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TIME 0.000000\nPASSES 0\n"), std::string::npos) << r.out;
}

TEST_F(Workbench, SpectrumOfAnAudioBoundRunIsCheckedBeforeItRuns) {
  // 42 s at 1000 Hz bound the copy (100 kHz passes) to some 4.2 million passes:
  // more than a spectrum takes, which the frames of the file tell before the run.
  make_audio("long.wav", 1000, 16, 1, std::vector<int32_t>(42000, 1000));
  Shell r = sigrun("COPY.SGC --audio 0:long.wav --spectrum --csv long.csv --quiet");
  EXPECT_EQ(r.status, 1);
  const std::string head = ru("Для --spectrum после --settle осталось проходов: ");
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_NEAR(std::atoll(r.err.c_str() + head.size()), 4199950, 1);
  EXPECT_NE(r.err.find(ru(", нужно от 16 до 4194304\n")), std::string::npos) << r.err;
  EXPECT_FALSE(sigtest::file_exists("long.csv"));
  // With a settle that leaves fewer, the spectrum is there.
  r = sigrun("COPY.SGC --audio 0:long.wav --spectrum --csv long.csv --quiet --settle 4000000");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, ru("OUT0: пик 0.000 Гц, -31.26 дБ\n"));  // 1000 / 32768 converted and floored to 7/256
  EXPECT_TRUE(sigtest::file_exists("long.csv"));

  // A FLAC whose header says ten minutes at 100 Hz (60 million passes), cut after
  // its first seconds: refused at once by what its header says, not run to its cut.
  ASSERT_EQ(sigtest::run_command("sox -n -r 100 -b 16 ten.flac synth 600 sine 10 2>&1").out, "");
  const std::string ten = sigtest::read_file("ten.flac");
  sigtest::write_file("cut.flac", ten.substr(0, ten.size() / 10));
  r = sigrun("COPY.SGC --audio 0:cut.flac --spectrum --csv cut.csv --quiet");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ru("Для --spectrum после --settle осталось проходов: 59999500, нужно от 16 до 4194304\n"));
  EXPECT_FALSE(sigtest::file_exists("cut.csv"));

  // The file's frames at the pass rate, one a pass: 15 passes are too few, 16 do.
  for (const int frames : {15, 16}) {
    make_audio("short.wav", 100000, 16, 1, std::vector<int32_t>(static_cast<size_t>(frames), 1000));
    r = sigrun("COPY.SGC --audio 0:short.wav --spectrum --quiet");
    EXPECT_EQ(r.status, frames < 16 ? 1 : 0) << frames << r.err;
    if (frames < 16) {
      EXPECT_EQ(r.err, ru("Для --spectrum после --settle осталось проходов: 15, нужно от 16 до 4194304\n"));
    } else {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 9) << r.out;  // the header, bins 0..8
    }
  }
}

// An audio file that ends before the length its header gives (a FLAC cut short)
// is a read failure, wherever the cut: its message and status 1, not a run that
// ends early as if the file were through.
TEST_F(Workbench, AudioInputCutShortFailsToRead) {
  ASSERT_EQ(sigtest::run_command("sox -n -r 100000 -b 16 whole.flac synth 1 sine 1000 vol 0.4 2>&1").out, "");
  const std::string whole = sigtest::read_file("whole.flac");
  for (const double part : {0.3, 0.45, 0.5, 0.55, 0.6, 0.7, 0.9}) {
    sigtest::write_file("cut.flac", whole.substr(0, static_cast<size_t>(static_cast<double>(whole.size()) * part)));
    std::remove("cut.csv");
    const Shell r = sigrun("COPY.SGC --audio 0:cut.flac --csv cut.csv --quiet");
    EXPECT_EQ(r.status, 1) << part;
    EXPECT_EQ(r.err.rfind(ru("Ошибка чтения аудиофайла cut.flac: "), 0), 0u) << part << ": " << r.err;
    EXPECT_FALSE(sigtest::file_exists("cut.csv")) << part;
  }
}

TEST_F(Workbench, AudioRoundTripThroughACopy) {
  // A 1 s tone and noise at 100 kHz, the copy's pass rate: every sample comes back,
  // floored to the output's step of 1/256.
  ASSERT_EQ(sigtest::run_command("sox -n -r 100000 -b 16 -D in.wav synth 1 sine 1234 synth 1 whitenoise mix vol 0.45 2>&1").out, "");
  for (const char* out : {"back.wav", "back.flac"}) {
    const Shell r = sigrun(std::string("COPY.SGC --quiet --audio 0:in.wav --audio-out ") + out);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> input = sox_samples("in.wav", false);
    const std::vector<double> back = sox_samples(out, std::string(out).find(".flac") != std::string::npos);
    ASSERT_EQ(input.size(), 100000u);
    ASSERT_EQ(back.size(), input.size()) << out;
    for (size_t k = 0; k < input.size(); ++k) {
      ASSERT_LE(back[k], input[k]) << out << " " << k;
      ASSERT_GE(back[k], input[k] - 1.0 / 256) << out << " " << k;
    }
  }
}

// A run without -n lasts as long as its audio inputs: one whose program reads none
// of them would never end, and is refused (under a time limit here: it used to run on).
TEST_F(Workbench, AnAudioBoundRunThatReadsNoneOfItsFilesIsRefused) {
  make_audio("mono.wav", 8000, 16, 1, {1, 2, 3});
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"OSC.SGC --audio 0:mono.wav", 1, ru("Программа не читает вход IN0\n")},
      {"COPY.SGC --sine 0:1:1 --audio 2:mono.wav --audio 3:mono.wav", 1, ru("Программа не читает вход IN2\n")},
      {"OSC.SGC --audio 0:mono.wav -n 5", 0, ""},  // a length of its own: the file is only not read
  };
  for (const auto& c : cases) {
    const sigtest::CommandRun run = sigtest::run_command("SIG_CHARSET=cp866 timeout -s KILL 20 " + bin_ + "/sigrun " +
                                                         c.args + " --quiet 2>stderr.txt");
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(sigtest::read_file("stderr.txt"), c.err) << c.args;
  }
}

// The kind of an output is told by its extension in any letter case.
TEST_F(Workbench, UpperCaseExtensionsAreTaken) {
  const struct {
    const char* audio;
    const char* type;  // as soxi says it
  } cases[] = {{"OUT.WAV", "wav"}, {"OUT.FLAC", "flac"}, {"out.Wav", "wav"}};
  for (const auto& c : cases) {
    const Shell r = sigrun(std::string("COPY.SGC -n 100 --sine 0:1000:100 --quiet --plot OUT.SVG --audio-out ") + c.audio);
    EXPECT_EQ(r.status, 0) << c.audio << r.err;
    EXPECT_EQ(soxi("-t", c.audio), c.type) << c.audio;
    EXPECT_EQ(soxi("-s", c.audio), "100") << c.audio;
    expect_picture("OUT.SVG");
  }
}

// Every refusal: the message, exit status 1, nothing on the standard output, and
// no output file.
TEST_F(Workbench, Refusals) {
  write_code("SILENT.SGC", program_of({op(LDA, M(1), KP(1), R00, NOP)}));
  sigtest::write_file("keep.wav", "old");
  make_audio("mono.wav", 8000, 16, 1, {1, 2, 3});
  make_audio("empty.wav", 8000, 16, 1, {});
  make_audio("empty.flac", 8000, 16, 1, {});
  ASSERT_EQ(sigtest::run_command("mkfifo pipe.wav").status, 0);
  // Names of a picture that lead to the audio file and to the code file.
  ASSERT_EQ(sigtest::run_command("ln -s COPY.wav to-wav.svg && ln -s COPY.SGC to-code.svg").status, 0);
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"DEMO.SGC --sweep 0:0:100:100", ru("Неверное значение 0:0:100:100 параметра --sweep: F1 должна быть меньше F2\n")},
      {"DEMO.SGC --sweep 0:0:200:100", ru("Неверное значение 0:0:200:100 параметра --sweep: F1 должна быть меньше F2\n")},
      {"DEMO.SGC --sweep 0:0:0:100", ru("Неверное значение 0:0:0:100 параметра --sweep: частоты 1..312468 Гц\n")},
      {"DEMO.SGC --sweep 0:0:10:312469", ru("Неверное значение 0:0:10:312469 параметра --sweep: частоты 1..312468 Гц\n")},
      {"DEMO.SGC --sweep=0:0:-5:100", ru("Неверное значение 0:0:-5:100 параметра --sweep: частоты 1..312468 Гц\n")},
      {"DEMO.SGC --sweep 0:0:10:100:1", ru("Неверное значение 0:0:10:100:1 параметра --sweep: точек от 2 до 10000\n")},
      {"DEMO.SGC --sweep 0:0:10:100:10001",
       ru("Неверное значение 0:0:10:100:10001 параметра --sweep: точек от 2 до 10000\n")},
      {"DEMO.SGC --sweep 0:0:10:100:", ru("Неверное значение 0:0:10:100: параметра --sweep: точек от 2 до 10000\n")},
      {"DEMO.SGC --sweep 0:8:10:100",
       ru("Неверное значение 0:8:10:100 параметра --sweep: нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT\n")},
      {"DEMO.SGC --sweep 4:0:10:100",
       ru("Неверное значение 4:0:10:100 параметра --sweep: нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT\n")},
      {"DEMO.SGC --sweep 0:0:10",
       ru("Неверное значение 0:0:10 параметра --sweep: нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT\n")},
      {"DEMO.SGC --sweep 0:0:10:100:5:6",
       ru("Неверное значение 0:0:10:100:5:6 параметра --sweep: нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --settle -1",
       ru("Неверное значение -1 параметра --settle: проходов 0..1000000000\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --settle 1000000001",
       ru("Неверное значение 1000000001 параметра --settle: проходов 0..1000000000\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --amplitude 0",
       ru("Неверное значение 0 параметра --amplitude: амплитуда 1..32767 мВ\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --amplitude 32768",
       ru("Неверное значение 32768 параметра --amplitude: амплитуда 1..32767 мВ\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --jobs 0", ru("Неверное значение 0 параметра --jobs: потоков 1..1024\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --jobs 1025", ru("Неверное значение 1025 параметра --jobs: потоков 1..1024\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --spectrum", ru("Параметры --sweep и --spectrum нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 -n 5", ru("Параметры --sweep и --passes нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --trace t.txt", ru("Параметры --sweep и --trace нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --table 1:x.tbl", ru("Параметры --sweep и --table нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --config c.cnf", ru("Параметры --sweep и --config нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --audio 1:a.wav", ru("Параметры --sweep и --audio нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --audio-out a.wav", ru("Параметры --sweep и --audio-out нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --stop-on-overflow",
       ru("Параметры --sweep и --stop-on-overflow нельзя сочетать\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --sine 0:100:5", ru("Для входа IN0 источник сигнала указан дважды\n")},
      {"DEMO.SGC --jobs 2", ru("Параметр --jobs действует только с --sweep\n")},
      {"DEMO.SGC --amplitude 20", ru("Параметр --amplitude действует только с --sweep, --impulse, --step или --distortion\n")},
      {"DEMO.SGC --linear", ru("Параметр --linear действует только с --sweep\n")},
      {"DEMO.SGC --group-delay", ru("Параметр --group-delay действует только с --sweep\n")},
      {"DEMO.SGC --plot-reference d.csv", ru("Параметр --plot-reference действует только с --sweep\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --plot-residual", ru("Параметр --plot-residual действует только с --plot\n")},
      {"DEMO.SGC --step 0:0 --linear", ru("Параметр --linear действует только с --sweep\n")},
      {"DEMO.SGC --step 0:0 --impulse 0:0", ru("Параметры --impulse и --step нельзя сочетать\n")},
      {"DEMO.SGC --step 0:0 --sweep 1:0:10:100", ru("Параметры --step и --sweep нельзя сочетать\n")},
      {"DEMO.SGC --impulse 0:0 --spectrum", ru("Параметры --impulse и --spectrum нельзя сочетать\n")},
      {"DEMO.SGC --impulse 0:0 --sine 0:100:50", ru("Для входа IN0 источник сигнала указан дважды\n")},
      {"DEMO.SGC --impulse 0", ru("Неверное значение 0 параметра --impulse: нужно IN:OUT, IN 0..3, OUT 0..7\n")},
      {"DEMO.SGC --step 4:0", ru("Неверное значение 4:0 параметра --step: нужно IN:OUT, IN 0..3, OUT 0..7\n")},
      {"DEMO.SGC --sweep 0:0,0:10:100", ru("Неверное значение 0:0,0:10:100 параметра --sweep: нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT\n")},
      {"DEMO.SGC --sweep 0:0,1:10:100", ru("Программа не пишет в выход OUT1\n")},
      {"DEMO.SGC --step 0:1", ru("Программа не пишет в выход OUT1\n")},
      {"DEMO.SGC --impulse 1:0", ru("Программа не читает вход IN1\n")},
      {"DEMO.SGC --settle 20", ru("Параметр --settle действует только с --sweep, --spectrum, --distortion или --transfer\n")},
      {"DEMO.SGC --step 0:0 --distortion 1:0:100", ru("Параметры --step и --distortion нельзя сочетать\n")},
      {"DEMO.SGC --impulse 0:0 --vcd d.vcd", ru("Параметры --impulse и --vcd нельзя сочетать\n")},
      {"DEMO.SGC --distortion 0:0:100 --vcd d.vcd", ru("Параметры --distortion и --vcd нельзя сочетать\n")},
      {"DEMO.SGC --step 0:0 --window hann", ru("Параметр --window действует только с --spectrum или --transfer\n")},
      {"DEMO.SGC --sweep 1:0:10:100", ru("Программа не читает вход IN1\n")},
      {"DEMO.SGC --sweep 0:3:10:100", ru("Программа не пишет в выход OUT3\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --csv no/such/sweep.csv", ru("Файл no/such/sweep.csv не создается: нет такого файла\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --csv ''", ru("Файл  не создается: пустое имя\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --plot no/such/bode.svg", ru("Файл no/such/bode.svg не создается: нет такого файла\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --window hann", ru("Параметр --window действует только с --spectrum или --transfer\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --segments 2", ru("Параметр --segments действует только с --spectrum или --transfer\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --overlap 2", ru("Параметр --overlap действует только с --spectrum или --transfer\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --range 1:2", ru("Параметр --range действует только с --spectrum, --distortion или --transfer\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --log-frequency", ru("Параметр --log-frequency действует только с --spectrum\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --density", ru("Параметр --density действует только с --spectrum\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --peaks 3", ru("Параметр --peaks действует только с --spectrum\n")},
      {"DEMO.SGC --spectrum --window hamming",
       ru("Неверное значение hamming параметра --window: окна hann, blackman-harris, flat-top\n")},
      {"DEMO.SGC --spectrum --segments 0", ru("Неверное значение 0 параметра --segments: отрезков 1..4096\n")},
      {"DEMO.SGC --spectrum --segments 4097", ru("Неверное значение 4097 параметра --segments: отрезков 1..4096\n")},
      {"DEMO.SGC --spectrum --overlap 91", ru("Неверное значение 91 параметра --overlap: перекрытие 0..90 %\n")},
      {"DEMO.SGC --spectrum --peaks 0", ru("Неверное значение 0 параметра --peaks: пиков 1..100\n")},
      {"DEMO.SGC --spectrum --range 2:1", ru("Неверное значение 2:1 параметра --range: нужно F1:F2 Гц, 0 <= F1 < F2 <= 10000000\n")},
      {"DEMO.SGC --spectrum --range 5:5", ru("Неверное значение 5:5 параметра --range: нужно F1:F2 Гц, 0 <= F1 < F2 <= 10000000\n")},
      {"DEMO.SGC --spectrum --range -1:5", ru("Неверное значение -1:5 параметра --range: нужно F1:F2 Гц, 0 <= F1 < F2 <= 10000000\n")},
      {"DEMO.SGC --spectrum --range 1e3:5e3", ru("Неверное значение 1e3:5e3 параметра --range: нужно F1:F2 Гц, 0 <= F1 < F2 <= 10000000\n")},
      {"DEMO.SGC --spectrum --range 100", ru("Неверное значение 100 параметра --range: нужно F1:F2 Гц, 0 <= F1 < F2 <= 10000000\n")},
      // Each of the segments must hold what a spectrum takes.
      {"DEMO.SGC -n 100 --sine 0:1:1 --spectrum --segments 12",
       ru("Для --segments 12 отрезок выходит в 15 проходов, нужно не меньше 16\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --spectrum --segments 12 --overlap 0",
       ru("Для --segments 12 отрезок выходит в 8 проходов, нужно не меньше 16\n")},
      {"DEMO.SGC --distortion 0:0", ru("Неверное значение 0:0 параметра --distortion: нужно IN:OUT:FREQ, IN 0..3, OUT 0..7, FREQ 1..32767 Гц\n")},
      {"DEMO.SGC --distortion 0:8:100", ru("Неверное значение 0:8:100 параметра --distortion: нужно IN:OUT:FREQ, IN 0..3, OUT 0..7, FREQ 1..32767 Гц\n")},
      {"DEMO.SGC --distortion 0:0:0", ru("Неверное значение 0:0:0 параметра --distortion: нужно IN:OUT:FREQ, IN 0..3, OUT 0..7, FREQ 1..32767 Гц\n")},
      {"DEMO.SGC --distortion 0:0:100 --harmonics 1", ru("Неверное значение 1 параметра --harmonics: гармоники 2..100\n")},
      {"DEMO.SGC --harmonics 5", ru("Параметр --harmonics действует только с --distortion\n")},
      {"DEMO.SGC --distortion 0:0:100 --sweep 0:0:10:100", ru("Для входа IN0 источник сигнала указан дважды\n")},
      {"DEMO.SGC --distortion 0:0:100 --sine 0:1:1", ru("Для входа IN0 источник сигнала указан дважды\n")},
      {"DEMO.SGC --distortion 0:0:100 --spectrum", ru("Параметры --distortion и --spectrum нельзя сочетать\n")},
      {"DEMO.SGC --distortion 0:0:100 --trace t.txt", ru("Параметры --distortion и --trace нельзя сочетать\n")},
      {"DEMO.SGC --distortion 0:0:100 --table 1:x.tbl", ru("Параметры --distortion и --table нельзя сочетать\n")},
      {"DEMO.SGC --distortion 0:0:100 --audio-out a.wav", ru("Параметры --distortion и --audio-out нельзя сочетать\n")},
      {"DEMO.SGC --distortion 1:0:100", ru("Программа не читает вход IN1\n")},
      {"DEMO.SGC --distortion 0:2:100", ru("Программа не пишет в выход OUT2\n")},
      {"DEMO.SGC --distortion 0:0:100 -n 100", ru("Для --distortion после --settle осталось проходов: 0, нужно от 16 до 4194304\n")},
      {"DEMO.SGC --distortion 0:0:100 -n 100 --settle 90", ru("Для --distortion после --settle осталось проходов: 10, нужно от 16 до 4194304\n")},
      // 100 Hz at 12.5 passes a second: 8.0002 cycles a pass, within two bins of DC.
      {"DEMO.SGC --distortion 0:0:100 --clock 1 --settle 0 -n 100",
       ru("Тон 0.003 Гц на OUT0 не выделить: он на нуле или на половине частоты проходов, или выход не меняется\n")},
      {"DEMO.SGC --noise 0", ru("Неверное значение 0 параметра --noise: нужно IN:LEVEL или IN:LEVEL:SEED, IN 0..3, LEVEL до 32767 мВ, SEED 0..4294967295\n")},
      {"DEMO.SGC --noise 0:0", ru("Неверное значение 0:0 параметра --noise: нужно IN:LEVEL или IN:LEVEL:SEED, IN 0..3, LEVEL до 32767 мВ, SEED 0..4294967295\n")},
      {"DEMO.SGC --noise 4:100", ru("Неверное значение 4:100 параметра --noise: нужно IN:LEVEL или IN:LEVEL:SEED, IN 0..3, LEVEL до 32767 мВ, SEED 0..4294967295\n")},
      {"DEMO.SGC --noise 0:100:4294967296", ru("Неверное значение 0:100:4294967296 параметра --noise: нужно IN:LEVEL или IN:LEVEL:SEED, IN 0..3, LEVEL до 32767 мВ, SEED 0..4294967295\n")},
      {"DEMO.SGC --noise 0:100 --noise 0:200", ru("Для входа IN0 источник сигнала указан дважды\n")},
      {"DEMO.SGC --noise 0:100 --sine 0:1:1", ru("Для входа IN0 источник сигнала указан дважды\n")},
      {"DEMO.SGC --noise 1:100 --sweep 0:0:10:100", ru("Параметры --sweep и --noise нельзя сочетать\n")},
      {"DEMO.SGC --noise 1:100 --distortion 0:0:100", ru("Параметры --distortion и --noise нельзя сочетать\n")},
      {"DEMO.SGC --transfer 0", ru("Неверное значение 0 параметра --transfer: нужно IN:OUT, IN 0..3, OUT 0..7\n")},
      {"DEMO.SGC --transfer 0:0 --sine 0:1:1", ru("Для --transfer вход IN0 должен получать --noise или --audio\n")},
      {"DEMO.SGC --transfer 0:0 --noise 0:100 --spectrum", ru("Параметры --spectrum и --transfer нельзя сочетать\n")},
      {"DEMO.SGC --transfer 1:0 --noise 1:100", ru("Программа не читает вход IN1\n")},
      {"DEMO.SGC --transfer 0:1 --noise 0:100", ru("Программа не пишет в выход OUT1\n")},
      {"DEMO.SGC --transfer 0:0 --noise 0:100 -n 200", ru("Для --transfer отрезок выходит в 12 проходов, нужно от 16 до 4194304\n")},
      {"DEMO.SGC --transfer 0:0 --noise 0:100 -n 1000 --density", ru("Параметр --density действует только с --spectrum\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --segments 3", ru("Параметр --segments действует только с --spectrum или --transfer\n")},
      {"DEMO.SGC -n 10 --sine 0:1:1 --interpolation linear", ru("Параметр --interpolation действует только с --audio\n")},
      {"DEMO.SGC --audio 0:a.wav --interpolation cubic", ru("Неверное значение cubic параметра --interpolation: нужно sinc или linear\n")},
      {"DEMO.SGC -n 10 --sine 0:1:1 --spectrum",
       ru("Для --spectrum после --settle осталось проходов: 10, нужно от 16 до 4194304\n")},
      {"DEMO.SGC -n 100 --settle 90 --sine 0:1:1 --spectrum",
       ru("Для --spectrum после --settle осталось проходов: 10, нужно от 16 до 4194304\n")},
      {"DEMO.SGC -n 100 --settle 200 --sine 0:1:1 --spectrum",
       ru("Для --spectrum после --settle осталось проходов: 0, нужно от 16 до 4194304\n")},
      {"DEMO.SGC -n 4194305 --sine 0:1:1 --spectrum",
       ru("Для --spectrum после --settle осталось проходов: 4194305, нужно от 16 до 4194304\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --spectrum --csv no/such/s.csv", ru("Файл no/such/s.csv не создается: нет такого файла\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --plot no/such/w.svg", ru("Файл no/such/w.svg не создается: нет такого файла\n")},
      {"SILENT.SGC -n 100 --plot w.svg", ru("Программа не пишет ни в один выход\n")},
      {"SILENT.SGC -n 100 --spectrum", ru("Программа не пишет ни в один выход\n")},
      {"SILENT.SGC -n 100 --audio-out w.wav", ru("Программа не пишет ни в один выход\n")},
      // The workbench's outputs are checked with the others.
      {"DEMO.SGC --sweep 0:0:10:100 --csv b.svg --plot b.svg",
       ru("Параметры --csv b.svg и --plot b.svg указывают один и тот же файл\n")},
      {"COPY.SGC --sine 0:1:1 -n 20 --spectrum --csv s.csv --trace s.csv",
       ru("Параметры --trace s.csv и --csv s.csv указывают один и тот же файл\n")},
      {"COPY.SGC --sine 0:1:1 --audio-out COPY.wav --plot to-wav.svg",
       ru("Параметры --plot to-wav.svg и --audio-out COPY.wav указывают один и тот же файл\n")},
      // Two on the standard output, where their lines would be interleaved.
      {"DEMO.SGC --sweep 0:0:10:100 --plot -", ru("Параметры --csv - и --plot - указывают один и тот же файл\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --spectrum --plot -",
       ru("Параметры --csv - и --plot - указывают один и тот же файл\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --csv - --plot -", ru("Параметры --plot - и --csv - указывают один и тот же файл\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --trace - --plot -",
       ru("Параметры --trace - и --plot - указывают один и тот же файл\n")},
      {"DEMO.SGC -n 100 --sine 0:1:1 --trace - --csv /dev/stdout",
       ru("Параметры --trace - и --csv /dev/stdout указывают один и тот же файл\n")},
      {"COPY.SGC --audio 0:none.wav", ru("Аудиофайл none.wav не читается: нет такого файла\n")},
      {"COPY.SGC --audio 0:DEMO.SGA", ru("Аудиофайл DEMO.SGA не читается: Format not recognised.\n")},
      {"COPY.SGC --audio 0:.", ru("Аудиофайл . не читается: это папка\n")},
      {"COPY.SGC --audio 0:pipe.wav", ru("Аудиофайл pipe.wav не читается: не обычный файл (канал или устройство)\n")},
      {"COPY.SGC --audio 0:mono.wav:1", ru("В аудиофайле mono.wav нет канала 1: каналов в нём 1\n")},
      // A file without a frame feeds no pass, bounded by it or not.
      {"COPY.SGC --audio 0:empty.wav", ru("В аудиофайле empty.wav нет ни одного отсчёта\n")},
      {"COPY.SGC --audio 0:empty.flac -n 10", ru("В аудиофайле empty.flac нет ни одного отсчёта\n")},
      {"COPY.SGC --audio 0:mono.wav --audio-out mono.wav",
       ru("Выходной файл mono.wav параметра --audio-out совпадает с входным файлом mono.wav, файлы не изменены\n")},
      {"COPY.SGC --sine 0:1:1 --plot to-code.svg",
       ru("Выходной файл to-code.svg параметра --plot совпадает с входным файлом COPY.SGC, файлы не изменены\n")},
      // A picture is SVG text: a name that says another kind is refused.
      {"COPY.SGC --sine 0:1:1 --plot w.png", ru("Рисунок w.png: нужно расширение .svg\n")},
      {"COPY.SGC --sine 0:1:1 --plot w", ru("Рисунок w: нужно расширение .svg\n")},
      {"DEMO.SGC --sweep 0:0:10:100 --plot bode.svg.png", ru("Рисунок bode.svg.png: нужно расширение .svg\n")},
      {"COPY.SGC --sine 0:1:1 --audio-out w.mp3",
       ru("Аудиофайл w.mp3: тип по расширению не известен (нужен .wav или .flac)\n")},
      {"COPY.SGC --sine 0:1:1 --audio-out w", ru("Аудиофайл w: тип по расширению не известен (нужен .wav или .flac)\n")},
      {"COPY.SGC --sine 0:1:1 --audio-out no/such/w.wav", ru("Файл no/such/w.wav не создается: нет такого файла\n")},
      // 100 kHz passes to 100 Hz is a ratio below 1/256.
      {"COPY.SGC --sine 0:1:1 --audio-out w.wav:100",
       ru("Частоту проходов для w.wav не пересчитать: SRC ratio outside [1/256, 256] range.\n")},
      // 100017 Hz: FLAC's frame headers hold rates above 65535 Hz in tens of hertz only.
      {"COPY.SGC --sine 0:1:1 --clock 6001 --audio-out w.flac",
       ru("Аудиофайл w.flac не создается: FLAC хранит частоту выше 65535 Гц только кратной 10 Гц (задайте :RATE или "
          ".wav)\n")},
      {"COPY.SGC --sine 0:1:1 --audio-out keep.wav:100",
       ru("Частоту проходов для keep.wav не пересчитать: SRC ratio outside [1/256, 256] range.\n")},
  };
  for (const auto& c : cases) {
    const Shell r = sigrun(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // No output file was left behind by any of them, nor a file written beside one;
  // a file that was there is as it was.
  EXPECT_FALSE(sigtest::file_exists("w.svg"));
  EXPECT_FALSE(sigtest::file_exists("w.png"));
  EXPECT_FALSE(sigtest::file_exists("bode.svg.png"));
  EXPECT_FALSE(sigtest::file_exists("w.wav"));
  EXPECT_FALSE(sigtest::file_exists("t.txt"));
  EXPECT_EQ(sigtest::read_file("keep.wav"), "old");
  EXPECT_EQ(sigtest::run_command("ls -A | grep '^\\.' | wc -l").out, "0\n");
}

// A disk that takes nothing more: the first failed write ends the run with the
// system's reason, and no file is put in place.
TEST_F(Workbench, FullDisk) {
  for (const char* name : {"full.wav", "full.flac", "full.svg", "full.csv"})
    ASSERT_EQ(sigtest::run_command(std::string("ln -s /dev/full ") + name).status, 0);
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"COPY.SGC -n 100000 --sine 0:1:1 --quiet --audio-out full.wav",
       ru("Частота проходов 100000.000000 Гц, в файле full.wav 100000 Гц\n"
          "Ошибка записи в аудиофайл full.wav: нет места на диске\n")},
      {"COPY.SGC -n 100 --sine 0:1:1 --quiet --audio-out full.flac",
       ru("Частота проходов 100000.000000 Гц, в файле full.flac 100000 Гц\n"
          "Ошибка записи в аудиофайл full.flac: нет места на диске\n")},
      {"COPY.SGC -n 100 --sine 0:1:1 --quiet --plot full.svg", ru("Ошибка записи в файл full.svg\n")},
      {"COPY.SGC -n 100 --sine 0:1:1 --quiet --spectrum --csv full.csv", ru("OUT0: пик 0.000 Гц, -300.00 дБ\nОшибка записи в файл full.csv\n")},
      {"COPY.SGC --sweep 0:0:100:200:2 --csv full.csv", ru("Ошибка записи в файл full.csv\n")},
  };
  for (const auto& c : cases) {
    const Shell r = sigrun(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(warnings(r.err), c.err) << c.args;
  }
}

// A run that fails another way (its standard output or another output cannot be
// written, its audio input cannot be read) drops the audio file it was writing, in
// every form: status 1, the message, the old file as it was, nothing hidden left.
TEST_F(Workbench, AudioOutOfARunThatFailsOtherwiseIsDropped) {
  for (const char* name : {"full.csv", "full.txt"})
    ASSERT_EQ(sigtest::run_command(std::string("ln -s /dev/full ") + name).status, 0);
  // A FLAC cut in half: the decoder loses its way in the middle.
  ASSERT_EQ(sigtest::run_command("sox -n -r 100000 -b 16 whole.flac synth 1 sine 1000 vol 0.4 2>&1").out, "");
  const std::string whole = sigtest::read_file("whole.flac");
  sigtest::write_file("cut.flac", whole.substr(0, whole.size() / 2));
  const struct {
    std::string args;  // after the code file, before --audio-out
    std::string err;   // what follows the pass rate line (a beginning, for the decoder's own words)
  } triggers[] = {
      {"--sine 0:1000:500 -n 100000 --csv - --quiet >/dev/full", ru("Ошибка записи в файл -\n")},
      {"--sine 0:1000:500 -n 100000 --csv full.csv --quiet", ru("Ошибка записи в файл full.csv\n")},
      {"--sine 0:1000:500 -n 100000 --trace full.txt --quiet", ru("Ошибка записи в файл full.txt\n")},
      {"--audio 0:cut.flac --quiet", ru("Ошибка чтения аудиофайла cut.flac: ")},
  };
  const struct {
    const char* option;
    const char* file;
    const char* rate;
  } outputs[] = {{"w.wav", "w.wav", "100000"}, {"w.wav:48000", "w.wav", "48000"}, {"w.flac", "w.flac", "100000"}};
  for (const auto& t : triggers) {
    for (const auto& o : outputs) {
      sigtest::write_file(o.file, "old");
      const std::string what = t.args + " --audio-out " + o.option;
      const Shell r = sigrun("COPY.SGC " + what);
      EXPECT_EQ(r.status, 1) << what;
      const std::string rate_line =
          ru("Частота проходов 100000.000000 Гц, в файле ") + o.file + " " + o.rate + ru(" Гц\n");
      EXPECT_EQ(r.err.substr(0, rate_line.size() + t.err.size()), rate_line + t.err) << what;
      EXPECT_EQ(sigtest::read_file(o.file), "old") << what;
      EXPECT_EQ(sigtest::run_command("ls -A | grep '^\\.' | wc -l").out, "0\n") << what;
    }
  }
}

}  // namespace
}  // namespace sigrun

namespace sigrun {
namespace {

// The rows of a response table: pass, time_ms, the output, the response.
struct ResponseRow {
  long long pass;
  double time_ms, output, response;
};

std::vector<ResponseRow> response_rows(const std::string& csv, const std::string& header) {
  std::vector<ResponseRow> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, header);
  while (std::getline(in, line)) {
    ResponseRow r{};
    EXPECT_EQ(std::sscanf(line.c_str(), "%lld,%lf,%lf,%lf", &r.pass, &r.time_ms, &r.output, &r.response), 4) << line;
    rows.push_back(r);
  }
  return rows;
}

// A difference equation y[n] = sum b[k] x[n-k] + sum a[k] y[n-k] (a[0] unused)
// driven by x: the impulse (x[0] = amplitude) or the step (x[n] = amplitude).
std::vector<double> difference_equation(const std::vector<double>& b, const std::vector<double>& a, double amplitude,
                                        bool step, size_t n) {
  std::vector<double> x(n, 0), y(n, 0);
  for (size_t k = 0; k < n; ++k) x[k] = step || k == 0 ? amplitude : 0;
  for (size_t k = 0; k < n; ++k) {
    for (size_t j = 0; j < b.size() && j <= k; ++j) y[k] += b[j] * x[k - j];
    for (size_t j = 1; j < a.size() && j <= k; ++j) y[k] += a[j] * y[k - j];
  }
  return y;
}

// Impulse and step responses of DEMO (0.25 / (1 - 0.75 z^-1)) and LOWPASS2
// (b0 (1 + z^-1)^2 / (1 - a1 z^-1 + a2 z^-2), b0 = 25/256, a1 = 241/256,
// a2 = 85/256) equal their difference equations' within the conversion's step:
// the input's sample is off by at most one step of 1/256 (a sign and eight bits),
// which reaches pass n through |h[n]| (impulse) or sum |h[0..n]| (step); the
// output's sample is truncated to 1/256; the 24-bit arithmetic adds less than
// 2^-16.
TEST_F(Workbench, ImpulseAndStepResponsesAreTheDifferenceEquations) {
  sigtest::write_file("LOWPASS2.SGA", sigtest::read_file(environment("SIG_SOURCE") + "/examples/LOWPASS2.SGA"));
  ASSERT_EQ(sigtest::run_command(bin_ + "/sigasm LOWPASS2 >/dev/null 2>&1").status, 0);
  const double b0 = 25.0 / 256, a1 = 241.0 / 256, a2 = 85.0 / 256;
  const struct {
    const char* code;
    std::vector<double> b, a;
  } programs[] = {
      {"DEMO.SGC", {0.25}, {1, 0.75}},
      {"LOWPASS2.SGC", {b0, 2 * b0, b0}, {1, a1, -a2}},
  };
  for (const auto& p : programs) {
    for (const bool step : {false, true}) {
      for (const int amplitude : {1000, 700}) {
        SCOPED_TRACE(std::string(p.code) + (step ? " step " : " impulse ") + std::to_string(amplitude));
        const Shell r = sigrun(std::string(p.code) + (step ? " --step 0:0" : " --impulse 0:0") + " -n 200 --amplitude " +
                               std::to_string(amplitude));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<ResponseRow> rows = response_rows(r.out, "pass,time_ms,OUT0,response");
        ASSERT_EQ(rows.size(), 200u);
        const double x = amplitude / 2000.0;
        const std::vector<double> y = difference_equation(p.b, p.a, x, step, rows.size());
        const std::vector<double> h = difference_equation(p.b, p.a, 1, false, rows.size());
        double reach = 0;
        for (size_t n = 0; n < rows.size(); ++n) {
          reach = step ? reach + std::fabs(h[n]) : std::fabs(h[n]);
          EXPECT_EQ(rows[n].pass, static_cast<long long>(n));
          EXPECT_NEAR(rows[n].output, y[n], reach / 256 + 1.0 / 256 + std::ldexp(1.0, -16)) << n;
          // The response column is the output over the input's value (its truncated word).
          const double input = std::trunc(x * 8388608) / 8388608;
          EXPECT_NEAR(rows[n].response, rows[n].output / input, 1e-8) << n;
        }
      }
    }
  }
}

// A step's readouts on standard error against DEMO's formula: y[n] = A (1 - 0.75^(n+1))
// never overshoots, and enters the 2 % band of its change once 0.75^(n+1) < 0.02 less
// the steps above; the picture marks the settling and draws each pass's value.
TEST_F(Workbench, StepReadoutsAndPicture) {
  const Shell r = sigrun("DEMO.SGC --step 0:0 -n 100 --plot step.svg --csv step.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string prefix = ru("Переходная OUT0: установившееся значение ");
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  double final_value = 0, overshoot = 0, settling_ms = 0;
  long long passes = 0;
  ASSERT_EQ(std::sscanf(r.err.c_str() + prefix.size(), "%lf", &final_value), 1);
  const size_t over = r.err.find(ru("перерегулирование "));
  const size_t settle = r.err.find(ru("время установления (2 %) "));
  ASSERT_NE(over, std::string::npos);
  ASSERT_NE(settle, std::string::npos);
  ASSERT_EQ(std::sscanf(r.err.c_str() + over + ru("перерегулирование ").size(), "%lf", &overshoot), 1);
  ASSERT_EQ(std::sscanf(r.err.c_str() + settle + ru("время установления (2 %) ").size(), "%lf", &settling_ms), 1);
  ASSERT_NE(r.err.find(ru(" мс (")), std::string::npos);
  ASSERT_EQ(std::sscanf(r.err.c_str() + r.err.find(ru(" мс (")) + ru(" мс (").size(), "%lld", &passes), 1);
  EXPECT_NEAR(final_value, 0.5, 1.0 / 256);
  EXPECT_EQ(overshoot, 0);
  // 0.5 x 0.75^(n+1) within 0.01 (2 % of 0.5) and the steps' 2/256: n from 9 to 14.
  EXPECT_GE(passes, 9);
  EXPECT_LE(passes, 14);
  EXPECT_NEAR(settling_ms, passes * 20 * 4.0 / 6000, 1e-6);
  expect_picture("step.svg");
  const std::string svg = sigtest::read_file("step.svg");
  EXPECT_EQ(svg::svgtest::steps(svg::svgtest::panel(svg, "response"), "OUT0").size(), 100u);
  EXPECT_NE(svg.find("class=\"marker\""), std::string::npos);
  EXPECT_NE(svg.find("<title>DEMO.SGC \u00B7 6000 \u043A\u0413\u0446 \u00B7 \u043F\u0435\u0440\u0435\u0445\u043E\u0434\u043D\u0430\u044F"),
            std::string::npos);
  EXPECT_EQ(response_rows(sigtest::read_file("step.csv"), "pass,time_ms,OUT0,response").size(), 100u);
}

// DEMO's phase is arg 0.25 / (1 - 0.75 e^-j theta), theta = omega x the pass, and
// its group delay the slope of that phase. The table's delay at a row is the
// chord over its neighbours, which the formula's chord gives exactly; each
// phase may be off by the angle its error subtends (examples/README.md),
// asin((4/pi)(1/512)(1 + |H|) + 2^-16) / (|H| / 2)), and the chord by their sum
// over the difference of omega.
TEST_F(Workbench, GroupDelayOfTheDemoIsItsFormula) {
  const Shell r = sigrun("DEMO.SGC --sweep 0:0:1000:25000:13 --linear --group-delay --plot delay.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "freq_hz,gain_db,phase_deg,residual_db,group_delay_ms");
  std::vector<int> f;
  std::vector<double> delay;
  while (std::getline(in, line)) {
    int hz = 0;
    double gain, phase, residual, d;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf", &hz, &gain, &phase, &residual, &d), 5) << line;
    f.push_back(hz);
    delay.push_back(d);
  }
  ASSERT_EQ(f.size(), 13u);
  const double pass_ms = 20 * 4.0 / 6000;
  const auto h = [&](int hz) {
    const double theta = 0.006283 * hz * pass_ms;
    return 0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -theta)));
  };
  const auto phase_error = [&](int hz) {
    const double amplitude = std::abs(h(hz)) / 2;
    return std::asin(std::min(1.0, ((4 / M_PI) * (1.0 / 512) * (1 + std::abs(h(hz))) + std::ldexp(1.0, -16)) / amplitude));
  };
  for (size_t k = 1; k + 1 < f.size(); ++k) {
    const double dw = 0.006283 * (f[k + 1] - f[k - 1]);
    const double chord = -(std::arg(h(f[k + 1])) - std::arg(h(f[k - 1]))) / dw;
    const double allowed = (phase_error(f[k - 1]) + phase_error(f[k + 1])) / dw + 0.5e-6;
    EXPECT_NEAR(delay[k], chord, allowed) << f[k];
  }
  expect_picture("delay.svg");
  EXPECT_EQ(svg::svgtest::curve(svg::svgtest::panel(sigtest::read_file("delay.svg"), "delay"), "delay").size(), 13u);
}

// A sweep reaches half the pass rate of a fast program (DEMO: 37500 Hz at 75 kHz)
// past the generator's field of 32767 Hz, and the rows follow the formula there
// within the conversion's tolerance (examples/README.md); several outputs in one
// sweep are each their own columns, the same as one output's sweep.
TEST_F(Workbench, SweepToHalfThePassRateAndOfSeveralOutputs) {
  Shell r = sigrun("DEMO.SGC --sweep 0:0:30000:37500:6 --linear --plot fast.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.err), "");
  const std::vector<Row> rows = table_rows(r.out);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.back().frequency, 37500);
  const double pass_ms = 20 * 4.0 / 6000;
  for (const Row& row : rows) {
    const double theta = 0.006283 * row.frequency * pass_ms;
    const double gain = std::abs(0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -theta))));
    const double error = (4 / M_PI) * (1.0 / 512) * (1 + gain) + std::ldexp(1.0, -16);
    const double expected = 20 * std::log10(gain);
    EXPECT_LE(row.gain_db, 20 * std::log10((gain * 0.5 + error) / 0.5) + 0.00005) << row.frequency;
    EXPECT_GE(row.gain_db, 20 * std::log10((gain * 0.5 - error) / 0.5) - 0.00005) << row.frequency;
    (void)expected;
  }
  // Half the pass rate is marked on the picture.
  EXPECT_NE(sigtest::read_file("fast.svg").find("fs/2 = 37500 \u0413\u0446"), std::string::npos);

  // Two outputs of one program: the same tone on OUT0 and, halved, on OUT2.
  write_code("TWO.SGC", program_of({op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, CVTS),
                                    op(LDA, M(0), M(0), R00, CVT(7)), op(LDA, M(0), M(0), R00, CVT(6)),
                                    op(LDA, M(0), M(0), R00, CVT(5)), op(LDA, M(0), M(0), R00, CVT(4)),
                                    op(LDA, M(0), M(0), R00, CVT(3)), op(LDA, M(0), M(0), R00, CVT(2)),
                                    op(LDA, M(0), M(0), R00, CVT(1)), op(LDA, M(0), M(0), R00, CVT(0)),
                                    op(LDA, M(0), M(0), R00, OUT(0)), op(LDA, DAR, DAR, R(1), NOP),
                                    op(LDA, M(0), M(0), R00, OUT(2)), op(LDA, M(0), M(0), R00, EOP)}));
  r = sigrun("TWO.SGC --sweep 0:2,0:100:1000:3 --plot two.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "freq_hz,OUT2_gain_db,OUT2_phase_deg,OUT2_residual_db,OUT0_gain_db,OUT0_phase_deg,OUT0_residual_db");
  const std::string zero = sigrun("TWO.SGC --sweep 0:0:100:1000:3").out;
  const std::string two = sigrun("TWO.SGC --sweep 0:2:100:1000:3").out;
  std::istringstream zero_in(zero), two_in(two);
  std::getline(zero_in, line);
  std::getline(two_in, line);
  for (int k = 0; k < 3; ++k) {
    std::string both, a, b;
    ASSERT_TRUE(std::getline(in, both));
    ASSERT_TRUE(std::getline(zero_in, a));
    ASSERT_TRUE(std::getline(two_in, b));
    // freq, then OUT2's three columns, then OUT0's.
    EXPECT_EQ(both, b + a.substr(a.find(','))) << k;
  }
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);  // a readout line for each output
  EXPECT_EQ(warnings(r.err), "");
  // An output held at 0 beside the copy: its stillness is said of it alone.
  write_code("HELD.SGC", program_of({op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, CVTS),
                                     op(LDA, M(0), M(0), R00, CVT(7)), op(LDA, M(0), M(0), R00, OUT(0)),
                                     op(LDA, DAR, KP(0), R00, NOP), op(LDA, M(0), M(0), R00, OUT(2)),
                                     op(LDA, M(0), M(0), R00, EOP)}));
  r = sigrun("HELD.SGC --sweep 0:0,2:100:1000:3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(warnings(r.err), ru("Внимание: выход OUT2 не меняется на частотах: 3 из 3, первая 100 Гц (фаза не определена)\n"));
  const std::string svg = sigtest::read_file("two.svg");
  EXPECT_EQ(svg::svgtest::curve(svg::svgtest::panel(svg, "gain"), "OUT0").size(), 3u);
  EXPECT_EQ(svg::svgtest::curve(svg::svgtest::panel(svg, "gain"), "OUT2").size(), 3u);
}

// A design's CSV (as sigdesign writes it beside its source) drawn dashed over the
// measured curves, within the sweep; the title carries the pass rate and --set.
TEST_F(Workbench, PlotReferenceAndTitle) {
  std::string csv = "freq_hz,realised_db,realised_deg,ideal_db,ideal_deg\n";
  for (const int hz : {5, 10, 100, 1000, 10000, 30000, 40000}) {
    const double theta = 0.006283 * hz * (20 * 4.0 / 6000);
    const std::complex<double> v = 0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -theta)));
    char row[128];
    std::snprintf(row, sizeof row, "%d,%.4f,%.3f,%.4f,%.3f\n", hz, 20 * std::log10(std::abs(v)), std::arg(v) * 180 / M_PI,
                  20 * std::log10(std::abs(v)), std::arg(v) * 180 / M_PI);
    csv += row;
  }
  sigtest::write_file("DEMO-design.csv", csv);
  Shell r = sigrun("DEMO.SGC --sweep 0:0:10:30000:20 --plot ref.svg --plot-reference DEMO-design.csv --set M5=0.25 --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_picture("ref.svg");
  const std::string svg = sigtest::read_file("ref.svg");
  const std::string realised = "\u0440\u0435\u0430\u043B\u0438\u0437\u043E\u0432\u0430\u043D\u043D\u044B\u0439 \u0440\u0430\u0441\u0447\u0451\u0442";  // "реализованный расчёт"
  for (const char* id : {"gain", "phase"}) {
    const std::string panel = svg::svgtest::panel(svg, id);
    EXPECT_EQ(svg::svgtest::curve(panel, realised).size(), 5u) << id;  // 10 .. 30000 of the seven rows
    EXPECT_NE(panel.find("stroke-dasharray=\"7 4\""), std::string::npos) << id;
  }
  EXPECT_NE(svg.find("\u043F\u0440\u043E\u0445\u043E\u0434\u044B 75000 \u0413\u0446 \u00B7 M5=0.25"), std::string::npos);
  // Refused: a file that is not there, one that is no design table; nothing written.
  r = sigrun("DEMO.SGC --sweep 0:0:10:30000:20 --plot bad.svg --plot-reference none.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ru("Файл характеристики none.csv не открывается: нет такого файла\n"));
  sigtest::write_file("wrong.csv", "pass,time_ms,OUT0\n");
  r = sigrun("DEMO.SGC --sweep 0:0:10:30000:20 --plot bad.svg --plot-reference wrong.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ru("Файл характеристики wrong.csv не таблица sigdesign: нет заголовка freq_hz,realised_db,realised_deg\n"));
  EXPECT_FALSE(std::filesystem::exists("bad.svg"));
}

}  // namespace
}  // namespace sigrun
