// Random programs, including codes that only damaged files hold, through the engine
// with a host that resumes, resets and moves the watch points at random. Built with
// the sanitizers this shows the engine free of undefined behaviour; in any build it
// checks that the engine stays inside its tables and reports sound stops.
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "sim/engine_test_support.h"

namespace sim {
namespace {

using namespace sim::testing;

// Runs random programs from random machine states through the engine, while the host's script
// alters the state at console entries and checks each stop reported. One seeded generator feeds
// the programs, the states and the script, so a draw added or removed changes all that follow. The
// helper here first picks one of the ranges with equal chance, then a value inside it, so a range
// listed twice weighs double.
uint16_t pick(std::mt19937& rng, std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<std::pair<int, int>> r(ranges);
  const auto& [low, high] = r[std::uniform_int_distribution<size_t>(0, r.size() - 1)(rng)];
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(low, high)(rng));
}

// Each field mixes common codes with rarer ones. For alu, the last range is taken one time in four
// and gives 8 or 9 two times in ten, so one instruction in twenty has such a code.
isa::Instruction random_instruction(std::mt19937& rng) {
  isa::Instruction in;
  in.alu = pick(rng, {{0, 7}, {0, 7}, {0, 7}, {0, 9}});
  in.b = pick(rng, {{0, 40}, {0, 40}, {0, 40}, {38, 70}});
  in.a = pick(rng, {{0, 63}, {0, 63}, {40, 40}, {41, 70}});
  in.shift = pick(rng, {{0, 15}, {0, 15}, {13, 15}, {0, 20}});
  in.analog = pick(rng, {{0, 31}, {0, 31}, {4, 5}, {24, 31}, {32, 65535}});
  return in;
}

int32_t random_word(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
      return std::uniform_int_distribution<int32_t>(isa::DATA_WORD_MIN, isa::DATA_WORD_MAX)(rng);
    case 1:
      return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng);
    case 2:
      return pick(rng, {{0, 1}}) ? INT32_MIN : INT32_MAX;
    // Only seven values, so zeros and equal operands come up often.
    default:
      return std::uniform_int_distribution<int32_t>(-3, 3)(rng) * 0x400000;
  }
}

class EngineRandom : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, EngineRandom, ::testing::ValuesIn(HOST_MODES),
                         [](const ::testing::TestParamInfo<HostMode>& info) { return host_mode_name(info.param); });

TEST_P(EngineRandom, RandomProgramsStayInsideTheirTables) {
  // Seeded inside the test, so every host mode starts from the same sequence.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    isa::Program program;
    // The filler's share is 1 / (density + 1): half the instructions at 1, a fifth at 4.
    const int density = std::uniform_int_distribution<int>(1, 4)(rng);
    for (isa::Instruction& in : program)
      in = std::uniform_int_distribution<int>(0, density)(rng) == 0 ? isa::FILLER_INSTRUCTION : random_instruction(rng);

    MachineState state;
    for (DataWord& cell : state.cells) cell = random_word(rng);
    state.sign_change_flag = static_cast<int16_t>(pick(rng, {{0, 1}}));
    state.overflow_indication = static_cast<int16_t>(pick(rng, {{0, 1}}));
    state.input_mode = static_cast<uint8_t>(pick(rng, {{0, 1}}));
    for (int i = 0; i < INPUT_COUNT; ++i) {
      state.sine_counts[static_cast<size_t>(i)] = static_cast<uint8_t>(pick(rng, {{0, 10}, {10, 10}, {11, 255}}));
      for (SineGenerator& g : state.sine_generators[static_cast<size_t>(i)])
        g = {static_cast<int16_t>(pick(rng, {{0, 65535}})), static_cast<int16_t>(pick(rng, {{0, 65535}}))};
      if (pick(rng, {{0, 1}})) {
        std::FILE* f = std::tmpfile();
        // The length may be zero or odd, so a file can be empty from the start.
        const int bytes = pick(rng, {{0, 7}, {0, 40}});
        for (int k = 0; k < bytes; ++k) std::fputc(pick(rng, {{0, 255}}), f);
        // Writing left the position at the end, and a stream needs repositioning between writing
        // and reading.
        std::rewind(f);
        state.data_files[static_cast<size_t>(i)] = f;
        state.data_file_flags[static_cast<size_t>(i)] = 0x00FF;
      } else if (pick(rng, {{0, 3}}) == 0) {
        state.data_file_flags[static_cast<size_t>(i)] = 0x00FF;  // a flag without a stream
      }
    }
    // The casts make the top ranges negative, 65535 becoming -1; the engine must pass over watch
    // points outside its tables.
    for (WatchPoint& w : state.watch_points)
      w = {static_cast<int16_t>(pick(rng, {{0, 191}, {0, 300}, {65000, 65535}})),
           static_cast<int16_t>(pick(rng, {{0, 40}, {0, 300}, {65530, 65535}}))};
    // Starts near 32767 let the counter wrap to -32768 within a few passes.
    state.cycle_counter = static_cast<int16_t>(pick(rng, {{0, 10}, {32760, 32767}, {65530, 65535}}));
    // The values from 65530 are stored as -6 to -1; the engine counts them down as large unsigned
    // numbers, since only zero means no countdown.
    state.steps_left = static_cast<int16_t>(pick(rng, {{0, 400}, {65530, 65535}}));
    state.cycles_left = static_cast<int16_t>(pick(rng, {{0, 4}, {65534, 65535}}));
    state.final_steps = static_cast<int16_t>(pick(rng, {{0, 200}}));

    ScriptedHost host(GetParam());
    host.space_on_call = {static_cast<long>(pick(rng, {{0, 5000}}))};
    const int entries_allowed = pick(rng, {{1, 30}});
    host.script = [&](MachineState& s, int n) {
      EXPECT_LT(s.program_counter, isa::PROGRAM_LENGTH);
      const Entry& e = host.entries.back();
      EXPECT_GE(e.stop_code, STOP_NONE);
      EXPECT_LE(e.stop_code, STOP_NO_SINE_DATA);
      if (e.stop_code == STOP_TBL_UNDEFINED || e.stop_code == STOP_TBL_EXHAUSTED || e.stop_code == STOP_NO_SINE_DATA) {
        EXPECT_LT(e.stop_argument, INPUT_COUNT);
        if (pick(rng, {{0, 1}})) {  // the user defines the input
          s.input_mode = 0;
          s.sine_counts[e.stop_argument] = 1;
        }
      }
      // An invalid code stops with its own instruction number as the argument, so the two must
      // agree.
      if (e.stop_code >= STOP_BAD_OPERAND_A && e.stop_code <= STOP_BAD_ALU) {
        EXPECT_EQ(e.stop_argument, e.program_counter);
      }
      // Draws 4 and 5 fall to the default, so a third of the entries change nothing here.
      switch (pick(rng, {{0, 5}})) {
        case 0:
          reset_machine(s);
          break;
        case 1:
          s.watch_points[pick(rng, {{0, 3}})] = {static_cast<int16_t>(pick(rng, {{0, 191}})),
                                                  static_cast<int16_t>(pick(rng, {{0, 40}, {41, 65535}}))};
          break;
        case 2:
          // 2 is the shortest countdown that fires: one instruction brings it to 1, which enters
          // the console when cycles_left is below 2.
          s.steps_left = static_cast<int16_t>(pick(rng, {{2, 500}}));
          break;
        case 3:
          // When cycles_left reaches 1 at a pass end, final_steps becomes steps_left. With the
          // program counter at 5 it is 7, which instructions 0 to 5 bring down to 1, so the
          // console comes again just after instruction 5.
          s.final_steps = static_cast<int16_t>(s.program_counter + 2);
          s.cycles_left = static_cast<int16_t>(pick(rng, {{2, 4}}));
          break;
        default:
          break;
      }
      return n < entries_allowed;
    };
    int passes = 0;
    const int passes_allowed = pick(rng, {{1, 6}});
    // With passes_allowed at 3, the first two calls return true and the third ends the run, which
    // bounds programs that never stop.
    host.on_pass = [&](MachineState&, const PassOutputs&) { return ++passes < passes_allowed; };
    run_engine(state, program, host);
    for (uint16_t row : state.output_counts) EXPECT_LT(row, HISTORY_ROWS);
    EXPECT_TRUE(state.saturation_mode == 0 || state.saturation_mode == 1);
    EXPECT_TRUE(state.sign_change_flag == 0 || state.sign_change_flag == 1);
    close_data_files(state);
  }
}

}  // namespace
}  // namespace sim
