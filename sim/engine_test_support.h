// A scripted host and a few program-building words for the engine's tests.
#pragma once

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "dos/console.h"
#include "sim/engine.h"

namespace sim::testing {

// Operand codes and shift codes by name.
constexpr uint16_t M(int n) { return static_cast<uint16_t>(n); }
constexpr uint16_t DAR = 40;
constexpr uint16_t KP(int n) { return static_cast<uint16_t>(48 + n); }
constexpr uint16_t KM(int n) { return static_cast<uint16_t>(64 - n); }
constexpr uint16_t R(int n) { return isa::right_shift_code(n); }
constexpr uint16_t L(int n) { return isa::left_shift_code(n); }
constexpr uint16_t R00 = isa::NO_SHIFT;
constexpr uint16_t IN(int n) { return static_cast<uint16_t>(n); }
constexpr uint16_t OUT(int n) { return static_cast<uint16_t>(isa::OUT0 + n); }
constexpr uint16_t CVT(int n) { return static_cast<uint16_t>(isa::CVT0 + n); }
constexpr uint16_t CND(int n) { return static_cast<uint16_t>(isa::CND0 + n); }

constexpr isa::Instruction op(uint16_t alu, uint16_t b, uint16_t a, uint16_t shift, uint16_t analog) {
  return isa::Instruction{alu, b, a, shift, analog};
}

// The filler everywhere, then `first` from instruction 0 on.
inline isa::Program program_of(std::initializer_list<isa::Instruction> first) {
  isa::Program program;
  program.fill(isa::FILLER_INSTRUCTION);
  size_t i = 0;
  for (const isa::Instruction& in : first) program[i++] = in;
  return program;
}

// One console entry as the host saw it, before it cleared stop_code.
struct Entry {
  int16_t stop_code;
  uint16_t stop_argument;
  uint16_t program_counter;
  int16_t cycle_counter;
  double sim_time;
};

class ScriptedHost : public EngineHost {
 public:
  // Called at every console entry (number n from 0) after stop_code was recorded
  // and cleared; true resumes. Without a script the first entry ends the run.
  std::function<bool(MachineState&, int n)> script;
  // Called at every pass end; true goes on.
  std::function<bool(MachineState&, const PassOutputs&)> on_pass;
  std::vector<Entry> entries;
  std::vector<std::string> work;     // work area calls, in order
  std::vector<int> executed;         // instruction numbers done, in order
  std::vector<PassOutputs> passes;   // outputs of each ended pass
  std::set<long> space_on_call;      // space_bar_pressed() call numbers (from 0) that answer true
  long space_calls = 0;
  unsigned interval = 1;

  bool console_run(MachineState& state) override {
    entries.push_back({state.stop_code, state.stop_argument, state.program_counter, state.cycle_counter,
                       state.sim_time});
    state.stop_code = STOP_NONE;  // as the console does after its message
    const int n = static_cast<int>(entries.size()) - 1;
    return script ? script(state, n) : false;
  }
  void work_area_start() override { work.push_back("start"); }
  void work_area_new_line() override { work.push_back("line"); }
  void work_area_time(double t) override { work.push_back(dos::format("time %-10.6f ", t)); }
  void work_area_watch(int column, DataWord value) override {
    work.push_back(dos::format("watch %d %-+11.8f ", column, value / isa::DATA_WORD_SCALE));
  }
  bool space_bar_pressed() override { return space_on_call.count(space_calls++) != 0; }
  unsigned key_check_interval() const override { return interval; }
  bool pass_ended(MachineState& state, const PassOutputs& outputs) override {
    passes.push_back(outputs);
    return on_pass ? on_pass(state, outputs) : true;
  }
  bool wants_trace() const override { return true; }
  void instruction_done(const MachineState&, int instruction) override { executed.push_back(instruction); }
};

// A state ready to run `count` instructions from a pass start and then stop: the
// step count is set so that the step stop comes after the count-th instruction.
inline void stop_after(MachineState& state, int count) {
  state.steps_left = static_cast<int16_t>(count + 1);
  state.cycles_left = 1;
}

}  // namespace sim::testing
