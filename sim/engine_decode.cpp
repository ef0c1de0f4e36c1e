/*
 * Turns the raw codes of each instruction into pointers, shift counts and operation kinds, so that
 * execution need not look them up again. decode_step fills one Step on its own; plan_quiet then
 * needs the whole decoded program, because what a step may reuse depends on the step before it.
 * find_landmarks reads only the analog halves and the order of the steps. Codes that name nothing
 * become null pointers or BadAlu. Steps point into the cells of the MachineState they were decoded
 * for, so that state must stay in place while they are used.
 */
#include "sim/engine_decode.h"

#include <algorithm>

#include "sim/engine.h"

namespace sim::engine {

namespace {

constexpr std::array<DataWord, CONSTANT_COUNT> make_constants() {
  std::array<DataWord, CONSTANT_COUNT> k{};
  for (int n = 0; n < CONSTANT_COUNT; ++n) k[static_cast<size_t>(n)] = isa::constant_value(isa::KP0_CODE + n);
  return k;
}

// The analog form of `code` in the isa table, or null for a code no form covers
// (only a damaged or short code file holds one).
const isa::AnalogForm* analog_form(unsigned code) {
  for (const isa::AnalogForm& form : isa::ANALOG_FORMS)
    if (code >= form.first_code && code < form.first_code + form.count) return &form;
  return nullptr;
}

constexpr uint32_t condition_bit(unsigned n) { return 1u << (CONDITION_BIT_BASE + n); }

// The analog half of `in`; the condition step's mode switch depends on the ALU code.
AnalogStep decode_analog(const isa::Instruction& in) {
  AnalogStep s;
  const isa::AnalogForm* form = analog_form(in.analog);
  if (form == nullptr) return s;  // no analog operation at all, never an input sampling
  const unsigned n = in.analog - form->first_code;
  switch (form->first_code) {
    case isa::IN0:
      s.analog = Analog::Input;
      s.channel = static_cast<uint8_t>(n);
      break;
    case isa::EOP:
      s.analog = Analog::Eop;
      break;
    case isa::CVTS:
      s.analog = Analog::Cvts;
      break;
    case isa::CNDS:
    case isa::CND0:
      s.analog = Analog::Condition;
      s.mask = form->first_code == isa::CNDS ? SIGN_BIT : condition_bit(n);
      // An ALU code outside the table must not be cast to an Operation; such a step keeps the
      // default mode_switch, and decode_step marks it BadAlu.
      if (in.alu < isa::ALU_MNEMONICS.size()) s.mode_switch = condition_mode_switch(static_cast<Operation>(in.alu));
      break;
    case isa::OUT0:
      s.analog = Analog::Out;
      s.channel = static_cast<uint8_t>(n);
      break;
    case isa::CVT0:
      s.analog = Analog::Cvt;
      s.mask = condition_bit(n);
      break;
    default:  // NOP
      break;
  }
  return s;
}

}  // namespace

const std::array<DataWord, CONSTANT_COUNT> CONSTANTS = make_constants();

const DataWord* operand_source(MachineState& state, unsigned code) {
  switch (isa::operand_kind(static_cast<int>(code))) {
    case isa::OperandKind::Memory:
    case isa::OperandKind::Dar:
      return &state.cells[code];
    case isa::OperandKind::Constant:
      return &CONSTANTS[code - isa::KP0_CODE];
    case isa::OperandKind::Invalid:
      break;
  }
  return nullptr;
}

Shift decode_shift(unsigned code) {
  // A positive count shifts right and a negative one left, so at most one of the two is nonzero. A
  // count of 3 gives right 3 and round_bits 7; a count of -2 gives left 2 and round_bits 0.
  const int count = isa::shift_count(static_cast<int>(code % (1u << isa::SHIFT_BITS)));
  Shift s;
  s.right = static_cast<uint8_t>(count > 0 ? count : 0);
  s.left = static_cast<uint8_t>(count < 0 ? -count : 0);
  s.round_bits = (1u << s.right) - 1u;
  return s;
}

Step decode_step(MachineState& state, const isa::Instruction& in) {
  Step s;
  s.source = operand_source(state, in.a);
  const isa::OperandKind b = isa::operand_kind(in.b);
  const bool dest_is_dar = b == isa::OperandKind::Dar;
  // A constant or an invalid code as B leaves dest null, which plan_quiet turns into an Exact
  // step.
  if (b == isa::OperandKind::Memory || dest_is_dar) s.dest = &state.cells[in.b];
  s.shift = decode_shift(in.shift);
  s.analog = decode_analog(in);
  const bool fill = isa::operand_kind(in.a) == isa::OperandKind::Dar && !dest_is_dar;
  s.pre = static_cast<uint8_t>((s.shift.left != 0 ? PRE_LEFT : 0) |
                               (s.analog.analog != Analog::None ? PRE_ANALOG : 0) | (fill ? PRE_FILL : 0));

  const Destination destination = dest_is_dar ? Destination::Dar : Destination::Memory;
  if (in.alu >= isa::ALU_MNEMONICS.size()) {
    s.kind = OperationKind::BadAlu;
  } else if (in.alu == isa::SUB && (in.analog == isa::CNDS || in.analog >= isa::CND0)) {
    // The conditional subtract; codes above the CND forms (damaged files) still
    // select it, and name bit 15 + (code - CND0), which may lie past bit 31.
    s.kind = operation_kind(Operation::ConditionalSub, destination, false);
    const unsigned n = in.analog == isa::CNDS ? CNDS_SUBTRACT_BIT : in.analog - isa::CND0;
    // Shifting 1u by 32 or more is undefined, so the bound is tested first: n = 17 would name bit
    // 32 and gives 0, no bit.
    s.subtract_bit = CONDITION_BIT_BASE + n < HOLDER_BITS ? condition_bit(n) : 0u;
  } else {
    const auto operation = static_cast<Operation>(in.alu);
    // Without a condition code condition_word stays 1, so only these can be skipped.
    const bool guarded = (operation == Operation::Add || operation == Operation::Lda) &&
                         s.analog.analog == Analog::Condition;
    s.kind = operation_kind(operation, destination, guarded);
  }
  return s;
}

void plan_quiet(Steps& steps, const std::array<bool, isa::PROGRAM_LENGTH>& watched, const MachineState& state) {
  const DataWord* const dar = &state.cells[DAR_INDEX];
  for (size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    const bool exact = s.source == nullptr || s.dest == nullptr || s.kind == OperationKind::BadAlu || watched[i];
    s.quiet = exact ? OperationKind::Exact : s.kind;
    // Cleared first because the bits are OR-ed in below, and a second plan must not keep those of
    // the first.
    s.reuse = 0;
    if (exact) continue;
    if (s.source == dar) s.reuse |= SOURCE_DAR;
    // Step 0 follows the last one: (0 + 192 - 1) % 192 is 191. ThreadedStretches::build wraps the
    // same way and run loads the first `last` from that cell, so the bits also hold for the
    // instruction a chain starts with.
    const DataWord* previous = steps[(i + steps.size() - 1) % steps.size()].dest;
    if (previous != nullptr && previous != dar) {
      if (s.source == previous) s.reuse |= REUSE_A;
      if (s.dest == previous) s.reuse |= REUSE_B;
    }
  }
}

Landmarks find_landmarks(const Steps& steps) {
  Landmarks l;
  const int length = isa::PROGRAM_LENGTH;
  int eop = -1;
  for (int i = 0; i < length; ++i) {
    if (steps[static_cast<size_t>(i)].analog.analog == Analog::Eop) eop = i;
    l.eop_before[static_cast<size_t>(i)] = static_cast<int16_t>(eop);
  }
  eop = length;
  int input = length;
  for (int i = length; i-- > 0;) {
    const Analog analog = steps[static_cast<size_t>(i)].analog.analog;
    if (analog == Analog::Eop) eop = i;
    if (analog == Analog::Input) input = i;
    l.eop_from[static_cast<size_t>(i)] = static_cast<int16_t>(eop);
    l.input_from[static_cast<size_t>(i)] = static_cast<int16_t>(input);
  }
  // The bound is reread on every turn. An EOP at 10 pulls pass_end in to 10 + EOP_PASS_REMAINING;
  // one at 12, still before that end, moves it to 12 + EOP_PASS_REMAINING, while an EOP at or past
  // the end is not reached.
  for (int i = 0; i < l.pass_end; ++i)
    if (steps[static_cast<size_t>(i)].analog.analog == Analog::Eop)
      l.pass_end = std::min(i + EOP_PASS_REMAINING, length);
  l.first_input.fill(static_cast<int16_t>(length));
  // Walking down writes the earliest IN of a channel last: with INs at 50 and 30 the entry ends as
  // 30. A channel without an IN before pass_end keeps 192.
  for (int i = l.pass_end; i-- > 0;) {
    const Step& s = steps[static_cast<size_t>(i)];
    if (s.analog.analog == Analog::Input) l.first_input[s.analog.channel] = static_cast<int16_t>(i);
  }
  return l;
}

}  // namespace sim::engine
