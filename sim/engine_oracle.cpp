/*
 * Runs a program one instruction at a time on a machine state and calls the host for stops, traces
 * and pass ends. The operand goes through the shifter first, then the analog half runs, then the
 * digital half, so a condition or DAR bit set by the analog half is seen by the digital half of
 * the same instruction. The steps work on shared fields, above all cell 40 (the DAR), operand_a,
 * condition_word and sign_change_flag. An invalid code stops at the console and restarts at
 * instruction 0; a false answer from console_run or pass_ended ends the run.
 */
#include "sim/engine_oracle.h"

#include <cmath>
#include <cstdio>

namespace sim::oracle {

namespace {

// The oracle writes the chip's numbers out where it uses them (2^23, 2000 mV,
// 32767, 0.006283) instead of taking them from scales.h: it checks the engine
// against the chip's description, so it shares none of the engine's constants.
constexpr int64_t TWO_32 = 4294967296;  // 2^32
constexpr int64_t TWO_31 = 2147483648;  // 2^31

// A 64-bit value brought into 32-bit two's complement modulo 2^32, the way the
// 32-bit arithmetic of the chip's simulator wraps an intermediate.
int32_t wrap32(int64_t x) {
  int64_t r = x % TWO_32;
  // The remainder takes the sign of x, so negative values are first moved into 0..2^32-1. For
  // example -1 becomes 4294967295 and then -1 again, while 2147483648 becomes -2147483648.
  if (r < 0) r += TWO_32;
  if (r >= TWO_31) r -= TWO_32;
  return static_cast<int32_t>(r);
}

// A 32-bit value brought into a signed 16-bit number modulo 2^16.
int16_t wrap16(int32_t x) {
  int32_t r = x % 65536;
  if (r < 0) r += 65536;
  if (r >= 32768) r -= 65536;
  return static_cast<int16_t>(r);
}

// Masks and shifts are done on the unsigned pattern, because bit 31 takes part in them; word()
// brings the result back to a signed value.
uint32_t bits(int32_t x) { return static_cast<uint32_t>(x); }
int32_t word(uint32_t x) { return wrap32(static_cast<int64_t>(x)); }

bool negative(int32_t x) { return x < 0; }

// The history row of a pass; -1 for the pass that a reset interrupted (its
// cycle_counter is -1), which has no row. Otherwise the counter's 16 bits read
// without sign, so the rows stay continuous past 32767.
int history_row(int16_t cycle_counter) {
  if (cycle_counter == -1) return -1;
  return static_cast<int>(static_cast<uint16_t>(cycle_counter)) % 1000;
}

class Oracle {
 public:
  Oracle(MachineState& state, const isa::Program& program, EngineHost& host)
      : st_(state), program_(program), host_(host) {}

  void run();

 private:
  // PassStart abandons the current pass after a stop for an invalid code; Quit means the host
  // ended the run.
  enum class After { Next, PassStart, Quit };

  bool console() { return host_.console_run(st_); }
  bool sample_input(int n);
  void condition_step(const isa::Instruction& in);
  After analog_half(const isa::Instruction& in);
  After digital_half(const isa::Instruction& in, int i);

  MachineState& st_;
  const isa::Program& program_;
  EngineHost& host_;
  PassOutputs outputs_;
};

// Keeps the tested DAR bit in place, so any nonzero word means true: code 7 tests bit 31, codes 24
// to 31 test bits 15 to 22. The saturation change comes after the operand fetch but before the
// digital half, so the shifter still limits in the old mode and the ALU result already in the new
// one.
void Oracle::condition_step(const isa::Instruction& in) {
  const int code = in.analog;
  DataWord dar = st_.cells[40];
  if (code == 7)
    st_.condition_word = word(bits(dar) & 0x80000000u);
  else
    st_.condition_word = word(bits(dar) & (1u << (15 + (code - 24))));
  if (in.alu == 4) st_.saturation_mode = 0;
  if (in.alu == 0) st_.saturation_mode = 1;
}

// IN n; false when the host ended the program during a stop.
bool Oracle::sample_input(int n) {
  // An input is read once per pass; a repeated IN n leaves input_sample as it stands, even if
  // another input filled it.
  if (st_.input_sampled[n] != 0) return true;
  for (;;) {
    // Each attempt starts from zero because the sines below add to this field. After a stop the
    // loop looks at input_mode and the sources afresh, as the host may have changed them.
    st_.input_sample = 0;
    if (st_.input_mode != 0) {
      // A flag without an open stream counts as no file.
      if (st_.data_file_flags[n] == 0 || st_.data_files[n] == nullptr) {
        st_.stop_code = 2;
        st_.stop_argument = static_cast<uint16_t>(n);
        if (!console()) return false;
        continue;
      }
      const int low = std::fgetc(st_.data_files[n]);
      if (low == EOF) {
        st_.stop_code = 3;
        st_.stop_argument = static_cast<uint16_t>(n);
        if (!console()) return false;
        continue;
      }
      const int high = std::fgetc(st_.data_files[n]);
      if (high == EOF) {
        st_.stop_code = 3;
        st_.stop_argument = static_cast<uint16_t>(n);
        if (!console()) return false;
        continue;
      }
      // The low byte comes first: bytes 0xFF, 0x7F give 32767 and a sample of 8388608.
      int w = low + 256 * high;
      if (w >= 32768) w -= 65536;
      st_.input_sample = static_cast<int32_t>(std::trunc(w / 32767.0 * 8388608.0));
    } else {
      int count = st_.sine_counts[n];
      if (count > 10) count = 10;  // never past the ten generators of the table
      if (count == 0) {
        st_.stop_code = 7;
        st_.stop_argument = static_cast<uint16_t>(n);
        if (!console()) return false;
        continue;
      }
      for (int k = 0; k < count; ++k) {
        const SineGenerator& g = st_.sine_generators[n][k];
        const double sum = std::cos(g.frequency_hz * (0.006283 * st_.sim_time)) *
                               (g.amplitude_mv / 2000.0 * 8388608.0) +
                           st_.input_sample;
        // The sum is cut toward zero after every generator, not once at the end. At time 0 an
        // amplitude of 1000 mV adds 4194304.
        st_.input_sample = static_cast<int32_t>(std::trunc(sum));
      }
    }
    break;
  }
  st_.input_sampled[n] = 1;
  return true;
}

Oracle::After Oracle::analog_half(const isa::Instruction& in) {
  const int code = in.analog;
  DataWord& dar = st_.cells[40];
  if (code >= 0 && code <= 3) {
    if (!sample_input(code)) return After::Quit;
  } else if (code == 4) {
    // NOP
  } else if (code == 5) {
    // This instruction's own countdown already takes one off, so three more follow: an EOP at
    // instruction 10 ends the pass after instruction 13.
    st_.pass_remaining = 4;
    st_.saturation_mode = 1;
  } else if (code == 6) {
    if (st_.input_sample < 0) dar = word(bits(dar) | 0xFF800000u);
  } else if (code == 7) {
    condition_step(in);
  } else if (code >= 8 && code <= 15) {
    const int channel = code - 8;
    // Division drops the low 15 bits toward zero, so 8388607 gives 255 and -1 gives 0.
    const int16_t q = wrap16(dar / 32768);
    outputs_.samples[channel] = q;
    outputs_.written_mask = static_cast<uint8_t>(outputs_.written_mask | (1 << channel));
    const int row = history_row(st_.cycle_counter);
    if (row >= 0) {
      st_.output_samples[row][channel] = q;
      st_.output_counts[channel] = static_cast<uint16_t>(row);
    }
  } else if (code >= 16 && code <= 23) {
    const uint32_t mask = 1u << (15 + (code - 16));
    // One step of a successive approximation: the bit stays if the trial value is still below the
    // sample. With sample 5000000 and an empty DAR, code 23 keeps 4194304, then code 22 rejects
    // 6291456. The comparison is unsigned, so a negative sample needs its sign bits set by code 6
    // first.
    if ((bits(dar) | mask) < bits(st_.input_sample)) dar = word(bits(dar) | mask);
  } else if (code >= 24 && code <= 31) {
    condition_step(in);
  }
  // Any other code: no analog operation.
  return After::Next;
}

Oracle::After Oracle::digital_half(const isa::Instruction& in, int i) {
  if (in.b > 40) {
    st_.stop_code = 5;
    st_.stop_argument = static_cast<uint16_t>(i);
    return console() ? After::PassStart : After::Quit;
  }
  // Done after the shifter, so the fifteen ones are never shifted: an operand of 32768 becomes
  // 65535.
  if (in.a == 40 && in.b != 40) st_.operand_a = word(bits(st_.operand_a) | 0x7FFFu);

  DataWord& b = st_.cells[in.b];
  const int32_t before = b;
  const int alu = in.alu;
  const int code = in.analog;

  // A false condition leaves the destination, the sign flag and even the low DAR bits untouched.
  if ((alu == 6 || alu == 7) && st_.condition_word == 0) return After::Next;

  // Conditional subtract, a division step: the flag left by the previous step chooses between
  // adding and subtracting. With b = 100, A = 300, flag 0 and code 31, the result is -200, the
  // flag becomes 1 and DAR bit 22 is set.
  if (alu == 5 && (code == 7 || code >= 24)) {
    int32_t result;
    if (st_.sign_change_flag == 0)
      result = wrap32(static_cast<int64_t>(before) + st_.operand_a);
    else
      result = wrap32(static_cast<int64_t>(before) - st_.operand_a);
    st_.sign_change_flag = negative(before) != negative(result) ? 1 : 0;
    if (st_.sign_change_flag == 1) {
      const int n = code == 7 ? 8 : code - 24;
      const int bit = 15 + n;
      // Codes from 41 up give a bit number past 31, where the shift would be undefined, so no bit
      // is set.
      if (bit <= 31) {
        // With the DAR as destination the bit must go into the result, since the store below would
        // overwrite it in the cell.
        if (in.b == 40)
          result = word(bits(result) | (1u << bit));
        else
          st_.cells[40] = word(bits(st_.cells[40]) | (1u << bit));
      }
    }
    b = limit_word(st_, result);
    return After::Next;
  }

  switch (alu) {
    case 0:
      // XOR is stored without the limiter and leaves the sign flag alone.
      b = word(bits(before) ^ bits(st_.operand_a));
      break;
    case 1:
      b = limit_word(st_, word(bits(before) & bits(st_.operand_a)));
      break;
    case 2:
      b = limit_word(st_, st_.operand_a >= 0 ? 8388607 : -8388608);
      break;
    case 3:
      // The absolute value replaces operand_a itself. Negating in 64 bits keeps -2147483648
      // defined; it wraps back to itself.
      st_.operand_a = wrap32(st_.operand_a < 0 ? -static_cast<int64_t>(st_.operand_a) : st_.operand_a);
      b = limit_word(st_, st_.operand_a);
      st_.sign_change_flag = 0;
      break;
    case 4: {
      st_.operand_a = wrap32(st_.operand_a < 0 ? -static_cast<int64_t>(st_.operand_a) : st_.operand_a);
      const int32_t result = wrap32(static_cast<int64_t>(before) + st_.operand_a);
      // The sign is compared on the wrapped sum before limiting, so a correction in limit_word
      // does not affect the flag.
      st_.sign_change_flag = negative(before) != negative(result) ? 1 : 0;
      b = limit_word(st_, result);
      break;
    }
    case 5: {
      const int32_t result = wrap32(static_cast<int64_t>(before) - st_.operand_a);
      st_.sign_change_flag = negative(before) != negative(result) ? 1 : 0;
      b = limit_word(st_, result);
      break;
    }
    case 6: {
      const int32_t result = wrap32(static_cast<int64_t>(before) + st_.operand_a);
      st_.sign_change_flag = negative(before) != negative(result) ? 1 : 0;
      b = limit_word(st_, result);
      break;
    }
    case 7:
      b = limit_word(st_, st_.operand_a);
      break;
    default:
      st_.stop_code = 6;
      st_.stop_argument = static_cast<uint16_t>(i);
      return console() ? After::PassStart : After::Quit;
  }
  // A DAR destination keeps bits 15 and up, so 100000 is stored as 98304. The conditional subtract
  // returns earlier and keeps its low bits.
  if (in.b == 40) st_.cells[40] = word(bits(st_.cells[40]) & 0xFFFF8000u);
  return After::Next;
}

void Oracle::run() {
  const unsigned interval = host_.key_check_interval();
  const bool trace = host_.wants_trace();
  // The countdown runs on across passes and restarts: with an interval of 256 and full passes of
  // 192, the first check follows instruction 63 of the second pass.
  unsigned keys_due = interval;
  for (;;) {
    // Pass start.
    st_.saturation_mode = 1;
    st_.program_counter = 0;
    host_.work_area_start();
    host_.work_area_time(st_.sim_time);
    bool restart = false;
    while (!restart) {
      // Pass begin.
      st_.pass_remaining = 192;
      outputs_ = PassOutputs{};
      bool pass_over = false;
      for (int i = 0; !pass_over; ++i) {
        const isa::Instruction& in = program_[i];
        st_.program_counter = static_cast<uint16_t>(i);
        if (!fetch_operand(st_, in)) {
          st_.stop_code = 4;
          st_.stop_argument = static_cast<uint16_t>(i);
          if (!console()) return;
          restart = true;
          break;
        }
        // Preset to true, so ALU codes 6 and 7 execute unless this instruction's analog half tests
        // a bit.
        st_.condition_word = 1;
        if (analog_half(in) == After::Quit) return;
        const After after = digital_half(in, i);
        if (after == After::Quit) return;
        if (after == After::PassStart) {
          restart = true;
          break;
        }
        for (int k = 0; k < 4; ++k) {
          const WatchPoint& w = st_.watch_points[k];
          if (w.instruction == i && w.cell >= 0 && w.cell <= 40)
            host_.work_area_watch(12 + 12 * k, st_.cells[w.cell]);
        }
        // Time advances before the trace call, while steps_left and pass_remaining are counted
        // down after it; a host that records state sees them in that order.
        st_.sim_time = st_.sim_time + st_.time_step;
        if (trace) host_.instruction_done(st_, i);
        // Zero means no step limit, and the stop comes on reaching 1: a value of 2 allows one
        // instruction. While cycles_left is 2 or more the counter runs through without stopping.
        if (st_.steps_left != 0) {
          st_.steps_left = wrap16(st_.steps_left - 1);
          if (st_.steps_left == 1 && st_.cycles_left < 2 && !console()) return;
        }
        if (interval != 0) {
          --keys_due;
          if (keys_due == 0) {
            keys_due = interval;
            if (host_.space_bar_pressed() && !console()) return;
          }
        }
        // An overflow noted by limit_word waits until the instruction is complete, and the run
        // then goes on with the next one instead of restarting.
        if (st_.stop_code == 1 && !console()) return;
        st_.pass_remaining = wrap16(st_.pass_remaining - 1);
        // The second test keeps i inside the program when an EOP stands too near the end, such as
        // at 190, where the countdown would still want two more instructions.
        if (st_.pass_remaining == 0 || i + 1 == 192) pass_over = true;
      }
      // An abandoned pass skips the end-of-pass work: no pass_ended call, no counter change, and
      // input_sampled is not cleared here.
      if (restart) break;
      // End of the pass.
      for (int n = 0; n < 4; ++n) st_.input_sampled[n] = 0;
      // The row is taken before the counter moves on, so the time lands beside this pass's
      // samples; pass_ended already sees the next count.
      const int row = history_row(st_.cycle_counter);
      if (row >= 0) st_.output_times[row] = static_cast<float>(st_.sim_time);
      st_.cycle_counter = wrap16(st_.cycle_counter + 1);
      if (st_.cycles_left != 0) {
        st_.cycles_left = wrap16(st_.cycles_left - 1);
        // The last pass is cut short by the step counter: final_steps 12 stops after instruction
        // 10.
        if (st_.cycles_left == 1) st_.steps_left = st_.final_steps;
      }
      if (!host_.pass_ended(st_, outputs_)) return;
      host_.work_area_new_line();
      host_.work_area_time(st_.sim_time);
    }
  }
}

}  // namespace

// Limiting happens in either mode; overflow_indication decides just whether a stop is requested.
DataWord limit_word(MachineState& state, int32_t x) {
  if (state.saturation_mode == 1) {
    if (x > 8388607) {
      x = 8388607;
      if (state.overflow_indication != 0) state.stop_code = 1;
    }
    if (x < -8388608) {
      x = -8388608;
      if (state.overflow_indication != 0) state.stop_code = 1;
    }
  } else {
    // Here +8388608 itself passes unchanged, while 8388609 becomes -8388607. A single correction
    // may not be enough: 30000000 becomes 13222784.
    if (x > 8388608) {
      x = wrap32(static_cast<int64_t>(x) - 16777216);
      if (state.overflow_indication != 0) state.stop_code = 1;
    }
    if (x < -8388608) {
      x = wrap32(static_cast<int64_t>(x) + 16777216);
      if (state.overflow_indication != 0) state.stop_code = 1;
    }
  }
  return x;
}

bool fetch_operand(MachineState& state, const isa::Instruction& in) {
  // Shift codes above 15 (never in a decoded file) act as their low four bits.
  const int code = in.shift % 16;
  // A positive count shifts right and a negative one left: codes 0 to 12 give 1 to 13 places
  // right, 13 two left, 14 one left.
  int count;
  if (code == 15)
    count = 0;
  else if (code == 14)
    count = -1;
  else if (code == 13)
    count = -2;
  else
    count = code + 1;

  int32_t value;
  // Codes 48 to 63 are constants in steps of 2^20: 49 gives 1048576, 56 gives -8388608 and 63
  // gives -1048576.
  if (in.a <= 40)
    value = state.cells[in.a];
  else if (in.a >= 48 && in.a <= 55)
    value = (in.a - 48) * 1048576;
  else if (in.a >= 56 && in.a <= 63)
    value = -(64 - in.a) * 1048576;
  else
    return false;

  if (count < 0) {
    // Both doublings are made before the single limiter call, so a value is limited on its final
    // size.
    for (int k = 0; k < -count; ++k) value = wrap32(static_cast<int64_t>(value) * 2);
    value = limit_word(state, value);
  } else {
    // Halving cuts toward zero at each place, unlike an arithmetic shift: -3 becomes -1, then 0.
    for (int k = 0; k < count; ++k) value = value / 2;
  }
  // Written last, so an invalid operand code leaves the previous operand_a in place.
  state.operand_a = value;
  return true;
}

void run_engine(MachineState& state, const isa::Program& program, EngineHost& host) {
  Oracle(state, program, host).run();
}

}  // namespace sim::oracle
