// A scripted host and a few program-building words for the engine's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// The three ways the engine runs instructions, as a host chooses them:
// - Exact: the key is asked for after every instruction, so every instruction takes
//   the exact path with all its end steps;
// - Traced: a trace record after every instruction (as sigrun's --trace), which
//   also keeps every instruction on the exact path, with no key checks;
// - Quiet: no key checks and no trace (as sigrun without --trace), so the quiet loop
//   runs every stretch it can, up to the pass end or the next step stop;
// - QuietCounted: the same with overflow stops only counted (as sigrun counts them),
//   so an overflow does not leave the quiet loop either.
enum class HostMode { Exact, Traced, Quiet, QuietCounted };
inline constexpr HostMode HOST_MODES[] = {HostMode::Exact, HostMode::Traced, HostMode::Quiet,
                                          HostMode::QuietCounted};

inline const char* host_mode_name(HostMode mode) {
  switch (mode) {
    case HostMode::Exact:
      return "Exact";
    case HostMode::Traced:
      return "Traced";
    case HostMode::Quiet:
      return "Quiet";
    case HostMode::QuietCounted:
      return "QuietCounted";
  }
  return "?";
}

class ScriptedHost : public EngineHost {
 public:
  // The default is the exact path with a trace: keys asked after every instruction
  // and every executed instruction recorded in `executed`.
  ScriptedHost() = default;
  explicit ScriptedHost(HostMode mode)
      : interval(mode == HostMode::Exact ? 1u : 0u),
        trace(mode == HostMode::Traced),
        count_overflows(mode == HostMode::QuietCounted) {}

  // Called at every console entry (number n from 0) after stop_code was recorded
  // and cleared; true resumes. Without a script the first entry ends the run.
  std::function<bool(MachineState&, int n)> script;
  // Called at every pass end; true goes on.
  std::function<bool(MachineState&, const PassOutputs&)> on_pass;
  // The run ends at the end of this many passes.
  size_t passes_allowed = SIZE_MAX;
  std::vector<Entry> entries;
  std::vector<std::string> work;     // work area calls, in order
  std::vector<int> executed;         // instruction numbers done, in order (when traced)
  std::vector<PassOutputs> passes;   // outputs of each ended pass
  std::set<long> space_on_call;      // space_bar_pressed() call numbers (from 0) that answer true
  long space_calls = 0;
  // A run that a faulty engine or script would not end is cut here, as a failure.
  static constexpr size_t PASS_LIMIT = 100000;
  unsigned interval = 1;              // key_check_interval()
  bool trace = true;                 // wants_trace()
  bool count_overflows = false;      // counts_overflows(): overflow stops are not entries then
  long long overflows_reported = 0;  // the sum of overflows_counted() calls

  // Overflow stops, whether they entered the console or were only counted.
  long long overflow_stops() const {
    long long n = overflows_reported;
    for (const Entry& e : entries) n += e.stop_code == STOP_OVERFLOW ? 1 : 0;
    return n;
  }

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
    if (passes.size() >= PASS_LIMIT) {
      ADD_FAILURE() << "the run did not end within " << PASS_LIMIT << " passes";
      return false;
    }
    passes.push_back(outputs);
    if (on_pass && !on_pass(state, outputs)) return false;
    return passes.size() < passes_allowed;
  }
  bool counts_overflows() const override { return count_overflows; }
  void overflows_counted(long long count) override { overflows_reported += count; }
  bool wants_trace() const override { return trace; }
  void instruction_done(const MachineState&, int instruction) override { executed.push_back(instruction); }
};

// A state ready to run `count` instructions from a pass start and then stop: the
// step count is set so that the step stop comes after the count-th instruction.
inline void stop_after(MachineState& state, int count) {
  state.steps_left = static_cast<int16_t>(count + 1);
  state.cycles_left = 1;
}

}  // namespace sim::testing
