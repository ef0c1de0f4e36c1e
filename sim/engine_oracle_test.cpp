// The fast engine against its test oracle, the plain second implementation: random programs (valid and
// damaged codes, conditions, DAR destinations, EOP, OUT, inputs) run through both
// with the same scripted host, and every host call, with the complete machine state
// at that moment, must be the same in both runs.
#include "sim/engine_oracle.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/engine.h"
#include "sim/engine_random_programs.h"

namespace sim {
namespace {

using testing::pick;
using testing::random_instruction;

// ---------------------------------------------------------------- state capture

struct Field {
  const char* name;
  int index;
  int64_t value;
  bool operator==(const Field& o) const { return name == o.name && index == o.index && value == o.value; }
};

int64_t bits_of(double d) {
  int64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
int64_t bits_of(float f) {
  int32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// FNV-1a over the history tables, which are too large to copy at every call.
int64_t history_hash(const MachineState& s) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ull;
  };
  mix(s.output_samples.data(), sizeof s.output_samples);
  mix(s.output_counts.data(), sizeof s.output_counts);
  mix(s.output_times.data(), sizeof s.output_times);
  return static_cast<int64_t>(h);
}

// Every field of the state. The history tables enter through their current row at
// every call and as a whole (`full`) where the host asks for it.
std::vector<Field> capture(const MachineState& s, bool full) {
  std::vector<Field> f;
  f.reserve(200);
  auto put = [&f](const char* name, int index, int64_t value) { f.push_back({name, index, value}); };
  for (int k = 0; k < CELL_COUNT; ++k) put("cells", k, s.cells[static_cast<size_t>(k)]);
  put("operand_a", 0, s.operand_a);
  put("condition_word", 0, s.condition_word);
  put("saturation_mode", 0, s.saturation_mode);
  put("overflow_indication", 0, s.overflow_indication);
  put("sign_change_flag", 0, s.sign_change_flag);
  put("program_counter", 0, s.program_counter);
  put("pass_remaining", 0, s.pass_remaining);
  put("cycle_counter", 0, s.cycle_counter);
  put("cycles_left", 0, s.cycles_left);
  put("steps_left", 0, s.steps_left);
  put("final_steps", 0, s.final_steps);
  put("sim_time", 0, bits_of(s.sim_time));
  put("time_step", 0, bits_of(s.time_step));
  put("stop_code", 0, s.stop_code);
  put("stop_argument", 0, s.stop_argument);
  for (int k = 0; k < WATCH_POINT_COUNT; ++k) {
    put("watch.instruction", k, s.watch_points[static_cast<size_t>(k)].instruction);
    put("watch.cell", k, s.watch_points[static_cast<size_t>(k)].cell);
  }
  put("run_cursor.column", 0, s.run_cursor.column);
  put("run_cursor.row", 0, s.run_cursor.row);
  put("input_mode", 0, s.input_mode);
  for (int n = 0; n < INPUT_COUNT; ++n) {
    const size_t i = static_cast<size_t>(n);
    put("sine_counts", n, s.sine_counts[i]);
    for (int k = 0; k < SINE_GENERATORS_MAX; ++k) {
      put("sine.amplitude_mv", 10 * n + k, s.sine_generators[i][static_cast<size_t>(k)].amplitude_mv);
      put("sine.frequency_hz", 10 * n + k, s.sine_generators[i][static_cast<size_t>(k)].frequency_hz);
    }
    put("data_file_flags", n, s.data_file_flags[i]);
    put("data_file_position", n, s.data_files[i] == nullptr ? -1 : std::ftell(s.data_files[i]));
    put("input_sampled", n, s.input_sampled[i]);
  }
  put("input_sample", 0, s.input_sample);
  for (int c = 0; c < OUTPUT_CHANNELS; ++c) put("output_counts", c, s.output_counts[static_cast<size_t>(c)]);
  const int row = history_row(s.cycle_counter);
  if (row >= 0) {
    for (int c = 0; c < OUTPUT_CHANNELS; ++c)
      put("output_samples[row]", c, s.output_samples[static_cast<size_t>(row)][static_cast<size_t>(c)]);
    put("output_times[row]", row, bits_of(s.output_times[static_cast<size_t>(row)]));
  }
  if (full) put("history_tables", 0, history_hash(s));
  return f;
}

// ---------------------------------------------------------------- recording host

enum class Call { Console, PassEnded, WorkStart, WorkLine, WorkTime, WorkWatch, SpaceBar, Done };
const char* call_name(Call c) {
  static const char* const NAMES[] = {"console_run", "pass_ended",      "work_area_start",   "work_area_new_line",
                                      "work_area_time", "work_area_watch", "space_bar_pressed", "instruction_done"};
  return NAMES[static_cast<int>(c)];
}

struct Event {
  Call call;
  int64_t x = 0, y = 0;  // the call's arguments or answer
  std::vector<Field> state;
};

// How the host behaves; both runs of one comparison get the same settings and
// the same seed, so they take the same decisions as long as they see the same calls.
struct Script {
  uint32_t seed = 0;
  bool trace = true;
  unsigned interval = 1;
  bool single_step = false;  // every console entry sets up one more instruction (F7)
  int entries_allowed = 20;
  int passes_allowed = 4;
  int space_one_in = 0;  // space bar answers true one time in this many; 0 never
  // The host only counts overflow stops: it says so to the engine, and an overflow
  // console entry of the oracle is counted and passed without a record.
  bool count_overflows = false;
};

class RecordingHost : public EngineHost {
 public:
  explicit RecordingHost(const Script& script) : script_(script), rng_(script.seed) {}

  std::vector<Event> events;

  bool console_run(MachineState& s) override {
    if (script_.count_overflows && s.stop_code == STOP_OVERFLOW) {
      s.stop_code = STOP_NONE;
      ++overflows_;
      return true;
    }
    record(Call::Console, s.stop_code, s.stop_argument, s, false);
    const int16_t code = s.stop_code;
    const uint16_t argument = s.stop_argument;
    s.stop_code = STOP_NONE;
    act(s, code, argument);
    return ++entries_ <= script_.entries_allowed;
  }
  bool pass_ended(MachineState& s, const PassOutputs& outputs) override {
    record(Call::PassEnded, outputs.written_mask, overflows_, s, true);
    for (int c = 0; c < OUTPUT_CHANNELS; ++c)
      if (outputs.written_mask & (1u << c)) events.push_back({Call::PassEnded, c, outputs.samples[static_cast<size_t>(c)], {}});
    if (pick(0, 4) == 0) move_watch_point(s);  // a host may change the state here too
    return ++passes_ < script_.passes_allowed;
  }
  void work_area_start() override { events.push_back({Call::WorkStart, 0, 0, {}}); }
  void work_area_new_line() override { events.push_back({Call::WorkLine, 0, 0, {}}); }
  void work_area_time(double t) override { events.push_back({Call::WorkTime, bits_of(t), 0, {}}); }
  void work_area_watch(int column, DataWord value) override { events.push_back({Call::WorkWatch, column, value, {}}); }
  bool space_bar_pressed() override {
    const bool pressed = script_.space_one_in > 0 && pick(1, script_.space_one_in) == 1;
    events.push_back({Call::SpaceBar, pressed, 0, {}});
    return pressed;
  }
  unsigned key_check_interval() const override { return script_.interval; }
  bool counts_overflows() const override { return script_.count_overflows; }
  void overflows_counted(long long count) override { overflows_ += count; }
  long long overflows() const { return overflows_; }
  bool wants_trace() const override { return script_.trace; }
  void instruction_done(const MachineState& s, int instruction) override {
    record(Call::Done, instruction, 0, s, false);
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  void record(Call call, int64_t x, int64_t y, const MachineState& s, bool full) {
    events.push_back({call, x, y, capture(s, full)});
  }

  void move_watch_point(MachineState& s) {
    s.watch_points[static_cast<size_t>(pick(0, 3))] = {static_cast<int16_t>(pick(0, 191)),
                                                       static_cast<int16_t>(pick(0, 9) == 0 ? pick(41, 300) : pick(0, 40))};
  }

  // What a user might do at the console before resuming.
  void act(MachineState& s, int16_t code, uint16_t argument) {
    if ((code == STOP_TBL_UNDEFINED || code == STOP_TBL_EXHAUSTED || code == STOP_NO_SINE_DATA) && pick(0, 2) != 0) {
      s.input_mode = 0;  // the user sets up sines for the input
      const size_t n = argument % INPUT_COUNT;
      s.sine_counts[n] = static_cast<uint8_t>(pick(1, 3));
      for (SineGenerator& g : s.sine_generators[n])
        g = {static_cast<int16_t>(pick(-2000, 2000)), static_cast<int16_t>(pick(0, 20000))};
    }
    switch (pick(0, 9)) {
      case 0:
        reset_machine(s);
        break;
      case 1:
        move_watch_point(s);
        break;
      case 2:
        s.steps_left = static_cast<int16_t>(pick(2, 500));
        break;
      case 3:
        s.final_steps = static_cast<int16_t>(s.program_counter + 2);
        s.cycles_left = static_cast<int16_t>(pick(2, 4));
        break;
      case 4:
        s.overflow_indication = static_cast<int16_t>(1 - (s.overflow_indication != 0));
        break;
      case 5:
        s.time_step = 4.0 / pick(1, 9999);
        break;
      case 6:
        s.cells[static_cast<size_t>(pick(0, 40))] = pick(isa::DATA_WORD_MIN, isa::DATA_WORD_MAX);
        break;
      default:
        break;
    }
    if (script_.single_step) {
      s.steps_left = 2;
      s.cycles_left = 0;
    }
  }

  Script script_;
  std::mt19937 rng_;
  int entries_ = 0;
  int passes_ = 0;
  long long overflows_ = 0;
};

// ---------------------------------------------------------------- random programs

int32_t random_word(std::mt19937& rng) {
  switch (pick(rng, 0, 5)) {
    case 0:
      return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng);
    case 1:
      return pick(rng, 0, 1) ? INT32_MIN : INT32_MAX;
    case 2:
      return pick(rng, -8, 8) * 0x100000 + pick(rng, -1, 1);
    default:
      return pick(rng, isa::DATA_WORD_MIN, isa::DATA_WORD_MAX);
  }
}

// One random set-up: a program and a start state, with the bytes of any data files.
struct RandomSetup {
  isa::Program program;
  MachineState state;
  std::array<std::vector<unsigned char>, INPUT_COUNT> files;
  std::array<bool, INPUT_COUNT> has_file{};
};

RandomSetup random_setup(std::mt19937& rng) {
  RandomSetup set;
  const int damage = pick(rng, 0, 3) == 0 ? pick(rng, 1, 20) : 0;
  const bool inputs = pick(rng, 0, 2) != 0;
  const int filler = pick(rng, 0, 4);
  for (isa::Instruction& in : set.program)
    in = pick(rng, 0, 9) < filler ? isa::FILLER_INSTRUCTION : random_instruction(rng, damage, inputs);
  // Conditional subtracts under the damaged codes 32..41, whose bit 15 + n runs past bit 31.
  if (pick(rng, 0, 3) == 0)
    for (int k = 0; k < 4; ++k)
      set.program[static_cast<size_t>(pick(rng, 0, 30))] = {
          isa::SUB, static_cast<uint16_t>(pick(rng, 0, 1) ? 40 : pick(rng, 0, 39)),
          static_cast<uint16_t>(pick(rng, 0, 63) | 32), static_cast<uint16_t>(pick(rng, 0, 15)),
          static_cast<uint16_t>(pick(rng, 32, 41))};
  // A few EOPs at the end of the program, where the pass end meets the program end.
  if (pick(rng, 0, 3) == 0) set.program[static_cast<size_t>(pick(rng, 186, 191))].analog = isa::EOP;

  MachineState& s = set.state;
  for (DataWord& c : s.cells) c = pick(rng, 0, 3) == 0 ? random_word(rng) : pick(rng, -0x800000, 0x7FFFFF);
  s.sign_change_flag = static_cast<int16_t>(pick(rng, 0, 1));
  s.overflow_indication = static_cast<int16_t>(pick(rng, 0, 2) == 0 ? 0 : 1);
  s.input_mode = static_cast<uint8_t>(pick(rng, 0, 2) == 0 ? 1 : 0);
  s.input_sample = random_word(rng);
  s.sim_time = pick(rng, 0, 1) ? 0.0 : pick(rng, 0, 100000) / 7.0;
  s.time_step = 4.0 / pick(rng, 1, 9999);
  for (int n = 0; n < INPUT_COUNT; ++n) {
    const size_t i = static_cast<size_t>(n);
    s.sine_counts[i] = static_cast<uint8_t>(pick(rng, 0, 5) == 0 ? pick(rng, 0, 255) : pick(rng, 0, 10));
    for (SineGenerator& g : s.sine_generators[i])
      g = {static_cast<int16_t>(pick(rng, -32768, 32767)), static_cast<int16_t>(pick(rng, -32768, 32767))};
    if (pick(rng, 0, 1)) {
      set.has_file[i] = true;
      const int bytes = pick(rng, 0, 2) == 0 ? pick(rng, 0, 7) : pick(rng, 0, 400);
      for (int k = 0; k < bytes; ++k) set.files[i].push_back(static_cast<unsigned char>(pick(rng, 0, 255)));
      s.data_file_flags[i] = 0x00FF;
    } else if (pick(rng, 0, 3) == 0) {
      s.data_file_flags[i] = 0x00FF;  // a flag without a stream
    }
  }
  for (WatchPoint& w : s.watch_points)
    w = pick(rng, 0, 2) == 0 ? WatchPoint{}
                             : WatchPoint{static_cast<int16_t>(pick(rng, 0, 191)),
                                          static_cast<int16_t>(pick(rng, 0, 9) == 0 ? pick(rng, -5, 300) : pick(rng, 0, 40))};
  s.cycle_counter = static_cast<int16_t>(pick(rng, 0, 3) == 0 ? pick(rng, -3, 3) : pick(rng, 0, 1) ? pick(rng, 32760, 32767) : pick(rng, 0, 2000));
  s.steps_left = static_cast<int16_t>(pick(rng, 0, 3) == 0 ? pick(rng, -32768, -32760) : pick(rng, 0, 600));
  s.cycles_left = static_cast<int16_t>(pick(rng, -2, 4));
  s.final_steps = static_cast<int16_t>(pick(rng, 0, 200));
  for (auto& row : s.output_samples)
    for (int16_t& v : row) v = static_cast<int16_t>(pick(rng, -300, 300));
  return set;
}

// A copy of the set-up's start state with its own data file streams.
MachineState open_state(const RandomSetup& set) {
  MachineState s = set.state;
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    s.data_files[i] = nullptr;
    if (!set.has_file[i]) continue;
    std::FILE* f = std::tmpfile();
    if (!set.files[i].empty()) std::fwrite(set.files[i].data(), 1, set.files[i].size(), f);
    std::rewind(f);
    s.data_files[i] = f;
  }
  return s;
}

std::string describe(const isa::Instruction& in) {
  std::ostringstream o;
  o << "alu " << in.alu << " b " << in.b << " a " << in.a << " shift " << in.shift << " analog " << in.analog;
  return o.str();
}

// Runs one set-up through both engines under `script`; empty when they agree,
// otherwise the first difference.
std::string compare(const RandomSetup& set, const Script& script) {
  MachineState fast_state = open_state(set), plain_state = open_state(set);
  RecordingHost fast_host(script), plain_host(script);
  run_engine(fast_state, set.program, fast_host);
  oracle::run_engine(plain_state, set.program, plain_host);
  const std::vector<Field> fast_end = capture(fast_state, true), plain_end = capture(plain_state, true);
  close_data_files(fast_state);
  close_data_files(plain_state);

  const std::vector<Event>& fe = fast_host.events;
  const std::vector<Event>& pe = plain_host.events;
  int last_pc = -1;
  for (size_t k = 0; k < std::min(fe.size(), pe.size()); ++k) {
    const Event& f = fe[k];
    const Event& p = pe[k];
    for (const Field& field : p.state)
      if (field.name == std::string("program_counter")) last_pc = static_cast<int>(field.value);
    std::ostringstream o;
    if (f.call != p.call || f.x != p.x || f.y != p.y) {
      o << "call " << k << ": engine " << call_name(f.call) << "(" << f.x << ", " << f.y << "), oracle "
        << call_name(p.call) << "(" << p.x << ", " << p.y << ")";
    } else if (!(f.state == p.state)) {
      o << "call " << k << " " << call_name(f.call) << "(" << f.x << ", " << f.y << "):";
      for (size_t j = 0; j < std::min(f.state.size(), p.state.size()); ++j)
        if (!(f.state[j] == p.state[j]))
          o << " " << p.state[j].name << "[" << p.state[j].index << "] engine " << f.state[j].value << " oracle "
            << p.state[j].value << ";";
      if (f.state.size() != p.state.size()) o << " field counts " << f.state.size() << " / " << p.state.size();
    }
    if (!o.str().empty()) {
      if (last_pc >= 0 && last_pc < isa::PROGRAM_LENGTH)
        o << " (last instruction " << last_pc << ": " << describe(set.program[static_cast<size_t>(last_pc)]) << ")";
      return o.str();
    }
  }
  if (fe.size() != pe.size())
    return "engine made " + std::to_string(fe.size()) + " host calls, oracle " + std::to_string(pe.size());
  if (!(fast_end == plain_end)) return "final states differ";
  if (fast_host.overflows() != plain_host.overflows())
    return "overflows counted: engine " + std::to_string(fast_host.overflows()) + ", oracle " +
           std::to_string(plain_host.overflows());
  return {};
}

struct Mode {
  const char* name;
  bool trace;
  bool single_step;
  std::array<unsigned, 4> intervals;
  int space_one_in;
  bool count_overflows;
};

// Exact: a key check after every instruction, so every instruction takes the exact
// path; traced: every call and instruction compared; quiet: no key checks, so the
// quiet loop runs to each pass end or step stop; coarse key checks: quiet stretches
// cut by the key countdown; single step: one instruction per console entry, so the
// state after every instruction of the untraced loop is compared as well. Each also
// with a host that only counts overflow stops (as sigrun), which keeps overflows
// inside the quiet loop.
constexpr Mode MODES[] = {
    {"exact", false, false, {1, 1, 1, 1}, 40, false},
    {"traced", true, false, {1, 1, 3, 0}, 400, false},
    {"quiet", false, false, {0, 0, 0, 0}, 0, false},
    {"coarse key checks", false, false, {7, 256, 7, 256}, 40, false},
    {"single step", false, true, {1, 1, 5, 0}, 300, false},
    {"exact, overflows counted", false, false, {1, 1, 1, 1}, 40, true},
    {"traced, overflows counted", true, false, {1, 1, 3, 0}, 400, true},
    {"quiet, overflows counted", false, false, {0, 0, 0, 0}, 0, true},
    {"coarse key checks, overflows counted", false, false, {7, 256, 7, 256}, 40, true},
    {"single step, overflows counted", false, true, {1, 1, 5, 0}, 300, true},
};

TEST(EngineAgainstOracle, RandomProgramsGiveTheSameCallsAndStates) {
  std::mt19937 rng(0x2920);
  for (const Mode& mode : MODES) {
    int failures = 0;
    for (int round = 0; round < 500 && failures < 5; ++round) {
      const RandomSetup set = random_setup(rng);
      Script script;
      script.seed = static_cast<uint32_t>(rng());
      script.trace = mode.trace;
      script.single_step = mode.single_step;
      script.interval = mode.intervals[static_cast<size_t>(pick(rng, 0, 3))];
      script.space_one_in = mode.space_one_in;
      script.count_overflows = mode.count_overflows;
      script.entries_allowed = mode.single_step ? pick(rng, 50, 700) : pick(rng, 1, 40);
      script.passes_allowed = pick(rng, 1, 6);
      const std::string difference = compare(set, script);
      if (!difference.empty()) {
        ++failures;
        ADD_FAILURE() << mode.name << " round " << round << ": " << difference;
      }
    }
  }
}

// Long runs of error-free programs: many passes, the history rows wrapping, and
// the 16-bit counters passing their limits.
TEST(EngineAgainstOracle, LongCleanRuns) {
  std::mt19937 rng(192);
  for (int round = 0; round < 16; ++round) {
    RandomSetup set = random_setup(rng);
    for (isa::Instruction& in : set.program) {
      if (in.alu > 7) in.alu = 7;
      if (in.b > 40) in.b = 0;
      if (in.a > 40 && in.a < 48) in.a = 48;
      if (in.a > 63) in.a = 63;
      if (in.analog <= 3) in.analog = isa::NOP;
    }
    set.state.cycle_counter = static_cast<int16_t>(pick(rng, 32000, 32767));
    Script script;
    script.seed = static_cast<uint32_t>(rng());
    script.trace = false;  // a traced record of so many instructions would not fit in memory
    script.interval = round % 3 == 0 ? 1 : 0;
    set.state.overflow_indication = static_cast<int16_t>(round % 2);
    script.count_overflows = round % 4 == 3;
    script.entries_allowed = 100000;
    script.passes_allowed = 1100;
    const std::string difference = compare(set, script);
    EXPECT_TRUE(difference.empty()) << "round " << round << ": " << difference;
  }
}

}  // namespace
}  // namespace sim
