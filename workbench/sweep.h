// The frequency response of a program from one input to one output (--sweep).
// Each frequency runs from the same start state with one sine generator on the
// swept input; after the settle passes, a sine at the generator's own phase rate
// plus an offset is fitted to the output's values pass by pass, by least squares
// over a whole number of periods of the sampled tone, with the phase taken at
// the input's sampling times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "isa/instruction.h"
#include "sim/machine_state.h"
#include "workbench/program_facts.h"

namespace workbench {

// The frequencies of a sweep: `points` log-spaced (or, `linear`, evenly spaced)
// from f1 to f2 hertz, each rounded to whole hertz (the generator's unit),
// repeats dropped.
std::vector<int> sweep_frequencies(int f1_hz, int f2_hz, int points, bool linear = false);

// The generator's own frequency field holds up to 32767 Hz; a sweep above it
// feeds the swept input from a source of the same formula (amplitude x
// cos(f x 0.006283 x t), truncated toward zero), so the table does not change at
// the limit.
constexpr int GENERATOR_FIELD_MAX_HZ = 32767;

// The default settle: the passes that the slowest pole one instruction's shifter
// gives a first-order section (y += (x - y) >> 13, pole 1 - 2^-13) needs to bring
// a full-scale transient below one output step (2^-8): the least n with
// (1 - 2^-13)^n < 2^-8, 45424. A chain of shifts makes slower poles (down to
// 1 - 2^-23, some 46 million passes), which would cost minutes a frequency: the
// default stops at the single shift and --settle covers slower designs.
long long default_settle_passes();

// Generator cycles a pass at `frequency_hz`, with passes of `pass_ms`.
double cycles_per_pass(int frequency_hz, double pass_ms);

// Passes of the fit for a tone of `cycles` a pass: the fewest whole periods of the
// tone as the passes sample it (aliased into 0..1/2 cycle a pass) that span at
// least FIT_MIN_PASSES passes and the beat of the tone against a constant or
// against half a cycle a pass, rounded to whole passes; FIT_MAX_PASSES when that
// beat is longer (the fit then cannot tell its terms apart).
constexpr long long FIT_MIN_PASSES = 4096;
constexpr long long FIT_MAX_PASSES = 1LL << 22;
long long fit_passes(double cycles);

// Least squares fit of y = A cos(phase) + B sin(phase) + C, fed one value at a time.
class SineFit {
 public:
  void add(double phase, double y);

  struct Result {
    bool ok = false;  // false when cos and sin cannot be told apart (too few values, or
                      // a tone at 0 or half a cycle a pass)
    double a = 0, b = 0, c = 0;
    double residual_rms = 0;  // of y - (A cos + B sin + C)
  };
  Result solve() const;

 private:
  // Sums of the basis products and of their products with y - y0 (the first y,
  // taken off so that a large offset does not swamp a small residual).
  double n_ = 0, cc_ = 0, ss_ = 0, cs_ = 0, c_ = 0, s_ = 0;
  double yc_ = 0, ys_ = 0, y_ = 0, yy_ = 0;
  double y0_ = 0;
};

// One row of the sweep's table.
struct SweepPoint {
  int frequency_hz = 0;
  bool fitted = false;  // false: the fit failed (see SineFit::Result::ok); the numbers are NaN
  double gain_db = 0;      // output amplitude (sim::output_value) over the input's (AMP / 2000 mV)
  double phase_deg = 0;    // of the output against the sampled input, unwrapped along the sweep
  double residual_db = 0;  // RMS of what the fit leaves, relative to the fitted amplitude
  bool still = false;      // fitted, but the output never moved: gain -inf, phase and residual NaN
  long long overflows = 0;
  int16_t stop_code = sim::STOP_NONE;  // an error stop (2..7) ended this frequency's run
  uint16_t stop_argument = 0;
};

// What a sweep needs. `start` is the machine ready to run (inputs, clock, overflow
// indication, --set applied) without the swept input's generator.
struct SweepSetup {
  const isa::Program* program = nullptr;
  ProgramFacts facts;
  const sim::MachineState* start = nullptr;
  int input = 0, output = 0;
  // Several outputs fitted from the same runs (run_sweep_outputs), each of 0..7 at
  // most once; empty: `output`.
  std::vector<int> outputs;
  int amplitude_mv = 1000;
  long long settle = 0;
  std::vector<int> frequencies;
  int jobs = 1;
  // Called now and then from the thread that called run_sweep with the passes
  // done and the passes in all; may be empty.
  std::function<void(long long done, long long total)> progress;
};

// Runs every frequency (on `jobs` threads, as share_out runs them; each frequency
// is independent and deterministic, so the result does not depend on their
// number) and gives the rows in frequency order, phases unwrapped.
std::vector<SweepPoint> run_sweep(const SweepSetup& setup);
// The same for each output of setup.outputs, in their order.
std::vector<std::vector<SweepPoint>> run_sweep_outputs(const SweepSetup& setup);

// Unwraps the phases of the fitted points in place (those whose output never
// moved have none): each differs from the previous such one by at most 180 degrees.
void unwrap_phases(std::vector<SweepPoint>& points);

constexpr const char* SWEEP_HEADER = "freq_hz,gain_db,phase_deg,residual_db\n";
// One table row: "freq,%.4f,%.3f,%.2f", NaN and infinities as "nan", "inf", "-inf".
std::string sweep_row(const SweepPoint& point);

}  // namespace workbench
