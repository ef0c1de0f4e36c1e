// The quiet stretches of a run: how many instructions from a given one can run
// with none of their end steps doing anything but count down (no step stop, key
// check, trace call or pending overflow), and running them through a back end, with
// the keep and undo of a stretch that an overflow would have to stop. It is written
// over the back end's type: over a final back end (ThreadedStretches) its calls are
// direct and inline, over StretchBackEnd itself they go through the interface, so
// that a back end chosen when the run starts serves as well. Internal to the engine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "sim/engine.h"
#include "sim/engine_back_end.h"
#include "sim/engine_decode.h"
#include "sim/engine_inputs.h"
#include "sim/engine_operations.h"
#include "sim/machine_state.h"

namespace sim::engine {

template <class BackEnd>
class QuietStretches {
 public:
  // `count_overflows` is the host's answer for the run.
  QuietStretches(MachineState& state, const Steps& steps, const Landmarks& landmarks, const Inputs& inputs,
                 BackEnd& back_end, bool count_overflows)
      : state_(state),
        steps_(steps),
        landmarks_(landmarks),
        inputs_(inputs),
        back_end_(back_end),
        count_overflows_(count_overflows) {}
  QuietStretches(const QuietStretches&) = delete;
  QuietStretches& operator=(const QuietStretches&) = delete;

  // Before the first stretch, and again whenever plan_quiet has changed the steps.
  void rebuild() {
    built_indication_ = state_.overflow_indication != 0;
    back_end_.build(steps_, landmarks_.pass_end);
  }
  // After the host had the state: the back end is built again for a changed
  // overflow indication, which it may have assumed.
  void host_visited() {
    if ((state_.overflow_indication != 0) != built_indication_) rebuild();
  }

  // At a pass begin: nothing of an undone stretch is left to the exact path.
  void begin_pass() { exact_left_ = 0; }
  // The exact path ran an instruction, which may be one of an undone stretch.
  void exact_step_taken() {
    if (exact_left_ != 0) --exact_left_;
  }

  // How many instructions from i may run as a stretch, given the pass and step
  // countdowns and `keys_due`, the instructions up to and with the one after which
  // the host is next asked for the key (0: it is never asked). The stretch
  // may end with the pass: at instruction 191, where the pass countdown reaches 0,
  // or three instructions after an EOP; the instruction whose step or key countdown
  // fires is left out. None in a traced run, while an overflow stop is pending,
  // while an undone stretch runs on the exact path, and in a saturation mode other
  // than 0 and 1 (only a host sets one), which the back ends do not know.
  template <bool Trace>
  unsigned budget(int i, int16_t pass_remaining, int16_t steps_left, unsigned keys_due) const;

  // Whether budget<false>(0, ...) at a pass begin gives the whole pass, up to the
  // pass end, as a stretch that cannot be undone: the way most passes of an
  // untraced run go, checked in fewer steps than budget takes.
  bool whole_pass(int16_t steps_left, unsigned keys_due) const;

  // Runs up to `budget` instructions from i, at `time` with `step` ms each, stopping
  // before one left to the exact path, and leaves the state after the last one run
  // (its saturation mode, condition word and program_counter; the time in
  // sim_time). Gives where it stopped (i when it ran none), the overflow stops
  // among them for a host that only counts them, and what their OUTs recorded. A
  // stretch in which an overflow would stop the run (indication on, a host that
  // enters the console for it) is undone, and its instructions are left to the
  // exact path, which stops where it must: it ran none. The end steps are the
  // caller's. Whole: the whole pass that whole_pass() allowed, which has nothing
  // to undo.
  template <bool Whole>
  StretchEnd run(int i, unsigned budget, double time, double step);

  // Up to `passes` whole passes back to back, as run<true> runs one: where
  // whole_pass() allowed the first and the run loop would pass the ends between
  // them without the host (the caller says how many). Gives where it stopped in the
  // pass after the last end passed (0 with no end passed when it ran none).
  StretchEnd run_passes(int64_t passes, double time, double step);

  // The pass countdown after a stretch ran `done` instructions from i: an EOP
  // among them set it to 4 and counted itself.
  int16_t pass_remaining_after(int i, unsigned done, int16_t pass_remaining) const {
    const int last = i + static_cast<int>(done) - 1;
    const int eop = landmarks_.eop_before[static_cast<size_t>(last)];
    if (eop >= i) return static_cast<int16_t>(EOP_PASS_REMAINING - (last + 1 - eop));
    return static_cast<int16_t>(static_cast<uint16_t>(pass_remaining) - done);
  }

 private:
  // Whether an overflow in a stretch would stop the run.
  bool may_undo() const { return state_.overflow_indication != 0 && !count_overflows_; }
  bool known_mode() const { return state_.saturation_mode == SATURATE || state_.saturation_mode == WRAP_AROUND; }

  // What a stretch that may be undone changes, kept before it runs: fields of the
  // state, under their names there, copied either way by `copy`.
  struct Undo {
    std::array<DataWord, CELL_COUNT> cells;
    int16_t sign_change_flag;
    int32_t condition_word;
    DataWord operand_a;
    double sim_time;
  };
  template <class From, class To>
  static void copy(const From& from, To& to) {
    to.cells = from.cells;
    to.sign_change_flag = from.sign_change_flag;
    to.condition_word = from.condition_word;
    to.operand_a = from.operand_a;
    to.sim_time = from.sim_time;
  }
  void keep() { copy(state_, undo_); }
  void undo() { copy(undo_, state_); }

  MachineState& state_;
  const Steps& steps_;
  const Landmarks& landmarks_;
  const Inputs& inputs_;
  BackEnd& back_end_;
  const bool count_overflows_;
  unsigned exact_left_ = 0;  // instructions of an undone stretch still to run on the exact path
  bool built_indication_ = true;  // the overflow indication the back end was built for
  Undo undo_{};
};

template <class BackEnd>
template <bool Trace>
SIM_ALWAYS_INLINE unsigned QuietStretches<BackEnd>::budget(int i, int16_t pass_remaining, int16_t steps_left,
                                                  unsigned keys_due) const {
  // The key countdown first: with a check after every instruction it is always 1.
  if (Trace || keys_due == 1) return 0;
  if (state_.stop_code == STOP_OVERFLOW || exact_left_ != 0 || !known_mode()) return 0;
  unsigned n = static_cast<unsigned>(isa::PROGRAM_LENGTH - i);
  // A stretch that may be undone takes no sample, which could not be given back.
  if (may_undo()) n = std::min(n, static_cast<unsigned>(landmarks_.input_from[static_cast<size_t>(i)] - i));
  // The 16-bit counters read without sign: a counter of u reaches 0 (or 1) after
  // u (or u - 1) decrements, and 0 stands for 65536.
  const unsigned pass = static_cast<uint16_t>(pass_remaining);
  n = std::min(n, pass == 0 ? 65536u : pass);
  const int eop = landmarks_.eop_from[static_cast<size_t>(i)];
  if (eop < isa::PROGRAM_LENGTH) n = std::min(n, static_cast<unsigned>(eop - i + EOP_PASS_REMAINING));
  const unsigned steps = static_cast<uint16_t>(steps_left);
  if (steps >= 2 && state_.cycles_left < 2) n = std::min(n, steps - 2u);
  if (keys_due != 0) n = std::min(n, keys_due - 1u);
  return n;
}

template <class BackEnd>
SIM_ALWAYS_INLINE bool QuietStretches<BackEnd>::whole_pass(int16_t steps_left, unsigned keys_due) const {
  const unsigned length = static_cast<unsigned>(landmarks_.pass_end);
  if (keys_due != 0 && keys_due <= length) return false;
  if (state_.stop_code == STOP_OVERFLOW || may_undo() || !known_mode()) return false;
  const unsigned steps = static_cast<uint16_t>(steps_left);
  return steps < 2 || state_.cycles_left >= 2 || steps - 2u >= length;
}

// The back end counts the instructions after which the limiter corrected a value;
// with indication on they are the overflow stops, which a host that only counts
// them is told of, and a host that stops for them gets the stretch undone.
template <class BackEnd>
template <bool Whole>
SIM_ALWAYS_INLINE StretchEnd QuietStretches<BackEnd>::run(int i, unsigned budget, double time, double step) {
  MachineState& st = state_;
  const bool indication = st.overflow_indication != 0;
  const bool may_stop = !Whole && may_undo();
  if (may_stop) keep();
  StretchEnd end = back_end_.run(i, i + static_cast<int>(budget), st.saturation_mode, time, step);
  if (inputs_.parked()) exact_left_ = 1;  // it stopped before an IN whose sampling is to stop
  if (end.at == i) return end;
  if (end.overflows != 0 && indication) {
    if (may_stop) {
      undo();
      exact_left_ = budget;
      end.at = i;
      return end;
    }
  } else {
    end.overflows = 0;  // corrections with indication off are no overflow stops
  }
  const int last = end.at - 1;
  st.saturation_mode = static_cast<int16_t>(end.mode);
  if (steps_[static_cast<size_t>(last)].analog.analog != Analog::Condition) st.condition_word = 1;
  st.program_counter = static_cast<uint16_t>(last);
  return end;
}

template <class BackEnd>
SIM_ALWAYS_INLINE StretchEnd QuietStretches<BackEnd>::run_passes(int64_t passes, double time, double step) {
  MachineState& st = state_;
  StretchEnd end = back_end_.run_passes(passes, st.saturation_mode, time, step);
  if (end.pass_ends != 0) begin_pass();  // each end passed began a pass
  if (inputs_.parked()) exact_left_ = 1;
  if (end.at == 0 && end.pass_ends == 0) return end;
  if (st.overflow_indication == 0) end.overflows = 0;  // corrections with indication off are no overflow stops
  // The last instruction run: before `at`, or the last of the pass before.
  const int last = (end.at == 0 ? landmarks_.pass_end : end.at) - 1;
  st.saturation_mode = static_cast<int16_t>(end.mode);
  if (steps_[static_cast<size_t>(last)].analog.analog != Analog::Condition) st.condition_word = 1;
  st.program_counter = static_cast<uint16_t>(last);
  return end;
}

}  // namespace sim::engine
