// The run loop: passes, the end steps of each instruction, stops, the console and
// what the host is told, with two ways to execute instructions, both built from
// engine_operations.h:
// - the exact path, one instruction with every check, IN, watch points and stops;
//   it runs every instruction of a traced run and of a host that asks for the key
//   after every instruction, and wherever the quiet stretches may not;
// - the quiet stretches (engine_stretches.h) of instructions whose end steps cannot
//   fire, from a pass begin or an exact step up to the pass end or the next exact
//   step, run by a back end: the code compiled for the program (jit_stretches.h)
//   where the build has the compiler, else the threaded handlers of
//   engine_handlers.h (which the compiled back end also falls back on). Their IN
//   samples as the exact path does (engine_inputs.h); one whose sampling would stop
//   is left to the exact path, which enters the console.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/engine.h"
#include "sim/engine_decode.h"
#include "sim/engine_handlers.h"
#include "sim/engine_inputs.h"
#include "sim/engine_operations.h"
#include "sim/engine_stretches.h"
#if defined(SIM_JIT)
#include "sim/jit_stretches.h"
#endif

namespace sim {

namespace {

using namespace sim::engine;

// The back end's type: the compiled code's, which runs the threaded handlers where
// it has no code, or the threaded handlers' where the build has no compiler.
#if defined(SIM_JIT)
using QuietBackEnd = JitStretches;
QuietBackEnd make_back_end(MachineState& state, InputSampler& sampler, QuietEngine engine) {
  return QuietBackEnd(state, sampler, engine == QuietEngine::Compiled);
}
#else
using QuietBackEnd = ThreadedStretches;
QuietBackEnd make_back_end(MachineState& state, InputSampler& sampler, QuietEngine) {
  return QuietBackEnd(state, sampler);
}
#endif

constexpr int WATCH_FIRST_COLUMN = 12;  // watch point k (0..3) prints at column 12 + 12k
constexpr int WATCH_COLUMN_STEP = 12;

inline int16_t decrement16(int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x) - 1u); }
inline int16_t increment16(int16_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x) + 1u); }

// Where the run goes after an instruction or a pass: on (the next instruction, or
// the end of the pass), to a pass start, or out (the program ends).
enum class Flow { Next, PassStart, Quit };

// The fields that change with every instruction, kept in registers while the loop
// runs and written back to the state around every call to the host, which may read
// and change them. Only functions forced inline take it, so that it stays in
// registers: its address never leaves run().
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
  Runner(MachineState& state, const isa::Program& program, EngineHost& host, QuietEngine engine);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The run, until the host ends it. The untraced run is inlined into
  // run_engine_on, whose frame holds the runner, so that the loop reaches the
  // runner's fields through the stack pointer and keeps one more register for
  // itself; the traced run, which calls the host after every instruction, is a
  // function of its own.
  template <bool Trace>
  void run();
  __attribute__((noinline)) void run_traced() { run<true>(); }
  // What the host has still to be told when the run ends.
  void finish() {
    report_unvisited();
    report_overflows();
  }

 private:
  // The steps of run(), in the order of a pass.
  void start_pass(Hot& hot);
  template <bool Trace>
  bool begin_pass(Hot& hot);
  template <bool Trace>
  Flow run_pass(Hot& hot, unsigned& keys_due);
  template <bool Whole>
  unsigned run_stretch(int i, unsigned budget, Hot& hot, unsigned& keys_due);
  int64_t quiet_ends(const Hot& hot) const;
  unsigned run_passes(int64_t ends, Hot& hot);
  Flow exact_step(int i, Hot& hot);
  template <bool Trace>
  bool end_steps(int i, Hot& hot, unsigned& keys_due);
  bool end_pass(Hot& hot);
  bool pass_ended();
  void pass_counted(double sim_time);
  bool quiet_pass_end(Hot& hot);
  bool sample_input(int n);

  // call(), a call that reaches the host, with the hot fields in the state around
  // it: the host may read and change them.
  template <class Call>
  SIM_ALWAYS_INLINE bool in_state(Hot& hot, Call&& call) {
    hot.store(state_);
    const bool result = call();
    hot.load(state_);
    return result;
  }

  // What the host is told.
  void report_unvisited();
  void report_overflows();
  bool enter_console();
  bool enter_console(Hot& hot);
  Flow stop(int16_t code, int i, Hot& hot);
  // An overflow stop pending when the limiter corrected a value and indication is on.
  void note_overflow(Corrections corrected) {
    if (corrected != 0 && state_.overflow_indication != 0) state_.stop_code = STOP_OVERFLOW;
  }

  // Watch points.
  bool same_watch_points() const;
  void refresh_watch_flags();
  void print_watch_points(int i);

  // OUT of `dar` to `channel`; `row` is history_row() of the pass's cycle_counter.
  void record_output(int channel, DataWord dar, int row);
  // What the OUTs of a stretch recorded, into the pass's outputs and row.
  void record_stretch_outputs(const StretchOutputs& outputs);

  MachineState& state_;
  EngineHost& host_;
  const unsigned key_interval_;
  const bool work_area_;        // the host shows the work area
  const bool count_overflows_;  // the host only counts overflow stops
  Steps steps_;
  const Landmarks landmarks_;
  std::array<bool, isa::PROGRAM_LENGTH> watched_{};       // a watch point names the instruction
  std::array<WatchPoint, WATCH_POINT_COUNT> flagged_{};  // the watch points watched_ shows
  PassOutputs pass_outputs_;
  long long overflows_counted_ = 0;  // counted since the host was last told
  long long unvisited_left_ = 0;     // pass ends to come that the host needs no call for
  long long unvisited_done_ = 0;     // those passed since the host was last told
  Inputs inputs_;
  QuietBackEnd back_end_;
  QuietStretches<QuietBackEnd> stretches_;
};

Steps decode_steps(MachineState& state, const isa::Program& program) {
  Steps steps;
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = decode_step(state, program[i]);
  return steps;
}

Runner::Runner(MachineState& state, const isa::Program& program, EngineHost& host, QuietEngine engine)
    : state_(state),
      host_(host),
      key_interval_(host.key_check_interval()),
      work_area_(host.shows_work_area()),
      count_overflows_(host.counts_overflows()),
      steps_(decode_steps(state, program)),
      landmarks_(find_landmarks(steps_)),
      inputs_(state, host, landmarks_),
      back_end_(make_back_end(state, inputs_, engine)),
      stretches_(state, steps_, landmarks_, inputs_, back_end_, count_overflows_) {
  refresh_watch_flags();
}

// ---------------------------------------------------------------- the pass loop

template <bool Trace>
SIM_ALWAYS_INLINE void Runner::run() {
  Hot hot;
  hot.load(state_);
  unsigned keys_due = key_interval_;  // stays 0 when the host is never asked
  for (;;) {
    start_pass(hot);
    for (;;) {
      if (!begin_pass<Trace>(hot)) return;
      const Flow flow = run_pass<Trace>(hot, keys_due);
      if (flow == Flow::Quit) return;
      if (flow == Flow::PassStart) break;
      if (!end_pass(hot)) return;
    }
  }
}

// A pass start: at the start of the run, and after the stop of an invalid code.
SIM_ALWAYS_INLINE void Runner::start_pass(Hot& hot) {
  MachineState& st = state_;
  st.saturation_mode = SATURATE;
  st.program_counter = 0;
  if (work_area_) {
    hot.store(st);
    host_.work_area_start();
    host_.work_area_time(st.sim_time);
    hot.load(st);
  }
}

// A pass begin; false when a source has ended before the pass would sample it,
// which ends the run after the last whole pass.
template <bool Trace>
SIM_ALWAYS_INLINE bool Runner::begin_pass(Hot& hot) {
  if (inputs_.ended(hot.sim_time, hot.time_step)) return false;
  // What the host would have heard of at the pass ends passed, before the pass's
  // first instruction_done.
  if (Trace && unvisited_done_ != 0) {
    report_unvisited();
    report_overflows();
  }
  hot.pass_remaining = isa::PROGRAM_LENGTH;
  pass_outputs_ = PassOutputs{};
  stretches_.begin_pass();
  return true;
}

// The instructions of a pass from its begin up to its end (Flow::Next), a stop
// that restarts it, or the end of the program: the whole pass as one stretch where
// it can be, otherwise stretches and exact steps by turns.
template <bool Trace>
SIM_ALWAYS_INLINE Flow Runner::run_pass(Hot& hot, unsigned& keys_due) {
  const auto over = [&hot](int next) { return hot.pass_remaining == 0 || next == isa::PROGRAM_LENGTH; };
  int i = 0;
  if (!Trace && stretches_.whole_pass(hot.steps_left, keys_due)) {
    // Whole passes one after the other while their ends need nothing of the host
    // or the run loop: their ends are passed here, with the hot fields in registers.
    for (;;) {
      const int64_t ends = quiet_ends(hot);
      i = static_cast<int>(ends > 0 ? run_passes(ends, hot)
                                    : run_stretch<true>(0, static_cast<unsigned>(landmarks_.pass_end), hot, keys_due));
      if (i == 0 || !over(i)) break;  // stopped inside the pass: on with it below
      if (!quiet_pass_end(hot)) return Flow::Next;
      i = 0;
      if (!stretches_.whole_pass(hot.steps_left, keys_due)) break;  // the pass begun runs below
    }
  }
  for (;; ++i) {
    if (const unsigned budget = stretches_.budget<Trace>(i, hot.pass_remaining, hot.steps_left, keys_due);
        budget != 0) {
      if (const unsigned done = run_stretch<false>(i, budget, hot, keys_due); done != 0) {
        i += static_cast<int>(done);
        if (over(i)) return Flow::Next;
        --i;  // the loop's increment brings i to the next instruction
        continue;
      }
    }
    if (!Trace) stretches_.exact_step_taken();  // a traced run has no stretches
    if (const Flow flow = exact_step(i, hot); flow != Flow::Next) return flow;
    if (!end_steps<Trace>(i, hot, keys_due)) return Flow::Quit;
    hot.pass_remaining = decrement16(hot.pass_remaining);
    if (over(i + 1)) return Flow::Next;
  }
}

// A stretch of up to `budget` instructions from i (Whole: the whole pass), with the
// countdowns of those it ran, none of which fires; how many it ran.
template <bool Whole>
SIM_ALWAYS_INLINE unsigned Runner::run_stretch(int i, unsigned budget, Hot& hot, unsigned& keys_due) {
  const StretchEnd end = stretches_.template run<Whole>(i, budget, hot.sim_time, hot.time_step);
  const unsigned done = static_cast<unsigned>(end.at - i);
  if (done == 0) return 0;
  overflows_counted_ += end.overflows;
  if (end.outputs.written != 0) record_stretch_outputs(end.outputs);
  hot.sim_time = state_.sim_time;
  const unsigned steps = static_cast<uint16_t>(hot.steps_left);
  if (steps != 0) hot.steps_left = static_cast<int16_t>(steps > done ? steps - done : 0u);
  if (key_interval_ != 0) keys_due -= done;
  hot.pass_remaining = stretches_.pass_remaining_after(i, done, hot.pass_remaining);
  return done;
}

// How many of the pass ends after this whole pass the back end may pass itself,
// each as quiet_pass_end would pass it: none where the host asks for keys or has a
// work area, where a step or cycle countdown runs or a source can end the run; at
// most those the host does not hear of, and none at the pass a reset interrupts
// (cycle_counter -1).
SIM_ALWAYS_INLINE int64_t Runner::quiet_ends(const Hot& hot) const {
  if (key_interval_ != 0 || work_area_ || hot.steps_left != 0 || state_.cycles_left != 0 || inputs_.can_end())
    return 0;
  const int64_t before_reset_row = static_cast<uint16_t>(CYCLE_COUNTER_AFTER_RESET) -
                                   static_cast<uint16_t>(state_.cycle_counter);
  return std::min<int64_t>(unvisited_left_, before_reset_row);
}

// This whole pass and up to `ends` more, back to back in the back end; how many
// instructions it ran in the pass it stopped in.
SIM_ALWAYS_INLINE unsigned Runner::run_passes(int64_t ends, Hot& hot) {
  const StretchEnd end = stretches_.run_passes(ends + 1, hot.sim_time, hot.time_step);
  hot.sim_time = state_.sim_time;
  if (end.pass_ends != 0) {
    unvisited_left_ -= end.pass_ends;
    unvisited_done_ += end.pass_ends;
    hot.pass_remaining = isa::PROGRAM_LENGTH;
    pass_outputs_ = PassOutputs{};
  }
  overflows_counted_ += end.overflows;
  const unsigned done = static_cast<unsigned>(end.at);
  if (done == 0) return 0;
  if (end.outputs.written != 0) record_stretch_outputs(end.outputs);
  hot.pass_remaining = stretches_.pass_remaining_after(0, done, hot.pass_remaining);
  return done;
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
      // The sines read sim_time; a stop enters the console.
      if (!in_state(hot, [&] { return sample_input(s.analog.channel); })) return Flow::Quit;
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
    case OperationKind::Exact:  // the quiet stretches' mark, never a decoded kind
      break;
  }
  note_overflow(corrected);

  if (watched_[static_cast<size_t>(i)]) print_watch_points(i);
  hot.sim_time += hot.time_step;
  return Flow::Next;
}

// IN n on the exact path: the inputs' sampling, with the console for its stops;
// false when the program is to end during one.
bool Runner::sample_input(int n) {
  return inputs_.sample_input(n, [this] { return enter_console(); });
}

// The end steps of an executed instruction but the pass countdown: the trace, the
// step countdown, the key check, the overflow stop. False when the program ends.
template <bool Trace>
SIM_ALWAYS_INLINE bool Runner::end_steps(int i, Hot& hot, unsigned& keys_due) {
  MachineState& st = state_;
  if (Trace) {
    hot.store(st);
    host_.instruction_done(st, i);
  }
  if (hot.steps_left != 0) {
    hot.steps_left = decrement16(hot.steps_left);
    if (hot.steps_left == 1 && st.cycles_left < 2 && !enter_console(hot)) return false;
  }
  // The check's body stays on the straight path (as the compiler laid it out before
  // the stretches had a unit of their own): a host that asks after every
  // instruction runs it each time, and for one that asks seldom the layout costs
  // nothing the branch predictor does not take back.
  if (key_interval_ != 0 && __builtin_expect(--keys_due == 0, 1)) {
    keys_due = key_interval_;
    if (host_.space_bar_pressed() && !enter_console(hot)) return false;
  }
  if (st.stop_code == STOP_OVERFLOW) {
    if (count_overflows_) {
      st.stop_code = STOP_NONE;
      ++overflows_counted_;
    } else if (!enter_console(hot)) {
      return false;
    }
  }
  return true;
}

// The end of a pass, up to the next pass begin; false when the run ends.
SIM_ALWAYS_INLINE bool Runner::end_pass(Hot& hot) {
  return in_state(hot, [this] { return pass_ended(); });
}

// The end of a pass as the state keeps it: the sampled marks cleared, the pass's
// time in its history row, the pass counted and the cycle countdown.
SIM_ALWAYS_INLINE void Runner::pass_counted(double sim_time) {
  MachineState& st = state_;
  st.input_sampled.fill(0);
  const int row = history_row(st.cycle_counter);
  if (row >= 0) st.output_times[static_cast<size_t>(row)] = static_cast<float>(sim_time);
  st.cycle_counter = increment16(st.cycle_counter);
  if (st.cycles_left != 0) {
    st.cycles_left = decrement16(st.cycles_left);
    if (st.cycles_left == 1) st.steps_left = st.final_steps;
  }
}

// After a whole pass in a stretch: its end and the next pass's begin, where neither
// calls the host nor does anything but the bookkeeping (a pass end the host need
// not hear of, no work area, no cycle countdown, no source that can end). False,
// with nothing done, where the run loop's own pass end is needed.
SIM_ALWAYS_INLINE bool Runner::quiet_pass_end(Hot& hot) {
  if (unvisited_left_ == 0 || work_area_ || state_.cycles_left != 0 || inputs_.can_end()) return false;
  pass_counted(hot.sim_time);
  --unvisited_left_;
  ++unvisited_done_;
  hot.pass_remaining = isa::PROGRAM_LENGTH;
  pass_outputs_ = PassOutputs{};
  stretches_.begin_pass();
  return true;
}

bool Runner::pass_ended() {
  MachineState& st = state_;
  pass_counted(st.sim_time);
  if (unvisited_left_ != 0) {
    --unvisited_left_;
    ++unvisited_done_;
  } else {
    report_unvisited();
    report_overflows();
    const bool go_on = host_.pass_ended(st, pass_outputs_);
    if (!same_watch_points()) refresh_watch_flags();  // the host may move them here too
    stretches_.host_visited();
    if (!go_on) return false;
    unvisited_left_ = std::max(host_.unvisited_pass_ends(), 0LL);
  }
  if (work_area_) {
    host_.work_area_new_line();
    host_.work_area_time(st.sim_time);
  }
  return true;
}

// ---------------------------------------------------------------- the host

// Tells the host the pass ends passed without a pass_ended call.
void Runner::report_unvisited() {
  if (unvisited_done_ == 0) return;
  host_.pass_ends_unvisited(unvisited_done_);
  unvisited_done_ = 0;
}

// Tells the host the overflow stops counted without stopping.
void Runner::report_overflows() {
  if (overflows_counted_ == 0) return;
  report_unvisited();
  host_.overflows_counted(overflows_counted_);
  overflows_counted_ = 0;
}

// Hands over to the console; false when the program is to end.
bool Runner::enter_console() {
  report_unvisited();
  report_overflows();
  const bool resume = host_.console_run(state_);
  if (!same_watch_points()) refresh_watch_flags();  // IND or LOAD changed them
  stretches_.host_visited();  // OVERFLOW may have changed the indication
  return resume;
}

SIM_ALWAYS_INLINE bool Runner::enter_console(Hot& hot) {
  return in_state(hot, [this] { return enter_console(); });
}

SIM_ALWAYS_INLINE Flow Runner::stop(int16_t code, int i, Hot& hot) {
  state_.stop_code = code;
  state_.stop_argument = static_cast<uint16_t>(i);
  return enter_console(hot) ? Flow::PassStart : Flow::Quit;
}

// ---------------------------------------------------------------- watch points and outputs

bool Runner::same_watch_points() const {
  static_assert(sizeof(WatchPoint) == 2 * sizeof(int16_t), "watch points compared as their bytes");
  return std::memcmp(state_.watch_points.data(), flagged_.data(), sizeof flagged_) == 0;
}

// The watched instructions go to the exact path, which prints them.
void Runner::refresh_watch_flags() {
  flagged_ = state_.watch_points;
  watched_.fill(false);
  for (const WatchPoint& w : state_.watch_points)
    if (w.instruction >= 0 && w.instruction < isa::PROGRAM_LENGTH && w.cell >= 0 && w.cell < CELL_COUNT)
      watched_[static_cast<size_t>(w.instruction)] = true;
  plan_quiet(steps_, watched_, state_);
  stretches_.rebuild();
}

void Runner::print_watch_points(int i) {
  if (!work_area_) return;
  for (int k = 0; k < WATCH_POINT_COUNT; ++k) {
    const WatchPoint& w = state_.watch_points[static_cast<size_t>(k)];
    if (w.instruction == i && w.cell >= 0 && w.cell < CELL_COUNT)
      host_.work_area_watch(WATCH_FIRST_COLUMN + WATCH_COLUMN_STEP * k, state_.cells[static_cast<size_t>(w.cell)]);
  }
}

void Runner::record_output(int channel, DataWord dar, int row) {
  MachineState& st = state_;
  record_out(channel, out_value(dar), pass_outputs_,
             row < 0 ? nullptr : st.output_samples[static_cast<size_t>(row)].data(),
             static_cast<uint16_t>(row), st.output_counts);
}

void Runner::record_stretch_outputs(const StretchOutputs& outputs) {
  const int row = history_row(state_.cycle_counter);
  int16_t* const history = row < 0 ? nullptr : state_.output_samples[static_cast<size_t>(row)].data();
  for (int c = 0; c < OUTPUT_CHANNELS; ++c)
    if (outputs.written & (1u << c))
      record_out(c, outputs.samples[static_cast<size_t>(c)], pass_outputs_, history, static_cast<uint16_t>(row),
                 state_.output_counts);
}

}  // namespace

namespace engine {

QuietEngine quiet_engine() {
#if defined(SIM_JIT)
  const char* const chosen = std::getenv("SIG_ENGINE");
  if (chosen != nullptr && std::strcmp(chosen, "threaded") == 0) return QuietEngine::Threaded;
  return QuietEngine::Compiled;
#else
  return QuietEngine::Threaded;
#endif
}

void run_engine_on(MachineState& state, const isa::Program& program, EngineHost& host, QuietEngine engine) {
  Runner runner(state, program, host, engine);
  if (host.wants_trace())
    runner.run_traced();
  else
    runner.run<false>();
  runner.finish();
}

}  // namespace engine

void run_engine(MachineState& state, const isa::Program& program, EngineHost& host) {
  run_engine_on(state, program, host, quiet_engine());
}

}  // namespace sim
