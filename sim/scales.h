// The chip's scales as the simulator keeps them, and its sine generators: what an
// input, a cell and an output sample stand for, the clock and the time step, and a
// generator's phase. Every folder takes them from here; the engine's test oracle
// (engine_oracle.cpp) writes its own on purpose, so that it checks the engine
// against the chip's description and not against these.
#pragma once

#include <cmath>
#include <cstdint>

#include "isa/codes.h"

namespace sim {

// A cell's DataWord over isa::DATA_WORD_SCALE (2^23) is its value: 1.0 is full scale.
// One step of a cell, 2^-23, and the most a cell holds, 1 - 2^-23.
constexpr double CELL_STEP = 1.0 / isa::DATA_WORD_SCALE;
constexpr double CELL_MAX = isa::DATA_WORD_MAX / isa::DATA_WORD_SCALE;

// An input at full scale: a sine generator of 2000 mV, a data table's sample 32767.
constexpr double INPUT_FULL_SCALE_MV = 2000.0;
constexpr double TABLE_FULL_SCALE = 32767.0;

// An output sample q (DAR / 32768, as an OUT records it) over 256 is its value in
// full-scale units; every q / 256 is exact in a double and in a float.
constexpr double OUTPUT_FULL_SCALE = 256.0;
constexpr double output_value(int q) { return q / OUTPUT_FULL_SCALE; }
// The sample q that an OUT records of DAR: DAR / 32768 truncated toward zero, as a
// 16-bit number.
constexpr int32_t OUT_DIVISOR = 32768;
constexpr int16_t output_sample(int32_t dar) {
  return static_cast<int16_t>(static_cast<uint16_t>(dar / OUT_DIVISOR));
}

// The clock: an instruction takes four clock periods; the simulator starts at
// 6000 kHz. Simulated time is in milliseconds.
constexpr double INSTRUCTION_CLOCKS = 4.0;
constexpr long DEFAULT_CLOCK_KHZ = 6000;
constexpr double time_step_ms(double clock_khz) { return INSTRUCTION_CLOCKS / clock_khz; }
constexpr double DEFAULT_TIME_STEP = time_step_ms(DEFAULT_CLOCK_KHZ);
// The clock (kHz, rounded to whole kilohertz) that gives `time_step`.
inline long clock_khz_of(double time_step) { return std::lround(INSTRUCTION_CLOCKS / time_step); }

// A generator's phase grows by 0.006283 radians per hertz per millisecond (not
// 2 pi / 1000), so a generator set to f hertz runs at f x 0.006283 x 1000 / (2 pi).
constexpr double GENERATOR_PHASE_RATE = 0.006283;
// The phase of a generator of `frequency_hz` at `sim_time_ms`, as the engine
// computes it: f x (0.006283 x t).
inline double generator_phase(int frequency_hz, double sim_time_ms) {
  return frequency_hz * (GENERATOR_PHASE_RATE * sim_time_ms);
}
// The frequency in hertz that a generator set to `frequency_hz` really runs at.
inline double generator_hz(double frequency_hz) { return frequency_hz * GENERATOR_PHASE_RATE * 1000.0 / (2 * M_PI); }

// A double to a 32-bit integer, truncated toward zero: an input's sample in DataWord
// units (not limited). A NaN gives 0, values beyond the range its ends.
inline int32_t truncate_to_int32(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace sim
