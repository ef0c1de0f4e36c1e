// The run behind the Python module's sig2920.run: a program from the start state
// for a number of passes, as sigrun runs it (the same engine and batch host), with
// its inputs given as arrays of samples or as sine generators and its outputs
// written pass by pass into the caller's array. No Python here: the module binds
// it, and the GIL can be let go while it runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "isa/instruction.h"
#include "sim/machine_state.h"

namespace sig2920 {

// One input: nothing (the engine stops at its sampling, as sigsim does with no
// generator), sine generators, or one sample a pass in full-scale units (1.0 is
// full scale; a sample of pass n is x[n] x 2^23 truncated toward zero, every
// sampling in that pass takes it). The samples are not copied: they must live and
// stay unchanged for the run. A run past the last sample stops as an exhausted
// data table does (code 3).
struct InputSignal {
  std::vector<sim::SineGenerator> sines;  // at most sim::SINE_GENERATORS_MAX
  const double* samples = nullptr;        // float64 samples, or
  const float* samples32 = nullptr;       // float32 ones
  size_t count = 0;
  std::ptrdiff_t stride = 1;  // in elements, from one sample to the next
};

struct RunRequest {
  const isa::Program* program = nullptr;
  long long passes = 1;        // 1..1000000000
  long clock_khz = 6000;       // 1..9999
  std::array<InputSignal, sim::INPUT_COUNT> inputs;
  std::vector<std::pair<int, isa::DataWord>> cells;  // cell 0..40 (DAR 40), put in before the run
  bool overflow = true;        // overflow indication (OVERFLOW 1); overflows are counted either way
  bool hold = false;           // a channel without an OUT in a pass keeps its last value (0 before
                               // the first) instead of NaN
  double* outputs = nullptr;   // passes x 8 values, row by row: q / 256 of each channel,
  float* outputs32 = nullptr;  // or as floats (q / 256 is exact in either)
};

struct RunOutcome {
  long long passes = 0;      // completed: the rows of `outputs` written
  long long overflows = 0;   // as sigrun's OVERFLOWS
  double sim_time = 0;       // ms, as TIME
  std::array<isa::DataWord, sim::CELL_COUNT> cells{};  // M0..M39, DAR
  int16_t stop_code = sim::STOP_NONE;  // an error stop (2..7) ended the run
  uint16_t stop_argument = 0;
  std::string message;       // its message as the console shows it (CP866), else ""
};

RunOutcome run_program(const RunRequest& request);

}  // namespace sig2920
