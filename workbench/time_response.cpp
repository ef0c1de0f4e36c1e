/*
 * Drives one input with an impulse or a step, runs the engine from a copy of the start state, and
 * records the held output and the time at the end of each pass. The recorded series can then be
 * reduced to step figures (final value, overshoot, settling) or printed as a table. Table and
 * source both take the input level from the same word conversion, so the response column is
 * relative to what the program was really fed.
 */
#include "workbench/time_response.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "sim/engine.h"
#include "sim/engine_host.h"
#include "sim/scales.h"
#include "workbench/measuring_run.h"
#include "workbench/pass_observer.h"

namespace workbench {

namespace {

// The impulse or the step: the amplitude at every sampling before `end_ms` (the
// first pass's sampling, half an instruction on), zero after it for an impulse.
class ResponseSource : public sim::SampleSource {
 public:
  ResponseSource(ResponseKind kind, int32_t word, double end_ms) : kind_(kind), word_(word), end_ms_(end_ms) {}
  bool sample(double sim_time, int32_t& value) override {
    value = kind_ == ResponseKind::Step || sim_time < end_ms_ ? word_ : 0;
    return true;
  }

 private:
  const ResponseKind kind_;
  const int32_t word_;
  const double end_ms_;
};

class ResponseHost : public MeasuringHost {
 public:
  // The impulse ends half a time step after the first sampling: with first_sample 3 that is 3.5
  // steps, so the sampling at 3 steps still gets the word despite rounding in the summed time, and
  // the next pass gets zero.
  ResponseHost(const ResponseSetup& setup, ResponseRun& run)
      : setup_(setup),
        run_(run),
        source_(setup.kind, response_input_word(setup.amplitude_mv),
                (setup.facts.first_sample[static_cast<size_t>(setup.input)] + 0.5) * setup.start->time_step) {}

  sim::SampleSource* sample_source(int input) override { return input == setup_.input ? &source_ : nullptr; }

  // Entry k of both vectors belongs to pass k, stamped with the time at its end. Until the output
  // is first written, the held value is 0.
  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override {
    hold_output(held_, outputs, static_cast<size_t>(setup_.output));
    run_.time_ms.push_back(state.sim_time);
    run_.samples.push_back(held_);
    return static_cast<long long>(run_.samples.size()) < setup_.passes;
  }

 private:
  const ResponseSetup& setup_;
  ResponseRun& run_;
  ResponseSource source_;
  int16_t held_ = 0;
};

std::string printed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

// With a full scale of 2000 mV, 1000 mV gives half of DATA_WORD_SCALE, truncated toward zero.
int32_t response_input_word(int amplitude_mv) {
  return sim::truncate_to_int32(amplitude_mv / sim::INPUT_FULL_SCALE_MV * isa::DATA_WORD_SCALE);
}

ResponseRun run_response(const ResponseSetup& setup) {
  ResponseRun run;
  run.time_ms.reserve(static_cast<size_t>(setup.passes));
  run.samples.reserve(static_cast<size_t>(setup.passes));
  auto state = std::make_unique<sim::MachineState>(*setup.start);
  ResponseHost host(setup, run);
  sim::run_engine(*state, *setup.program, host);
  run.overflows = host.overflows();
  run.stop_code = host.stop_code();
  run.stop_argument = host.stop_argument();
  return run;
}

StepReadouts step_readouts(const std::vector<double>& values, const std::vector<double>& time_ms) {
  StepReadouts r;
  if (values.size() < 2 || time_ms.size() != values.size()) return r;
  r.initial = values.front();
  r.final_value = values.back();
  const double change = r.final_value - r.initial;
  // Without a change there is nothing to scale the band or the overshoot by, so `any` stays false.
  if (change == 0) return r;
  r.any = true;
  // The floor keeps a very small step from getting a band finer than one part in
  // OUTPUT_FULL_SCALE.
  const double band = std::max(SETTLE_BAND * std::fabs(change), 1.0 / sim::OUTPUT_FULL_SCALE);
  // Scans back from the end for the first value after which all stay in the band. For 0, 0.5,
  // 0.99, 1.01, 1 with a band of 0.02 it stops at index 2, since 0.5 lies outside; the settling
  // time is then the end of pass 1.
  size_t from = values.size() - 1;
  while (from > 0 && std::fabs(values[from - 1] - r.final_value) <= band) --from;
  r.settling_pass = static_cast<long long>(from);
  r.settling_ms = from == 0 ? 0 : time_ms[from - 1];
  // Settled within the run: the band holds over the last tenth of it at least.
  r.settled = static_cast<double>(from) <= 0.9 * static_cast<double>(values.size() - 1);
  double beyond = 0;
  // Dividing by the signed change makes overshoot positive in either direction: a fall from 1 to 0
  // that dips to -0.1 gives 10 %.
  for (const double v : values) beyond = std::max(beyond, (v - r.final_value) / change);
  r.overshoot_percent = 100 * beyond;
  return r;
}

std::string response_table(const ResponseRun& run, int output, int amplitude_mv) {
  std::string out = "pass,time_ms,OUT" + std::to_string(output) + ",response\n";
  const double input = response_input_word(amplitude_mv) / static_cast<double>(isa::DATA_WORD_SCALE);
  for (size_t k = 0; k < run.samples.size(); ++k) {
    const double v = sim::output_value(run.samples[k]);
    out += std::to_string(k) + printed(",%.6f", run.time_ms[k]) + printed(",%.8f", v) + printed(",%.8f", v / input) + "\n";
  }
  return out;
}

// Does not look at `any`, so telling a flat response apart is left to the caller.
std::string step_summary(const StepReadouts& r) {
  // "установившееся значение X, перерегулирование Y %, время установления (2 %) Z мс (N проходов)"
  std::string text = "\u0443\u0441\u0442\u0430\u043D\u043E\u0432\u0438\u0432\u0448\u0435\u0435\u0441\u044F "
                     "\u0437\u043D\u0430\u0447\u0435\u043D\u0438\u0435 " +
                     printed("%.6f", r.final_value) + ", \u043F\u0435\u0440\u0435\u0440\u0435\u0433\u0443\u043B\u0438\u0440\u043E\u0432\u0430\u043D\u0438\u0435 " +
                     printed("%.2f", r.overshoot_percent) + " %";
  if (r.settled)
    text += ", \u0432\u0440\u0435\u043C\u044F \u0443\u0441\u0442\u0430\u043D\u043E\u0432\u043B\u0435\u043D\u0438\u044F (2 %) " +
            printed("%.6f", r.settling_ms) + " \u043C\u0441 (" + std::to_string(r.settling_pass) + " \u043F\u0440\u043E\u0445\u043E\u0434\u043E\u0432)";
  else
    text += ", \u043D\u0435 \u0443\u0441\u0442\u0430\u043D\u043E\u0432\u0438\u043B\u043E\u0441\u044C";  // ", не установилось"
  return text;
}

}  // namespace workbench
