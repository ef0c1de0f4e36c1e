// The example programs, run through the real sigasm and sigrun from $SIG_BIN:
// each figure within the tolerance its design justifies, each example's test
// failing once its key coefficient is changed by a power of two, and the pictures
// in examples/plots/ what the documented commands draw. Below them, the readers
// of sigrun's tables and messages, the measurements and the design arithmetic on
// signals whose answer is known, and the spectrum's bounds against sigrun's own
// window and peak.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "dos/cp866.h"
#include "examples/catalog.h"
#include "examples/design.h"
#include "examples/evaluate.h"
#include "examples/figures.h"
#include "examples/measure.h"
#include "sigrun/messages.h"
#include "workbench/spectrum.h"

namespace examples {
namespace {

// A fresh folder under the test's temporary folder, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sigexXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

std::string report(const Evaluation& evaluation) {
  std::string text = evaluation.error + "\n";
  for (const Verdict& v : evaluation.verdicts)
    text += (v.ok ? "  ok   " : "  FAIL ") + v.what + ": design " + std::to_string(v.design) + ", measured " +
            std::to_string(v.measured) + "  (" + v.command + ")\n";
  return text;
}

class ExampleProgram : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    bin_ = environment("SIG_BIN");
    const std::string source_folder = environment("SIG_SOURCE");
    if (bin_.empty() || source_folder.empty()) GTEST_SKIP() << "SIG_BIN or SIG_SOURCE is not set";
    ASSERT_FALSE(folder_.path().empty());
    source_ = read_whole_file(source_folder + "/examples/" + example().name + ".SGA");
    ASSERT_FALSE(source_.empty()) << example().name;
  }
  const Example& example() const { return catalog()[GetParam()]; }

  std::string bin_, source_;
  Folder folder_;
};

TEST_P(ExampleProgram, EveryFigureWithinItsTolerance) {
  const Evaluation evaluation = evaluate(example(), source_, bin_, folder_.path());
  ASSERT_EQ(evaluation.error, "") << report(evaluation);
  ASSERT_EQ(evaluation.verdicts.size(), example().checks.size());
  for (const Verdict& v : evaluation.verdicts) EXPECT_TRUE(v.ok) << report(evaluation);
}

TEST_P(ExampleProgram, FailsWithItsKeyCoefficientChangedByAPowerOfTwo) {
  const std::string changed = mutated(example(), source_);
  ASSERT_FALSE(changed.empty()) << "no single line \"" << example().mutation.line << "\" in " << example().name;
  const Evaluation evaluation = evaluate(example(), changed, bin_, folder_.path());
  ASSERT_EQ(evaluation.error.rfind("sigasm", 0), std::string::npos) << evaluation.error;
  bool caught = !evaluation.error.empty();
  for (const Verdict& v : evaluation.verdicts) caught = caught || !v.ok;
  EXPECT_TRUE(caught) << example().mutation.replacement << " passed every check:\n" << report(evaluation);
}

// The pictures that the README shows are those that `make examples` draws now
// (`make example-plots` copies them there).
TEST_P(ExampleProgram, PicturesAreTheCommittedOnes) {
  const Evaluation evaluation = evaluate(example(), source_, bin_, folder_.path(), true);
  ASSERT_EQ(evaluation.error, "") << report(evaluation);
  ASSERT_FALSE(example().plots.empty()) << example().name << " has no picture";
  ASSERT_EQ(evaluation.pictures.size(), example().plots.size());
  const std::string plots = environment("SIG_SOURCE") + "/examples/plots/";
  for (const Picture& picture : evaluation.pictures) {
    const std::string drawn = read_whole_file(folder_.path() + "/" + picture.file);
    ASSERT_NE(drawn.find("</svg>"), std::string::npos) << picture.command;
    EXPECT_EQ(drawn, read_whole_file(plots + picture.file))
        << picture.file << " is not what `" << picture.command << "` draws: run make example-plots";
    EXPECT_NE(picture.command.find("--plot " + picture.file), std::string::npos) << picture.command;
  }
}

// The instructions of a five-field source: its lines before END that are no comment
// (the examples and what sigdesign writes hold one instruction a line).
int instruction_lines(const std::string& text) {
  int count = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "END") break;
    if (!line.empty() && line[0] != ';') ++count;
    at = end + 1;
  }
  return count;
}

// The example's symbolic version (examples/NAME.sgs), made by `sigdesign source` in
// the folder, assembles to no more instructions than the original and meets every
// figure of the original's design.
TEST_P(ExampleProgram, TheSymbolicFormMeetsTheSameFigures) {
  const std::string name = example().name;
  const std::string symbolic = read_whole_file(environment("SIG_SOURCE") + "/examples/" + name + ".sgs");
  ASSERT_FALSE(symbolic.empty()) << name << ".sgs";
  {
    std::FILE* f = std::fopen((folder_.path() + "/" + name + ".sgs").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(symbolic.data(), 1, symbolic.size(), f);
    std::fclose(f);
  }
  const std::string command = "cd '" + folder_.path() + "' && SIG_CHARSET=cp866 '" + bin_ + "/sigdesign' source " + name +
                              ".sgs 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << said;
  const std::string written = read_whole_file(folder_.path() + "/" + name + ".SGA");
  ASSERT_FALSE(written.empty()) << said;
  EXPECT_LE(instruction_lines(written), instruction_lines(source_)) << written;
  const Evaluation evaluation = evaluate(example(), written, bin_, folder_.path());
  ASSERT_EQ(evaluation.error, "") << report(evaluation);
  ASSERT_EQ(evaluation.verdicts.size(), example().checks.size());
  for (const Verdict& v : evaluation.verdicts) EXPECT_TRUE(v.ok) << report(evaluation);
}

std::string name_of(const ::testing::TestParamInfo<size_t>& info) { return catalog()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Catalog, ExampleProgram, ::testing::Range<size_t>(0, catalog().size()), name_of);

// The README shows the table and the pictures' text that `make examples` writes now.
TEST(ExampleReadme, ShowsWhatMakeExamplesWrites) {
  const std::string bin = environment("SIG_BIN"), source_folder = environment("SIG_SOURCE");
  if (bin.empty() || source_folder.empty()) GTEST_SKIP() << "SIG_BIN or SIG_SOURCE is not set";
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  const int status = write_figures(bin, source_folder + "/examples", folder.path(), sink, stderr);
  std::fclose(sink);
  ASSERT_EQ(status, 0);
  const std::string written = read_whole_file(folder.path() + "/figures.md");
  const size_t blank = written.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  const std::string readme = read_whole_file(source_folder + "/examples/README.md");
  EXPECT_NE(readme.find(written.substr(0, blank + 1)), std::string::npos)
      << "examples/README.md does not show the table of build/examples/figures.md";
  EXPECT_NE(readme.find(written.substr(blank + 2)), std::string::npos)
      << "examples/README.md does not show the pictures' part of build/examples/figures.md";
  EXPECT_FALSE(read_whole_file(folder.path() + "/plots.txt").empty());
}

// Each tolerance in the unit its figure is shown in: a gain's amplitude tolerance as
// the dB it allows above and below the design (TUNED's -29.59 dB at 1206 Hz once
// read "+-0.0026 FS").
TEST(ExampleReadme, TolerancesInTheFiguresOwnUnit) {
  const auto check = [](double design, double tolerance, Unit unit) {
    Check c{"", "", nullptr, design, tolerance, unit};
    c.reference = 0.5;
    return c;
  };
  const struct {
    Check check;
    const char* shown;
  } cases[] = {
      {check(0.5 * std::pow(10, -29.59 / 20), 0.0026, Unit::Gain), "+1.27/-1.48 dB"},
      {check(0.5 * std::pow(10, -3.01 / 20), 0.0043, Unit::Gain), "+0.10/-0.11 dB"},
      {check(0.5, 0.0050, Unit::Gain), "+-0.09 dB"},
      {check(0.0016, 0.0025, Unit::Gain), "+8.17/-inf dB"},  // the allowed amplitudes reach 0
      {check(0.0016, 0.0016, Unit::Gain), "+6.02/-inf dB"},
      {check(-37.30, 0.69, Unit::Degrees), "+-0.69\u00B0"},
      {check(994.88, 0.0018, Unit::Hertz), "+-0.0018 Hz"},
      {check(0.5002, 0.0037, Unit::FullScale), "+-0.0037"},
      {check(0, 0, Unit::FullScale), "exact"},
      {check(151, 7, Unit::Passes), "+-7"},
      {check(20, 0.01, Unit::Instructions), "+-0.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_tolerance(c.check), c.shown) << c.shown;
}

// Every picture in examples/plots/ is one an example draws, under a name of its own.
TEST(ExamplePictures, FolderAndCatalogAgree) {
  const std::string source_folder = environment("SIG_SOURCE");
  if (source_folder.empty()) GTEST_SKIP() << "SIG_SOURCE is not set";
  std::set<std::string> files, named;
  for (const auto& entry : std::filesystem::directory_iterator(source_folder + "/examples/plots"))
    files.insert(entry.path().filename().string());
  size_t count = 0;
  for (const Example& example : catalog())
    for (const Plot& plot : example.plots) {
      named.insert(plot.file);
      ++count;
      EXPECT_EQ(plot.file.rfind(example.name + "-", 0), 0u) << plot.file;
      EXPECT_LE(read_whole_file(source_folder + "/examples/plots/" + plot.file).size(), 64u * 1024) << plot.file;
    }
  EXPECT_EQ(named.size(), count);
  EXPECT_EQ(files, named);
}

// Every source in examples/ is in the catalog, and every entry has its source,
// CP866 text whose lines end in CR LF like the demo's.
TEST(ExampleSources, CatalogAndFolderAgree) {
  const std::string source_folder = environment("SIG_SOURCE");
  if (source_folder.empty()) GTEST_SKIP() << "SIG_SOURCE is not set";
  std::set<std::string> files, entries;
  for (const auto& entry : std::filesystem::directory_iterator(source_folder + "/examples"))
    if (entry.path().extension() == ".SGA") files.insert(entry.path().stem().string());
  for (const Example& example : catalog()) {
    entries.insert(example.name);
    const std::string text = read_whole_file(source_folder + "/examples/" + example.name + ".SGA");
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << example.name << " has a line without CR LF at byte " << at;
    for (const char c : text)
      ASSERT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << example.name;
  }
  EXPECT_EQ(files, entries);
}

// Every example has its symbolic version beside it, and every symbolic version its
// original: CP866 text whose lines end in CR LF, within 80 columns.
TEST(ExampleSources, EverySymbolicVersionBesideItsOriginal) {
  const std::string source_folder = environment("SIG_SOURCE");
  if (source_folder.empty()) GTEST_SKIP() << "SIG_SOURCE is not set";
  std::set<std::string> symbolic, entries;
  for (const auto& entry : std::filesystem::directory_iterator(source_folder + "/examples"))
    if (entry.path().extension() == ".sgs") symbolic.insert(entry.path().stem().string());
  for (const Example& example : catalog()) entries.insert(example.name);
  EXPECT_EQ(symbolic, entries);
  for (const std::string& name : symbolic) {
    const std::string text = read_whole_file(source_folder + "/examples/" + name + ".sgs");
    size_t line_start = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << name << ".sgs has a line without CR LF at byte " << at;
      EXPECT_LE(at - 1 - line_start, 80u) << name << ".sgs: a line longer than 80 columns at byte " << line_start;
      line_start = at + 1;
    }
    for (const char c : text)
      ASSERT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << name;
  }
}

// ---------------------------------------------------------------- measurements

std::vector<double> sine(size_t count, double amplitude, double cycles, double phase, double offset) {
  std::vector<double> samples;
  for (size_t k = 0; k < count; ++k)
    samples.push_back(offset + amplitude * std::cos(2 * PI * cycles * static_cast<double>(k) + phase));
  return samples;
}

TEST(Measure, AmplitudeAtOneFrequency) {
  struct Case {
    double amplitude, cycles, phase, offset;
  };
  const Case cases[] = {{0.3, 0.01, 0.0, 0.1}, {0.5, 0.0372, 1.0, -0.2}, {0.01, 0.25, 0.3, 0.0}, {0.7, 0.001, 2.0, 0.0}};
  for (const Case& c : cases) {
    const std::vector<double> samples = sine(5000, c.amplitude, c.cycles, c.phase, c.offset);
    EXPECT_NEAR(amplitude_at(samples, 1000, c.cycles), c.amplitude, 1e-3 * c.amplitude) << c.cycles;
  }
  // Another frequency in the same samples is not seen.
  std::vector<double> two = sine(8000, 0.4, 0.02, 0, 0);
  const std::vector<double> other = sine(8000, 0.2, 0.05, 0.5, 0);
  for (size_t k = 0; k < two.size(); ++k) two[k] += other[k];
  EXPECT_NEAR(amplitude_at(two, 0, 0.02), 0.4, 2e-3);
  EXPECT_NEAR(amplitude_at(two, 0, 0.05), 0.2, 2e-3);
  // Not one whole period after `from`: nothing to measure.
  EXPECT_EQ(amplitude_at(sine(100, 1, 0.001, 0, 0), 0, 0.001), 0);
  EXPECT_EQ(amplitude_at({}, 0, 0.1), 0);
}

TEST(Measure, MeansSpansAndFirstPasses) {
  const std::vector<double> samples = sine(10000, 0.25, 0.01, 0.4, 0.125);
  EXPECT_NEAR(mean_of(samples, 0), 0.125, 1e-9);
  EXPECT_NEAR(half_peak_to_peak(samples, 0), 0.25, 1e-4);
  const std::vector<double> steps = {-1, -1, 0.5, 0.25, -0.5};
  EXPECT_EQ(first_pass_above(steps, 0), 2);
  EXPECT_EQ(first_pass_above(steps, 0.5), -1);
  EXPECT_EQ(first_pass_below(steps, -0.75), 0);
  EXPECT_EQ(first_pass_below({0.5, 0.3, 0.2}, 0.25), 2);
  EXPECT_EQ(mean_of(steps, 7), 0);
}

TEST(Measure, ReadsTheCsvAndTheFinalState) {
  Observation run;
  const std::string csv = "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n"
                          "0,0.013333,0.12109375,,,,,,,-1.00000000\n"
                          "1,0.026667,0.21484375,,,,,,,0.99609375\n";
  ASSERT_EQ(read_csv(csv, run), "");
  ASSERT_EQ(run.time_ms.size(), 2u);
  EXPECT_EQ(run.outputs[0][1], 0.21484375);
  EXPECT_TRUE(std::isnan(run.outputs[1][0]));
  EXPECT_EQ(run.outputs[7][0], -1.0);
  EXPECT_NEAR(instructions_per_pass(run, 6000), 20, 2e-3);  // times to 1 ns: 20.001
  const std::string bad[] = {"", "pass,time\n0,1\n", csv + "2,0.04,0.1,,,,,,\n", csv + "3,0.04,0.1,,,,,,,\n",
                             csv + "2,0.04,x,,,,,,,\n"};
  for (const std::string& text : bad) EXPECT_NE(read_csv(text, run), "") << text;

  std::string state;
  for (int c = 0; c < 40; ++c) state += (c < 10 ? "M0" : "M") + std::to_string(c) + " " + std::to_string(c * 3 - 7) + "\n";
  ASSERT_NE(read_final_state(state + "DAR -8388608\nTIME 0.128000\nPASSES 1\n", run), "");  // no OVERFLOWS line
  ASSERT_EQ(read_final_state(state + "DAR -8388608\nTIME 0.128000\nPASSES 1\nOVERFLOWS 12\n", run), "");
  EXPECT_EQ(run.cells[0], -7);
  EXPECT_EQ(run.cells[39], 110);
  EXPECT_EQ(run.cells[40], -8388608);
  EXPECT_EQ(run.overflows, 12);
}

TEST(Measure, ReadsTheSweepTable) {
  Observation run;
  ASSERT_EQ(read_sweep_csv("freq_hz,gain_db,phase_deg,residual_db\n"
                           "10,-0.0076,-0.284,-50.58\n"
                           "37500,nan,nan,nan\n"
                           "40000,-16.4833,15.368,-35.77\n",
                           run),
            "");
  ASSERT_EQ(run.sweep.size(), 3u);
  EXPECT_EQ(run.sweep[0].frequency_hz, 10);
  EXPECT_EQ(run.sweep[0].gain_db, -0.0076);
  EXPECT_EQ(run.sweep[2].phase_deg, 15.368);
  EXPECT_TRUE(std::isnan(run.sweep[1].gain_db));  // a frequency sigrun could not fit
  ASSERT_NE(sweep_row(run, 40000), nullptr);
  EXPECT_EQ(sweep_row(run, 40000)->residual_db, -35.77);
  EXPECT_EQ(sweep_row(run, 11), nullptr);
  const std::string bad[] = {"", "freq,gain\n10,1\n", "freq_hz,gain_db,phase_deg,residual_db\n10,1,2\n",
                             "freq_hz,gain_db,phase_deg,residual_db\n10.5,1,2,3\n",
                             "freq_hz,gain_db,phase_deg,residual_db\n10,1,2,x\n",
                             "freq_hz,gain_db,phase_deg,residual_db\n20,1,2,3\n10,1,2,3\n"};
  for (const std::string& text : bad) EXPECT_NE(read_sweep_csv(text, run), "") << text;
}

// The peaks as sigrun says them (its own message), among its other lines.
TEST(Measure, ReadsTheSpectrumPeaks) {
  Observation run;
  const std::string text = "M00 12\n" + dos::format(sigrun::SPECTRUM_PEAK.c_str(), 0, 994.879, -6.01) +
                           dos::format(sigrun::SPECTRUM_PEAK.c_str(), 7, 0.0, -54.19) + "OVERFLOWS 0\n";
  EXPECT_EQ(read_spectrum_peaks(text, run), 2);
  EXPECT_TRUE(run.peaks[0].found);
  EXPECT_EQ(run.peaks[0].frequency_hz, 994.879);
  EXPECT_EQ(run.peaks[0].level_db, -6.01);
  EXPECT_FALSE(run.peaks[1].found);
  EXPECT_EQ(run.peaks[7].level_db, -54.19);
  Observation none;
  EXPECT_EQ(read_spectrum_peaks("OUT0 994.879\nOUT9: 1 2\n", none), 0);
}

TEST(Catalog, RunKindsFromTheOptions) {
  EXPECT_EQ(run_kind("-n 3 --sine 0:0:0"), RunKind::Plain);
  EXPECT_EQ(run_kind("--sweep 0:0:10:20:2 --amplitude 1000 --set M20=0.25"), RunKind::Sweep);
  EXPECT_EQ(run_kind("-n 1048576 --no-overflow --spectrum"), RunKind::Spectrum);
  EXPECT_EQ(run_kind("--step 0:0 -n 60"), RunKind::Response);
  EXPECT_EQ(run_kind("-n 5 --csv x--spectrum.csv"), RunKind::Plain);
}

// Phases compare modulo 360; the table shows what the checks hold.
TEST(Catalog, ChecksComparePhasesModulo360) {
  Check phase{"phase", "", nullptr, 179, 2, Unit::Degrees};
  EXPECT_TRUE(within(phase, -179.5));
  EXPECT_TRUE(within(phase, 539));
  EXPECT_FALSE(within(phase, 176));
  EXPECT_FALSE(within(phase, NAN));
  Check share{"curve", "", nullptr, 0, 1, Unit::Share};
  EXPECT_TRUE(within(share, 0.99));
  EXPECT_FALSE(within(share, 1.01));
  EXPECT_EQ(shown(share, 0.4), "worst 0.40 of allowed");
  EXPECT_EQ(shown_design(share), "the formula at each");
  EXPECT_EQ(shown(phase, -37.302), "-37.30\u00B0");
}

// ---------------------------------------------------------------- design arithmetic

TEST(Design, TransferFunctionsAndRates) {
  EXPECT_NEAR(gain({1}, {1}, 0.2), 1, 1e-15);
  EXPECT_NEAR(gain({0.25}, {1, -0.75}, 0), 1, 1e-12);       // the demo's low-pass at DC
  EXPECT_NEAR(gain({0.25}, {1, -0.75}, 0.5), 0.25 / 1.75, 1e-12);  // and at half the pass rate
  EXPECT_NEAR(gain({1, -1}, {1}, 0.25), std::sqrt(2.0), 1e-12);
  EXPECT_EQ(pass_rate_hz(20), 75000);
  EXPECT_EQ(pass_rate_hz(192, 4000), 4000.0 * 1000 / 4 / 192);
  EXPECT_NEAR(generator_hz(1000), 999.97, 0.005);
  EXPECT_NEAR(generator_cycles_per_pass(750, 20), generator_hz(750) / 75000, 1e-15);
  // Poles of the state-variable loop: z^2 - (2 - fq - ff) z + (1 - fq) at angle w has
  // 2 r cos w = 2 - fq - ff, r^2 = 1 - fq; for q = 0 they sit on the circle at 2 asin(f/2).
  EXPECT_NEAR(state_variable_pole_angle(0.125, 0), 2 * std::asin(0.0625), 1e-12);
  const Polynomial d = state_variable_denominator(0.25, 0.5);
  EXPECT_EQ(d, (Polynomial{1, -(2 - 0.125 - 0.0625), 0.875}));
  EXPECT_NEAR(amplitude_tolerance(0), 4 / PI / 512 + std::ldexp(1.0, -16), 1e-15);
}

TEST(Design, PhasesAndTheirTolerance) {
  EXPECT_NEAR(phase_degrees({0.25}, {1, -0.75}, 0), 0, 1e-12);
  EXPECT_NEAR(phase_degrees({1, -1}, {1}, 0.25), 45, 1e-12);  // 1 - z^-1 at a quarter cycle: 1 + j
  EXPECT_NEAR(phase_degrees({0, 1}, {1}, 0.125), -45, 1e-12);  // one pass of delay
  EXPECT_EQ(phase_degrees({-1}, {1}, 0.1), 180);                // -1: 180, never -180
  EXPECT_NEAR(phase_tolerance_degrees(1, 0.5), 30, 1e-12);
  EXPECT_NEAR(phase_tolerance_degrees(0.5, 0.0025), std::asin(0.005) * 180 / PI, 1e-12);
  EXPECT_EQ(phase_tolerance_degrees(0.001, 0.0025), 180);
}

// The lobe of the long Hann window against sigrun's spectrum of a sine placed off
// its bin, and the peak's bounds against sigrun's own peak: exact where nothing
// else is in the bins, and holding when a tone at the same frequency (the worst
// an error can do in one bin) is added at any phase.
TEST(Design, SpectrumPeakBoundsHoldForSigrunsPeak) {
  const size_t n = 4096;  // half of it a power of two: not padded
  ASSERT_EQ(workbench::spectrum_length(n), n);
  const double amplitude = 0.5, bin = 301;
  for (const double offset : {-0.45, -0.3, -0.11, 0.0, 0.07, 0.25, 0.41}) {
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k) x[k] = amplitude * std::cos(2 * PI * (bin + offset) * static_cast<double>(k) / n + 0.3);
    const std::vector<double> levels = workbench::spectrum_levels(x);
    for (int j = -2; j <= 2; ++j)
      EXPECT_NEAR(std::pow(10, levels[static_cast<size_t>(bin + j)] / 20), amplitude * hann_lobe(j - offset), 1e-6)
          << offset << " " << j;
    const workbench::SpectrumPeak peak = workbench::strongest_peak(levels, 2);
    const PeakBounds exact = spectrum_peak_bounds(amplitude, offset, 0);
    EXPECT_NEAR(std::abs(peak.bin - bin - offset), exact.bins, 1e-4) << offset;
    EXPECT_NEAR(std::abs(std::pow(10, peak.level_db / 20) - amplitude), exact.amplitude, 1e-5) << offset;
    const double error = 0.01;
    const PeakBounds bounds = spectrum_peak_bounds(amplitude, offset, error);
    EXPECT_GT(bounds.bins, exact.bins);
    for (double phase = 0; phase < 2 * PI; phase += PI / 8) {
      std::vector<double> y = x;
      for (size_t k = 0; k < n; ++k) y[k] += error * std::cos(2 * PI * (bin + offset) * static_cast<double>(k) / n + phase);
      const workbench::SpectrumPeak moved = workbench::strongest_peak(workbench::spectrum_levels(y), 2);
      EXPECT_LE(std::abs(moved.bin - bin - offset), bounds.bins + 1e-6) << offset << " " << phase;
      EXPECT_LE(std::abs(std::pow(10, moved.level_db / 20) - amplitude), bounds.amplitude + 1e-6)
          << offset << " " << phase;
    }
  }
  // Centred on a bin, nothing is off; an error that may outgrow the neighbours
  // leaves no bound.
  EXPECT_EQ(spectrum_peak_bounds(0.5, 0, 0).bins, 0);
  EXPECT_EQ(spectrum_peak_bounds(0.5, 0, 0).amplitude, 0);
  EXPECT_GT(spectrum_peak_bounds(0.5, 0.45, 0.2).bins, 1e100);
}

}  // namespace
}  // namespace examples
