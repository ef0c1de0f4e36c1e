// The one record of the simulator's state. The engine and the console both work on
// it directly; the console runs only while the engine waits for it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "isa/codes.h"
#include "isa/instruction.h"
#include "sim/scales.h"

namespace sim {

using isa::DataWord;

constexpr int CELL_COUNT = isa::MEMORY_SIZE + 1;  // M00..M39, then DAR at index 40
constexpr int DAR_INDEX = isa::DAR_CODE;
constexpr int HISTORY_ROWS = 1000;               // rows of the output history
constexpr int OUTPUT_CHANNELS = 8;
constexpr int INPUT_COUNT = 4;
constexpr int SINE_GENERATORS_MAX = 10;
constexpr int WATCH_POINT_COUNT = 4;
constexpr int FILE_NAME_SIZE = 80;               // the console's name buffers
constexpr uint16_t DATA_FILE_OPEN = 0x00FF;      // data_file_flags: the input has a data table file

// Stop reasons, as stored in `stop_code`. Do not renumber.
enum StopCode : int16_t {
  STOP_NONE = 0,
  STOP_OVERFLOW = 1,
  STOP_TBL_UNDEFINED = 2,
  STOP_TBL_EXHAUSTED = 3,
  STOP_BAD_OPERAND_A = 4,
  STOP_BAD_OPERAND_B = 5,
  STOP_BAD_ALU = 6,
  STOP_NO_SINE_DATA = 7,
};

struct WatchPoint {
  int16_t instruction = 255;  // 255 never executes: nothing shown
  int16_t cell = 255;
};

struct SineGenerator {
  int16_t amplitude_mv = 0;
  int16_t frequency_hz = 0;
};

// A cursor position in the work area, 1-based, column first.
struct CursorPosition {
  int16_t column = 1;
  int16_t row = 21;
};

struct MachineState {
  // Data path.
  std::array<DataWord, CELL_COUNT> cells{};
  DataWord operand_a = 0;
  int32_t condition_word = 0;
  int16_t saturation_mode = 0;      // 1: saturate; 0: wrap around by 2^24
  int16_t overflow_indication = 1;  // nonzero: an overflow stops the run (code 1)
  int16_t sign_change_flag = 0;

  // Run control.
  uint16_t program_counter = 0;
  int16_t pass_remaining = isa::PROGRAM_LENGTH;
  int16_t cycle_counter = 0;
  int16_t cycles_left = 1;
  int16_t steps_left = 2;
  int16_t final_steps = 0;
  double sim_time = 0.0;                 // ms
  double time_step = DEFAULT_TIME_STEP;  // ms per instruction
  int16_t stop_code = STOP_NONE;
  uint16_t stop_argument = 0;
  std::array<WatchPoint, WATCH_POINT_COUNT> watch_points{};
  CursorPosition run_cursor{};

  // Inputs.
  uint8_t input_mode = 0;  // 0: sums of sines; nonzero: data table files
  std::array<std::array<SineGenerator, SINE_GENERATORS_MAX>, INPUT_COUNT> sine_generators{};
  std::array<uint8_t, INPUT_COUNT> sine_counts{};
  std::array<uint16_t, INPUT_COUNT> data_file_flags{};  // DATA_FILE_OPEN or 0
  std::array<std::FILE*, INPUT_COUNT> data_files{};     // owned: closed when replaced
  int32_t input_sample = 0;
  std::array<uint8_t, INPUT_COUNT> input_sampled{};
  // The sample each input took at its last sampling (DataWord units, not limited),
  // kept across passes: what a host that hears only of pass ends shows as the
  // input's value in the pass (input_sample holds only the latest of any input).
  std::array<int32_t, INPUT_COUNT> last_samples{};

  // Outputs and history; row = pass number modulo HISTORY_ROWS.
  std::array<std::array<int16_t, OUTPUT_CHANNELS>, HISTORY_ROWS> output_samples{};
  std::array<uint16_t, OUTPUT_CHANNELS> output_counts{};
  std::array<float, HISTORY_ROWS> output_times{};

  // Console state kept beside the engine's fields: the data table file name of each
  // input as typed (zero-terminated), saved in configuration files.
  std::array<std::array<char, FILE_NAME_SIZE>, INPUT_COUNT> data_file_names{};
};

}  // namespace sim
