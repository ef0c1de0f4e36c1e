#include "python/run.h"

#include <cmath>
#include <limits>
#include <memory>

#include "dos/console.h"
#include "isa/codes.h"
#include "sigrun/batch_host.h"
#include "sim/engine.h"
#include "sim/scales.h"
#include "sim/stop_messages.h"

namespace sig2920 {

namespace {

// sigrun's batch host, with each completed pass's outputs written into a row of
// the caller's array (so every pass end is called for).
class ArrayHost : public sigrun::BatchHost {
 public:
  ArrayHost(long long passes, double* rows, bool hold) : BatchHost(passes, false, nullptr, nullptr), rows_(rows), hold_(hold) {
    held_.fill(0);
  }
  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override {
    double* row = rows_ + passes() * sim::OUTPUT_CHANNELS;
    for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c) {
      const bool written = (outputs.written_mask >> c) & 1u;
      if (written) held_[static_cast<size_t>(c)] = sim::output_value(outputs.samples[static_cast<size_t>(c)]);
      row[c] = written || hold_ ? held_[static_cast<size_t>(c)] : std::numeric_limits<double>::quiet_NaN();
    }
    return BatchHost::pass_ended(state, outputs);
  }
  long long unvisited_pass_ends() override { return 0; }

 private:
  double* const rows_;
  const bool hold_;
  std::array<double, sim::OUTPUT_CHANNELS> held_{};
};

// One sample a pass from the caller's array: the pass the host is in picks it.
template <typename Sample>
class ArraySource : public sim::SampleSource {
 public:
  ArraySource(const Sample* samples, size_t count, std::ptrdiff_t stride, const sigrun::BatchHost& host)
      : samples_(samples), count_(count), stride_(stride), host_(host) {}
  bool sample(double, int32_t& value) override {
    const long long pass = host_.passes();
    if (pass < 0 || static_cast<unsigned long long>(pass) >= count_) return false;
    value = sim::truncate_to_int32(static_cast<double>(samples_[pass * stride_]) * isa::DATA_WORD_SCALE);
    return true;
  }

 private:
  const Sample* samples_;
  size_t count_;
  std::ptrdiff_t stride_;
  const sigrun::BatchHost& host_;
};

}  // namespace

RunOutcome run_program(const RunRequest& request) {
  // The state is large (the output history): on the heap, as sigrun keeps it.
  auto state_holder = std::make_unique<sim::MachineState>();
  sim::MachineState& state = *state_holder;
  sim::start_state(state);
  state.input_mode = 0;
  for (size_t n = 0; n < request.inputs.size(); ++n) {
    const std::vector<sim::SineGenerator>& sines = request.inputs[n].sines;
    for (size_t k = 0; k < sines.size() && k < static_cast<size_t>(sim::SINE_GENERATORS_MAX); ++k)
      state.sine_generators[n][state.sine_counts[n]++] = sines[k];
  }
  state.time_step = sim::time_step_ms(static_cast<double>(request.clock_khz));
  if (!request.overflow) state.overflow_indication = 0;
  for (const auto& [cell, word] : request.cells) state.cells[static_cast<size_t>(cell)] = word;

  ArrayHost host(request.passes, request.outputs, request.hold);
  host.set_program(*request.program);
  std::array<std::unique_ptr<sim::SampleSource>, sim::INPUT_COUNT> sources;
  for (size_t n = 0; n < request.inputs.size(); ++n) {
    const InputSignal& in = request.inputs[n];
    if (in.samples != nullptr)
      sources[n] = std::make_unique<ArraySource<double>>(in.samples, in.count, in.stride, host);
    else if (in.samples32 != nullptr)
      sources[n] = std::make_unique<ArraySource<float>>(in.samples32, in.count, in.stride, host);
    host.set_source(static_cast<int>(n), sources[n].get());
  }
  sim::run_engine(state, *request.program, host);

  RunOutcome outcome;
  outcome.passes = host.passes();
  outcome.overflows = host.overflows();
  outcome.sim_time = state.sim_time;
  outcome.cells = state.cells;
  if (host.ended_by() != sim::STOP_NONE && host.ended_by() != sim::STOP_OVERFLOW) {
    outcome.stop_code = host.ended_by();
    outcome.stop_argument = host.argument();
    outcome.message = dos::format(sim::stop_message(host.ended_by()).data(), static_cast<unsigned>(host.argument()));
  }
  sim::close_data_files(state);
  return outcome;
}

}  // namespace sig2920
