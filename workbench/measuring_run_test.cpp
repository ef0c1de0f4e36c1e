// The workbench's measuring run: the passes it gives its observer, the held
// outputs, and what ends it.
#include "workbench/measuring_run.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/engine.h"
#include "sim/engine_test_support.h"

namespace workbench {
namespace {

using namespace sim::testing;

// Keeps what it is given; fails (ok() false) once it has `fail_after` passes.
class Keeper : public PassObserver {
 public:
  explicit Keeper(long long fail_after = -1) : fail_after_(fail_after) {}
  void pass_done(long long pass, double, const HeldOutputs& held) override {
    passes.push_back(pass);
    last = held;
  }
  bool ok() const override { return fail_after_ < 0 || static_cast<long long>(passes.size()) < fail_after_; }

  std::vector<long long> passes;
  HeldOutputs last{};

 private:
  long long fail_after_;
};

TEST(MeasuringRun, GivesEachPassItsHeldOutputsAndEndsAsTold) {
  // DAR = 0.875, OUT1 writes it (q = 224, 0.875 x 256), then DAR + 0.875 overflows once a pass.
  const isa::Program overflowing = program_of({op(isa::LDA, DAR, KP(7), R00, isa::NOP),
                                               op(isa::LDA, M(0), M(0), R00, OUT(1)),
                                               op(isa::ADD, DAR, KP(7), R00, isa::NOP)});
  // Operand B 41 stops the first pass at instruction 1 (code 5).
  const isa::Program stopping =
      program_of({op(isa::LDA, DAR, KP(1), R00, isa::NOP), op(isa::LDA, 41, KP(1), R00, isa::NOP)});
  struct Case {
    const char* what;
    const isa::Program& program;
    long long passes;
    long long fail_after;
    ObservedRun expected;
  };
  const Case cases[] = {
      {"all passes", overflowing, 5, -1, {5, 5, sim::STOP_NONE, 0}},
      {"an observer that fails", overflowing, 5, 2, {2, 2, sim::STOP_NONE, 0}},
      {"an error stop", stopping, 5, -1, {0, 0, sim::STOP_BAD_OPERAND_B, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::MachineState state;
    sim::start_state(state);
    Keeper keeper(c.fail_after);
    const ObservedRun run = observe_run(state, c.program, c.passes, keeper);
    EXPECT_EQ(run.passes, c.expected.passes);
    EXPECT_EQ(run.overflows, c.expected.overflows);
    EXPECT_EQ(run.stop_code, c.expected.stop_code);
    EXPECT_EQ(run.stop_argument, c.expected.stop_argument);
    std::vector<long long> numbers;
    for (long long k = 0; k < c.expected.passes; ++k) numbers.push_back(k);
    EXPECT_EQ(keeper.passes, numbers);
    if (!numbers.empty()) {
      EXPECT_EQ(keeper.last, (HeldOutputs{0, 224, 0, 0, 0, 0, 0, 0}));
    }
  }
}

}  // namespace
}  // namespace workbench
