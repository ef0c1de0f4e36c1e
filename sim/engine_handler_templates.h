// The handler template and the table of one operation's instances. Included only by
// engine_handler_instances.cpp, which is built once per operation so that the
// instances compile in parallel. Internal to the engine.
#pragma once

#include <cstddef>
#include <utility>

#include "sim/engine_handlers.h"

namespace sim::engine {

// Whether an instance exists for a combination, and which one serves it: handlers
// whose code would be the same share one instance.
struct Combination {
  bool exists;
  Target target;
  int mode;
};

constexpr bool guarded(Operation o, Analog a) {
  return a == Analog::Condition && (o == Operation::Add || o == Operation::Lda);
}
// The saturation mode after the analog half of an instruction that starts in `mode`.
constexpr int mode_after(Operation o, Analog a, int mode) {
  if (a == Analog::Eop) return SATURATE;
  if (a == Analog::Condition && condition_mode_switch(o) >= 0) return condition_mode_switch(o);
  return mode;
}

constexpr Combination combination(Operation o, Source s, ShiftKind k, Target t, Analog a, int mode) {
  // SUB under a condition is the conditional subtract, which exists only there; a
  // constant's right shift is applied when decoded.
  const bool exists = (o == Operation::ConditionalSub ? a == Analog::Condition
                                                      : !(o == Operation::Sub && a == Analog::Condition)) &&
                      !(s == Source::Constant && k == ShiftKind::Right);
  // B is not read by LIM, ABS and an LDA that always executes.
  const bool reads_b = !(o == Operation::Lim || o == Operation::Abs || (o == Operation::Lda && !guarded(o, a)));
  // Neither the shifter nor the operation limits, and the mode does not change.
  const bool limits = k == ShiftKind::Left || !(o == Operation::Xor || o == Operation::Lim);
  const bool mode_free = !limits && mode_after(o, a, mode) == mode && mode_after(o, a, 1 - mode) == 1 - mode;
  return {exists, t == Target::Last && !reads_b ? Target::Cell : t, mode_free ? SATURATE : mode};
}

// Instruction `op` as the template arguments give it, then on to the next Op. The
// steps are those of the exact path in its order: operand A through the shifter
// (in the mode the instruction starts in), the analog half, the DAR fill, the
// digital half (in the mode the analog half leaves), the time step. An IN whose
// sampling would stop comes first and leaves the instruction to the exact path.
template <Operation O, Source S, ShiftKind K, Target T, Analog A, int M>
Exit handler(const Op* op, int32_t dar, int32_t sign, int32_t last, int64_t overflows, double time, double step,
             Carried carried_operand, Carried carried_condition) {
  if constexpr (A == Analog::Input) {
    MachineState& state = *op->frame->state;
    if (state.input_sampled[op->channel] == 0 && !op->frame->sampler->sample_quietly(op->channel, time))
      SIM_TAIL_CALL return leave(op, dar, sign, last, overflows, time, step, carried_operand, carried_condition);
  }
  // The overflow count goes to the limiter itself, unless the instruction limits in
  // two places (a left shift and the operation), where it counts once.
  constexpr bool twice = K == ShiftKind::Left && limits(O);
  Corrections corrected = 0;
  int32_t a;
  if constexpr (S == Source::Cell)
    a = *op->a.cell;
  else if constexpr (S == Source::Last)
    a = last;
  else if constexpr (S == Source::Dar)
    a = dar;
  else
    a = static_cast<int32_t>(op->a.value);
  if constexpr (K == ShiftKind::Right) {
    Shift shift;
    shift.round_bits = op->round_bits;
    shift.right = op->shift;
    a = shift_right(a, shift);
  } else if constexpr (K == ShiftKind::Left) {
    Shift shift;
    shift.left = op->shift;
    if constexpr (twice)
      a = shift_left(a, shift, M == SATURATE, corrected);
    else
      a = shift_left(a, shift, M == SATURATE, overflows);
  }

  int32_t condition = 1;
  if constexpr (A == Analog::Condition) {
    condition = condition_of(dar, op->mask);
    carried_condition = carry(condition);  // the stretches write 1 after any other instruction
  } else if constexpr (A == Analog::Out) {
    Frame& frame = *op->frame;
    frame.outputs.samples[op->channel] = out_value(dar);
    frame.outputs.written |= op->mask;
  } else if constexpr (A == Analog::Cvts) {
    convert_sign(dar, op->frame->state->input_sample);
  } else if constexpr (A == Analog::Cvt) {
    convert_bit(dar, op->mask, op->frame->state->input_sample);
  }
  constexpr int mode = mode_after(O, A, M);
  if constexpr (S == Source::Dar && T != Target::Dar) a = dar_fill(a);

  DataPath p;
  p.a = a;
  p.dar = dar;
  p.sign = sign;
  if constexpr (T == Target::Cell)
    p.b = *op->b;
  else
    p.b = last;  // Target::Last; unused for DAR: no instruction takes DAR's value as its previous result
  constexpr Destination destination = T == Target::Dar ? Destination::Dar : Destination::Memory;
  uint32_t subtract_bit = 0;
  if constexpr (O == Operation::ConditionalSub) subtract_bit = op->subtract_bit;
  if constexpr (twice) {
    operate<O, destination, guarded(O, A)>(p, condition, subtract_bit, mode == SATURATE, corrected);
    overflows += corrected != 0;
  } else {
    operate<O, destination, guarded(O, A)>(p, condition, subtract_bit, mode == SATURATE, overflows);
  }
  if constexpr (T != Target::Dar) *op->b = p.b;
  const Op* next = op + 1 + (mode - M) * OPS_PER_MODE;
  SIM_TAIL_CALL return next->handler(next, p.dar, p.sign, p.b, overflows, time + step, step, carry(p.a),
                                     carried_condition);
}

// The instance serving slot `I` of operation O, or null.
template <Operation O, size_t I>
constexpr Handler handler_at() {
  constexpr int mode = static_cast<int>(I % MODE_COUNT);
  constexpr auto analog = static_cast<Analog>(I / MODE_COUNT % ANALOG_KINDS);
  constexpr auto target = static_cast<Target>(I / (MODE_COUNT * ANALOG_KINDS) % TARGET_KINDS);
  constexpr auto shift = static_cast<ShiftKind>(I / (MODE_COUNT * ANALOG_KINDS * TARGET_KINDS) % SHIFT_KINDS);
  constexpr auto source = static_cast<Source>(I / (MODE_COUNT * ANALOG_KINDS * TARGET_KINDS * SHIFT_KINDS));
  constexpr Combination c = combination(O, source, shift, target, analog, mode);
  static_assert(handler_slot({O, source, shift, target, analog, mode}) == static_cast<int>(I));
  if constexpr (c.exists)
    return &handler<O, source, shift, c.target, analog, c.mode>;
  else
    return nullptr;
}

template <Operation O, size_t... I>
constexpr std::array<Handler, HANDLERS_PER_OPERATION> handler_table(std::index_sequence<I...>) {
  return {handler_at<O, I>()...};
}

template <Operation O>
const std::array<Handler, HANDLERS_PER_OPERATION>& operation_handlers() {
  static constexpr std::array<Handler, HANDLERS_PER_OPERATION> TABLE =
      handler_table<O>(std::make_index_sequence<HANDLERS_PER_OPERATION>());
  return TABLE;
}

}  // namespace sim::engine
