// sig2920's run against a plain host that hears of every pass end: the rows that
// the run reads back from the output history between its calls are the passes'
// own, across the wrap of the 16-bit pass counter, with generators and with an
// input array.
#include "python/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dos/cp866.h"
#include "sim/engine.h"
#include "sim/engine_test_support.h"
#include "sim/scales.h"

namespace sig2920 {
namespace {

using namespace sim::testing;
using isa::ADD;
using isa::LDA;
using isa::SUB;
constexpr uint16_t NOP = isa::NOP;

// y := y + (x - y) / 4 from IN0 to OUT0, and x to OUT3.
isa::Program low_pass() {
  return program_of({op(LDA, DAR, KP(0), R00, NOP), op(LDA, DAR, KP(0), R00, IN(0)), op(LDA, M(0), M(0), R00, isa::CVTS),
                     op(LDA, M(0), M(0), R00, CVT(7)), op(LDA, M(0), M(0), R00, CVT(6)),
                     op(LDA, M(0), M(0), R00, CVT(5)), op(LDA, M(0), M(0), R00, CVT(4)),
                     op(LDA, M(0), M(0), R00, CVT(3)), op(LDA, M(0), M(0), R00, CVT(2)),
                     op(LDA, M(0), M(0), R00, CVT(1)), op(LDA, M(0), M(0), R00, CVT(0)),
                     op(LDA, M(1), DAR, R00, OUT(3)), op(SUB, M(1), M(2), R00, NOP), op(ADD, M(2), M(1), R(2), NOP),
                     op(LDA, DAR, M(2), R00, NOP), op(LDA, M(0), M(0), R00, OUT(0)),
                     op(LDA, M(0), M(0), R00, isa::EOP)});
}

// Every pass end heard of; the outputs kept as the run's rows would hold them.
class EveryPass : public sim::HeadlessHost, public sim::SampleSource {
 public:
  EveryPass(long long passes, const std::vector<double>* samples) : passes_(passes), samples_(samples) {}
  bool console_run(sim::MachineState& state) override {
    state.stop_code = sim::STOP_NONE;
    return true;
  }
  bool counts_overflows() const override { return true; }
  bool pass_ended(sim::MachineState&, const sim::PassOutputs& outputs) override {
    for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c)
      rows.push_back((outputs.written_mask >> c) & 1u ? sim::output_value(outputs.samples[static_cast<size_t>(c)])
                                                      : NAN);
    return static_cast<long long>(rows.size()) / sim::OUTPUT_CHANNELS < passes_;
  }
  sim::SampleSource* sample_source(int input) override { return samples_ != nullptr && input == 0 ? this : nullptr; }
  bool sample(double, int32_t& value) override {
    value = sim::truncate_to_int32((*samples_)[rows.size() / sim::OUTPUT_CHANNELS] * isa::DATA_WORD_SCALE);
    return true;
  }
  std::vector<double> rows;

 private:
  long long passes_;
  const std::vector<double>* samples_;
};

bool same(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

TEST(Sig2920Run, RowsAreThoseOfEveryPassAcrossTheCountersWrap) {
  const isa::Program program = low_pass();
  // The 16-bit counter starts at 0, reaches -1 (a pass without a history row) in
  // pass 65535 and wraps.
  constexpr long long PASSES = 70000;
  std::vector<double> samples(PASSES);
  for (long long n = 0; n < PASSES; ++n) samples[static_cast<size_t>(n)] = 0.9 * std::sin(0.001 * n);
  for (const bool from_array : {false, true}) {
    SCOPED_TRACE(from_array ? "input array" : "sine generator");
    EveryPass reference(PASSES, from_array ? &samples : nullptr);
    sim::MachineState state;
    sim::start_state(state);
    state.sine_generators[0][0] = {1900, 3};
    state.sine_counts[0] = 1;
    sim::run_engine(state, program, reference);

    RunRequest request;
    request.program = &program;
    request.passes = PASSES;
    if (from_array) {
      request.inputs[0].samples = samples.data();
      request.inputs[0].count = samples.size();
    } else {
      request.inputs[0].sines = {{1900, 3}};
    }
    std::vector<double> rows(PASSES * sim::OUTPUT_CHANNELS, -7.0);
    request.outputs = rows.data();
    const RunOutcome outcome = run_program(request);
    EXPECT_EQ(outcome.passes, PASSES);
    EXPECT_EQ(outcome.stop_code, sim::STOP_NONE);
    EXPECT_EQ(outcome.cells, state.cells);
    EXPECT_TRUE(same(rows, reference.rows));

    // Held: the channels without an OUT read 0, the others as before; as floats too
    // (a short run: the rows are written alike whatever the pass).
    request.passes = 2000;
    rows.resize(2000 * sim::OUTPUT_CHANNELS);
    request.hold = true;
    std::vector<double> held(rows.size());
    request.outputs = held.data();
    run_program(request);
    std::vector<float> singles(rows.size());
    request.hold = false;
    request.outputs = nullptr;
    request.outputs32 = singles.data();
    run_program(request);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(held[i], std::isnan(rows[i]) ? 0.0 : rows[i]) << i;
      EXPECT_TRUE(static_cast<double>(singles[i]) == rows[i] || (std::isnan(singles[i]) && std::isnan(rows[i]))) << i;
      if (HasFailure()) break;
    }
  }
}

// An error stop: the console's message and what was done before it.
TEST(Sig2920Run, ErrorStopSaysTheConsolesMessage) {
  const isa::Program program = low_pass();
  RunRequest request;
  request.program = &program;
  request.passes = 10;
  std::vector<double> rows(10 * sim::OUTPUT_CHANNELS);
  request.outputs = rows.data();
  const RunOutcome outcome = run_program(request);  // IN0 has no generator
  EXPECT_EQ(outcome.stop_code, sim::STOP_NO_SINE_DATA);
  EXPECT_EQ(outcome.passes, 0);
  EXPECT_EQ(outcome.message, std::string(dos::cp866("Отсутствуют данные о вводе синусов для входа IN0")));
}

// A long run (its rows filled ahead by a second thread), held and as floats, and
// one that an exhausted input array ends part way: the rows of the completed passes
// are every pass's own.
TEST(Sig2920Run, LongRunsHeldAsFloatsAndEndedEarlyKeepEveryRow) {
  const isa::Program program = low_pass();
  constexpr long long PASSES = 140000, SAMPLES = 100000;  // past two wraps of the counter; the stop in a chunk
  std::vector<double> samples(PASSES);
  for (long long n = 0; n < PASSES; ++n) samples[static_cast<size_t>(n)] = 0.8 * std::sin(0.0007 * n);
  EveryPass reference(PASSES, &samples);
  sim::MachineState state;
  sim::start_state(state);
  sim::run_engine(state, program, reference);

  RunRequest request;
  request.program = &program;
  request.passes = PASSES;
  request.inputs[0].samples = samples.data();
  request.inputs[0].count = samples.size();
  request.hold = true;
  std::vector<float> held(PASSES * sim::OUTPUT_CHANNELS, -7.0f);
  request.outputs32 = held.data();
  EXPECT_EQ(run_program(request).passes, PASSES);
  bool equal = true;
  for (size_t i = 0; i < held.size() && equal; ++i)
    equal = static_cast<double>(held[i]) == (std::isnan(reference.rows[i]) ? 0.0 : reference.rows[i]);
  EXPECT_TRUE(equal);

  request.hold = false;
  request.inputs[0].count = SAMPLES;
  request.outputs32 = nullptr;
  std::vector<double> rows(PASSES * sim::OUTPUT_CHANNELS, -7.0);
  request.outputs = rows.data();
  const RunOutcome ended = run_program(request);
  EXPECT_EQ(ended.stop_code, sim::STOP_TBL_EXHAUSTED);
  EXPECT_EQ(ended.passes, SAMPLES);
  rows.resize(SAMPLES * sim::OUTPUT_CHANNELS);
  EXPECT_TRUE(same(rows, std::vector<double>(reference.rows.begin(), reference.rows.begin() + SAMPLES * sim::OUTPUT_CHANNELS)));
}

}  // namespace
}  // namespace sig2920
