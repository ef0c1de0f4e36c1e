// Threaded handlers: every instruction that the quiet stretches of a run may execute
// becomes an Op whose handler is an instance of one template over the operations of
// engine_operations.h, specialised for the instruction's operation, where operand A
// comes from, its shift, where B is, its analog operation and the saturation mode it
// starts in. A handler ends in a jump to the next instruction's handler (a tail
// call), with DAR, the previous result, the sign change flag, the overflow count and
// the time passed in registers; `leave` ends the chain and gives them back. The
// cells are reached through pointers in the Ops, so the state needs no register.
// ThreadedStretches runs the quiet stretches with them. Internal to the engine.
#pragma once

#include <array>
#include <cstdint>
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sim/engine_back_end.h"
#include "sim/engine_decode.h"
#include "sim/engine_host.h"
#include "sim/engine_operations.h"
#include "sim/machine_state.h"

namespace sim::engine {

// Where operand A comes from: a memory cell read from the state; the memory cell
// the previous instruction wrote, whose value the chain still holds (`last`); DAR,
// held in the chain; a constant (with any right shift applied when decoded).
#define SIM_SOURCES(X) X(Cell) X(Last) X(Dar) X(Constant)
enum class Source : uint8_t { SIM_SOURCES(SIM_LIST_ENUMERATOR) };
constexpr int SOURCE_KINDS = 0 SIM_SOURCES(SIM_LIST_COUNT);
// The shifter: none, right (divide by 2^count toward zero), left (through the limiter).
#define SIM_SHIFT_KINDS(X) X(None) X(Right) X(Left)
enum class ShiftKind : uint8_t { SIM_SHIFT_KINDS(SIM_LIST_ENUMERATOR) };
constexpr int SHIFT_KINDS = 0 SIM_SHIFT_KINDS(SIM_LIST_COUNT);
// Where B is: a memory cell read from the state, the memory cell the previous
// instruction wrote (its value is `last`), or DAR.
#define SIM_TARGETS(X) X(Cell) X(Last) X(Dar)
enum class Target : uint8_t { SIM_TARGETS(SIM_LIST_ENUMERATOR) };
constexpr int TARGET_KINDS = 0 SIM_TARGETS(SIM_LIST_COUNT);
// The analog half is the decoded Analog itself (ANALOG_KINDS of them).
constexpr int MODE_COUNT = 2;  // saturation_mode 0 (wrap-around) and 1 (saturation)

// Handlers of one operation, by handler_slot().
constexpr int HANDLERS_PER_OPERATION = SOURCE_KINDS * SHIFT_KINDS * TARGET_KINDS * ANALOG_KINDS * MODE_COUNT;

// The Ops of one mode: one per instruction, then the pass end, whose handler is
// always `leave`. The Ops of mode m start at m * OPS_PER_MODE.
constexpr int OPS_PER_MODE = isa::PROGRAM_LENGTH + 1;

struct Op;

// A handler passes on to the next one by a tail call. An optimising build makes it
// a jump anyway; where the compiler can promise it (clang's musttail, GCC's from
// version 15) it is promised, so a debug build runs in constant stack too. Without
// the promise a chain still ends at the pass end, so the stack it takes is bounded
// by one pass of 192 frames. WebAssembly has tail calls only with its tail-call
// feature (-mtail-call); the browser build without it runs on the bounded stack.
#if defined(__has_cpp_attribute) && (!defined(__wasm__) || defined(__wasm_tail_call__))
#if __has_cpp_attribute(clang::musttail)
#define SIM_TAIL_CALL [[clang::musttail]]
#elif __has_cpp_attribute(gnu::musttail)
#define SIM_TAIL_CALL [[gnu::musttail]]
#endif
#endif
#ifndef SIM_TAIL_CALL
#define SIM_TAIL_CALL
#endif

// A 32-bit value carried along the chain in a vector register where there are
// vector registers to spare (x86-64), so that the general registers stay with the
// data path.
#if defined(__x86_64__) && defined(__SSE2__)
using Carried = double;  // the 32 bits in the low half; never used as a number
SIM_ALWAYS_INLINE Carried carry(int32_t value) { return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_cvtsi32_si128(value))); }
SIM_ALWAYS_INLINE int32_t carried(Carried c) { return _mm_cvtsi128_si32(_mm_castpd_si128(_mm_set_sd(c))); }
#else
using Carried = int32_t;
SIM_ALWAYS_INLINE Carried carry(int32_t value) { return value; }
SIM_ALWAYS_INLINE int32_t carried(Carried c) { return c; }
#endif

// Where the chain ended (the Op whose handler was `leave`) and the instructions
// after which the limiter corrected a value.
struct Exit {
  const Op* at;
  int64_t overflows;
};

// A handler: runs its Op's instruction on the values in registers and the cells its
// Op points to, and passes on to the next Op. `last` is the value of the memory
// cell the previous instruction wrote; `sign` the sign change flag; `time` sim_time
// in ms, `step` the time step; `operand` operand A of the previous instruction,
// `condition` the condition word of the last condition step.
using Handler = Exit (*)(const Op* op, int32_t dar, int32_t sign, int32_t last, int64_t overflows, double time,
                         double step, Carried operand, Carried condition);

// What the handlers reach beside the cells: the state (the sample register, and
// where `leave` writes back), what the OUTs of the chain recorded (all in one pass,
// so the last value of a channel is the one that stays), and the sampler.
struct Frame {
  MachineState* state = nullptr;
  StretchOutputs outputs;
  InputSampler* sampler = nullptr;
};

// One instruction as its handler needs it; 48 bytes.
struct Op {
  Handler handler = nullptr;
  union Source {
    const DataWord* cell;  // Source::Cell: operand A's cell
    int64_t value;         // Source::Constant: the constant, any right shift applied
  } a{};
  DataWord* b = nullptr;    // Target::Cell and Last: B's cell
  Frame* frame = nullptr;   // every Op's, `leave`'s too
  uint32_t round_bits = 0;  // ShiftKind::Right: 2^count - 1
  uint32_t mask = 0;        // CND n, CNDS: the condition bit; CVT n: the bit tried; OUT n: bit n
  uint32_t subtract_bit = 0;  // the conditional subtract: the DAR bit it sets, 0 none
  uint8_t shift = 0;        // the shift count, right or left
  uint8_t channel = 0;      // OUT n: the channel; IN n: the input
};
static_assert(sizeof(void*) != 8 || sizeof(Op) == 48, "three Ops per two cache lines");  // 40 with 32-bit pointers

// What selects a handler.
struct HandlerKey {
  Operation operation = Operation::Xor;
  Source source = Source::Cell;
  ShiftKind shift = ShiftKind::None;
  Target target = Target::Cell;
  Analog analog = Analog::None;
  int mode = SATURATE;
};

// The index of a key among its operation's handlers.
constexpr int handler_slot(const HandlerKey& k) {
  return (((static_cast<int>(k.source) * SHIFT_KINDS + static_cast<int>(k.shift)) * TARGET_KINDS +
           static_cast<int>(k.target)) * ANALOG_KINDS + static_cast<int>(k.analog)) * MODE_COUNT + k.mode;
}

// The handler of a key, or null for a combination no instruction decodes to (SUB
// under a condition is the conditional subtract, which needs one; a constant's
// right shift is applied when decoded).
Handler handler_for(const HandlerKey& key);

// The handlers of one operation by handler_slot(), each entry null or the instance
// for the key; defined in one object file per operation.
template <Operation O>
const std::array<Handler, HANDLERS_PER_OPERATION>& operation_handlers();

// Ends a chain: writes DAR, the sign change flag, the time, operand A and the
// condition word back to op->frame->state (the quiet stretches set the condition
// word to 1 when the last instruction had no condition step).
Exit leave(const Op* op, int32_t dar, int32_t sign, int32_t last, int64_t overflows, double time, double step,
           Carried operand, Carried condition);

// The Ops of both modes for the decoded steps: ops[mode * OPS_PER_MODE + i] runs
// instruction i starting in that saturation mode, and its handler passes on to the
// Op of the mode the instruction leaves. A step the quiet stretches may not run
// (Step::quiet is Exact) and the pass end get `leave`. `frame` is every Op's.
using OpTable = std::array<Op, MODE_COUNT * OPS_PER_MODE>;
void build_ops(OpTable& ops, const Steps& steps, const MachineState& state, Frame* frame);

// The threaded handlers as a back end of the quiet stretches: a stretch is a chain
// of handlers from its first Op, which ends at a `leave` put at its end for it.
class ThreadedStretches final : public StretchBackEnd {
 public:
  ThreadedStretches(MachineState& state, InputSampler& sampler);
  ThreadedStretches(const ThreadedStretches&) = delete;
  ThreadedStretches& operator=(const ThreadedStretches&) = delete;

  void build(const Steps& steps, int pass_end) override;
  StretchEnd run(int first, int end, int mode, double time, double step) override;
  // One pass: the handlers pass no pass end.
  StretchEnd run_passes(int64_t, int mode, double time, double step) override {
    return run(0, pass_end_, mode, time, step);
  }

 private:
  MachineState& state_;
  OpTable ops_;
  Frame frame_;
  std::array<const DataWord*, isa::PROGRAM_LENGTH> previous_dest_{};  // the destination of instruction i - 1
  int pass_end_ = isa::PROGRAM_LENGTH;  // where every pass's `leave` stands
};

// Here, not in engine_handlers.cpp, so that the runner's passes get it inline.
SIM_ALWAYS_INLINE StretchEnd ThreadedStretches::run(int first, int end, int mode, double time, double step) {
  MachineState& st = state_;
  Op* const ops = ops_.data();
  // A stretch that ends before the program end ends at `leave` put there, unless
  // the pass end already has it.
  std::array<Handler, MODE_COUNT> kept{};
  const bool cut = end < isa::PROGRAM_LENGTH && end != pass_end_;
  if (cut) {
    for (int m = 0; m < MODE_COUNT; ++m) {
      Op& op = ops[static_cast<size_t>(m * OPS_PER_MODE + end)];
      kept[static_cast<size_t>(m)] = op.handler;
      op.handler = leave;
    }
  }
  const DataWord* previous = previous_dest_[static_cast<size_t>(first)];
  const Op* const start = ops + static_cast<size_t>(mode * OPS_PER_MODE + first);
  const Exit exit = start->handler(start, st.cells[DAR_INDEX], st.sign_change_flag, previous != nullptr ? *previous : 0,
                                   0, time, step, carry(st.operand_a), carry(st.condition_word));
  if (cut) {
    for (int m = 0; m < MODE_COUNT; ++m)
      ops[static_cast<size_t>(m * OPS_PER_MODE + end)].handler = kept[static_cast<size_t>(m)];
  }
  StretchEnd e;
  const int at = static_cast<int>(exit.at - ops);
  static_assert(MODE_COUNT == 2, "a chain ends in the table of mode 0 or that of mode 1");
  e.mode = at >= OPS_PER_MODE ? 1 : 0;
  e.at = at - e.mode * OPS_PER_MODE;
  e.overflows = exit.overflows;
  e.outputs = frame_.outputs;
  frame_.outputs.written = 0;
  return e;
}

}  // namespace sim::engine
