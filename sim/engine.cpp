#include "sim/engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "dos/console.h"
#include "files/file_identity.h"
#include "dos/cp866.h"

namespace sim {

namespace {

using isa::DATA_WORD_MAX;
using isa::DATA_WORD_MIN;

constexpr int32_t WRAP_SPAN = 16777216;     // 2^24
constexpr int32_t WRAP_KEEP = 8388608;      // 2^23 passes unchanged in wrap-around mode
constexpr uint32_t DAR_FILL = 0x7FFF;       // low 15 bits of DAR read as ones when copied
constexpr uint32_t DAR_KEEP = 0xFFFF8000u;  // what a table operation leaves of DAR
constexpr uint32_t CVTS_BITS = 0xFF800000u; // the sign bit 23 and all above it
constexpr uint32_t SIGN_BIT = 0x80000000u;
constexpr int CONDITION_BIT_BASE = 15;      // CND n and CVT n name bit 15 + n
constexpr int CNDS_SUBTRACT_BIT = 8;        // CNDS sets bit 15 + 8 = 23 in the conditional subtract
constexpr int32_t OUT_DIVISOR = 32768;
constexpr double TBL_FULL_SCALE = 32767.0;
constexpr double SINE_FULL_SCALE_MV = 2000.0;
constexpr double PHASE_FACTOR = 0.006283;   // radians per hertz per millisecond
constexpr int16_t SATURATE = 1;
constexpr int16_t WRAP_AROUND = 0;
constexpr int WATCH_FIRST_COLUMN = 12;      // watch point k (0..3) prints at column 12 + 12k
constexpr int WATCH_COLUMN_STEP = 12;

// Two's-complement arithmetic modulo 2^32, without signed overflow.
inline int32_t wrap_add(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
inline int32_t wrap_sub(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}
inline int32_t wrap_abs(int32_t x) {
  return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x;
}
inline int32_t bits_or(int32_t x, uint32_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) | bits);
}
inline int32_t bits_and(int32_t x, uint32_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) & bits);
}
inline int16_t decrement16(int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x) - 1u); }
inline int16_t increment16(int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x) + 1u); }

// x / 2^count truncated toward zero (the same as halving `count` times, truncating
// each time), count 1..13.
inline int32_t shift_right(int32_t x, int count) {
  const int32_t bias = bits_and(x >> 31, (1u << count) - 1u);  // 2^count - 1 for negative x
  return (x + bias) >> count;
}

// The same with 2^count - 1 given.
inline int32_t shift_right(int32_t x, int count, uint32_t round_bits) {
  return (x + bits_and(x >> 31, round_bits)) >> count;
}

// x times 2^count modulo 2^32, count 1..2.
inline int32_t shift_left(int32_t x, int count) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) << count);
}

// The limiter's correction path, for values outside DATA_WORD_MIN..DATA_WORD_MAX.
DataWord limit_outside(MachineState& state, int32_t x) {
  const int16_t overflow = state.overflow_indication != 0 ? int16_t{STOP_OVERFLOW} : state.stop_code;
  if (state.saturation_mode == SATURATE) {
    state.stop_code = overflow;
    return x > DATA_WORD_MAX ? DATA_WORD_MAX : DATA_WORD_MIN;
  }
  if (x > WRAP_KEEP) {
    x -= WRAP_SPAN;
    state.stop_code = overflow;
  }
  if (x < DATA_WORD_MIN) {
    x += WRAP_SPAN;
    state.stop_code = overflow;
  }
  return x;
}

inline DataWord limit(MachineState& state, int32_t x) {
  if (x >= DATA_WORD_MIN && x <= DATA_WORD_MAX) return x;
  return limit_outside(state, x);
}

// A double to a 32-bit integer, truncated toward zero. The sums it converts stay
// far inside the range (ten generators of 32767 mV give 1.4e9); the guard only keeps
// the conversion defined for any input.
inline int32_t truncate_to_int32(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

constexpr std::array<DataWord, 16> make_constants() {
  std::array<DataWord, 16> k{};
  for (int code = isa::KP0_CODE; code <= 63; ++code)
    k[static_cast<size_t>(code - isa::KP0_CODE)] = isa::constant_value(code);
  return k;
}
constexpr std::array<DataWord, 16> CONSTANTS = make_constants();

// What execution needs of one instruction, decided once when the run starts.
enum class Analog : uint8_t { None, Input, Eop, Cvts, Condition, Out, Cvt };
enum class Digital : uint8_t { Xor, And, Lim, Abs, Aba, Sub, Add, Lda, ConditionalSub, BadAlu };

struct Step {
  const DataWord* source = nullptr;  // operand A's cell or constant; null: invalid code
  DataWord* dest = nullptr;          // operand B's cell; null: code above 40
  uint8_t right = 0;                 // right shift count, 0..13
  uint8_t left = 0;                  // left shift count, 0..2
  Analog analog = Analog::None;
  Digital digital = Digital::BadAlu;
  uint8_t analog_arg = 0;            // input number or output channel
  bool dar_fill = false;             // a is DAR and b is not
  bool dest_is_dar = false;
  bool guarded = false;              // ADD or LDA under CND n or CNDS: skipped when condition_word is 0
  bool watched = false;              // a watch point names this instruction
  bool fast = false;                 // none of the above needs a look: see fast_path()
  int16_t mode_switch = -1;          // saturation_mode set by the condition step, -1 none
  uint32_t mask = 0;                 // CND/CNDS condition bit, CVT bit
  uint32_t subtract_bit = 0;         // bit set by the conditional subtract, 0 none
};

Step decode_step(MachineState& state, const isa::Instruction& in) {
  Step s;
  const int a = in.a, b = in.b;
  if (a <= DAR_INDEX)
    s.source = &state.cells[static_cast<size_t>(a)];
  else if (a >= isa::KP0_CODE && a <= 63)
    s.source = &CONSTANTS[static_cast<size_t>(a - isa::KP0_CODE)];
  if (b <= DAR_INDEX) s.dest = &state.cells[static_cast<size_t>(b)];
  const int count = isa::shift_count(in.shift & 15);
  s.right = static_cast<uint8_t>(count > 0 ? count : 0);
  s.left = static_cast<uint8_t>(count < 0 ? -count : 0);
  s.dar_fill = a == DAR_INDEX && b != DAR_INDEX;
  s.dest_is_dar = b == DAR_INDEX;

  const unsigned code = in.analog;
  if (code <= 3) {
    s.analog = Analog::Input;
    s.analog_arg = static_cast<uint8_t>(code);
  } else if (code == isa::EOP) {
    s.analog = Analog::Eop;
  } else if (code == isa::CVTS) {
    s.analog = Analog::Cvts;
  } else if (code == isa::CNDS || (code >= isa::CND0 && code <= 31)) {
    s.analog = Analog::Condition;
    s.mask = code == isa::CNDS ? SIGN_BIT : 1u << (CONDITION_BIT_BASE + static_cast<int>(code - isa::CND0));
    if (in.alu == isa::ABA) s.mode_switch = WRAP_AROUND;
    if (in.alu == isa::XOR) s.mode_switch = SATURATE;
  } else if (code >= isa::OUT0 && code < isa::CVT0) {
    s.analog = Analog::Out;
    s.analog_arg = static_cast<uint8_t>(code - isa::OUT0);
  } else if (code >= isa::CVT0 && code < isa::CND0) {
    s.analog = Analog::Cvt;
    s.mask = 1u << (CONDITION_BIT_BASE + static_cast<int>(code - isa::CVT0));
  }  // NOP and codes above 31: no analog operation

  if (in.alu > isa::LDA) {
    s.digital = Digital::BadAlu;
  } else if (in.alu == isa::SUB && (code == isa::CNDS || code >= isa::CND0)) {
    s.digital = Digital::ConditionalSub;
    const unsigned n = code == isa::CNDS ? CNDS_SUBTRACT_BIT : code - isa::CND0;
    const unsigned bit = CONDITION_BIT_BASE + n;
    s.subtract_bit = bit <= 31 ? 1u << bit : 0u;
  } else {
    s.digital = static_cast<Digital>(in.alu);
    // Without a condition code condition_word stays 1, so only these can be skipped.
    s.guarded = (in.alu == isa::ADD || in.alu == isa::LDA) && s.analog == Analog::Condition;
  }
  return s;
}

// The quiet loop's view of one instruction: what it reads and writes and one kind
// that fixes the operation, decided when the run starts (and again when the watch
// points change). Instructions that may call the host (IN, which may stop; a watch
// point; an invalid code) or that change the pass length (EOP) are `Exact`: the
// quiet loop leaves them to the full instruction steps.
enum class Kind : uint8_t {
  Xor, And, Lim, Abs, Aba, Sub, Add, Lda,                                  // memory destination
  XorDar, AndDar, LimDar, AbsDar, AbaDar, SubDar, AddDar, LdaDar,          // DAR destination
  GuardedAdd, GuardedLda, GuardedAddDar, GuardedLdaDar,                    // skipped when the condition is 0
  ConditionalSub, ConditionalSubDar,
  Exact,
};

// What an instruction does before its digital half, beyond a right shift (bits of
// FastStep::pre): a left shift through the limiter, an analog operation that
// cannot stop, the DAR fill.
constexpr uint8_t PRE_LEFT = 1, PRE_ANALOG = 2, PRE_FILL = 4;

// FastStep::reuse bits: operand A's cell, or B's cell as it is before the
// operation, is the memory cell the previous instruction wrote, whose value the
// quiet loop still holds in a register (sparing the wait for the store to reach
// the load). SOURCE_DAR: operand A is DAR, which the quiet loop keeps in a register.
constexpr uint8_t REUSE_A = 1, REUSE_B = 2, SOURCE_DAR = 4;

struct FastStep {
  const DataWord* source = nullptr;
  DataWord* dest = nullptr;
  uint32_t mask = 0;          // CND/CNDS condition bit, CVT bit
  uint32_t subtract_bit = 0;  // bit set by the conditional subtract, 0 none
  Kind kind = Kind::Exact;
  uint32_t round_bits = 0;    // 2^right - 1: added to a negative value before the shift
  uint8_t right = 0;          // right shift count, 0..13
  uint8_t left = 0;           // left shift count, 0..2
  uint8_t pre = 0;
  uint8_t reuse = 0;
  Analog analog = Analog::None;
  uint8_t analog_arg = 0;
  int16_t mode_switch = -1;   // saturation_mode set by the condition step, -1 none
};

constexpr Kind with_dar(Kind k, bool dar) {
  if (!dar) return k;
  const int offset = k >= Kind::GuardedAdd ? 2 : 8;  // GuardedAdd to GuardedAddDar, Xor to XorDar
  return static_cast<Kind>(static_cast<int>(k) + offset);
}

FastStep fast_step(const Step& s) {
  FastStep f;
  const bool exact = s.source == nullptr || s.dest == nullptr || s.digital == Digital::BadAlu || s.watched ||
                     s.analog == Analog::Input || s.analog == Analog::Eop;
  if (exact) return f;
  f.source = s.source;
  f.dest = s.dest;
  f.right = s.right;
  f.round_bits = (1u << s.right) - 1u;
  f.left = s.left;
  f.analog = s.analog;
  f.analog_arg = s.analog_arg;
  f.mode_switch = s.mode_switch;
  f.mask = s.mask;
  f.subtract_bit = s.subtract_bit;
  f.pre = static_cast<uint8_t>((s.left != 0 ? PRE_LEFT : 0) | (s.analog != Analog::None ? PRE_ANALOG : 0) |
                               (s.dar_fill ? PRE_FILL : 0));
  if (s.digital == Digital::ConditionalSub)
    f.kind = s.dest_is_dar ? Kind::ConditionalSubDar : Kind::ConditionalSub;
  else if (s.guarded)
    f.kind = with_dar(s.digital == Digital::Add ? Kind::GuardedAdd : Kind::GuardedLda, s.dest_is_dar);
  else
    f.kind = with_dar(static_cast<Kind>(s.digital), s.dest_is_dar);
  return f;
}

// Where the instruction loop goes after an instruction.
enum class Flow { Next, PassStart, Quit };

// The fields that change with every instruction, kept in registers while the loop
// runs and written back to the state around every call to the host, which may read
// and change them.
struct Hot {
  double sim_time;
  double time_step;
  int16_t steps_left;
  int16_t pass_remaining;

  void load(const MachineState& st) {
    sim_time = st.sim_time;
    time_step = st.time_step;
    steps_left = st.steps_left;
    pass_remaining = st.pass_remaining;
  }
  void store(MachineState& st) const {
    st.sim_time = sim_time;
    st.steps_left = steps_left;
    st.pass_remaining = pass_remaining;
  }
};

#define SIM_ALWAYS_INLINE inline __attribute__((always_inline))

class Runner {
 public:
  Runner(MachineState& state, const isa::Program& program, EngineHost& host)
      : state_(state), host_(host), key_interval_(host.key_check_interval()), count_overflows_(host.counts_overflows()) {
    for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
      steps_[static_cast<size_t>(i)] = decode_step(state, program[static_cast<size_t>(i)]);
    for (int n = 0; n < INPUT_COUNT; ++n) sources_[static_cast<size_t>(n)] = host.sample_source(n);
    refresh_watch_flags();
  }

  template <bool Trace>
  void run();
  void finish() { report_overflows(); }

 private:
  // Hands over to the console; false when the program is to end.
  // Tells the host the overflow stops counted without stopping.
  void report_overflows() {
    if (overflows_counted_ == 0) return;
    host_.overflows_counted(overflows_counted_);
    overflows_counted_ = 0;
  }

  bool enter_console() {
    report_overflows();
    const bool resume = host_.console_run(state_);
    if (!same_watch_points()) refresh_watch_flags();  // IND or LOAD changed them
    return resume;
  }
  bool same_watch_points() const {
    for (size_t k = 0; k < WATCH_POINT_COUNT; ++k)
      if (state_.watch_points[k].instruction != flagged_[k].instruction || state_.watch_points[k].cell != flagged_[k].cell)
        return false;
    return true;
  }
  bool enter_console(Hot& hot) {
    hot.store(state_);
    const bool resume = enter_console();
    hot.load(state_);
    return resume;
  }

  void refresh_watch_flags() {
    flagged_ = state_.watch_points;
    for (Step& s : steps_) s.watched = false;
    for (const WatchPoint& w : state_.watch_points)
      if (w.instruction >= 0 && w.instruction < isa::PROGRAM_LENGTH && w.cell >= 0 && w.cell < CELL_COUNT)
        steps_[static_cast<size_t>(w.instruction)].watched = true;
    for (size_t i = 0; i < steps_.size(); ++i) {
      steps_[i].fast = takes_fast_path(steps_[i]);
      fast_[i] = fast_step(steps_[i]);
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
      FastStep& f = fast_[i];
      const DataWord* previous = steps_[(i + steps_.size() - 1) % steps_.size()].dest;
      if (f.kind == Kind::Exact) continue;
      DataWord* const dar = &state_.cells[DAR_INDEX];
      if (f.source == dar) f.reuse |= SOURCE_DAR;
      if (previous != nullptr && previous != dar) {
        if (f.source == previous) f.reuse |= REUSE_A;
        if (f.dest == previous) f.reuse |= REUSE_B;
      }
      // The quiet loop works on DAR in a register; a DAR destination's store of
      // the unchanged B goes to a scratch word instead.
      if (f.dest == dar) f.dest = &scratch_;
    }
  }

  // An instruction with a valid source, no analog operation, a memory cell as its
  // destination, operand A not DAR, no left shift, one of the eight operations
  // unconditionally and no watch point: the common case, done by fast_path().
  static bool takes_fast_path(const Step& s) {
    return s.source != nullptr && s.dest != nullptr && !s.dest_is_dar && !s.dar_fill && s.left == 0 &&
           s.analog == Analog::None && !s.guarded && !s.watched && s.digital != Digital::ConditionalSub &&
           s.digital != Digital::BadAlu;
  }

  void print_watch_points(int i) {
    for (int k = 0; k < WATCH_POINT_COUNT; ++k) {
      const WatchPoint& w = state_.watch_points[static_cast<size_t>(k)];
      if (w.instruction == i && w.cell >= 0 && w.cell < CELL_COUNT)
        host_.work_area_watch(WATCH_FIRST_COLUMN + WATCH_COLUMN_STEP * k, state_.cells[static_cast<size_t>(w.cell)]);
    }
  }

  bool sample_input(int n);
  void record_output(int channel) {
    record_output(channel, state_.cells[DAR_INDEX], history_row(state_.cycle_counter));
  }
  // OUT of `dar` to `channel`; `row` is history_row() of the pass's cycle_counter.
  void record_output(int channel, DataWord dar, int row);
  Flow execute(int i, Hot& hot);
  Flow fast_path(const Step& s, Hot& hot);
  Flow slow_path(const Step& s, int i, Hot& hot);
  bool end_pass();
  template <bool Trace>
  unsigned quiet_budget(int i, const Hot& hot, unsigned keys_due) const;
  unsigned run_quiet(int i, unsigned budget, Hot& hot);

  MachineState& state_;
  EngineHost& host_;
  const unsigned key_interval_;
  std::array<Step, isa::PROGRAM_LENGTH> steps_;
  std::array<FastStep, isa::PROGRAM_LENGTH> fast_;
  std::array<WatchPoint, WATCH_POINT_COUNT> flagged_{};  // the watch points the flags show
  PassOutputs pass_outputs_;
  std::array<SampleSource*, INPUT_COUNT> sources_{};  // the host's, null: the input set-up's
  DataWord scratch_ = 0;                // where the quiet loop's DAR destinations store
  const bool count_overflows_;          // the host only counts overflow stops
  long long overflows_counted_ = 0;     // counted since the host was last told
};

// IN n: false when the program is to end during a stop.
bool Runner::sample_input(int n) {
  MachineState& st = state_;
  const size_t input = static_cast<size_t>(n);
  if (st.input_sampled[input] != 0) return true;
  for (;;) {
    st.input_sample = 0;
    int16_t stop = STOP_NONE;
    if (SampleSource* source = sources_[input]) {
      int32_t value = 0;
      if (source->sample(st.sim_time, value))
        st.input_sample = value;
      else
        stop = STOP_TBL_EXHAUSTED;
    } else if (st.input_mode != 0) {
      std::FILE* file = st.data_files[input];
      if (st.data_file_flags[input] == 0 || file == nullptr) {
        stop = STOP_TBL_UNDEFINED;
      } else {
        const int low = std::getc(file);
        const int high = low == EOF ? EOF : std::getc(file);
        if (high == EOF) {
          stop = STOP_TBL_EXHAUSTED;  // also a lone last byte
        } else {
          const int16_t w = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
          st.input_sample = truncate_to_int32(w / TBL_FULL_SCALE * isa::DATA_WORD_SCALE);
        }
      }
    } else {
      const int count = std::min<int>(st.sine_counts[input], SINE_GENERATORS_MAX);
      if (count == 0) {
        stop = STOP_NO_SINE_DATA;
      } else {
        const double t = PHASE_FACTOR * st.sim_time;
        for (int k = 0; k < count; ++k) {
          const SineGenerator& g = st.sine_generators[input][static_cast<size_t>(k)];
          const double amplitude = g.amplitude_mv / SINE_FULL_SCALE_MV * isa::DATA_WORD_SCALE;
          st.input_sample = truncate_to_int32(std::cos(g.frequency_hz * t) * amplitude + st.input_sample);
        }
      }
    }
    if (stop == STOP_NONE) break;
    st.stop_code = stop;
    st.stop_argument = static_cast<uint16_t>(n);
    if (!enter_console()) return false;
  }
  st.input_sampled[input] = 1;
  return true;
}

void Runner::record_output(int channel, DataWord dar, int row) {
  MachineState& st = state_;
  const int16_t q = static_cast<int16_t>(static_cast<uint16_t>(dar / OUT_DIVISOR));
  const size_t c = static_cast<size_t>(channel);
  pass_outputs_.samples[c] = q;
  pass_outputs_.written_mask = static_cast<uint8_t>(pass_outputs_.written_mask | (1u << channel));
  if (row < 0) return;
  st.output_samples[static_cast<size_t>(row)][c] = q;
  st.output_counts[c] = static_cast<uint16_t>(row);
}

// The instruction steps for the common case (see takes_fast_path): the same effects
// as execute() with the checks that cannot apply left out.
SIM_ALWAYS_INLINE Flow Runner::fast_path(const Step& s, Hot& hot) {
  MachineState& st = state_;
  int32_t a = shift_right(*s.source, s.right);  // a count of 0 leaves the value as it is
  st.operand_a = a;
  st.condition_word = 1;
  DataWord& b = *s.dest;
  const int32_t before = b;
  int32_t r = 0;
  switch (s.digital) {
    case Digital::Xor:
      b = static_cast<int32_t>(static_cast<uint32_t>(before) ^ static_cast<uint32_t>(a));
      break;
    case Digital::And:
      b = limit(st, static_cast<int32_t>(static_cast<uint32_t>(before) & static_cast<uint32_t>(a)));
      break;
    case Digital::Lim:
      b = a >= 0 ? DATA_WORD_MAX : DATA_WORD_MIN;
      break;
    case Digital::Abs:
      st.operand_a = a = wrap_abs(a);
      b = limit(st, a);
      st.sign_change_flag = 0;
      break;
    case Digital::Aba:
      st.operand_a = a = wrap_abs(a);
      r = wrap_add(before, a);
      st.sign_change_flag = (before ^ r) < 0;
      b = limit(st, r);
      break;
    case Digital::Sub:
      r = wrap_sub(before, a);
      st.sign_change_flag = (before ^ r) < 0;
      b = limit(st, r);
      break;
    case Digital::Add:
      r = wrap_add(before, a);
      st.sign_change_flag = (before ^ r) < 0;
      b = limit(st, r);
      break;
    default:  // Lda; the fast path has no other operation
      b = limit(st, a);
      break;
  }
  hot.sim_time += hot.time_step;
  return Flow::Next;
}

// Steps 1 to 8 of instruction i, then the watch points and the time step.
SIM_ALWAYS_INLINE Flow Runner::execute(int i, Hot& hot) {
  const Step& s = steps_[static_cast<size_t>(i)];
  state_.program_counter = static_cast<uint16_t>(i);
  if (s.fast) return fast_path(s, hot);
  return slow_path(s, i, hot);
}

// Everything else: stops, the analog half, conditions, DAR, left shifts, watch points.
SIM_ALWAYS_INLINE Flow Runner::slow_path(const Step& s, int i, Hot& hot) {
  MachineState& st = state_;

  if (s.source == nullptr) {
    st.stop_code = STOP_BAD_OPERAND_A;
    st.stop_argument = static_cast<uint16_t>(i);
    return enter_console(hot) ? Flow::PassStart : Flow::Quit;
  }
  int32_t a = *s.source;
  if (s.right != 0)
    a = shift_right(a, s.right);
  else if (s.left != 0)
    a = limit(st, shift_left(a, s.left));
  st.operand_a = a;
  st.condition_word = 1;

  DataWord& dar = st.cells[DAR_INDEX];
  if (s.analog != Analog::None) switch (s.analog) {
    case Analog::None:
      break;
    case Analog::Input: {
      hot.store(st);  // the sines read sim_time; a stop enters the console
      const bool go_on = sample_input(s.analog_arg);
      hot.load(st);
      if (!go_on) return Flow::Quit;
      break;
    }
    case Analog::Eop:
      hot.pass_remaining = EOP_PASS_REMAINING;
      st.saturation_mode = SATURATE;
      break;
    case Analog::Cvts:
      if (st.input_sample < 0) dar = bits_or(dar, CVTS_BITS);
      break;
    case Analog::Condition:
      st.condition_word = bits_and(dar, s.mask);
      if (s.mode_switch >= 0) st.saturation_mode = s.mode_switch;
      break;
    case Analog::Out:
      record_output(s.analog_arg);
      break;
    case Analog::Cvt:
      if ((static_cast<uint32_t>(dar) | s.mask) < static_cast<uint32_t>(st.input_sample)) dar = bits_or(dar, s.mask);
      break;
  }

  if (s.dest == nullptr) {
    st.stop_code = STOP_BAD_OPERAND_B;
    st.stop_argument = static_cast<uint16_t>(i);
    return enter_console(hot) ? Flow::PassStart : Flow::Quit;
  }
  if (s.dar_fill) st.operand_a = a = bits_or(a, DAR_FILL);

  DataWord& b = *s.dest;
  if (!(s.guarded && st.condition_word == 0)) {
    const int32_t before = b;
    int32_t r = 0;
    switch (s.digital) {
      case Digital::Xor:
        b = static_cast<int32_t>(static_cast<uint32_t>(before) ^ static_cast<uint32_t>(a));
        break;
      case Digital::And:
        b = limit(st, static_cast<int32_t>(static_cast<uint32_t>(before) & static_cast<uint32_t>(a)));
        break;
      case Digital::Lim:
        b = a >= 0 ? DATA_WORD_MAX : DATA_WORD_MIN;
        break;
      case Digital::Abs:
        st.operand_a = a = wrap_abs(a);
        b = limit(st, a);
        st.sign_change_flag = 0;
        break;
      case Digital::Aba:
        st.operand_a = a = wrap_abs(a);
        r = wrap_add(before, a);
        st.sign_change_flag = (before ^ r) < 0;
        b = limit(st, r);
        break;
      case Digital::Sub:
        r = wrap_sub(before, a);
        st.sign_change_flag = (before ^ r) < 0;
        b = limit(st, r);
        break;
      case Digital::Add:
        r = wrap_add(before, a);
        st.sign_change_flag = (before ^ r) < 0;
        b = limit(st, r);
        break;
      case Digital::Lda:
        b = limit(st, a);
        break;
      case Digital::ConditionalSub:
        r = st.sign_change_flag == 0 ? wrap_add(before, a) : wrap_sub(before, a);
        st.sign_change_flag = (before ^ r) < 0;
        if (st.sign_change_flag != 0 && s.subtract_bit != 0) {
          if (s.dest_is_dar)
            r = bits_or(r, s.subtract_bit);
          else
            dar = bits_or(dar, s.subtract_bit);
        }
        b = limit(st, r);
        goto digital_done;  // no low-bit clearing of DAR after this step
      case Digital::BadAlu:
        st.stop_code = STOP_BAD_ALU;
        st.stop_argument = static_cast<uint16_t>(i);
        return enter_console(hot) ? Flow::PassStart : Flow::Quit;
    }
    if (s.dest_is_dar) dar = bits_and(dar, DAR_KEEP);
  }
digital_done:

  if (s.watched) print_watch_points(i);
  hot.sim_time += hot.time_step;
  return Flow::Next;
}

// How many instructions from i on can run with none of their end steps doing
// anything but count down: no step stop, no key check, no pending overflow. The
// run may end with the pass: at instruction 191 or where the pass countdown
// reaches 0; the one whose step or key countdown fires is left out.
template <bool Trace>
unsigned Runner::quiet_budget(int i, const Hot& hot, unsigned keys_due) const {
  if (Trace || state_.stop_code == STOP_OVERFLOW) return 0;
  unsigned n = static_cast<unsigned>(isa::PROGRAM_LENGTH - i);
  // The 16-bit counters read without sign: a counter of u reaches 0 (or 1) after
  // u (or u - 1) decrements, and 0 stands for 65536.
  const unsigned pass = static_cast<uint16_t>(hot.pass_remaining);
  n = std::min(n, pass == 0 ? 65536u : pass);
  const unsigned steps = static_cast<uint16_t>(hot.steps_left);
  if (steps >= 2 && state_.cycles_left < 2) n = std::min(n, steps - 2u);
  if (key_interval_ != 0) n = std::min(n, keys_due - 1u);
  return n;
}

// The limiter on the quiet loop's registers: `saturate` is saturation_mode 1,
// `corrected` is set by a correction (an overflow stop when indication is on).
SIM_ALWAYS_INLINE int32_t quiet_limit(int32_t x, bool saturate, bool& corrected) {
  if (__builtin_expect(x >= DATA_WORD_MIN && x <= DATA_WORD_MAX, 1)) return x;
  if (saturate) {
    corrected = true;
    return x > DATA_WORD_MAX ? DATA_WORD_MAX : DATA_WORD_MIN;
  }
  if (x > WRAP_KEEP) {
    x -= WRAP_SPAN;
    corrected = true;
  }
  if (x < DATA_WORD_MIN) {
    x += WRAP_SPAN;
    corrected = true;
  }
  return x;
}

// Runs up to `budget` instructions from i that need no host call, stopping before
// an exact one and after one that overflowed with indication on (stop_code 1),
// unless the host only counts such stops: then they are counted in
// overflows_counted_ and the run goes on. Their end steps are the caller's. DAR,
// the sign change flag, the condition word, operand A and the saturation mode live
// in registers here and are written back at the end. Gives the number run.
unsigned Runner::run_quiet(int i, unsigned budget, Hot& hot) {
  MachineState& st = state_;
  const FastStep* f = &fast_[static_cast<size_t>(i)];
  const FastStep* const end = f + budget;
  double time = hot.sim_time;
  const double time_step = hot.time_step;
  const DataWord* previous = steps_[static_cast<size_t>((i + isa::PROGRAM_LENGTH - 1) % isa::PROGRAM_LENGTH)].dest;
  int32_t last = previous != nullptr ? *previous : 0;  // the previous instruction's memory destination
  int32_t dar = st.cells[DAR_INDEX];
  int32_t sign = st.sign_change_flag;
  int32_t condition = st.condition_word;
  int32_t operand = st.operand_a;
  bool saturate = st.saturation_mode == SATURATE;
  int16_t mode = st.saturation_mode;
  const int32_t input_sample = st.input_sample;
  const int row = history_row(st.cycle_counter);  // no host call here can change it
  const bool indication = st.overflow_indication != 0;
  const bool counted_only = count_overflows_;
  bool stopped = false;
  // Each operation ends in its own jump to the next instruction's operation, so
  // that jump is predicted from the operation just done, not from one shared place.
  // In the order of Kind.
  static const void* const OPERATIONS[] = {
      &&op_Xor,        &&op_And,        &&op_Lim,           &&op_Abs,           &&op_Aba,        &&op_Sub,
      &&op_Add,        &&op_Lda,        &&op_XorDar,        &&op_AndDar,        &&op_LimDar,     &&op_AbsDar,
      &&op_AbaDar,     &&op_SubDar,     &&op_AddDar,        &&op_LdaDar,        &&op_GuardedAdd, &&op_GuardedLda,
      &&op_GuardedAddDar, &&op_GuardedLdaDar, &&op_ConditionalSub, &&op_ConditionalSubDar,
  };
  static_assert(sizeof OPERATIONS / sizeof OPERATIONS[0] == static_cast<size_t>(Kind::Exact));
  int32_t a = 0, before = 0, b_in_memory = 0, result = 0, r = 0;
  bool corrected = false;
  DataWord* b = nullptr;
  // QUIET_BEGIN: leaves at the budget's end or before an exact step; otherwise
  // fetches operand A (a right shift count of 0 leaves the value as it is), does
  // the analog half (IN and EOP are exact steps), the DAR fill, reads B (kept when
  // an operation is skipped) and jumps to the operation.
  // QUIET_END: stores B (a DAR destination's store goes to a scratch word; DAR's
  // cell is written when the loop ends), the time step, the overflow stop or count.
#define QUIET_BEGIN \
  do { \
    if (f == end || f->kind == Kind::Exact) goto quiet_done; \
    corrected = false; \
    const int32_t in_memory = *f->source; \
    a = (f->reuse & REUSE_A) ? last : in_memory; \
    a = (f->reuse & SOURCE_DAR) ? dar : a; \
    if (f->pre == 0) { \
      a = shift_right(a, f->right, f->round_bits); \
      condition = 1; \
    } else { \
      if (f->pre & PRE_LEFT) \
        a = quiet_limit(shift_left(a, f->left), saturate, corrected); \
      else \
        a = shift_right(a, f->right, f->round_bits); \
      condition = 1; \
      if (f->pre & PRE_ANALOG) { \
        switch (f->analog) { \
          case Analog::Cvts: \
            if (input_sample < 0) dar = bits_or(dar, CVTS_BITS); \
            break; \
          case Analog::Condition: \
            condition = bits_and(dar, f->mask); \
            if (f->mode_switch >= 0) { \
              mode = f->mode_switch; \
              saturate = mode == SATURATE; \
            } \
            break; \
          case Analog::Out: \
            record_output(f->analog_arg, dar, row); \
            break; \
          case Analog::Cvt: \
            if ((static_cast<uint32_t>(dar) | f->mask) < static_cast<uint32_t>(input_sample)) dar = bits_or(dar, f->mask); \
            break; \
          default: \
            break; \
        } \
      } \
      if (f->pre & PRE_FILL) a = bits_or(a, DAR_FILL); \
    } \
    operand = a; \
    b = f->dest; \
    b_in_memory = *b; \
    before = (f->reuse & REUSE_B) ? last : b_in_memory; \
    result = before; \
    goto* OPERATIONS[static_cast<size_t>(f->kind)]; \
  } while (false)
#define QUIET_END \
  do { \
    *b = result; \
    last = result; \
    time += time_step; \
    if (__builtin_expect(corrected && indication, 0)) { \
      if (!counted_only) { \
        stopped = true; \
        ++f; \
        goto quiet_done; \
      } \
      ++overflows_counted_; \
    } \
    ++f; \
  } while (false)
  QUIET_BEGIN;
  op_Xor:
    result = static_cast<int32_t>(static_cast<uint32_t>(before) ^ static_cast<uint32_t>(a));
    QUIET_END;
    QUIET_BEGIN;
  op_And:
    result = quiet_limit(static_cast<int32_t>(static_cast<uint32_t>(before) & static_cast<uint32_t>(a)), saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_Lim:
    result = a >= 0 ? DATA_WORD_MAX : DATA_WORD_MIN;
    QUIET_END;
    QUIET_BEGIN;
  op_Abs:
    operand = a = wrap_abs(a);
    result = quiet_limit(a, saturate, corrected);
    sign = 0;
    QUIET_END;
    QUIET_BEGIN;
  op_Aba:
    operand = a = wrap_abs(a);
    r = wrap_add(before, a);
    sign = (before ^ r) < 0;
    result = quiet_limit(r, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_Sub:
    r = wrap_sub(before, a);
    sign = (before ^ r) < 0;
    result = quiet_limit(r, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_Add:
    r = wrap_add(before, a);
    sign = (before ^ r) < 0;
    result = quiet_limit(r, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_Lda:
    result = quiet_limit(a, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_XorDar:
    dar = bits_and(static_cast<int32_t>(static_cast<uint32_t>(dar) ^ static_cast<uint32_t>(a)), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_AndDar:
    dar = bits_and(quiet_limit(static_cast<int32_t>(static_cast<uint32_t>(dar) & static_cast<uint32_t>(a)), saturate, corrected), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_LimDar:
    dar = a >= 0 ? bits_and(DATA_WORD_MAX, DAR_KEEP) : DATA_WORD_MIN;
    QUIET_END;
    QUIET_BEGIN;
  op_AbsDar:
    operand = a = wrap_abs(a);
    dar = bits_and(quiet_limit(a, saturate, corrected), DAR_KEEP);
    sign = 0;
    QUIET_END;
    QUIET_BEGIN;
  op_AbaDar:
    operand = a = wrap_abs(a);
    r = wrap_add(dar, a);
    sign = (dar ^ r) < 0;
    dar = bits_and(quiet_limit(r, saturate, corrected), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_SubDar:
    r = wrap_sub(dar, a);
    sign = (dar ^ r) < 0;
    dar = bits_and(quiet_limit(r, saturate, corrected), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_AddDar:
    r = wrap_add(dar, a);
    sign = (dar ^ r) < 0;
    dar = bits_and(quiet_limit(r, saturate, corrected), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_LdaDar:
    dar = bits_and(quiet_limit(a, saturate, corrected), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_GuardedAdd:
    if (condition != 0) {
      r = wrap_add(before, a);
      sign = (before ^ r) < 0;
      result = quiet_limit(r, saturate, corrected);
    }
    QUIET_END;
    QUIET_BEGIN;
  op_GuardedLda:
    if (condition != 0) result = quiet_limit(a, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_GuardedAddDar:
    if (condition != 0) {
      r = wrap_add(dar, a);
      sign = (dar ^ r) < 0;
      dar = bits_and(quiet_limit(r, saturate, corrected), DAR_KEEP);
    }
    QUIET_END;
    QUIET_BEGIN;
  op_GuardedLdaDar:
    if (condition != 0) dar = bits_and(quiet_limit(a, saturate, corrected), DAR_KEEP);
    QUIET_END;
    QUIET_BEGIN;
  op_ConditionalSub:
    r = sign == 0 ? wrap_add(before, a) : wrap_sub(before, a);
    sign = (before ^ r) < 0;
    dar = bits_or(dar, f->subtract_bit & (0u - static_cast<uint32_t>(sign)));
    result = quiet_limit(r, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
  op_ConditionalSubDar:
    r = sign == 0 ? wrap_add(dar, a) : wrap_sub(dar, a);
    sign = (dar ^ r) < 0;
    r = bits_or(r, f->subtract_bit & (0u - static_cast<uint32_t>(sign)));
    dar = quiet_limit(r, saturate, corrected);
    QUIET_END;
    QUIET_BEGIN;
#undef QUIET_BEGIN
#undef QUIET_END
quiet_done:
  st.cells[DAR_INDEX] = dar;
  st.sign_change_flag = static_cast<int16_t>(sign);
  st.condition_word = condition;
  st.operand_a = operand;
  st.saturation_mode = mode;
  if (stopped) st.stop_code = STOP_OVERFLOW;
  hot.sim_time = time;
  const unsigned done = static_cast<unsigned>(f - &fast_[static_cast<size_t>(i)]);
  if (done != 0) st.program_counter = static_cast<uint16_t>(i + static_cast<int>(done) - 1);
  return done;
}

// The end of a pass, up to the next pass begin; false when the run ends.
bool Runner::end_pass() {
  MachineState& st = state_;
  st.input_sampled.fill(0);
  const int row = history_row(st.cycle_counter);
  if (row >= 0) st.output_times[static_cast<size_t>(row)] = static_cast<float>(st.sim_time);
  st.cycle_counter = increment16(st.cycle_counter);
  if (st.cycles_left != 0) {
    st.cycles_left = decrement16(st.cycles_left);
    if (st.cycles_left == 1) st.steps_left = st.final_steps;
  }
  report_overflows();
  const bool go_on = host_.pass_ended(st, pass_outputs_);
  if (!same_watch_points()) refresh_watch_flags();  // the host may move them here too
  if (!go_on) return false;
  host_.work_area_new_line();
  host_.work_area_time(st.sim_time);
  return true;
}

template <bool Trace>
void Runner::run() {
  MachineState& st = state_;
  unsigned keys_due = key_interval_;
  Hot hot;
  hot.load(st);
  for (;;) {
    // Pass start.
    st.saturation_mode = SATURATE;
    st.program_counter = 0;
    hot.store(st);
    host_.work_area_start();
    host_.work_area_time(st.sim_time);
    hot.load(st);
    for (bool restart = false; !restart;) {
      // Pass begin.
      hot.pass_remaining = isa::PROGRAM_LENGTH;
      pass_outputs_ = PassOutputs{};
      for (int i = 0;; ++i) {
        if (const unsigned budget = quiet_budget<Trace>(i, hot, keys_due); budget != 0) {
          const unsigned done = run_quiet(i, budget, hot);
          if (done != 0) {
            const bool overflowed = st.stop_code == STOP_OVERFLOW;
            // End steps 9, 10 and 12 of the instructions run, none of which fires;
            // the last one's pass countdown waits for its overflow stop.
            const unsigned steps = static_cast<uint16_t>(hot.steps_left);
            if (steps != 0) hot.steps_left = static_cast<int16_t>(steps > done ? steps - done : 0u);
            if (key_interval_ != 0) keys_due -= done;
            hot.pass_remaining = static_cast<int16_t>(static_cast<uint16_t>(hot.pass_remaining) - (overflowed ? done - 1 : done));
            i += static_cast<int>(done);
            if (overflowed) {
              if (!enter_console(hot)) return;
              hot.pass_remaining = decrement16(hot.pass_remaining);  // 0 also after a reset in the console
            }
            if (hot.pass_remaining == 0 || i == isa::PROGRAM_LENGTH) break;
            --i;  // the loop's increment brings i to the next instruction
            continue;
          }
        }
        const Flow flow = execute(i, hot);
        if (flow == Flow::Quit) return;
        if (flow == Flow::PassStart) {
          restart = true;
          break;
        }
        if (Trace) {
          hot.store(st);
          host_.instruction_done(st, i);
        }
        if (hot.steps_left != 0) {
          hot.steps_left = decrement16(hot.steps_left);
          if (hot.steps_left == 1 && st.cycles_left < 2 && !enter_console(hot)) return;
        }
        if (key_interval_ != 0 && --keys_due == 0) {
          keys_due = key_interval_;
          if (host_.space_bar_pressed() && !enter_console(hot)) return;
        }
        if (st.stop_code == STOP_OVERFLOW) {
          if (count_overflows_) {
            st.stop_code = STOP_NONE;
            ++overflows_counted_;
          } else if (!enter_console(hot)) {
            return;
          }
        }
        hot.pass_remaining = decrement16(hot.pass_remaining);
        if (hot.pass_remaining == 0 || i + 1 == isa::PROGRAM_LENGTH) break;
      }
      if (restart) break;
      hot.store(st);
      const bool go_on = end_pass();
      hot.load(st);
      if (!go_on) return;
    }
  }
}

}  // namespace

LoadResult load_program(const char* path, isa::Program& program) {
  const files::InputFile input = files::open_regular_file(path);
  if (input.stream == nullptr) return {LoadError::CannotOpen, 0, input.failure()};
  std::array<uint8_t, isa::CODE_FILE_SIZE> image{};
  errno = 0;
  const size_t size = std::fread(image.data(), 1, image.size(), input.stream);
  const bool read_failed = std::ferror(input.stream) != 0;
  const int read_error = errno != 0 ? errno : EIO;
  std::fclose(input.stream);
  if (read_failed) return {LoadError::CannotRead, static_cast<long>(size), {read_error, false}};
  if (size < image.size()) return {LoadError::TooShort, static_cast<long>(size), {}};
  program = decode_program(image.data(), image.size());
  return {LoadError::None, static_cast<long>(size), {}};
}

std::string load_error_text(const LoadResult& result, const char* path) {
  static constexpr auto MISSING = dos::cp866("Файла %s не существует\n");
  static constexpr auto SHORT = dos::cp866("Файл %s короче 1152 байт: в нём %ld байт\n");
  static constexpr auto NOT_OPENED = dos::cp866("Файл %s не открывается: %s\n");
  static constexpr auto NOT_READ = dos::cp866("Файл %s не читается: %s\n");
  switch (result.error) {
    case LoadError::None:
      break;
    case LoadError::CannotOpen:
      if (!result.failure.missing())
        return dos::format(NOT_OPENED.c_str(), dos::cp866_from_user(path).c_str(),
                           files::failure_text(result.failure).c_str());
      return dos::format(MISSING.c_str(), dos::cp866_from_user(path).c_str());
    case LoadError::CannotRead:
      return dos::format(NOT_READ.c_str(), dos::cp866_from_user(path).c_str(),
                         files::failure_text(result.failure).c_str());
    case LoadError::TooShort:
      return dos::format(SHORT.c_str(), dos::cp866_from_user(path).c_str(), result.size);
  }
  return {};
}

isa::Program decode_program(const uint8_t* image, size_t size) {
  isa::Program program{};
  for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
    program[static_cast<size_t>(i)] = isa::instruction_at(image, image == nullptr ? 0 : size, i, 16);
  return program;
}

void start_state(MachineState& state) { state = MachineState{}; }

void close_data_files(MachineState& state) {
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    if (state.data_files[i] != nullptr) std::fclose(state.data_files[i]);
    state.data_files[i] = nullptr;
    state.data_file_flags[i] = 0;
  }
}

void reset_machine(MachineState& state) {
  state.cells.fill(0);
  state.sim_time = 0.0;
  state.cycle_counter = CYCLE_COUNTER_AFTER_RESET;
  state.pass_remaining = PASS_REMAINING_AFTER_RESET;
}

DataWord limit_word(MachineState& state, int32_t x) { return limit(state, x); }

bool fetch_operand(MachineState& state, const isa::Program& program, int i) {
  const isa::Instruction& in = program[static_cast<size_t>(i)];
  DataWord value = 0;
  if (in.a <= DAR_INDEX)
    value = state.cells[in.a];
  else if (in.a >= isa::KP0_CODE && in.a <= 63)
    value = isa::constant_value(in.a);
  else
    return false;
  const int count = isa::shift_count(in.shift & 15);
  if (count > 0)
    value = shift_right(value, count);
  else if (count < 0)
    value = limit(state, shift_left(value, -count));
  state.operand_a = value;
  return true;
}

int history_row(int16_t cycle_counter) {
  if (cycle_counter == CYCLE_COUNTER_AFTER_RESET) return -1;
  return static_cast<uint16_t>(cycle_counter) % HISTORY_ROWS;
}

void run_engine(MachineState& state, const isa::Program& program, EngineHost& host) {
  Runner runner(state, program, host);
  if (host.wants_trace())
    runner.run<true>();
  else
    runner.run<false>();
  runner.finish();
}

}  // namespace sim
