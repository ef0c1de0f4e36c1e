#include "design/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "asm/field_parsers.h"
#include "asm/source_scanner.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "design/pass_model.h"
#include "sim/engine.h"
#include "sim/machine_state.h"
#include "sim/scales.h"
#include "workbench/measuring_run.h"
#include "workbench/program_facts.h"
#include "workbench/spectrum.h"
#include "workbench/sweep.h"

namespace design {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr auto NOT_ASSEMBLED = dos::cp866("ассемблер отметил %u ошибочных полей в созданном тексте");
constexpr auto TOO_LONG = dos::cp866("в созданном тексте больше %d команд");
constexpr auto NO_MEMORY = dos::cp866("нет памяти для текста программы");
constexpr auto STOPPED = dos::cp866("прогон остановлен с кодом %d");

constexpr int SWEEP_MV = 1000;
constexpr double STEP = 1.0 / sim::OUTPUT_FULL_SCALE;
// What sigrun prints: a gain to 4 decimals of a dB, a phase to 3 of a degree, a
// peak's frequency to 3 decimals of a hertz and its level to 2 of a dB.
constexpr double GAIN_ROUNDING_DB = 0.00005, PHASE_ROUNDING_DEG = 0.0005;
constexpr double PEAK_HZ_ROUNDING = 0.0005, PEAK_DB_ROUNDING = 0.005;

sim::MachineState start_for(double clock_khz) {
  sim::MachineState state;
  sim::start_state(state);
  state.time_step = sim::time_step_ms(clock_khz);
  return state;
}

// The transform of a long periodic Hann window x bins from its centre.
double hann_lobe(double x) {
  if (std::abs(x) < 1e-9) return 1;
  if (std::abs(std::abs(x) - 1) < 1e-9) return 0.5;
  return std::abs(std::sin(PI * x) / (PI * x * (1 - x * x)));
}

// How far sigrun's parabola through three bins' dB levels can put the peak of a
// sine `offset` bins from the nearest bin when each bin may also hold `error`: the
// levels' corners, and the outer two equal (examples/README.md).
void peak_bounds(double amplitude, double offset, double error, double& bins, double& level) {
  double low[3], high[3];
  for (int j = 0; j < 3; ++j) {
    const double part = amplitude * hann_lobe(j - 1 - offset);
    low[j] = part > error ? 20 * std::log10(part - error) : -1e300;
    high[j] = 20 * std::log10(part + error);
  }
  bins = level = 0;
  if (!(low[1] > high[0] && low[1] > high[2])) {
    bins = level = 1e300;
    return;
  }
  const auto take = [&](double a, double b, double c, bool position) {
    const double p = std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5);
    const double top = b - 0.25 * (a - c) * p;
    if (position) bins = std::max(bins, std::abs(p - offset));
    level = std::max(level, std::abs(std::pow(10, top / 20) - amplitude));
  };
  for (int corner = 0; corner < 8; ++corner)
    take(corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2], true);
  if (std::max(low[0], low[2]) <= std::min(high[0], high[2])) {
    const double equal = std::max(low[0], low[2]);
    take(equal, low[1], equal, false);
  }
}

}  // namespace

bool assemble_source(const std::string& source, isa::Program& program, std::string& error) {
  std::FILE* in = fmemopen(const_cast<char*>(source.data()), source.size(), "rb");
  std::FILE* quiet = std::fopen("/dev/null", "w");
  if (in == nullptr || quiet == nullptr) {
    if (in) std::fclose(in);
    if (quiet) std::fclose(quiet);
    error = NO_MEMORY.c_str();
    return false;
  }
  dos::DosTextReader reader(in);
  sigasm::ParserState state;
  state.console = quiet;
  program.fill(isa::FILLER_INSTRUCTION);
  const uint32_t fields = sigasm::first_pass(reader, sigasm::MODE_NONE, state, program);
  std::fclose(in);
  std::fclose(quiet);
  if (state.error_count != 0) {
    error = dos::format(NOT_ASSEMBLED.c_str(), state.error_count);
    return false;
  }
  if (fields / sigasm::FIELDS_PER_INSTRUCTION > static_cast<uint32_t>(isa::PROGRAM_LENGTH)) {
    error = dos::format(TOO_LONG.c_str(), isa::PROGRAM_LENGTH);
    return false;
  }
  for (uint32_t i = fields / sigasm::FIELDS_PER_INSTRUCTION; i < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++i)
    program[i] = isa::FILLER_INSTRUCTION;
  return true;
}

CheckResult check_filter(const FilterDesign& design, const isa::Program& program, int points, int jobs) {
  CheckResult result;
  const sim::MachineState start = start_for(design.spec.clock_khz);
  workbench::SweepSetup setup;
  setup.program = &program;
  setup.facts = workbench::program_facts(program);
  setup.start = &start;
  setup.amplitude_mv = SWEEP_MV;
  // Settle until the slowest pole has left less than 2^-30 of a full-scale start.
  double radius = 0;
  for (const auto& p : design.poles) radius = std::max(radius, std::abs(p));
  long long settle = workbench::default_settle_passes();
  if (radius > 0) settle = std::max(settle, static_cast<long long>(std::ceil(-30 * std::log(2.0) / std::log(radius))));
  setup.settle = settle;
  const int f1 = std::max(1, static_cast<int>(std::ceil(design.rate_hz / 2000)));
  // Up to 0.45 of the rate, and no higher than a generator's frequency goes (a
  // signed 16-bit number: beyond it the sweep would measure a wrapped frequency).
  constexpr int GENERATOR_MAX_HZ = std::numeric_limits<decltype(sim::SineGenerator::frequency_hz)>::max();
  const int f2 = std::min(GENERATOR_MAX_HZ, static_cast<int>(std::floor(0.45 * design.rate_hz)));
  setup.frequencies = workbench::sweep_frequencies(f1, f2, points);
  setup.jobs = std::max(1, jobs);
  const std::vector<workbench::SweepPoint> rows = workbench::run_sweep(setup);
  const PassModel model(design.body, design.input_cell, design.output_cell);
  const double input = SWEEP_MV / sim::INPUT_FULL_SCALE_MV;
  result.ok = true;
  std::vector<std::complex<double>> results, noise;
  for (const workbench::SweepPoint& row : rows) {
    if (row.stop_code != sim::STOP_NONE) {
      result.ok = false;
      result.error = dos::format(STOPPED.c_str(), row.stop_code);
      return result;
    }
    if (!row.fitted) continue;
    CheckPoint p;
    p.frequency_hz = row.frequency_hz;
    const double cycles = sim::generator_hz(row.frequency_hz) / design.rate_hz;
    const std::complex<double> h = model.responses(cycles, results, noise);
    double truncations = 0;
    for (const auto& n : noise) truncations += std::abs(n);
    p.formula = input * std::abs(h);
    p.ideal = input * std::abs(ideal_response(design, cycles));
    p.measured = input * std::pow(10, row.gain_db / 20);
    p.tolerance = 4 / PI * (STEP / 2) * (1 + std::abs(h)) + 4 / PI * sim::CELL_STEP * truncations +
                  p.formula * (std::pow(10, GAIN_ROUNDING_DB / 20) - 1);
    p.formula_deg = std::arg(h) * 180 / PI;
    p.measured_deg = row.phase_deg;
    p.phase_checked = p.tolerance < p.formula / 2;
    p.phase_tolerance = p.phase_checked ? std::asin(p.tolerance / p.formula) * 180 / PI + PHASE_ROUNDING_DEG : 180;
    const double off = std::abs(p.measured - p.formula);
    const double phase_off = std::abs(std::remainder(p.measured_deg - p.formula_deg, 360.0));
    p.ok = off <= p.tolerance && (!p.phase_checked || phase_off <= p.phase_tolerance);
    result.worst_share = std::max(result.worst_share, off / p.tolerance);
    if (p.phase_checked) result.worst_share = std::max(result.worst_share, phase_off / p.phase_tolerance);
    result.ideal_distance = std::max(result.ideal_distance, std::abs(p.formula - p.ideal));
    result.ok = result.ok && p.ok;
    result.points.push_back(p);
  }
  return result;
}

OscillatorCheck check_oscillator(const OscillatorDesign& design, const isa::Program& program) {
  OscillatorCheck check;
  constexpr long long PASSES = 1LL << 20;
  sim::MachineState state = start_for(design.spec.clock_khz);
  workbench::SpectrumRecorder recorder(1, 0, PASSES);
  const workbench::ObservedRun run = workbench::observe_run(state, program, PASSES, recorder);
  if (run.stop_code != sim::STOP_NONE) {
    check.error = dos::format(STOPPED.c_str(), run.stop_code);
    return check;
  }
  const std::vector<double> values = recorder.values(0);
  const std::vector<double> levels = workbench::spectrum_levels(values);
  const size_t length = workbench::spectrum_length(values.size());
  const workbench::SpectrumPeak peak = workbench::strongest_peak(levels, 2.0 * static_cast<double>(length) / static_cast<double>(values.size()));
  const double bin_hz = design.rate_hz / static_cast<double>(length);
  check.measured_hz = peak.bin * bin_hz;
  check.measured_level = std::pow(10, peak.level_db / 20);
  const double at = design.realised_hz / bin_hz;
  double bins = 0, level = 0;
  peak_bounds(design.realised_level, at - std::round(at), 4 / PI * (STEP / 2) + std::ldexp(1.0, -16), bins, level);
  // The loop's truncations: each of its two chains errs by at most T steps of
  // 2^-23, whose part at the tone is at most 4/pi of that; relative to the
  // amplitude it moves the loop's coefficient f, and with it the tone, by up to
  // rate / (2 pi) of that (d(2 asin(f/2)) / df = 1 / cos(w/2), about 1), and the
  // amplitude by as much of its own.
  const double truncation = 2 * 4 / PI * design.f_chain.truncation_bound * sim::CELL_STEP;
  check.hz_tolerance = bins * bin_hz + PEAK_HZ_ROUNDING +
                       design.rate_hz / (2 * PI) * truncation / design.realised_level /
                           std::cos(PI * design.realised_hz / design.rate_hz);
  check.level_tolerance = level + design.realised_level * (std::pow(10, PEAK_DB_ROUNDING / 20) - 1) + truncation;
  check.ok = std::abs(check.measured_hz - design.realised_hz) <= check.hz_tolerance &&
             std::abs(check.measured_level - design.realised_level) <= check.level_tolerance;
  return check;
}

}  // namespace design
