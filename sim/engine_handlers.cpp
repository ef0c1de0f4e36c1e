/*
 * Builds the chains that run() starts: a decoded Step becomes one Op per saturation mode, with the
 * handler its HandlerKey selects, or `leave` where the chain has to stop. plan_quiet must have set
 * `quiet` and `reuse` before build, and build must come before run, since an Op's handler is null
 * until then. The Ops point to the object's own frame, through which `leave` finds the state
 * again.
 */
#include "sim/engine_handlers.h"

namespace sim::engine {

namespace {

// The operation of a decoded kind, from the one list of kinds.
constexpr Operation operation_of(OperationKind kind) {
#define SIM_KIND_OPERATION(name, operation, destination, guarded) \
  if (kind == OperationKind::name) return operation;
  SIM_OPERATION_KINDS(SIM_KIND_OPERATION)
#undef SIM_KIND_OPERATION
  return Operation::Xor;
}

// The Op of step `s` starting in `mode`; its handler is `leave` where none serves it.
Op op_of(const Step& s, const MachineState& state, int mode, Frame* frame) {
  Op op;
  op.handler = leave;
  op.frame = frame;
  if (s.quiet == OperationKind::Exact) return op;
  const DataWord* const dar = &state.cells[DAR_INDEX];
  const bool in_cells = s.source >= state.cells.data() && s.source < state.cells.data() + CELL_COUNT;

  HandlerKey key;
  key.operation = operation_of(s.kind);
  key.shift = s.shift.left != 0 ? ShiftKind::Left : s.shift.right != 0 ? ShiftKind::Right : ShiftKind::None;
  // DAR is read from the chain's register, because its cell is out of date until `leave` writes
  // it.
  if (s.source == dar) {
    key.source = Source::Dar;
  } else if (in_cells) {
    key.source = (s.reuse & REUSE_A) ? Source::Last : Source::Cell;
    op.a.cell = s.source;
  } else {
    key.source = Source::Constant;
    DataWord value = *s.source;
    // Shifted once here: with a count of 1, 7 becomes 3 and -7 becomes -3. A left shift stays with
    // the handler, since its result depends on the mode and may count an overflow.
    if (key.shift == ShiftKind::Right) {
      value = shift_right(value, s.shift);
      key.shift = ShiftKind::None;
    }
    op.a.value = value;
  }
  if (s.dest == dar) {
    key.target = Target::Dar;
  } else {
    key.target = (s.reuse & REUSE_B) ? Target::Last : Target::Cell;
    op.b = s.dest;
  }
  key.analog = s.analog.analog;
  key.mode = mode;
  op.round_bits = s.shift.round_bits;
  op.shift = key.shift == ShiftKind::Left ? s.shift.left : s.shift.right;
  op.channel = s.analog.channel;
  op.mask = key.analog == Analog::Out ? 1u << s.analog.channel : s.analog.mask;
  op.subtract_bit = s.subtract_bit;
  const Handler handler = handler_for(key);
  if (handler != nullptr) op.handler = handler;
  return op;
}

}  // namespace

Handler handler_for(const HandlerKey& key) {
  const size_t slot = static_cast<size_t>(handler_slot(key));
  switch (key.operation) {
#define SIM_HANDLERS_OF(name) \
  case Operation::name:       \
    return operation_handlers<Operation::name>()[slot];
    SIM_OPERATIONS(SIM_HANDLERS_OF)
#undef SIM_HANDLERS_OF
  }
  return nullptr;
}

Exit leave(const Op* op, int32_t dar, int32_t sign, int32_t, int64_t overflows, double time, double,
           Carried operand, Carried condition) {
  // The instruction of `op` itself has not run. `last` needs no writing back, as the handler that
  // produced it already stored it in its cell.
  MachineState* const state = op->frame->state;
  state->cells[DAR_INDEX] = dar;
  state->sign_change_flag = static_cast<int16_t>(sign);
  state->sim_time = time;
  state->operand_a = carried(operand);
  state->condition_word = carried(condition);
  return {op, overflows};
}

void build_ops(OpTable& ops, const Steps& steps, const MachineState& state, Frame* frame) {
  for (int mode = 0; mode < MODE_COUNT; ++mode) {
    // A handler changes mode by stepping one table over: instruction 10 in mode 0 that leaves mode
    // 1 goes on at index 10 + 1 + 193 = 204, which is instruction 11 of mode 1.
    Op* const table = ops.data() + mode * OPS_PER_MODE;
    for (size_t i = 0; i < steps.size(); ++i) table[i] = op_of(steps[i], state, mode, frame);
    table[isa::PROGRAM_LENGTH] = Op{};
    table[isa::PROGRAM_LENGTH].handler = leave;
    table[isa::PROGRAM_LENGTH].frame = frame;
  }
}

ThreadedStretches::ThreadedStretches(MachineState& state, InputSampler& sampler) : state_(state) {
  frame_.state = &state;
  frame_.sampler = &sampler;
}

void ThreadedStretches::build(const Steps& steps, int pass_end) {
  build_ops(ops_, steps, state_, &frame_);
  for (size_t i = 0; i < steps.size(); ++i) previous_dest_[i] = steps[(i + steps.size() - 1) % steps.size()].dest;
  // No chain goes on past the end that the EOPs give every pass: `leave` stays there.
  pass_end_ = pass_end;
  // Both tables need the stop, since a chain may arrive in either mode. At 192 build_ops has
  // already put it there.
  if (pass_end < isa::PROGRAM_LENGTH)
    for (int m = 0; m < MODE_COUNT; ++m) ops_[static_cast<size_t>(m * OPS_PER_MODE + pass_end)].handler = leave;
}

}  // namespace sim::engine
