// Inputs whose samples the host supplies (SampleSource): asked at the input's
// sampling time, beside the set-up's sines and tables, and stopping the run as an
// exhausted table does when they have no more; one that can end ends the run after
// the last pass whose sampling it serves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/engine.h"
#include "sim/engine_test_support.h"

namespace sim {
namespace {

using namespace sim::testing;
using isa::LDA;
constexpr uint16_t NOP = isa::NOP;

// Gives `values` in turn, recording the times it was asked at.
class ListSource : public SampleSource {
 public:
  explicit ListSource(std::vector<int32_t> values) : values_(std::move(values)) {}
  bool sample(double sim_time, int32_t& value) override {
    times.push_back(sim_time);
    if (next_ >= values_.size()) return false;
    value = values_[next_++];
    return true;
  }
  std::vector<double> times;

 private:
  std::vector<int32_t> values_;
  size_t next_ = 0;
};

class SourceHost : public ScriptedHost {
 public:
  std::array<SampleSource*, INPUT_COUNT> sources{};
  SampleSource* sample_source(int input) override { return sources[static_cast<size_t>(input)]; }
};

// IN1 at instruction 2, IN0 at 3, IN1 again at 4.
isa::Program sampling_program() {
  return program_of({op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, IN(1)),
                     op(LDA, M(0), M(0), R00, IN(0)), op(LDA, M(0), M(0), R00, IN(1))});
}

// Also records the sample register after instructions 2, 3 and 4.
class RecordingHost : public SourceHost {
 public:
  std::vector<int32_t> samples;
  void instruction_done(const MachineState& s, int i) override {
    if (i >= 2 && i <= 4) samples.push_back(s.input_sample);
  }
};

TEST(EngineSampleSource, AskedAtTheSamplingTimeOncePerPass) {
  MachineState state;
  start_state(state);
  state.sine_counts[0] = 1;
  state.sine_generators[0][0] = {1000, 0};  // IN0 keeps its generator
  ListSource source({111, -222, 8388608 * 2});
  RecordingHost host;
  host.sources[1] = &source;
  host.script = [](MachineState&, int) { return true; };
  int passes = 0;
  host.on_pass = [&](MachineState&, const PassOutputs&) { return ++passes < 3; };
  run_engine(state, sampling_program(), host);
  ASSERT_EQ(passes, 3);
  // Pass k: IN1 gives the source's value (not limited), IN0 the generator's, the
  // second IN1 of the pass samples nothing and leaves IN0's value.
  EXPECT_EQ(host.samples, (std::vector<int32_t>{111, 4194304, 4194304, -222, 4194304, 4194304, 16777216, 4194304,
                                                4194304}));
  const double step = DEFAULT_TIME_STEP, pass = 192 * DEFAULT_TIME_STEP;
  ASSERT_EQ(source.times.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(source.times[static_cast<size_t>(k)], k * pass + 2 * step, 1e-12) << k;
}

TEST(EngineSampleSource, ExhaustedLikeADataTable) {
  MachineState state;
  start_state(state);
  state.input_mode = 1;  // table mode for the others: IN0 has no file
  ListSource source({5});
  SourceHost host;
  host.sources[1] = &source;
  // After the start-up stop, the second pass's IN1 finds nothing: stop code 3 for
  // input 1; resumed, it asks again and stops again.
  host.script = [](MachineState&, int n) { return n < 2; };
  run_engine(state, program_of({op(LDA, M(0), M(0), R00, IN(1))}), host);
  ASSERT_EQ(host.entries.size(), 3u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_NONE);  // the start-up stop after instruction 0
  EXPECT_EQ(host.entries[1].stop_code, STOP_TBL_EXHAUSTED);
  EXPECT_EQ(host.entries[1].stop_argument, 1);
  EXPECT_EQ(host.entries[1].cycle_counter, 1);
  EXPECT_EQ(host.entries[2].stop_code, STOP_TBL_EXHAUSTED);
  EXPECT_EQ(source.times.size(), 3u);
  // Without a source the same input in table mode has no file (code 2).
  MachineState plain;
  start_state(plain);
  plain.input_mode = 1;
  ScriptedHost table_host;
  table_host.script = [](MachineState&, int n) { return n < 1; };
  run_engine(plain, program_of({op(LDA, M(0), M(0), R00, IN(1))}), table_host);
  ASSERT_EQ(table_host.entries.size(), 2u);
  EXPECT_EQ(table_host.entries[1].stop_code, STOP_TBL_UNDEFINED);
}

// The same in every way the engine runs, the source running out in the middle of
// a pass: the instructions before the IN have run (in the quiet ways, the chain
// stops before it), the stop names the instruction, the pass and the time of the
// IN, and the source is asked at the same times.
class SourceModes : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, SourceModes, ::testing::ValuesIn(HOST_MODES),
                         [](const ::testing::TestParamInfo<HostMode>& info) { return host_mode_name(info.param); });

class ModeSourceHost : public ScriptedHost {
 public:
  explicit ModeSourceHost(HostMode mode) : ScriptedHost(mode) {}
  std::array<SampleSource*, INPUT_COUNT> sources{};
  SampleSource* sample_source(int input) override { return sources[static_cast<size_t>(input)]; }
};

TEST_P(SourceModes, RunsOutInTheMiddleOfAPass) {
  MachineState state;
  start_state(state);
  ListSource source({3 << 20, -(5 << 20)});
  ModeSourceHost host(GetParam());
  host.sources[2] = &source;
  host.script = [](MachineState&, int n) { return n < 1; };
  // M1 counts the instructions before the IN; M2 takes the sample through DAR.
  isa::Program program = program_of({});
  for (int i = 0; i < 10; ++i) program[static_cast<size_t>(i)] = op(isa::ADD, M(1), KP(1), R(8), NOP);
  program[10] = op(LDA, DAR, KP(0), R00, IN(2));
  program[11] = op(LDA, M(0), M(0), R00, isa::CVTS);
  for (int n = 7; n >= 0; --n) program[static_cast<size_t>(19 - n)] = op(LDA, M(0), M(0), R00, CVT(n));
  program[20] = op(isa::ADD, M(2), DAR, R00, NOP);
  run_engine(state, program, host);
  ASSERT_EQ(host.entries.size(), 2u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_NONE);  // the start-up stop after instruction 0
  EXPECT_EQ(host.entries[1].stop_code, STOP_TBL_EXHAUSTED);
  EXPECT_EQ(host.entries[1].stop_argument, 2);
  EXPECT_EQ(host.entries[1].program_counter, 10);
  EXPECT_EQ(host.entries[1].cycle_counter, 2);
  const double step = DEFAULT_TIME_STEP, pass = 192 * DEFAULT_TIME_STEP;
  EXPECT_NEAR(host.entries[1].sim_time, 2 * pass + 10 * step, 1e-9);
  ASSERT_EQ(source.times.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(source.times[static_cast<size_t>(k)], k * pass + 10 * step, 1e-9) << k;
  // Thirty additions of KP1 R8 (4096 each) before the stop; the two samples
  // converted (with the fill of DAR's low bits) and added.
  EXPECT_EQ(state.cells[1], 30 * 4096);
  EXPECT_EQ(state.cells[2], (3 << 20) - 0x8000 + 0x7FFF + -(5 << 20) - 0x8000 + 0x7FFF);
  EXPECT_EQ(state.input_sample, 0);  // cleared by the sampling that stopped
}

// Gives 1000 up to `end` ms and nothing from there on; ends there when `can_end`.
class EndingSource : public SampleSource {
 public:
  EndingSource(double end, bool can_end) : end_(end), can_end_(can_end) {}
  bool can_end() const override { return can_end_; }
  bool ended(double sim_time) override {
    ++ended_calls;
    return sim_time >= end_;
  }
  bool sample(double sim_time, int32_t& value) override {
    times.push_back(sim_time);
    if (sim_time >= end_) return false;
    value = 1000;
    return true;
  }
  std::vector<double> times;
  long ended_calls = 0;

 private:
  const double end_;
  const bool can_end_;
};

// M1 counts the passes at their first instruction (4096 a pass), and the second
// overflows (-1 shifted left saturates); IN2 samples at instruction 150, where the
// time the run reaches by adding the time step once an instruction differs from the
// pass begin's time + 150 steps in its last places.
constexpr int LATE_IN = 150;
isa::Program late_sampler() {
  isa::Program program = program_of({op(isa::ADD, M(1), KP(1), R(8), NOP), op(LDA, M(3), KM(8), L(1), NOP)});
  program[LATE_IN] = op(LDA, M(2), M(2), R00, IN(2));
  return program;
}

// The time after `steps` instructions from 0, as the run sums it.
double time_after(int steps) {
  double t = 0;
  for (int n = 0; n < steps; ++n) t += DEFAULT_TIME_STEP;
  return t;
}
// The time of the sampling in pass k (from 0) of late_sampler().
double late_sampling_time(int k) { return time_after(k * isa::PROGRAM_LENGTH + LATE_IN); }

TEST_P(SourceModes, EndsTheRunAfterTheLastPassItServes) {
  // Passes whose sampling time lies on the other side of an end put exactly there
  // than the pass begin's time + 150 steps does: the end must be judged by the sum.
  int below = -1, above = -1;  // the product below, or above, the sum
  for (int k = 1; k < 200 && (below < 0 || above < 0); ++k) {
    const double sum = late_sampling_time(k);
    const double product = time_after(k * isa::PROGRAM_LENGTH) + LATE_IN * DEFAULT_TIME_STEP;
    if (product < sum && below < 0) below = k;
    if (product > sum && above < 0) above = k;
  }
  ASSERT_GT(below, 0);
  ASSERT_GT(above, 0);
  struct Case {
    int pass;       // the end lies at this pass's sampling time ...
    bool just_past;  // ... or just past it
  };
  const Case cases[] = {{0, false}, {0, true}, {3, false}, {below, false}, {below, true}, {above, false},
                        {above, true}};
  for (const Case& c : cases) {
    const double at = late_sampling_time(c.pass);
    const double end = c.just_past ? std::nextafter(at, 1e9) : at;
    const size_t whole = static_cast<size_t>(c.pass) + (c.just_past ? 1 : 0);
    SCOPED_TRACE(::testing::Message() << "end at pass " << c.pass << (c.just_past ? ", just past" : ""));
    MachineState state;
    start_state(state);
    EndingSource source(end, true);
    ModeSourceHost host(GetParam());
    host.sources[2] = &source;
    // The start-up stop and the overflow stops resume; any other ends the run.
    host.script = [&host](MachineState&, int n) { return n == 0 || host.entries.back().stop_code == STOP_OVERFLOW; };
    run_engine(state, late_sampler(), host);
    // The run ends where the pass that would find the end begins: no instruction of
    // it runs, no sample is asked for, no stop is made, and the overflows counted
    // are those of the whole passes.
    EXPECT_EQ(host.passes.size(), whole);
    EXPECT_EQ(state.cells[1], static_cast<DataWord>(whole) * 4096);
    EXPECT_EQ(host.overflow_stops(), static_cast<long long>(whole));
    EXPECT_EQ(source.times.size(), whole);
    if (whole > 0 && source.times.size() == whole) {
      EXPECT_EQ(source.times.back(), late_sampling_time(static_cast<int>(whole) - 1));
    }
    EXPECT_EQ(state.sim_time, time_after(static_cast<int>(whole) * isa::PROGRAM_LENGTH));
    for (const Entry& e : host.entries) EXPECT_NE(e.stop_code, STOP_TBL_EXHAUSTED);
    if (GetParam() == HostMode::Traced) {
      EXPECT_EQ(host.executed.size(), whole * isa::PROGRAM_LENGTH);
    }
  }
}

TEST_P(SourceModes, OnlyASourceThatCanEndIsAsked) {
  // One that cannot end is exhausted at the sampling that finds nothing (code 3,
  // after the instructions before it), and is never asked whether it has ended.
  MachineState state;
  start_state(state);
  EndingSource source(late_sampling_time(2), false);
  ModeSourceHost host(GetParam());
  host.sources[2] = &source;
  host.script = [&host](MachineState&, int n) { return n == 0 || host.entries.back().stop_code == STOP_OVERFLOW; };
  run_engine(state, late_sampler(), host);
  ASSERT_FALSE(host.entries.empty());
  EXPECT_EQ(host.entries.back().stop_code, STOP_TBL_EXHAUSTED);
  EXPECT_EQ(host.entries.back().program_counter, LATE_IN);
  EXPECT_EQ(state.cells[1], 3 * 4096);
  EXPECT_EQ(source.ended_calls, 0);
  // One whose input no pass samples (its IN lies past the pass end of an EOP) is
  // not asked either, and the run goes on.
  MachineState after_eop;
  start_state(after_eop);
  isa::Program program = late_sampler();
  program[10] = op(LDA, M(0), M(0), R00, isa::EOP);
  EndingSource never(0, true);
  ModeSourceHost eop_host(GetParam());
  eop_host.sources[2] = &never;
  eop_host.script = [](MachineState&, int) { return true; };
  eop_host.passes_allowed = 5;
  run_engine(after_eop, program, eop_host);
  EXPECT_EQ(eop_host.passes.size(), 5u);
  EXPECT_EQ(never.ended_calls, 0);
  EXPECT_TRUE(never.times.empty());
}

TEST_P(SourceModes, EndsBeforeAStopOfAnotherInputInThePassItCutsOff) {
  // IN0 reads a data table of three samples at instruction 50, before IN2's late
  // sampling: the fourth pass would stop there for the exhausted table, but it is
  // the pass the source's end cuts off, so the run ends normally after three, in
  // the state of their end.
  MachineState state;
  start_state(state);
  std::FILE* table = std::tmpfile();
  ASSERT_NE(table, nullptr);
  std::fwrite("\x00\x40\x00\x40\x00\x40", 1, 6, table);
  std::rewind(table);
  state.input_mode = 1;
  state.data_files[0] = table;
  state.data_file_flags[0] = DATA_FILE_OPEN;
  isa::Program program = late_sampler();
  program[50] = op(LDA, M(4), M(4), R00, IN(0));
  EndingSource source(late_sampling_time(3), true);
  ModeSourceHost host(GetParam());
  host.sources[2] = &source;
  host.script = [&host](MachineState&, int n) { return n == 0 || host.entries.back().stop_code == STOP_OVERFLOW; };
  run_engine(state, program, host);
  EXPECT_EQ(host.passes.size(), 3u);
  for (const Entry& e : host.entries) EXPECT_NE(e.stop_code, STOP_TBL_EXHAUSTED);
  EXPECT_EQ(state.cells[1], 3 * 4096);
  EXPECT_EQ(state.sim_time, time_after(3 * isa::PROGRAM_LENGTH));
  close_data_files(state);
}

}  // namespace
}  // namespace sim
