#include "workbench/sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string_view>

#include "sim/engine.h"
#include "sim/scales.h"
#include "workbench/measuring_run.h"
#include "workbench/threads.h"

namespace workbench {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr long long PROGRESS_PASSES = 1024;  // passes between two progress counts

// One frequency's run: records the swept output pass by pass (holding its last
// value through a pass without an OUT of it) and feeds the fit from the settle on.
// The swept input above the generator's field: the generator's formula at any
// whole frequency.
class ToneSource : public sim::SampleSource {
 public:
  ToneSource(int amplitude_mv, int frequency_hz)
      : amplitude_(amplitude_mv / sim::INPUT_FULL_SCALE_MV * isa::DATA_WORD_SCALE), frequency_hz_(frequency_hz) {}
  bool sample(double sim_time, int32_t& value) override {
    value = sim::truncate_to_int32(std::cos(sim::generator_phase(frequency_hz_, sim_time)) * amplitude_ + 0);
    return true;
  }

 private:
  const double amplitude_;
  const int frequency_hz_;
};

std::vector<int> outputs_of(const SweepSetup& setup) {
  return setup.outputs.empty() ? std::vector<int>{setup.output} : setup.outputs;
}

class SweepHost : public MeasuringHost {
 public:
  SweepHost(const SweepSetup& setup, int frequency_hz, long long fit, std::atomic<long long>& done)
      : frequency_hz_(frequency_hz),
        outputs_(outputs_of(setup)),
        input_(setup.input),
        sample_at_(setup.facts.first_sample[static_cast<size_t>(setup.input)]),
        time_step_(setup.start->time_step),
        settle_(setup.settle),
        total_(setup.settle + fit),
        count_(std::min<size_t>(outputs_.size(), sim::OUTPUT_CHANNELS)),
        done_(done) {
    if (frequency_hz > GENERATOR_FIELD_MAX_HZ) tone_ = std::make_unique<ToneSource>(setup.amplitude_mv, frequency_hz);
  }

  sim::SampleSource* sample_source(int input) override { return input == input_ ? tone_.get() : nullptr; }

  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override {
    for (size_t k = 0; k < count_; ++k) hold_output(held_[k], outputs, static_cast<size_t>(outputs_[k]));
    if (passes_ >= settle_) {
      // The input's sampling time, as the engine reached it: one time step added
      // per instruction from the start of the pass.
      double t = pass_start_;
      for (int k = 0; k < sample_at_; ++k) t += time_step_;
      const double phase = sim::generator_phase(frequency_hz_, t);
      for (size_t k = 0; k < count_; ++k) fits_[k].add(phase, sim::output_value(held_[k]));
    }
    pass_start_ = state.sim_time;
    ++passes_;
    if (passes_ % PROGRESS_PASSES == 0) done_ += PROGRESS_PASSES;
    return passes_ < total_;
  }

  // The passes not yet counted for the progress.
  void count_rest() { done_ += passes_ % PROGRESS_PASSES + (total_ - passes_); }

  const SineFit& fit(size_t k) const { return fits_[k]; }

 private:
  const int frequency_hz_;
  const std::vector<int> outputs_;  // at most OUTPUT_CHANNELS, each once
  const int input_;
  const int sample_at_;
  const double time_step_;
  const long long settle_, total_;
  const size_t count_;
  std::atomic<long long>& done_;
  // Fixed arrays, not vectors: the pass end is the sweep's hot path.
  std::array<int16_t, sim::OUTPUT_CHANNELS> held_{};  // the outputs, as their sample and hold gives them
  std::array<SineFit, sim::OUTPUT_CHANNELS> fits_{};
  std::unique_ptr<ToneSource> tone_;  // above the generator's field
  double pass_start_ = 0;
  long long passes_ = 0;
};

double pass_ms(const SweepSetup& setup) { return setup.start->time_step * setup.facts.pass_length; }

SweepPoint fitted_point(const SweepSetup& setup, int frequency_hz, const SweepHost& host, const SineFit& sine_fit);

// One frequency's run: a row for each output.
std::vector<SweepPoint> measure(const SweepSetup& setup, int frequency_hz, std::atomic<long long>& done) {
  auto state = std::make_unique<sim::MachineState>(*setup.start);
  const size_t in = static_cast<size_t>(setup.input);
  state->input_mode = 0;
  state->sine_counts[in] = 1;
  // Above the field the host's source feeds the input; the generator stays set
  // (to the field's end) so that the input counts as a sine input.
  state->sine_generators[in][0] = {static_cast<int16_t>(setup.amplitude_mv),
                                   static_cast<int16_t>(std::min(frequency_hz, GENERATOR_FIELD_MAX_HZ))};

  SweepHost host(setup, frequency_hz, fit_passes(cycles_per_pass(frequency_hz, pass_ms(setup))), done);
  sim::run_engine(*state, *setup.program, host);
  host.count_rest();

  std::vector<SweepPoint> rows;
  for (size_t k = 0; k < outputs_of(setup).size(); ++k) rows.push_back(fitted_point(setup, frequency_hz, host, host.fit(k)));
  return rows;
}

SweepPoint fitted_point(const SweepSetup& setup, int frequency_hz, const SweepHost& host, const SineFit& sine_fit) {
  SweepPoint point;
  point.frequency_hz = frequency_hz;
  point.overflows = host.overflows();
  point.stop_code = host.stop_code();
  point.stop_argument = host.stop_argument();
  const SineFit::Result fit = sine_fit.solve();
  point.fitted = fit.ok && point.stop_code == sim::STOP_NONE;
  if (!point.fitted) {
    point.gain_db = point.phase_deg = point.residual_db = NAN;
    return point;
  }
  const double amplitude = std::hypot(fit.a, fit.b);
  point.gain_db = 20.0 * std::log10(amplitude / (setup.amplitude_mv / sim::INPUT_FULL_SCALE_MV));
  point.residual_db = 20.0 * std::log10(fit.residual_rms / amplitude);
  // An output that never moved fits with A = B = 0 exactly (every value less the
  // first is 0): a gain of -inf, and no phase at all.
  point.still = amplitude == 0;
  // y = R cos(phase - theta) with theta = atan2(B, A): the output lags by theta.
  point.phase_deg = point.still ? NAN : -std::atan2(fit.b, fit.a) * (180.0 / M_PI);
  return point;
}

}  // namespace

std::vector<int> sweep_frequencies(int f1_hz, int f2_hz, int points, bool linear) {
  std::vector<int> frequencies;
  const double ratio = static_cast<double>(f2_hz) / f1_hz;
  for (int k = 0; k < points; ++k) {
    const double share = static_cast<double>(k) / (points - 1);
    const double exact = linear ? f1_hz + (static_cast<double>(f2_hz) - f1_hz) * share : f1_hz * std::pow(ratio, share);
    const int f = k + 1 == points ? f2_hz : static_cast<int>(std::lround(exact));
    if (frequencies.empty() || frequencies.back() != f) frequencies.push_back(f);
  }
  return frequencies;
}

long long default_settle_passes() {
  const double pole = 1.0 - std::ldexp(1.0, -13);
  const double step = std::ldexp(1.0, -8);
  return static_cast<long long>(std::ceil(std::log(step) / std::log(pole)));
}

double cycles_per_pass(int frequency_hz, double pass_ms) {
  return frequency_hz * sim::GENERATOR_PHASE_RATE * pass_ms / TWO_PI;
}

long long fit_passes(double cycles) {
  double folded = cycles - std::floor(cycles);
  folded = std::min(folded, 1.0 - folded);  // the tone the passes see, 0..1/2 cycle a pass
  // Near 0 the sine is near a constant, near 1/2 near (-1)^k times one: the fit
  // tells the terms apart once it spans the beat, 1 / (2 x distance) passes.
  const double distance = std::min(folded, 0.5 - folded);
  if (!(distance * 2 * FIT_MAX_PASSES >= 1.0)) return FIT_MAX_PASSES;
  const double period = 1.0 / folded;
  const double needed = std::max(static_cast<double>(FIT_MIN_PASSES), 1.0 / (2 * distance));
  const double periods = std::max(1.0, std::ceil(needed / period));
  const long long passes = std::llround(periods * period);
  return std::clamp(passes, FIT_MIN_PASSES, FIT_MAX_PASSES);
}

void SineFit::add(double phase, double y) {
  if (n_ == 0) y0_ = y;
  const double c = std::cos(phase), s = std::sin(phase), v = y - y0_;
  n_ += 1;
  cc_ += c * c;
  ss_ += s * s;
  cs_ += c * s;
  c_ += c;
  s_ += s;
  yc_ += v * c;
  ys_ += v * s;
  y_ += v;
  yy_ += v * v;
}

SineFit::Result SineFit::solve() const {
  Result result;
  if (n_ < 3) return result;
  // The normal equations G x = r, solved by elimination with partial pivoting.
  double g[3][4] = {{cc_, cs_, c_, yc_}, {cs_, ss_, s_, ys_}, {c_, s_, n_, y_}};
  // Over whole periods G is near diag(n/2, n/2, n), whose determinant over n^3
  // is 1/4; a tone at 0 or half a cycle a pass makes cos and sin (or cos and 1)
  // one column, and the determinant vanishes.
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  if (!(det / (n_ * n_ * n_) > 1e-9)) return result;
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(g[r][col]) > std::fabs(g[pivot][col])) pivot = r;
    for (int k = 0; k < 4; ++k) std::swap(g[col][k], g[pivot][k]);
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double factor = g[r][col] / g[col][col];
      for (int k = col; k < 4; ++k) g[r][k] -= factor * g[col][k];
    }
  }
  result.a = g[0][3] / g[0][0];
  result.b = g[1][3] / g[1][1];
  const double c = g[2][3] / g[2][2];
  result.c = c + y0_;
  // What the fit leaves: sum (v - fit)^2 = sum v^2 - x . r at the solution.
  const double left = yy_ - (result.a * yc_ + result.b * ys_ + c * y_);
  result.residual_rms = std::sqrt(std::max(0.0, left) / n_);
  result.ok = true;
  return result;
}

std::vector<SweepPoint> run_sweep(const SweepSetup& setup) {
  SweepSetup one = setup;
  one.outputs = {outputs_of(setup).front()};
  return run_sweep_outputs(one).front();
}

std::vector<std::vector<SweepPoint>> run_sweep_outputs(const SweepSetup& setup) {
  const size_t count = setup.frequencies.size();
  std::vector<std::vector<SweepPoint>> rows(count);
  long long total = 0;
  for (const int f : setup.frequencies) total += setup.settle + fit_passes(cycles_per_pass(f, pass_ms(setup)));

  std::atomic<long long> done{0};
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k; (k = next++) < count;) rows[k] = measure(setup, setup.frequencies[k], done);
  };
  const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(1, setup.jobs)), count);
  share_out(static_cast<int>(threads), work, [&] {
    if (setup.progress) setup.progress(done.load(), total);
  });
  std::vector<std::vector<SweepPoint>> tables(outputs_of(setup).size());
  for (size_t o = 0; o < tables.size(); ++o) {
    for (size_t k = 0; k < count; ++k) tables[o].push_back(rows[k][o]);
    unwrap_phases(tables[o]);
  }
  return tables;
}

void unwrap_phases(std::vector<SweepPoint>& points) {
  bool first = true;
  double previous = 0;
  for (SweepPoint& p : points) {
    if (!p.fitted || p.still) continue;
    double phase = p.phase_deg;
    if (first) {
      if (phase <= -180.0) phase += 360.0;  // the first one in (-180, 180]
    } else {
      phase = previous + std::remainder(phase - previous, 360.0);
    }
    p.phase_deg = previous = phase;
    first = false;
  }
}

namespace {

void append_number(std::string& row, const char* format, double v) {
  char text[64];
  if (std::isnan(v))
    std::snprintf(text, sizeof text, ",nan");
  else if (std::isinf(v))
    std::snprintf(text, sizeof text, v > 0 ? ",inf" : ",-inf");
  else
    std::snprintf(text, sizeof text, format, v);
  // A value that rounds to zero is written without a sign.
  if (text[1] == '-' && std::string_view(text + 2).find_first_not_of("0.") == std::string_view::npos) {
    row += ',';
    row += text + 2;
    return;
  }
  row += text;
}

}  // namespace

std::string sweep_row(const SweepPoint& point) {
  std::string row = std::to_string(point.frequency_hz);
  append_number(row, ",%.4f", point.gain_db);
  append_number(row, ",%.3f", point.phase_deg);
  append_number(row, ",%.2f", point.residual_db);
  row += '\n';
  return row;
}

}  // namespace workbench
