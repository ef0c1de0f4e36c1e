// The engine allocates nothing per pass: a run of many passes makes as many
// allocations as a run of a few, in every way the engine runs. Its own binary,
// because it counts every operator new of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sim/engine.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace sim {
namespace {

using isa::Instruction;
constexpr uint16_t R00 = isa::NO_SHIFT, NOP = isa::NOP, DAR = 40;

// Ends the run after a number of passes; keys every `interval` instructions, a
// trace call after each instruction when `trace`, overflow stops counted or
// entered (and resumed).
class PassHost : public HeadlessHost {
 public:
  PassHost(long passes, unsigned interval, bool trace, bool counts)
      : passes_(passes), interval_(interval), trace_(trace), counts_(counts) {}
  bool console_run(MachineState& state) override {
    state.stop_code = STOP_NONE;
    return true;
  }
  bool pass_ended(MachineState&, const PassOutputs&) override { return --passes_ > 0; }
  unsigned key_check_interval() const override { return interval_; }
  bool wants_trace() const override { return trace_; }
  void instruction_done(const MachineState&, int) override {}
  bool counts_overflows() const override { return counts_; }

 private:
  long passes_;
  const unsigned interval_;
  const bool trace_;
  const bool counts_;
};

// A sine input sampled, converted and filtered; OUT, conditions, DAR, overflows
// in both modes (ABA under a condition switches to wrap-around, XOR back), EOP.
isa::Program busy_program() {
  isa::Program p;
  p.fill(isa::FILLER_INSTRUCTION);
  const Instruction code[] = {
      {isa::LDA, DAR, 48, R00, isa::IN0},  {isa::LDA, 0, 0, R00, isa::CVTS},   {isa::LDA, 0, 0, R00, isa::CVT0 + 7},
      {isa::LDA, 1, DAR, R00, NOP},        {isa::ADD, 2, 1, 14, isa::CND0 + 3}, {isa::ABA, 3, 2, 13, isa::CNDS},
      {isa::ADD, 3, 3, 14, isa::OUT0 + 2}, {isa::XOR, 4, 3, R00, isa::CND0},    {isa::SUB, 5, 2, 1, isa::CNDS},
      {isa::LDA, DAR, 5, R00, isa::OUT0},  {isa::LDA, 0, 0, R00, isa::EOP}};
  for (size_t k = 0; k < sizeof code / sizeof code[0]; ++k) p[k] = code[k];
  return p;
}

long allocations_in_run(long passes, unsigned interval, bool trace, bool counts) {
  MachineState state;
  start_state(state);
  state.cycles_left = 0;  // no start-up stop
  state.steps_left = 0;
  state.sine_counts[0] = 1;
  state.sine_generators[0][0] = {1500, 700};
  PassHost host(passes, interval, trace, counts);
  const isa::Program program = busy_program();
  const long before = allocations.load();
  run_engine(state, program, host);
  return allocations.load() - before;
}

TEST(EngineAllocations, NoneMorePerPass) {
  struct Way {
    const char* name;
    unsigned interval;
    bool trace, counts;
  };
  const Way ways[] = {{"quiet, overflows counted", 0, false, true},
                      {"quiet, overflow stops", 0, false, false},
                      {"key checks every 256", 256, false, false},
                      {"exact", 1, false, false},
                      {"traced", 0, true, true}};
  for (const Way& w : ways) {
    // The first run of the program compiles it (where the build compiles the quiet
    // stretches); the runs compared find it compiled.
    allocations_in_run(1, w.interval, w.trace, w.counts);
    const long few = allocations_in_run(3, w.interval, w.trace, w.counts);
    const long many = allocations_in_run(30000, w.interval, w.trace, w.counts);
    EXPECT_EQ(many, few) << w.name;
  }
}

}  // namespace
}  // namespace sim
