// The run loop: passes, the end steps of each instruction, stops and the console,
// with two ways to execute instructions, both built from engine_operations.h:
// - the exact path, one instruction with every check, IN, watch points and stops;
//   it runs every instruction of a traced run and of a host that asks for the key
//   after every instruction, and wherever the quiet stretches may not;
// - quiet stretches of instructions whose end steps cannot fire (no step stop, key
//   check or trace call), run by the threaded handlers of engine_handlers.h with
//   the data path in registers, from a pass begin or an exact step up to the pass
//   end or the next exact step. Their IN samples as the exact path does; one whose
//   sampling would stop is left to the exact path, which enters the console.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/engine.h"
#include "sim/engine_decode.h"
#include "sim/engine_handlers.h"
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

class Runner final : private InputSampler {
 public:
  Runner(MachineState& state, const isa::Program& program, EngineHost& host)
      : state_(state),
        host_(host),
        key_interval_(host.key_check_interval()),
        work_area_(host.shows_work_area()),
        count_overflows_(host.counts_overflows()) {
    for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
      steps_[static_cast<size_t>(i)] = decode_step(state, program[static_cast<size_t>(i)]);
    int eop = -1;
    int input = isa::PROGRAM_LENGTH;
    for (size_t i = steps_.size(); i-- > 0;) {
      if (steps_[i].analog.analog == Analog::Input) input = static_cast<int>(i);
      input_from_[i] = static_cast<int16_t>(input);
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i].analog.analog == Analog::Eop) eop = static_cast<int>(i);
      eop_before_[i] = static_cast<int16_t>(eop);
    }
    eop = isa::PROGRAM_LENGTH;
    for (size_t i = steps_.size(); i-- > 0;) {
      if (steps_[i].analog.analog == Analog::Eop) eop = static_cast<int>(i);
      eop_from_[i] = static_cast<int16_t>(eop);
    }
    for (size_t i = 0; i < steps_.size(); ++i) previous_dest_[i] = steps_[(i + steps_.size() - 1) % steps_.size()].dest;
    // An EOP leaves three more instructions, or more when one of them is an EOP.
    eop_pass_end_ = isa::PROGRAM_LENGTH;
    for (int i = 0; i < eop_pass_end_; ++i)
      if (steps_[static_cast<size_t>(i)].analog.analog == Analog::Eop)
        eop_pass_end_ = std::min<int>(i + EOP_PASS_REMAINING, isa::PROGRAM_LENGTH);
    frame_.state = &state_;
    frame_.sampler = this;
    for (int n = 0; n < INPUT_COUNT; ++n) sources_[static_cast<size_t>(n)] = host.sample_source(n);
    refresh_watch_flags();
  }

  template <bool Trace>
  void run();
  void finish() {
    report_unvisited();
    report_overflows();
  }

 private:
  // Tells the host the pass ends passed without a pass_ended call.
  void report_unvisited() {
    if (unvisited_done_ == 0) return;
    host_.pass_ends_unvisited(unvisited_done_);
    unvisited_done_ = 0;
  }

  // Tells the host the overflow stops counted without stopping.
  void report_overflows() {
    if (overflows_counted_ == 0) return;
    report_unvisited();
    host_.overflows_counted(overflows_counted_);
    overflows_counted_ = 0;
  }

  // Hands over to the console; false when the program is to end.
  bool enter_console() {
    report_unvisited();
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
    static_assert(sizeof(WatchPoint) == 2 * sizeof(int16_t), "watch points compared as their bytes");
    return std::memcmp(state_.watch_points.data(), flagged_.data(), sizeof flagged_) == 0;
  }

  void refresh_watch_flags() {
    flagged_ = state_.watch_points;
    watched_.fill(false);
    for (const WatchPoint& w : state_.watch_points)
      if (w.instruction >= 0 && w.instruction < isa::PROGRAM_LENGTH && w.cell >= 0 && w.cell < CELL_COUNT)
        watched_[static_cast<size_t>(w.instruction)] = true;
    plan_quiet(steps_, watched_, state_);
    build_ops(ops_, steps_, state_, &frame_);
    // No pass goes on past the end that its EOPs give it: `leave` stays there.
    if (eop_pass_end_ < isa::PROGRAM_LENGTH)
      for (int m = 0; m < MODE_COUNT; ++m) ops_[static_cast<size_t>(m * OPS_PER_MODE + eop_pass_end_)].handler = leave;
  }

  void print_watch_points(int i) {
    if (!work_area_) return;
    for (int k = 0; k < WATCH_POINT_COUNT; ++k) {
      const WatchPoint& w = state_.watch_points[static_cast<size_t>(k)];
      if (w.instruction == i && w.cell >= 0 && w.cell < CELL_COUNT)
        host_.work_area_watch(WATCH_FIRST_COLUMN + WATCH_COLUMN_STEP * k, state_.cells[static_cast<size_t>(w.cell)]);
    }
  }

  // An overflow stop pending when the limiter corrected a value and indication is on.
  void note_overflow(Corrections corrected) {
    if (corrected != 0 && state_.overflow_indication != 0) state_.stop_code = STOP_OVERFLOW;
  }
  Flow stop(int16_t code, int i, Hot& hot) {
    state_.stop_code = code;
    state_.stop_argument = static_cast<uint16_t>(i);
    return enter_console(hot) ? Flow::PassStart : Flow::Quit;
  }

  // The sampling of IN n at `sim_time`: STOP_NONE with the sample taken and the
  // input marked, or the stop code, with nothing taken.
  int16_t take_sample(int n, double sim_time);
  // A sampling in a chain that would stop keeps its stop for the exact path, which
  // runs the IN next and enters the console without asking the input again.
  bool sample_quietly(int input, double sim_time) override {
    quiet_stop_ = take_sample(input, sim_time);
    return quiet_stop_ == STOP_NONE;
  }
  bool sample_input(int n);
  // OUT of `dar` to `channel`; `row` is history_row() of the pass's cycle_counter.
  void record_output(int channel, DataWord dar, int row);
  // What the OUTs of a chain recorded in the frame, into the pass's outputs and row.
  void record_chain_outputs();
  Flow exact_step(int i, Hot& hot);
  bool end_pass();
  template <bool Trace>
  unsigned quiet_budget(int i, const Hot& hot, unsigned keys_due) const;
  bool whole_pass_quiet(const Hot& hot, unsigned keys_due) const;
  template <bool Whole>
  unsigned run_stretch(int i, unsigned budget, Hot& hot);
  void count_down(int i, unsigned done, Hot& hot, unsigned& keys_due) const;
  void pass_countdown(int i, unsigned done, Hot& hot) const;

  // What a quiet stretch changes, kept before one that would have to stop at an
  // overflow (indication on, a host that enters the console for it): such a
  // stretch is undone and run again on the exact path, which stops where it must.
  struct Undo {
    std::array<DataWord, CELL_COUNT> cells;
    int16_t sign_change_flag;
    int32_t condition_word;
    DataWord operand_a;
    double sim_time;
  };
  void keep(Undo& undo) const;
  // Whether an overflow in a stretch would stop the run: indication on and a host
  // that enters the console for it.
  bool may_undo() const { return state_.overflow_indication != 0 && !count_overflows_; }
  void undo(const Undo& undo);

  MachineState& state_;
  EngineHost& host_;
  const unsigned key_interval_;
  const bool work_area_;  // the host shows the work area
  std::array<Step, isa::PROGRAM_LENGTH> steps_;
  std::array<bool, isa::PROGRAM_LENGTH> watched_{};       // a watch point names the instruction
  std::array<WatchPoint, WATCH_POINT_COUNT> flagged_{};  // the watch points watched_ shows
  PassOutputs pass_outputs_;
  std::array<SampleSource*, INPUT_COUNT> sources_{};  // the host's, null: the input set-up's
  const bool count_overflows_;          // the host only counts overflow stops
  long long overflows_counted_ = 0;     // counted since the host was last told
  long long unvisited_left_ = 0;        // pass ends to come that the host needs no call for
  long long unvisited_done_ = 0;        // those passed since the host was last told
  OpTable ops_;                         // the quiet stretches' handlers, both modes
  Frame frame_;                         // what they reach beside the cells
  std::array<int16_t, isa::PROGRAM_LENGTH> eop_before_{};  // the last EOP at or before i, -1 none
  std::array<int16_t, isa::PROGRAM_LENGTH> eop_from_{};    // the first EOP at or after i, 192 none
  std::array<int16_t, isa::PROGRAM_LENGTH> input_from_{};  // the first IN at or after i, 192 none
  std::array<const DataWord*, isa::PROGRAM_LENGTH> previous_dest_{};  // the destination of instruction i - 1
  int eop_pass_end_ = isa::PROGRAM_LENGTH;  // where every pass ends by its EOPs (a reset ends one sooner)
  unsigned exact_left_ = 0;  // instructions of an undone stretch still to run on the exact path
  int16_t quiet_stop_ = STOP_NONE;  // the stop of a sampling in a chain, for the exact path's IN
  Undo undo_{};
};

int16_t Runner::take_sample(int n, double sim_time) {
  MachineState& st = state_;
  const size_t input = static_cast<size_t>(n);
  int32_t sample = 0;
  if (SampleSource* source = sources_[input]) {
    if (!source->sample(sim_time, sample)) return STOP_TBL_EXHAUSTED;
  } else if (st.input_mode != 0) {
    std::FILE* file = st.data_files[input];
    if (st.data_file_flags[input] == 0 || file == nullptr) return STOP_TBL_UNDEFINED;
    const int low = std::getc(file);
    const int high = low == EOF ? EOF : std::getc(file);
    if (high == EOF) return STOP_TBL_EXHAUSTED;  // also a lone last byte, which the next try does not find
    const int16_t w = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    sample = truncate_to_int32(w / TBL_FULL_SCALE * isa::DATA_WORD_SCALE);
  } else {
    const int count = std::min<int>(st.sine_counts[input], SINE_GENERATORS_MAX);
    if (count == 0) return STOP_NO_SINE_DATA;
    const double t = PHASE_FACTOR * sim_time;
    for (int k = 0; k < count; ++k) {
      const SineGenerator& g = st.sine_generators[input][static_cast<size_t>(k)];
      const double amplitude = g.amplitude_mv / SINE_FULL_SCALE_MV * isa::DATA_WORD_SCALE;
      sample = truncate_to_int32(std::cos(g.frequency_hz * t) * amplitude + sample);
    }
  }
  st.input_sample = sample;
  st.input_sampled[input] = 1;
  return STOP_NONE;
}

// IN n: false when the program is to end during a stop. A stop leaves the sample
// register 0 for the console; the sampling starts again when it returns.
bool Runner::sample_input(int n) {
  MachineState& st = state_;
  if (st.input_sampled[static_cast<size_t>(n)] != 0) return true;
  for (;;) {
    const int16_t stop = quiet_stop_ != STOP_NONE ? quiet_stop_ : take_sample(n, st.sim_time);
    quiet_stop_ = STOP_NONE;
    if (stop == STOP_NONE) return true;
    st.input_sample = 0;
    st.stop_code = stop;
    st.stop_argument = static_cast<uint16_t>(n);
    if (!enter_console()) return false;
  }
}

void Runner::record_chain_outputs() {
  if (frame_.written == 0) return;
  const int row = history_row(state_.cycle_counter);
  int16_t* const history = row < 0 ? nullptr : state_.output_samples[static_cast<size_t>(row)].data();
  for (int c = 0; c < OUTPUT_CHANNELS; ++c)
    if (frame_.written & (1u << c))
      record_out(c, frame_.samples[static_cast<size_t>(c)], pass_outputs_, history, static_cast<uint16_t>(row),
                 state_.output_counts);
  frame_.written = 0;
}

void Runner::record_output(int channel, DataWord dar, int row) {
  MachineState& st = state_;
  record_out(channel, out_value(dar), pass_outputs_,
             row < 0 ? nullptr : st.output_samples[static_cast<size_t>(row)].data(),
             static_cast<uint16_t>(row), st.output_counts);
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
  Corrections corrected = 0;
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
  corrected = 0;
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
// run may end with the pass: at instruction 191, where the pass countdown reaches
// 0, or three instructions after an EOP; the one whose step or key countdown fires
// is left out. None in a saturation mode other than 0 and 1 (only a host sets one),
// which the handlers do not know.
template <bool Trace>
unsigned Runner::quiet_budget(int i, const Hot& hot, unsigned keys_due) const {
  // The key countdown first: with a check after every instruction it is always 0.
  if (Trace || (key_interval_ != 0 && keys_due <= 1)) return 0;
  if (state_.stop_code == STOP_OVERFLOW || exact_left_ != 0) return 0;
  if (state_.saturation_mode != SATURATE && state_.saturation_mode != WRAP_AROUND) return 0;
  unsigned n = static_cast<unsigned>(isa::PROGRAM_LENGTH - i);
  // A stretch that may be undone (see run_stretch) takes no sample, which could
  // not be given back.
  if (may_undo()) n = std::min(n, static_cast<unsigned>(input_from_[static_cast<size_t>(i)] - i));
  // The 16-bit counters read without sign: a counter of u reaches 0 (or 1) after
  // u (or u - 1) decrements, and 0 stands for 65536.
  const unsigned pass = static_cast<uint16_t>(hot.pass_remaining);
  n = std::min(n, pass == 0 ? 65536u : pass);
  const int eop = eop_from_[static_cast<size_t>(i)];
  if (eop < isa::PROGRAM_LENGTH) n = std::min(n, static_cast<unsigned>(eop - i + EOP_PASS_REMAINING));
  const unsigned steps = static_cast<uint16_t>(hot.steps_left);
  if (steps >= 2 && state_.cycles_left < 2) n = std::min(n, steps - 2u);
  if (key_interval_ != 0) n = std::min(n, keys_due - 1u);
  return n;
}

void Runner::keep(Undo& u) const {
  const MachineState& st = state_;
  u.cells = st.cells;
  u.sign_change_flag = st.sign_change_flag;
  u.condition_word = st.condition_word;
  u.operand_a = st.operand_a;
  u.sim_time = st.sim_time;
}

void Runner::undo(const Undo& u) {
  MachineState& st = state_;
  st.cells = u.cells;
  st.sign_change_flag = u.sign_change_flag;
  st.condition_word = u.condition_word;
  st.operand_a = u.operand_a;
  st.sim_time = u.sim_time;
}

// Whether quiet_budget<false>(0, hot, keys_due) at a pass begin gives the whole
// pass, up to eop_pass_end_, and the stretch cannot be undone: the way most passes
// of an untraced run go, which run() then runs with run_stretch<true>, checked in
// fewer steps than quiet_budget takes.
bool Runner::whole_pass_quiet(const Hot& hot, unsigned keys_due) const {
  const unsigned length = static_cast<unsigned>(eop_pass_end_);
  if (key_interval_ != 0 && keys_due <= length) return false;
  if (state_.stop_code == STOP_OVERFLOW || may_undo()) return false;
  if (state_.saturation_mode != SATURATE && state_.saturation_mode != WRAP_AROUND) return false;
  const unsigned steps = static_cast<uint16_t>(hot.steps_left);
  return steps < 2 || state_.cycles_left >= 2 || steps - 2u >= length;
}

// Runs up to `budget` instructions from i through their handlers, stopping before
// one left to the exact path. The handlers count the instructions after which the
// limiter corrected a value; with indication on they are the overflow stops, which
// a host that only counts them is told of. A host that stops for them gets the
// stretch undone and run again on the exact path (exact_left_). The end steps are
// the caller's. Gives the number run. Whole: the whole pass of whole_pass_quiet(),
// from 0 to the pass end, which has its `leave`, with nothing to undo.
template <bool Whole>
unsigned Runner::run_stretch(int i, unsigned budget, Hot& hot) {
  MachineState& st = state_;
  const size_t end = static_cast<size_t>(i) + budget;
  Op* const ops = ops_.data();
  // A budget that ends before the program end ends at `leave` placed there, unless
  // the EOPs' pass end already has it.
  std::array<Handler, MODE_COUNT> kept{};
  const bool cut =
      !Whole && end < static_cast<size_t>(isa::PROGRAM_LENGTH) && end != static_cast<size_t>(eop_pass_end_);
  if (cut) {
    for (int m = 0; m < MODE_COUNT; ++m) {
      Op& op = ops[static_cast<size_t>(m * OPS_PER_MODE) + end];
      kept[static_cast<size_t>(m)] = op.handler;
      op.handler = leave;
    }
  }
  const bool indication = st.overflow_indication != 0;
  const bool may_stop = !Whole && may_undo();
  if (may_stop) keep(undo_);

  const DataWord* previous = previous_dest_[static_cast<size_t>(i)];
  const Op* const first = ops + static_cast<size_t>(st.saturation_mode * OPS_PER_MODE + i);
  const Exit exit = first->handler(first, st.cells[DAR_INDEX], st.sign_change_flag,
                                   previous != nullptr ? *previous : 0, 0, hot.sim_time, hot.time_step, carry(st.operand_a),
                                   carry(st.condition_word));
  if (cut) {
    for (int m = 0; m < MODE_COUNT; ++m)
      ops[static_cast<size_t>(m * OPS_PER_MODE) + end].handler = kept[static_cast<size_t>(m)];
  }
  const int at = static_cast<int>(exit.at - ops);
  static_assert(MODE_COUNT == 2, "a chain ends in the table of mode 0 or that of mode 1");
  const int mode = at >= OPS_PER_MODE ? 1 : 0;
  const unsigned done = static_cast<unsigned>(at - mode * OPS_PER_MODE - i);
  if (quiet_stop_ != STOP_NONE) exact_left_ = 1;  // the chain stopped before an IN that is to stop
  if (done == 0) return 0;
  if (exit.overflows != 0 && indication) {
    if (may_stop) {
      undo(undo_);
      frame_.written = 0;
      exact_left_ = budget;
      return 0;
    }
    overflows_counted_ += exit.overflows;
  }
  record_chain_outputs();
  const int last = i + static_cast<int>(done) - 1;
  st.saturation_mode = static_cast<int16_t>(mode);
  if (steps_[static_cast<size_t>(last)].analog.analog != Analog::Condition) st.condition_word = 1;
  st.program_counter = static_cast<uint16_t>(last);
  hot.sim_time = st.sim_time;
  return done;
}

// The pass countdown of the `done` instructions from i that a stretch ran: an EOP
// among them set it to 4 and counted itself.
void Runner::pass_countdown(int i, unsigned done, Hot& hot) const {
  const int last = i + static_cast<int>(done) - 1;
  const int eop = eop_before_[static_cast<size_t>(last)];
  if (eop >= i)
    hot.pass_remaining = static_cast<int16_t>(EOP_PASS_REMAINING - (last + 1 - eop));
  else
    hot.pass_remaining = static_cast<int16_t>(static_cast<uint16_t>(hot.pass_remaining) - done);
}

// The step, key and pass countdowns of the `done` instructions from i that a
// stretch ran, none of which fires.
SIM_ALWAYS_INLINE void Runner::count_down(int i, unsigned done, Hot& hot, unsigned& keys_due) const {
  const unsigned steps = static_cast<uint16_t>(hot.steps_left);
  if (steps != 0) hot.steps_left = static_cast<int16_t>(steps > done ? steps - done : 0u);
  if (key_interval_ != 0) keys_due -= done;
  pass_countdown(i, done, hot);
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
  if (unvisited_left_ != 0) {
    --unvisited_left_;
    ++unvisited_done_;
  } else {
    report_unvisited();
    report_overflows();
    const bool go_on = host_.pass_ended(st, pass_outputs_);
    if (!same_watch_points()) refresh_watch_flags();  // the host may move them here too
    if (!go_on) return false;
    unvisited_left_ = std::max(host_.unvisited_pass_ends(), 0LL);
  }
  if (work_area_) {
    host_.work_area_new_line();
    host_.work_area_time(st.sim_time);
  }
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
    if (work_area_) {
      hot.store(st);
      host_.work_area_start();
      host_.work_area_time(st.sim_time);
      hot.load(st);
    }
    for (bool restart = false; !restart;) {
      // Pass begin.
      // What the host would have heard of at the pass ends passed, before the
      // pass's first instruction_done.
      if (Trace && unvisited_done_ != 0) {
        report_unvisited();
        report_overflows();
      }
      hot.pass_remaining = isa::PROGRAM_LENGTH;
      pass_outputs_ = PassOutputs{};
      exact_left_ = 0;
      int from = 0;  // where the loop below takes the pass up
      if (!Trace && whole_pass_quiet(hot, keys_due)) {
        const unsigned done = run_stretch<true>(0, static_cast<unsigned>(eop_pass_end_), hot);
        if (done != 0) {
          count_down(0, done, hot, keys_due);
          from = static_cast<int>(done);
        }
      }
      const bool whole = from != 0 && (hot.pass_remaining == 0 || from == isa::PROGRAM_LENGTH);
      for (int i = from; !whole; ++i) {
        if (const unsigned budget = quiet_budget<Trace>(i, hot, keys_due); budget != 0) {
          const unsigned done = run_stretch<false>(i, budget, hot);
          if (done != 0) {
            count_down(i, done, hot, keys_due);
            i += static_cast<int>(done);
            if (hot.pass_remaining == 0 || i == isa::PROGRAM_LENGTH) break;
            --i;  // the loop's increment brings i to the next instruction
            continue;
          }
        }
        if (!Trace && exact_left_ != 0) --exact_left_;  // a traced run has no stretches to undo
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
