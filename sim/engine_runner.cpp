// The run loop: passes, the end steps of each instruction, stops and the console,
// with two ways to execute instructions, both built from engine_operations.h:
// - the exact path, one instruction with every check, IN, EOP, watch points and
//   stops; it runs every instruction of a traced run and of a host that asks for
//   the key after every instruction, and wherever the quiet loop may not;
// - the quiet loop, which runs stretches of instructions whose end steps cannot
//   fire (no step stop, key check or trace call), with the data path in registers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/engine.h"
#include "sim/engine_decode.h"
#include "sim/engine_operations.h"

namespace sim {

namespace {

using namespace sim::engine;

constexpr double TBL_FULL_SCALE = 32767.0;
constexpr double SINE_FULL_SCALE_MV = 2000.0;
constexpr double PHASE_FACTOR = 0.006283;   // radians per hertz per millisecond
constexpr int WATCH_FIRST_COLUMN = 12;      // watch point k (0..3) prints at column 12 + 12k
constexpr int WATCH_COLUMN_STEP = 12;

inline int16_t decrement16(int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x) - 1u); }
inline int16_t increment16(int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x) + 1u); }

// A double to a 32-bit integer, truncated toward zero. The sums it converts stay
// far inside the range (ten generators of 32767 mV give 1.4e9); the guard only keeps
// the conversion defined for any input.
inline int32_t truncate_to_int32(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(v);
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

class Runner {
 public:
  Runner(MachineState& state, const isa::Program& program, EngineHost& host)
      : state_(state), host_(host), key_interval_(host.key_check_interval()), count_overflows_(host.counts_overflows()) {
    for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
      steps_[static_cast<size_t>(i)] = decode_step(state, program[static_cast<size_t>(i)]);
    refresh_watch_flags();
  }

  template <bool Trace>
  void run();
  void finish() { report_overflows(); }

 private:
  // Tells the host the overflow stops counted without stopping.
  void report_overflows() {
    if (overflows_counted_ == 0) return;
    host_.overflows_counted(overflows_counted_);
    overflows_counted_ = 0;
  }

  // Hands over to the console; false when the program is to end.
  bool enter_console() {
    report_overflows();
    const bool resume = host_.console_run(state_);
    if (!same_watch_points()) refresh_watch_flags();  // IND or LOAD changed them
    return resume;
  }
  bool enter_console(Hot& hot) {
    hot.store(state_);
    const bool resume = enter_console();
    hot.load(state_);
    return resume;
  }
  bool same_watch_points() const {
    for (size_t k = 0; k < WATCH_POINT_COUNT; ++k)
      if (state_.watch_points[k].instruction != flagged_[k].instruction || state_.watch_points[k].cell != flagged_[k].cell)
        return false;
    return true;
  }

  void refresh_watch_flags() {
    flagged_ = state_.watch_points;
    watched_.fill(false);
    for (const WatchPoint& w : state_.watch_points)
      if (w.instruction >= 0 && w.instruction < isa::PROGRAM_LENGTH && w.cell >= 0 && w.cell < CELL_COUNT)
        watched_[static_cast<size_t>(w.instruction)] = true;
    plan_quiet(steps_, watched_, state_);
  }

  void print_watch_points(int i) {
    for (int k = 0; k < WATCH_POINT_COUNT; ++k) {
      const WatchPoint& w = state_.watch_points[static_cast<size_t>(k)];
      if (w.instruction == i && w.cell >= 0 && w.cell < CELL_COUNT)
        host_.work_area_watch(WATCH_FIRST_COLUMN + WATCH_COLUMN_STEP * k, state_.cells[static_cast<size_t>(w.cell)]);
    }
  }

  // An overflow stop pending when the limiter corrected a value and indication is on.
  void note_overflow(bool corrected) {
    if (corrected && state_.overflow_indication != 0) state_.stop_code = STOP_OVERFLOW;
  }
  Flow stop(int16_t code, int i, Hot& hot) {
    state_.stop_code = code;
    state_.stop_argument = static_cast<uint16_t>(i);
    return enter_console(hot) ? Flow::PassStart : Flow::Quit;
  }

  bool sample_input(int n);
  // OUT of `dar` to `channel`; `row` is history_row() of the pass's cycle_counter.
  void record_output(int channel, DataWord dar, int row);
  Flow exact_step(int i, Hot& hot);
  bool end_pass();
  template <bool Trace>
  unsigned quiet_budget(int i, const Hot& hot, unsigned keys_due) const;
  unsigned run_quiet(int i, unsigned budget, Hot& hot);

  MachineState& state_;
  EngineHost& host_;
  const unsigned key_interval_;
  std::array<Step, isa::PROGRAM_LENGTH> steps_;
  std::array<bool, isa::PROGRAM_LENGTH> watched_{};       // a watch point names the instruction
  std::array<WatchPoint, WATCH_POINT_COUNT> flagged_{};  // the watch points watched_ shows
  PassOutputs pass_outputs_;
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
    if (st.input_mode != 0) {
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
  const int16_t q = out_value(dar);
  const size_t c = static_cast<size_t>(channel);
  pass_outputs_.samples[c] = q;
  pass_outputs_.written_mask = static_cast<uint8_t>(pass_outputs_.written_mask | (1u << channel));
  if (row < 0) return;
  st.output_samples[static_cast<size_t>(row)][c] = q;
  st.output_counts[c] = static_cast<uint16_t>(row);
}

// Instruction i with every check, in order: the operand fetch, the analog half,
// the destination check, the DAR fill, the digital half, the watch points and the
// time step. A stop for an invalid code enters the console and restarts the pass;
// a stop inside IN samples again when it returns.
SIM_ALWAYS_INLINE Flow Runner::exact_step(int i, Hot& hot) {
  MachineState& st = state_;
  const Step& s = steps_[static_cast<size_t>(i)];
  st.program_counter = static_cast<uint16_t>(i);

  if (s.source == nullptr) return stop(STOP_BAD_OPERAND_A, i, hot);
  bool corrected = false;
  bool saturate = st.saturation_mode == SATURATE;
  int32_t a = shifted_operand(*s.source, s.shift, s.pre & PRE_LEFT, saturate, corrected);
  note_overflow(corrected);  // before the analog half, whose stops may replace it
  st.operand_a = a;
  st.condition_word = 1;

  if (s.analog.analog != Analog::None) switch (s.analog.analog) {
    case Analog::None:
      break;
    case Analog::Input: {
      hot.store(st);  // the sines read sim_time; a stop enters the console
      const bool go_on = sample_input(s.analog.channel);
      hot.load(st);
      if (!go_on) return Flow::Quit;
      break;
    }
    case Analog::Eop:
      hot.pass_remaining = EOP_PASS_REMAINING;
      st.saturation_mode = SATURATE;
      break;
    default:
      analog_operation(s.analog, st.cells[DAR_INDEX], st.condition_word, st.saturation_mode, saturate,
                       st.input_sample, [&](int channel, DataWord dar) {
                         record_output(channel, dar, history_row(st.cycle_counter));
                       });
      break;
  }

  if (s.dest == nullptr) return stop(STOP_BAD_OPERAND_B, i, hot);
  if (s.pre & PRE_FILL) a = dar_fill(a);

  DataPath p;
  p.a = a;
  p.b = *s.dest;
  p.dar = st.cells[DAR_INDEX];
  p.sign = st.sign_change_flag;
  corrected = false;
  saturate = st.saturation_mode == SATURATE;  // the condition step or EOP may have switched it
  // Each case writes back what its operation may change (the compiler drops the
  // stores of values that stay as loaded): DAR before a memory destination, which
  // is never DAR's cell.
  switch (s.kind) {
#define SIM_EXACT_OPERATION(name, operation, destination, guarded)                          \
  case OperationKind::name:                                                                 \
    operate<operation, destination, guarded>(p, st.condition_word, s.subtract_bit, saturate, \
                                             corrected);                                    \
    st.operand_a = p.a;                                                                     \
    st.sign_change_flag = static_cast<int16_t>(p.sign);                                     \
    st.cells[DAR_INDEX] = p.dar;                                                            \
    if constexpr (destination == Destination::Memory) *s.dest = p.b;                        \
    break;
    SIM_OPERATION_KINDS(SIM_EXACT_OPERATION)
#undef SIM_EXACT_OPERATION
    case OperationKind::BadAlu:
      st.operand_a = a;  // the DAR fill is done before the stop
      return stop(STOP_BAD_ALU, i, hot);
    case OperationKind::Exact:  // the quiet loop's mark, never a decoded kind
      break;
  }
  note_overflow(corrected);

  if (watched_[static_cast<size_t>(i)]) print_watch_points(i);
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

// Runs up to `budget` instructions from i that need no host call, stopping before
// one left to the exact path and after one that overflowed with indication on
// (stop_code 1), unless the host only counts such stops: then they are counted in
// overflows_counted_ and the run goes on. Their end steps are the caller's. DAR,
// the sign change flag, the condition word, operand A and the saturation mode live
// in registers here and are written back at the end. Gives the number run.
unsigned Runner::run_quiet(int i, unsigned budget, Hot& hot) {
  MachineState& st = state_;
  const Step* f = &steps_[static_cast<size_t>(i)];
  const Step* const end = f + budget;
  double time = hot.sim_time;
  const double time_step = hot.time_step;
  const DataWord* previous = steps_[static_cast<size_t>((i + isa::PROGRAM_LENGTH - 1) % isa::PROGRAM_LENGTH)].dest;
  int32_t last = previous != nullptr ? *previous : 0;  // the previous instruction's memory destination
  DataPath p;
  p.dar = st.cells[DAR_INDEX];
  p.sign = st.sign_change_flag;
  p.a = st.operand_a;
  int32_t condition = st.condition_word;
  int16_t mode = st.saturation_mode;
  bool saturate = mode == SATURATE;
  const int32_t input_sample = st.input_sample;
  const int row = history_row(st.cycle_counter);  // no host call here can change it
  const bool indication = st.overflow_indication != 0;
  const bool counted_only = count_overflows_;
  const auto out = [this, row](int channel, DataWord dar) { record_output(channel, dar, row); };
  bool stopped = false;
  bool corrected = false;
  DataWord* b = nullptr;  // the current instruction's destination
  // Each operation ends in its own jump to the next instruction's operation, so
  // that jump is predicted from the operation just done, not from one shared place.
  // In the order of OperationKind.
  static const void* const OPERATIONS[] = {
#define SIM_QUIET_LABEL(name, operation, destination, guarded) &&quiet_##name,
      SIM_OPERATION_KINDS(SIM_QUIET_LABEL)
#undef SIM_QUIET_LABEL
  };
  static_assert(sizeof OPERATIONS / sizeof OPERATIONS[0] == static_cast<size_t>(OPERATION_KIND_COUNT));
  // QUIET_BEGIN: leaves at the budget's end or before a step left to the exact
  // path; otherwise fetches operand A (a right shift count of 0 leaves the value as
  // it is), does the analog half (IN and EOP are left to the exact path) and the DAR
  // fill, reads B (kept when an operation is skipped; read early, while the jump is
  // resolved) and jumps to the operation.
  // QUIET_END: stores a memory destination (DAR's cell is written when the loop
  // ends), the time step, the overflow stop or count. `last` takes B in every case:
  // after a DAR destination no instruction reuses it, and a value that is always
  // replaced here shares its register with B.
#define QUIET_BEGIN                                                                          \
  do {                                                                                       \
    if (f == end || f->quiet == OperationKind::Exact) goto quiet_done;                       \
    corrected = false;                                                                       \
    const int32_t in_memory = *f->source;                                                    \
    int32_t a = (f->reuse & REUSE_A) ? last : in_memory;                                     \
    a = (f->reuse & SOURCE_DAR) ? p.dar : a;                                                 \
    condition = 1;                                                                           \
    if (f->pre == 0) {                                                                       \
      a = shift_right(a, f->shift);                                                          \
      QUIET_DISPATCH;                                                                        \
    }                                                                                        \
    a = shifted_operand(a, f->shift, f->pre & PRE_LEFT, saturate, corrected);                \
    if (f->pre & PRE_ANALOG) analog_operation(f->analog, p.dar, condition, mode, saturate, input_sample, out); \
    if (f->pre & PRE_FILL) a = dar_fill(a);                                                  \
    QUIET_DISPATCH;                                                                          \
  } while (false)
// Operand A is `a`; both ways through QUIET_BEGIN end in a jump of their own.
#define QUIET_DISPATCH                                                                       \
  do {                                                                                       \
    p.a = a;                                                                                 \
    b = f->dest;                                                                             \
    const int32_t b_in_memory = *b;                                                          \
    p.b = (f->reuse & REUSE_B) ? last : b_in_memory;                                         \
    goto* OPERATIONS[static_cast<size_t>(f->quiet)];                                         \
  } while (false)
#define QUIET_END(destination)                          \
  do {                                                  \
    if constexpr (destination == Destination::Memory) { \
      *b = p.b;                                         \
    }                                                   \
    last = p.b;                                         \
    time += time_step;                                  \
    if (__builtin_expect(corrected && indication, 0)) { \
      if (!counted_only) {                              \
        stopped = true;                                 \
        ++f;                                            \
        goto quiet_done;                                \
      }                                                 \
      ++overflows_counted_;                             \
    }                                                   \
    ++f;                                                \
  } while (false)
#define SIM_QUIET_OPERATION(name, operation, destination, guarded)                                \
  quiet_##name:                                                                                   \
  operate<operation, destination, guarded>(p, condition, f->subtract_bit, saturate, corrected); \
  QUIET_END(destination);                                                                         \
  QUIET_BEGIN;

  QUIET_BEGIN;
  SIM_OPERATION_KINDS(SIM_QUIET_OPERATION)
#undef SIM_QUIET_OPERATION
#undef QUIET_BEGIN
#undef QUIET_DISPATCH
#undef QUIET_END
quiet_done:
  st.cells[DAR_INDEX] = p.dar;
  st.sign_change_flag = static_cast<int16_t>(p.sign);
  st.condition_word = condition;
  st.operand_a = p.a;
  st.saturation_mode = mode;
  if (stopped) st.stop_code = STOP_OVERFLOW;
  hot.sim_time = time;
  const unsigned done = static_cast<unsigned>(f - &steps_[static_cast<size_t>(i)]);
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
            // The step, key and pass countdowns of the instructions run, none of
            // which fires; the last one's pass countdown waits for its overflow stop.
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
        const Flow flow = exact_step(i, hot);
        if (flow == Flow::Quit) return;
        if (flow == Flow::PassStart) {
          restart = true;
          break;
        }
        // The end steps: trace, step countdown, key check, overflow stop, pass countdown.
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

void run_engine(MachineState& state, const isa::Program& program, EngineHost& host) {
  Runner runner(state, program, host);
  if (host.wants_trace())
    runner.run<true>();
  else
    runner.run<false>();
  runner.finish();
}

}  // namespace sim
