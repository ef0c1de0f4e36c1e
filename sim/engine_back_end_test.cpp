// What a back end of the quiet stretches promises (engine_back_end.h), checked on
// every back end through the interface alone: where a stretch stops, the mode it
// leaves, the data path and time it writes back, the overflows it counts, the
// samplings it asks for and the outputs it records.
#include "sim/engine_back_end.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>
#if defined(SIM_JIT)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#endif
#include <utility>
#include <vector>

#include "sim/engine_handlers.h"
#include "sim/engine_test_support.h"
#if defined(SIM_JIT)
#include "sim/jit_stretches.h"
#endif

namespace sim::engine {
namespace {

using namespace sim::testing;
using isa::ABA;
using isa::ADD;
using isa::LDA;
using isa::XOR;
constexpr uint16_t NOP = isa::NOP, CNDS = isa::CNDS;
constexpr DataWord ONE_EIGHTH = 1048576;  // KP1

// Gives `value` for every sampling, or refuses them all; records what it was asked.
class Sampler final : public InputSampler {
 public:
  explicit Sampler(MachineState& state) : state_(state) {}
  bool sample_quietly(int input, double sim_time) override {
    asked.emplace_back(input, sim_time);
    if (!gives) return false;
    state_.input_sample = value;
    state_.input_sampled[static_cast<size_t>(input)] = 1;
    return true;
  }
  bool gives = true;
  int32_t value = 0;
  std::vector<std::pair<int, double>> asked;

 private:
  MachineState& state_;
};

// A back end of type B over a state, with the steps of a program decoded and built.
template <class B>
struct Bench {
  MachineState state;
  Sampler sampler{state};
  B back_end{state, sampler};
  Steps steps{};

  void load(const isa::Program& program, const std::set<int>& watched = {}) {
    for (size_t i = 0; i < steps.size(); ++i) steps[i] = decode_step(state, program[i]);
    std::array<bool, isa::PROGRAM_LENGTH> flags{};
    for (int i : watched) flags[static_cast<size_t>(i)] = true;
    plan_quiet(steps, flags, state);
    interface().build(steps, find_landmarks(steps).pass_end);
#if defined(SIM_JIT)
    // The compiled back end is tested as compiled code, not as its fallback.
    if constexpr (std::is_same_v<B, JitStretches>) {
      ASSERT_TRUE(back_end.compiled());
    }
#endif
  }
  StretchBackEnd& interface() { return back_end; }
  StretchEnd run(int first, int end, int mode = SATURATE, double time = 1.0, double step = 0.5) {
    return interface().run(first, end, mode, time, step);
  }
};

template <class B>
class StretchBackEndContract : public ::testing::Test {};
#if defined(SIM_JIT)
using BackEnds = ::testing::Types<ThreadedStretches, JitStretches>;
#else
using BackEnds = ::testing::Types<ThreadedStretches>;
#endif
TYPED_TEST_SUITE(StretchBackEndContract, BackEnds);

// Ten additions of 1/8 into M1: from 0 the eighth saturates.
isa::Program additions() {
  std::vector<isa::Instruction> code(10, op(ADD, M(1), KP(1), R00, NOP));
  isa::Program program = program_of({});
  for (size_t i = 0; i < code.size(); ++i) program[i] = code[i];
  return program;
}

TYPED_TEST(StretchBackEndContract, RunsUpToTheEndItIsGivenAndOnFromThere) {
  Bench<TypeParam> b;
  b.load(additions());
  StretchEnd e = b.run(0, 6);
  EXPECT_EQ(e.at, 6);
  EXPECT_EQ(e.mode, SATURATE);
  EXPECT_EQ(e.overflows, 0);
  EXPECT_EQ(b.state.cells[1], 6 * ONE_EIGHTH);
  EXPECT_EQ(b.state.operand_a, ONE_EIGHTH);
  EXPECT_DOUBLE_EQ(b.state.sim_time, 4.0);
  // The end of the first stretch does not stop the next one: instructions 7, 8
  // and 9 saturate, each an overflow; the time goes on from where it is given.
  e = b.run(6, 10, SATURATE, 4.0);
  EXPECT_EQ(e.at, 10);
  EXPECT_EQ(e.overflows, 3);
  EXPECT_EQ(b.state.cells[1], DATA_WORD_MAX);
  EXPECT_DOUBLE_EQ(b.state.sim_time, 6.0);
  // Nothing left of either end: from 0 to the program end.
  b.state.cells[1] = 0;
  e = b.run(0, isa::PROGRAM_LENGTH, WRAP_AROUND, 0.0, 0.25);
  EXPECT_EQ(e.at, isa::PROGRAM_LENGTH);
  EXPECT_EQ(e.mode, WRAP_AROUND);
  // 2^23 itself passes in wrap-around: the ninth addition wraps, once.
  EXPECT_EQ(e.overflows, 1);
  EXPECT_EQ(b.state.cells[1], 10 * ONE_EIGHTH - 16777216);
  EXPECT_DOUBLE_EQ(b.state.sim_time, 48.0);
}

TYPED_TEST(StretchBackEndContract, StopsBeforeWhatItMayNotRunAndAtThePassEnd) {
  struct Case {
    const char* name;
    std::vector<isa::Instruction> code;  // from instruction 0; fillers after
    std::set<int> watched;
    int first, end, at;
  };
  const isa::Instruction add = op(ADD, M(1), KP(1), R00, NOP);
  const std::vector<Case> cases = {
      {"a watched step", {add, add, add, add}, {2}, 0, 192, 2},
      {"from the watched step's successor", {add, add, add, add}, {2}, 3, 192, 192},
      {"an operand A code that stops", {add, op(LDA, M(1), 45, R00, NOP)}, {}, 0, 192, 1},
      {"an operand B code that stops", {add, add, op(LDA, 41, M(1), R00, NOP)}, {}, 0, 192, 2},
      {"an ALU code that stops", {op(8, M(1), M(1), R00, NOP)}, {}, 0, 192, 0},
      // EOP at 3: the pass ends after 6, whatever the end given beyond it.
      {"the pass end of an EOP", {add, add, add, op(LDA, M(1), M(1), R00, isa::EOP)}, {}, 0, 7, 7},
      {"an end before the pass end", {add, add, add, op(LDA, M(1), M(1), R00, isa::EOP)}, {}, 1, 5, 5},
  };
  for (const Case& c : cases) {
    Bench<TypeParam> b;
    isa::Program program = program_of({});
    for (size_t i = 0; i < c.code.size(); ++i) program[i] = c.code[i];
    b.load(program, c.watched);
    const StretchEnd e = b.run(c.first, c.end);
    EXPECT_EQ(e.at, c.at) << c.name;
    EXPECT_DOUBLE_EQ(b.state.sim_time, 1.0 + 0.5 * (c.at - c.first)) << c.name;
  }
}

TYPED_TEST(StretchBackEndContract, LeavesTheModeAndConditionOfItsLastInstructions) {
  struct Case {
    const char* name;
    isa::Instruction last;
    int mode_in, mode_out;
    int32_t condition;  // as written back: DAR's bit (DAR is 0x808000), or the 7 it was
  };
  const Case cases[] = {
      {"ABA under CNDS switches to wrap-around", op(ABA, M(39), KP(0), R00, CNDS), SATURATE, WRAP_AROUND, 0},
      {"XOR under CND0 switches to saturation", op(XOR, M(39), KP(0), R00, CND(0)), WRAP_AROUND, SATURATE, 0x8000},
      {"EOP saturates", op(LDA, M(39), KP(0), R00, isa::EOP), WRAP_AROUND, SATURATE, 7},
      {"no condition step leaves the condition word", op(LDA, M(39), KP(0), R00, NOP), WRAP_AROUND, WRAP_AROUND,
       7},
  };
  for (const Case& c : cases) {
    Bench<TypeParam> b;
    b.load(program_of({op(LDA, M(1), M(1), R00, NOP), c.last}));
    b.state.cells[DAR] = 0x808000;
    b.state.condition_word = 7;
    const StretchEnd e = b.run(0, 2, c.mode_in);
    EXPECT_EQ(e.at, 2) << c.name;
    EXPECT_EQ(e.mode, c.mode_out) << c.name;
    EXPECT_EQ(b.state.condition_word, c.condition) << c.name;
  }
}

TYPED_TEST(StretchBackEndContract, SamplesThroughTheSamplerOrStopsBeforeTheIn) {
  // LDA DAR KP0, IN2, CVTS, LDA M3 DAR: M3 gets DAR with the sign bits of a negative
  // sample (and the fill of its low bits); the second IN2 samples nothing more.
  const isa::Program program =
      program_of({op(LDA, DAR, KP(0), R00, NOP), op(LDA, M(0), M(0), R00, IN(2)), op(LDA, M(0), M(0), R00, isa::CVTS),
                  op(LDA, M(3), DAR, R00, IN(2))});
  Bench<TypeParam> b;
  b.load(program);
  b.sampler.value = -5;
  StretchEnd e = b.run(0, 4);
  EXPECT_EQ(e.at, 4);
  EXPECT_EQ(b.state.cells[3], DATA_WORD_MIN + 0x7FFF);
  ASSERT_EQ(b.sampler.asked.size(), 1u);
  EXPECT_EQ(b.sampler.asked[0].first, 2);
  EXPECT_DOUBLE_EQ(b.sampler.asked[0].second, 1.5);  // the time at instruction 1
  EXPECT_EQ(b.state.input_sample, -5);

  // A sampling that would stop ends the stretch before its IN, with the time there.
  Bench<TypeParam> refused;
  refused.load(program);
  refused.sampler.gives = false;
  e = refused.run(0, 4);
  EXPECT_EQ(e.at, 1);
  EXPECT_DOUBLE_EQ(refused.state.sim_time, 1.5);
  EXPECT_EQ(refused.state.input_sampled[2], 0);
}

TYPED_TEST(StretchBackEndContract, RecordsTheLastOutputOfEachChannel) {
  Bench<TypeParam> b;
  b.load(program_of({op(LDA, DAR, KP(1), R00, OUT(3)), op(LDA, DAR, KP(2), R00, OUT(3)),
                     op(LDA, DAR, KM(1), R00, OUT(5)), op(LDA, DAR, KP(0), R00, NOP)}));
  StretchEnd e = b.run(0, 4);
  EXPECT_EQ(e.outputs.written, (1u << 3) | (1u << 5));
  // OUT takes DAR as it is before the instruction's digital half: 1/8 to OUT3 at
  // instruction 1, 2/8 to OUT5 at 2 (recorded as DAR / 32768).
  EXPECT_EQ(e.outputs.samples[3], 32);
  EXPECT_EQ(e.outputs.samples[5], 64);
  EXPECT_EQ(b.state.cells[DAR], 0);
  // A stretch without an OUT records nothing, whatever came before.
  e = b.run(3, 4);
  EXPECT_EQ(e.outputs.written, 0u);
}

#if defined(SIM_JIT)
// In an address space with no room for the code: the additions run by a compiled
// back end whose mapping was refused. 0 when it has no code and gave the results.
int run_without_room() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t room = 128 * 1024;  // for small allocations, not for the code
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
  limit.rlim_max = RLIM_INFINITY;
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  Bench<JitStretches> b;
  for (size_t i = 0; i < b.steps.size(); ++i) b.steps[i] = decode_step(b.state, additions()[i]);
  plan_quiet(b.steps, {}, b.state);
  b.interface().build(b.steps, find_landmarks(b.steps).pass_end);
  const StretchEnd e = b.run(0, 10);
  const bool same = e.at == 10 && e.overflows == 3 && b.state.cells[1] == DATA_WORD_MAX;
  return !b.back_end.compiled() && same ? 0 : 1;
}

// A mapping the system refuses leaves every stretch to the threaded handlers,
// which give the same results.
TEST(CompiledStretchesDeathTest, ARefusedMappingRunsTheThreadedHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: nothing compiled yet
  EXPECT_EXIT(std::_Exit(run_without_room()), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace sim::engine
