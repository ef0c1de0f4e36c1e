#include "sim/jit_compiler.h"

#include <cstddef>

// Errors are values here: xbyak records the first one instead of throwing.
#define XBYAK_NO_EXCEPTION
#include <xbyak/xbyak.h>

#include "sim/engine_operations.h"

namespace sim::engine {

namespace {

using Xbyak::Label;
using Xbyak::Reg32;
using Xbyak::Reg64;
namespace reg = Xbyak::util;

// The registers that hold the data path across blocks; the first ones are kept
// across calls by the ABI, the others are saved around the sampler's call.
const Reg64 STATE = reg::rbx;      // the MachineState, STATE_BIAS bytes in
const Reg32 DAR = reg::r12d;
const Reg32 SIGN = reg::r13d;      // sign_change_flag, 0 or 1
const Reg64 OVERFLOWS = reg::r14;  // instructions after which the limiter corrected
const Reg32 A = reg::esi;          // operand A
const Reg32 CONDITION = reg::edi;  // the condition word
const Reg32 BUDGET = reg::r11d;    // instructions a cut stretch has left
const Xbyak::Xmm TIME = reg::xmm0;
const Xbyak::Xmm STEP = reg::xmm1;
// The limiter's constants, in registers: the code is shorter and its decoding
// faster without them as immediates. MAX is taken as a temporary by the few
// instructions that need one more, which put it back.
const Reg32 HALF = reg::ebp;  // 2^23, so that x + HALF is x - DATA_WORD_MIN
const Reg32 SPAN = reg::r15d;  // 2^24
const Reg32 MAX = reg::r9d;    // DATA_WORD_MAX
// Within a block: B of a memory destination and the limiter's two temporaries, the
// corrections of the operation where they are counted apart, and one more.
const Reg32 B = reg::eax;
const Reg32 T1 = reg::ecx;
const Reg32 T2 = reg::edx;
const Reg32 CORRECTED = reg::r8d;
const Reg32 T3 = reg::r10d;

// The code's frame on the stack, by offset from rsp. Where the code keeps the
// cells in the frame (frame_cells_), cell n is at 4n - FRAME_CELLS_BELOW, partly in
// the 128 bytes below rsp that the ABI keeps from signal handlers, so that every
// cell is within a signed byte of rsp; the sampler's call moves rsp below them.
constexpr int FRAME_CELLS_BELOW = 84;
constexpr int FRAME_OUTPUTS = 80;     // a StretchOutputs
constexpr int FRAME_CORRECTED = 100;  // a shift's correction kept across a guarded operation
constexpr int FRAME_OPERAND = 104;    // operand A, the condition word, the countdown and
constexpr int FRAME_CONDITION = 108;  // the time, around the sampler's call
constexpr int FRAME_BUDGET = 112;
constexpr int FRAME_ENDS = 116;       // pass ends the code may still pass
constexpr int FRAME_TIME = 120;
constexpr int FRAME_STEP = 128;       // the time step
constexpr int FRAME_SAMPLER = 136;    // the InputSampler
constexpr int FRAME_CONTEXT = 144;    // the JitContext
constexpr int FRAME_SIZE = 152;       // with the six registers pushed, rsp stays 16-byte aligned
constexpr int RED_ZONE = 128;
static_assert(sizeof(DataWord) * DAR_INDEX - FRAME_CELLS_BELOW <= FRAME_OUTPUTS, "the cells end below the outputs");
static_assert(FRAME_CELLS_BELOW <= RED_ZONE, "the cells below rsp lie in the red zone");
static_assert(FRAME_OUTPUTS + sizeof(StretchOutputs) <= FRAME_CORRECTED, "the outputs fit their place");
static_assert(sizeof(StretchOutputs) == 20 && offsetof(StretchOutputs, written) == 16, "outputs copied as 16 + 4 bytes");

// The cells go into the frame where the code runs at least this many instructions
// for each cell it copies.
constexpr int FRAME_CELLS_RUN = 3;

constexpr int MODES = 2;
constexpr int VARIANTS = 2;  // without and with the countdown
// The state register points this far into the state, so that every cell is within
// a signed byte's displacement of it.
constexpr int STATE_BIAS =
    static_cast<int>(offsetof(MachineState, cells)) + static_cast<int>(sizeof(DataWord)) * CELL_COUNT / 2;
// Generous bounds of the code: a block takes at most this many bytes, the entry,
// the exits and the alignment less than the rest.
constexpr size_t BLOCK_BYTES = 320;
constexpr size_t FIXED_BYTES = 4096;
constexpr size_t CODE_BYTES = VARIANTS * MODES * isa::PROGRAM_LENGTH * BLOCK_BYTES + FIXED_BYTES;

constexpr uint32_t exit_word(int at, int mode) {
  return static_cast<uint32_t>(at) | static_cast<uint32_t>(mode) << JIT_EXIT_MODE_SHIFT;
}

// The sampler's call from the code, as a plain function: an IN whose input is not
// yet sampled in the pass.
bool sample_quietly(InputSampler* sampler, int input, double time) noexcept {
  return sampler->sample_quietly(input, time);
}

// The operation of a decoded kind, its destination and whether it is guarded, from
// the one list of kinds.
struct Kind {
  Operation operation;
  Destination destination;
  bool guarded;
};
constexpr Kind kind_of(OperationKind kind) {
#define SIM_KIND_OF(name, operation, destination, guarded) \
  if (kind == OperationKind::name) return {operation, destination, guarded};
  SIM_OPERATION_KINDS(SIM_KIND_OF)
#undef SIM_KIND_OF
  return {Operation::Xor, Destination::Memory, false};
}

// The digital half of an operation that reads no B (LDA, LIM, ABS) on a constant A,
// worked out as the exact path works it: `p` gives the results; true when the
// limiter corrected.
bool fold(OperationKind kind, DataPath& p, bool saturate) {
  Corrections corrected = 0;
  switch (kind) {
#define SIM_FOLD(name, operation, destination, guarded)                      \
  case OperationKind::name:                                                  \
    operate<operation, destination, guarded>(p, 1, 0, saturate, corrected); \
    break;
    SIM_OPERATION_KINDS(SIM_FOLD)
#undef SIM_FOLD
    case OperationKind::BadAlu:
    case OperationKind::Exact:
      break;
  }
  return corrected != 0;
}

// The sign change flag is read by a conditional subtract and a guarded addition,
// and written without being read by ABS, ABA, SUB and ADD.
bool reads_sign(OperationKind kind) {
  const Kind k = kind_of(kind);
  return k.operation == Operation::ConditionalSub || (k.guarded && k.operation == Operation::Add);
}
bool sets_sign(OperationKind kind) {
  const Kind k = kind_of(kind);
  return !k.guarded && (k.operation == Operation::Abs || k.operation == Operation::Aba ||
                        k.operation == Operation::Sub || k.operation == Operation::Add);
}

// What a value is known to be at compile time: nothing, inside the DataWord range,
// or at most 2^22 from zero (a right shift of a value inside the range), which ABS
// cannot take out of the range.
enum class Range : uint8_t { Unknown, Inside, Half };

constexpr bool inside(int32_t v) { return v >= DATA_WORD_MIN && v <= DATA_WORD_MAX; }
constexpr Range range_of(int32_t v) {
  return v >= -(1 << 22) && v <= (1 << 22) ? Range::Half : inside(v) ? Range::Inside : Range::Unknown;
}
constexpr uint64_t bit_of(int cell) { return uint64_t{1} << cell; }

// Everything the code of an instruction in a mode depends on, worked out once for
// the range analysis and again for the emission: where its operands are, what is
// known of their ranges, what it limits at run time, what it folds at compile time.
struct Plan {
  Kind k{};
  bool dest_dar = false, source_dar = false, constant = false;
  int a_cell = -1, b_cell = -1;  // memory cells, -1 for DAR or a constant
  bool left = false, right = false;
  int after = SATURATE;  // the mode of the digital half
  bool reads_b = false;
  int32_t a_value = 0;            // a constant operand A after the shifter
  bool folded = false;            // the whole digital half known at compile time
  DataPath folded_path;
  bool known_correction = false;  // a correction found at compile time
  bool shift_limits = false;      // a left shift limited at run time
  bool op_limits = false;         // the operation limited at run time
  uint64_t inside_after = 0;      // the cells (bit 40: DAR) known inside the range after it
};

Plan plan_of(const Step& s, int mode, uint64_t inside_before, const MachineState& state) {
  Plan p;
  p.k = kind_of(s.quiet);
  const DataWord* const cells = state.cells.data();
  p.dest_dar = p.k.destination == Destination::Dar;
  p.source_dar = s.source == &state.cells[DAR_INDEX];
  const bool source_cell = s.source >= cells && s.source < cells + DAR_INDEX;
  p.constant = !p.source_dar && !source_cell;
  p.a_cell = source_cell ? static_cast<int>(s.source - cells) : -1;
  p.b_cell = p.dest_dar ? -1 : static_cast<int>(s.dest - cells);
  p.left = s.shift.left != 0;
  p.right = s.shift.right != 0;
  p.after = mode;
  if (s.analog.analog == Analog::Eop) p.after = SATURATE;
  if (s.analog.analog == Analog::Condition && s.analog.mode_switch >= 0) p.after = s.analog.mode_switch;
  const Operation o = p.k.operation;
  p.reads_b = !(o == Operation::Lim || o == Operation::Abs || (o == Operation::Lda && !p.k.guarded));

  // Operand A and what is known of it.
  Range a = Range::Unknown;
  if (p.constant) {
    p.a_value = *s.source;
    if (p.right) p.a_value = shift_right(p.a_value, s.shift);
    if (p.left) {
      Corrections corrected = 0;
      p.a_value = shift_left(p.a_value, s.shift, mode == SATURATE, corrected);
      p.known_correction = corrected != 0;
    }
    a = range_of(p.a_value);
  } else {
    const int source = p.source_dar ? DAR_INDEX : p.a_cell;
    if (inside_before & bit_of(source)) a = Range::Inside;
    // A right shift halves the value: by 8 or more, any 32-bit value comes inside.
    if (p.right) {
      if (s.shift.right >= 9 || (a != Range::Unknown && s.shift.right >= 1))
        a = Range::Half;
      else if (s.shift.right == 8)
        a = Range::Inside;
    }
    p.shift_limits = p.left;
    if (p.left) a = mode == SATURATE ? Range::Inside : Range::Unknown;
    if (p.source_dar && !p.dest_dar && a == Range::Half) a = Range::Inside;  // the fill sets 15 low bits
  }
  const bool b_inside = inside_before & bit_of(p.dest_dar ? DAR_INDEX : p.b_cell);

  // The digital half: a limiter is left out where its value cannot be outside.
  bool result_inside = false;
  if (p.constant && !p.reads_b) {
    p.folded = true;
    p.folded_path.a = p.a_value;
    p.known_correction = fold(s.quiet, p.folded_path, p.after == SATURATE) || p.known_correction;
    result_inside = inside(p.dest_dar ? p.folded_path.dar : p.folded_path.b);
  } else {
    bool needs_limit = limits(o);
    if (o == Operation::Lda && a != Range::Unknown) needs_limit = false;
    if (o == Operation::And && a != Range::Unknown && b_inside) needs_limit = false;
    if (o == Operation::Abs && a == Range::Half) needs_limit = false;
    p.op_limits = needs_limit;
    bool value_inside = needs_limit ? p.after == SATURATE : true;
    if (o == Operation::Xor) value_inside = a != Range::Unknown && b_inside;
    if (o == Operation::Lim) value_inside = true;
    if (p.k.guarded) value_inside = value_inside && b_inside;  // the old value stays when the condition fails
    result_inside = value_inside;
  }

  // CVTS and CVT n keep DAR inside (they set its sign bits, or a bit below 23).
  uint64_t known = inside_before;
  const int dest = p.dest_dar ? DAR_INDEX : p.b_cell;
  known = result_inside ? known | bit_of(dest) : known & ~bit_of(dest);
  // The conditional subtract sets a DAR bit: up to bit 22 DAR stays inside.
  if (o == Operation::ConditionalSub && !p.dest_dar && s.subtract_bit > (1u << 22)) known &= ~bit_of(DAR_INDEX);
  p.inside_after = known;
  return p;
}

// Where a limiter's correction goes: nowhere (the instruction's count is known at
// compile time, or not counted), straight into the overflow count, or into
// CORRECTED, which the instruction adds up once.
enum class Count { None, Direct, Into };

class Emitter : public Xbyak::CodeGenerator {
 public:
  Emitter(uint8_t* memory, const Steps& steps, int pass_end, const MachineState& state)
      : CodeGenerator(CODE_BYTES, memory),
        steps_(steps),
        pass_end_(pass_end),
        state_(state),
        count_(state.overflow_indication != 0) {
    setDefaultJmpNEAR(true);  // forward jumps may cross a table of blocks
  }

  void generate();
  // The address of block i of a table (after generate()); null past the pass end.
  const void* block(int variant, int mode, int i) const {
    if (i >= pass_end_) return nullptr;
    return labels_[static_cast<size_t>(variant)][static_cast<size_t>(mode)][static_cast<size_t>(i)].getAddress();
  }
  uint64_t inside(int mode, int i) const { return inside_[static_cast<size_t>(mode)][static_cast<size_t>(i)]; }

 private:
  // What the code may leave out after instruction i: a value that no later
  // instruction reads before it is written again, and that no exit of the code
  // gives back first. The code with the countdown may exit after any instruction.
  struct Live {
    bool sign = true;  // the sign change flag after it
    bool exit = true;  // the code may stop after it (operand A and the condition word are read)
  };
  Live live_after(int i, bool counted) const { return counted ? Live{} : live_[static_cast<size_t>(i)]; }
  void find_live();
  void find_inside();

  void entry_and_exits();
  void exit_at(int at, int mode) {
    mov(reg::eax, exit_word(at, mode));
    jmp(exit_);
  }
  // A field of the state, and cell n.
  Xbyak::RegExp field(size_t offset) const { return STATE + (static_cast<int>(offset) - STATE_BIAS); }
  Xbyak::Address state_cell(int n) const {
    return dword[field(offsetof(MachineState, cells) + sizeof(DataWord) * static_cast<size_t>(n))];
  }
  Xbyak::Address frame_cell(int n) const { return dword[reg::rsp + (static_cast<int>(sizeof(DataWord)) * n - FRAME_CELLS_BELOW)]; }
  Xbyak::Address cell(int n) const { return frame_cells_ ? frame_cell(n) : state_cell(n); }
  Xbyak::Address frame(int offset) const { return dword[reg::rsp + offset]; }
  void find_cells();

  void instruction(int i, int mode, bool counted);
  void pass_end(int mode);
  void input(int channel, int i, int mode);
  void limit(const Reg32& x, int mode, Count count);
  void shift_right_by(const Reg32& x, const Shift& shift);
  void absolute(const Reg32& x);

  const Steps& steps_;
  const int pass_end_;
  const MachineState& state_;
  const bool count_;  // overflow indication on: the corrections are counted
  // The cells the code reads or writes, and those it writes. Where the pass is long
  // enough for their copies to pay, they are copied into the frame when the code
  // starts and those written back when it stops: the processor forwards a store to
  // a load at the same place from the stack pointer without the round through the
  // cache.
  uint64_t used_cells_ = 0, written_cells_ = 0;
  uint32_t out_channels_ = 0;  // the channels the OUTs before the pass end write
  bool frame_cells_ = false;
  Label exit_;
  std::array<Label, MODES> budget_exit_;
  // labels_[variant][mode][i]: block i; [pass_end] is the exit at the pass end.
  std::array<std::array<std::array<Label, isa::PROGRAM_LENGTH + 1>, MODES>, VARIANTS> labels_;
  std::array<Live, isa::PROGRAM_LENGTH> live_;  // for the code without the countdown
  // inside_[mode][i]: the cells (bit 40: DAR) that every way into block i leaves
  // inside the DataWord range; a stretch that starts there is checked for them.
  std::array<std::array<uint64_t, isa::PROGRAM_LENGTH + 1>, MODES> inside_{};
};

void Emitter::find_live() {
  bool sign = true;  // after the last instruction: the pass end, an exit
  for (int i = pass_end_; i-- > 0;) {
    Live& l = live_[static_cast<size_t>(i)];
    const Step* next = i + 1 < pass_end_ ? &steps_[static_cast<size_t>(i + 1)] : nullptr;
    // Before an exact step, before an IN (whose sampling may stop) and at the pass
    // end the code may stop.
    l.exit = next == nullptr || next->quiet == OperationKind::Exact || next->analog.analog == Analog::Input;
    if (l.exit || reads_sign(next->quiet))
      sign = true;
    else if (sets_sign(next->quiet))
      sign = false;
    l.sign = sign;
  }
}

// The cells known inside the range at each block: nothing at a block the code is
// only entered at; at a block that others run into, what all of them leave.
void Emitter::find_inside() {
  std::array<std::array<bool, isa::PROGRAM_LENGTH + 1>, MODES> reached{};
  for (int i = 0; i < pass_end_; ++i) {
    const Step& s = steps_[static_cast<size_t>(i)];
    if (s.quiet == OperationKind::Exact) continue;
    for (int mode = 0; mode < MODES; ++mode) {
      const Plan p = plan_of(s, mode, inside_[static_cast<size_t>(mode)][static_cast<size_t>(i)], state_);
      const size_t to = static_cast<size_t>(p.after), next = static_cast<size_t>(i + 1);
      inside_[to][next] = reached[to][next] ? inside_[to][next] & p.inside_after : p.inside_after;
      reached[to][next] = true;
    }
  }
}

void Emitter::find_cells() {
  int run = 0;
  for (int i = 0; i < pass_end_; ++i) {
    const Step& s = steps_[static_cast<size_t>(i)];
    if (s.quiet == OperationKind::Exact) continue;
    ++run;
    const Plan p = plan_of(s, SATURATE, 0, state_);
    if (p.a_cell >= 0) used_cells_ |= bit_of(p.a_cell);
    if (p.b_cell >= 0) written_cells_ |= bit_of(p.b_cell);
    if (s.analog.analog == Analog::Out) out_channels_ |= 1u << s.analog.channel;
  }
  used_cells_ |= written_cells_;
  frame_cells_ = run >= FRAME_CELLS_RUN * __builtin_popcountll(used_cells_);
}

void Emitter::generate() {
  find_cells();
  find_live();
  find_inside();
  entry_and_exits();
  for (size_t variant = 0; variant < VARIANTS; ++variant) {
    for (int mode = 0; mode < MODES; ++mode) {
      for (int i = 0; i < pass_end_; ++i) {
        L(labels_[variant][static_cast<size_t>(mode)][static_cast<size_t>(i)]);
        if (steps_[static_cast<size_t>(i)].quiet == OperationKind::Exact)
          exit_at(i, mode);
        else
          instruction(i, mode, variant == 1);
      }
      L(labels_[variant][static_cast<size_t>(mode)][static_cast<size_t>(pass_end_)]);
      if (variant == 0) pass_end(mode);
      exit_at(pass_end_, mode);
    }
  }
}

// The entry (context, state, block, time, step): keeps the registers the ABI asks to
// keep, loads the data path from the context and jumps to the block; the exit (the
// exit word in eax) writes the data path back to the context and returns the time
// (xmm0) and the exit word (rax), the time never passing through memory.
void Emitter::entry_and_exits() {
  using namespace reg;
  push(rbx);
  push(rbp);
  push(r12);
  push(r13);
  push(r14);
  push(r15);
  sub(rsp, FRAME_SIZE);
  mov(qword[rsp + FRAME_CONTEXT], rdi);
  lea(STATE, ptr[rsi + STATE_BIAS]);
  if (frame_cells_)
    for (int n = 0; n < DAR_INDEX; ++n)
      if (used_cells_ & bit_of(n)) {
        mov(r8d, state_cell(n));
        mov(frame_cell(n), r8d);
      }
  mov(rax, rdx);
  mov(rcx, rdi);
  mov(DAR, dword[rcx + offsetof(JitContext, dar)]);
  mov(SIGN, dword[rcx + offsetof(JitContext, sign)]);
  mov(A, dword[rcx + offsetof(JitContext, operand)]);
  mov(CONDITION, dword[rcx + offsetof(JitContext, condition)]);
  mov(BUDGET, dword[rcx + offsetof(JitContext, budget)]);
  mov(edx, dword[rcx + offsetof(JitContext, ends)]);
  mov(frame(FRAME_ENDS), edx);
  movsd(qword[rsp + FRAME_STEP], STEP);  // the time and the step come in xmm0 and xmm1
  mov(rdx, qword[rcx + offsetof(JitContext, sampler)]);
  mov(qword[rsp + FRAME_SAMPLER], rdx);
  mov(frame(FRAME_OUTPUTS + offsetof(StretchOutputs, written)), 0);
  xor_(r14d, r14d);
  mov(HALF, static_cast<uint32_t>(-DATA_WORD_MIN));
  mov(SPAN, static_cast<uint32_t>(WRAP_SPAN));
  mov(MAX, static_cast<uint32_t>(DATA_WORD_MAX));
  jmp(rax);

  for (size_t mode = 0; mode < MODES; ++mode) {
    L(budget_exit_[mode]);
    mov(eax, exit_word(JIT_EXIT_BUDGET, static_cast<int>(mode)));
    if (mode + 1 < MODES) jmp(exit_);
  }
  L(exit_);
  if (frame_cells_)
    for (int n = 0; n < DAR_INDEX; ++n)
      if (written_cells_ & bit_of(n)) {
        mov(edx, frame_cell(n));
        mov(state_cell(n), edx);
      }
  mov(rcx, qword[rsp + FRAME_CONTEXT]);
  mov(dword[rcx + offsetof(JitContext, dar)], DAR);
  mov(dword[rcx + offsetof(JitContext, sign)], SIGN);
  mov(dword[rcx + offsetof(JitContext, operand)], A);
  mov(dword[rcx + offsetof(JitContext, condition)], CONDITION);
  mov(edx, frame(FRAME_ENDS));
  mov(dword[rcx + offsetof(JitContext, ends)], edx);
  mov(qword[rcx + offsetof(JitContext, overflows)], OVERFLOWS);
  movdqu(xmm2, xword[rsp + FRAME_OUTPUTS]);
  movdqu(xword[rcx + offsetof(JitContext, outputs)], xmm2);
  mov(edx, frame(FRAME_OUTPUTS + offsetof(StretchOutputs, written)));
  mov(dword[rcx + offsetof(JitContext, outputs) + offsetof(StretchOutputs, written)], edx);
  add(rsp, FRAME_SIZE);
  pop(r15);
  pop(r14);
  pop(r13);
  pop(r12);
  pop(rbp);
  pop(rbx);
  ret();
  align(16);
}

// The limiter on x in `mode`, as limit_value: saturation clamps a value outside the
// range to its bound; wrap-around brings it back by 2^24 once each way. A
// correction is counted as `count` says.
void Emitter::limit(const Reg32& x, int mode, Count count) {
  const Reg64 x64 = x.cvt64();
  if (mode == SATURATE) {
    lea(T1, ptr[x64 + HALF.cvt64()]);  // x - DATA_WORD_MIN: inside when below 2^24 without sign
    if (x == reg::eax) {
      cdq();  // edx: x's sign
    } else {
      mov(T2, x);
      sar(T2, 31);
    }
    xor_(T2, MAX);  // the bound on x's side
    cmp(T1, SPAN);
    cmovae(x, T2);
    // The comparison's carry is "inside".
    if (count == Count::Direct) sbb(OVERFLOWS, -1);
    if (count == Count::Into) sbb(CORRECTED, -1);
    return;
  }
  if (count != Count::None) {
    // Corrected when x - DATA_WORD_MIN is above 2^24, read without sign.
    lea(T1, ptr[x64 + HALF.cvt64()]);
    cmp(SPAN, T1);
    if (count == Count::Direct) adc(OVERFLOWS, 0);
    if (count == Count::Into) adc(CORRECTED, 0);
  }
  // Above 2^23 down by 2^24; then below DATA_WORD_MIN (x + 2^23 negative, which
  // cannot wrap after the first step) up by 2^24.
  mov(T2, x);
  sub(T2, SPAN);
  cmp(x, HALF);
  cmovg(x, T2);
  lea(T1, ptr[x64 + HALF.cvt64()]);
  lea(T2, ptr[x64 + SPAN.cvt64()]);
  test(T1, T1);
  cmovs(x, T2);
}

// x / 2^count truncated toward zero.
void Emitter::shift_right_by(const Reg32& x, const Shift& shift) {
  lea(T1, ptr[x.cvt64() + shift.round_bits]);
  test(x, x);
  cmovs(x, T1);
  sar(x, shift.right);
}

// x := its absolute value modulo 2^32 (-2^31 stays as it is).
void Emitter::absolute(const Reg32& x) {
  mov(T3, x);
  neg(T3);
  cmovns(x, T3);
}

// The end of a pass in `mode` in the code without the countdown: with pass ends
// left to pass, the end as the run loop passes one the host does not hear of
// (Runner::pass_counted and record_stretch_outputs: the sampled marks cleared, the
// time and the pass's OUTs in the history row of cycle_counter, never the reset's
// -1 here, which then advances), and on with instruction 0 of the next pass; else
// on to the exit.
void Emitter::pass_end(int mode) {
  using namespace reg;
  Label stop;
  cmp(frame(FRAME_ENDS), 0);
  je(stop);
  dec(frame(FRAME_ENDS));
  mov(dword[field(offsetof(MachineState, input_sampled))], 0);
  static_assert(sizeof(MachineState::input_sampled) == sizeof(uint32_t), "the sampled marks cleared as one word");
  // The row: cycle_counter read without sign, modulo 1000 (exact for 16 bits).
  movzx(eax, word[field(offsetof(MachineState, cycle_counter))]);
  mov(edx, eax);
  shr(edx, 3);
  imul(edx, edx, 8389);
  shr(edx, 20);
  imul(edx, edx, HISTORY_ROWS);
  sub(eax, edx);
  static_assert(HISTORY_ROWS == 1000, "the row's division is by 1000");
  cvtsd2ss(xmm2, TIME);
  movss(dword[field(offsetof(MachineState, output_times)) + rax * 4], xmm2);
  inc(word[field(offsetof(MachineState, cycle_counter))]);
  if (out_channels_ != 0) {
    mov(ecx, eax);
    shl(ecx, 4);
    static_assert(sizeof(MachineState::output_samples[0]) == 16, "a history row is 16 bytes");
    for (int c = 0; c < OUTPUT_CHANNELS; ++c) {
      if (!(out_channels_ & (1u << c))) continue;
      Label unwritten;
      test(byte[rsp + FRAME_OUTPUTS + static_cast<int>(offsetof(StretchOutputs, written))], 1u << c);
      jz(unwritten);
      movzx(edx, word[rsp + FRAME_OUTPUTS + static_cast<int>(sizeof(int16_t)) * c]);
      mov(word[field(offsetof(MachineState, output_samples) + sizeof(int16_t) * static_cast<size_t>(c)) + rcx], dx);
      mov(word[field(offsetof(MachineState, output_counts) + sizeof(uint16_t) * static_cast<size_t>(c))], ax);
      L(unwritten);
    }
    mov(frame(FRAME_OUTPUTS + offsetof(StretchOutputs, written)), 0);
  }
  jmp(labels_[0][static_cast<size_t>(mode)][0]);
  L(stop);
}

// IN n: the sampler is asked unless the input was sampled in this pass; where the
// sampling would stop, the code stops before the instruction, with the time it has.
void Emitter::input(int channel, int i, int mode) {
  using namespace reg;
  Label sampled;
  cmp(byte[field(offsetof(MachineState, input_sampled) + static_cast<size_t>(channel))], 0);
  jne(sampled);
  mov(frame(FRAME_OPERAND), A);
  mov(frame(FRAME_CONDITION), CONDITION);
  mov(frame(FRAME_BUDGET), BUDGET);
  movsd(qword[rsp + FRAME_TIME], TIME);
  mov(rdi, qword[rsp + FRAME_SAMPLER]);
  mov(esi, static_cast<uint32_t>(channel));
  mov(rax, reinterpret_cast<size_t>(&sample_quietly));
  lea(rsp, ptr[rsp - RED_ZONE]);  // the cells below rsp stay clear of the call
  call(rax);
  lea(rsp, ptr[rsp + RED_ZONE]);
  mov(A, frame(FRAME_OPERAND));
  mov(CONDITION, frame(FRAME_CONDITION));
  mov(BUDGET, frame(FRAME_BUDGET));
  movsd(TIME, qword[rsp + FRAME_TIME]);
  movsd(STEP, qword[rsp + FRAME_STEP]);
  mov(MAX, static_cast<uint32_t>(DATA_WORD_MAX));
  test(al, al);
  jnz(sampled);
  exit_at(i, mode);
  L(sampled);
}

// Instruction i starting in `mode`, in the order of the exact path: operand A
// through the shifter (in the mode it starts in), the analog half, the DAR fill,
// the digital half (in the mode the analog half leaves), the time step; then the
// countdown (`counted`) and on to the block of i + 1 in the mode it leaves.
void Emitter::instruction(int i, int mode, bool counted) {
  const Step& s = steps_[static_cast<size_t>(i)];
  const Plan p = plan_of(s, mode, inside_[static_cast<size_t>(mode)][static_cast<size_t>(i)], state_);
  const Kind& k = p.k;
  const int after = p.after;
  const Live live = live_after(i, counted);

  if (s.analog.analog == Analog::Input) input(s.analog.channel, i, mode);

  // How the corrections are counted: once per instruction, however many places
  // correct; not at all with overflow indication off. Where the shifter and the
  // operation both limit at run time, both go into CORRECTED (the shifter's kept
  // aside over a guarded operation, whose own counts only when it is done).
  const bool runtime_count = count_ && !p.known_correction;
  const bool both = runtime_count && p.shift_limits && p.op_limits;
  const Count shift_count = !runtime_count ? Count::None : both ? Count::Into : Count::Direct;
  const Count op_count = !runtime_count || !p.op_limits ? Count::None
                         : k.guarded || both           ? Count::Into
                                                       : Count::Direct;

  // Operand A.
  if (p.constant) {
    if (!p.folded || live.exit) mov(A, static_cast<uint32_t>(p.folded ? p.folded_path.a : p.a_value));
  } else {
    if (p.source_dar)
      mov(A, DAR);
    else
      mov(A, cell(p.a_cell));
    if (p.right) shift_right_by(A, s.shift);
    if (p.left) {
      if (both) xor_(CORRECTED, CORRECTED);
      shl(A, s.shift.left);
      limit(A, mode, shift_count);
      if (both && k.guarded) mov(frame(FRAME_CORRECTED), CORRECTED);
    }
  }

  // The analog half.
  switch (s.analog.analog) {
    case Analog::Condition:
      if (k.guarded || live.exit) {
        mov(CONDITION, DAR);
        and_(CONDITION, s.analog.mask);
      }
      break;
    case Analog::Out: {
      lea(T1, ptr[DAR.cvt64() + (OUT_DIVISOR - 1)]);
      test(DAR, DAR);
      cmovns(T1, DAR);
      sar(T1, 15);  // DAR / 32768 toward zero
      mov(word[reg::rsp + FRAME_OUTPUTS + static_cast<int>(sizeof(int16_t) * s.analog.channel)], T1.cvt16());
      or_(frame(FRAME_OUTPUTS + offsetof(StretchOutputs, written)), 1u << s.analog.channel);
      break;
    }
    case Analog::Cvts:
      mov(T1, dword[field(offsetof(MachineState, input_sample))]);
      sar(T1, 31);
      and_(T1, CVTS_BITS);
      or_(DAR, T1);
      break;
    case Analog::Cvt:
      mov(T1, DAR);
      or_(T1, s.analog.mask);
      cmp(T1, dword[field(offsetof(MachineState, input_sample))]);
      cmovb(DAR, T1);
      break;
    case Analog::None:
    case Analog::Eop:
    case Analog::Input:
      break;
  }
  if (p.source_dar && !p.dest_dar) or_(A, DAR_FILL);

  // The digital half.
  const Reg32 b = p.dest_dar ? DAR : B;
  auto limited = [&](const Reg32& x) {
    if (p.op_limits) limit(x, after, op_count);
  };
  if (p.folded) {
    if (p.dest_dar)
      mov(DAR, static_cast<uint32_t>(p.folded_path.dar));
    else
      mov(cell(p.b_cell), static_cast<uint32_t>(p.folded_path.b));
    if (k.operation == Operation::Abs && live.sign) xor_(SIGN, SIGN);
  } else {
    if (!p.dest_dar && p.reads_b) mov(B, cell(p.b_cell));
    // An LDA into memory that limits nothing stores operand A itself.
    const bool stores_a = !p.dest_dar && k.operation == Operation::Lda && !k.guarded && !p.op_limits;
    if (k.guarded) {
      // Worked out in T3 and taken only when the condition holds.
      if (k.operation == Operation::Add) {
        mov(T3, b);
        add(T3, A);
        if (live.sign) {
          mov(T2, b);
          xor_(T2, T3);
          shr(T2, 31);
          test(CONDITION, CONDITION);
          cmovnz(SIGN, T2);
        }
      } else {
        mov(T3, A);
      }
      if (op_count == Count::Into) xor_(CORRECTED, CORRECTED);
      limited(T3);
      if (p.dest_dar) and_(T3, DAR_KEEP);
      test(CONDITION, CONDITION);
      cmovnz(b, T3);
      if (op_count == Count::Into) cmovz(CORRECTED, CONDITION);
    } else {
      switch (k.operation) {
        case Operation::Xor:
          xor_(b, A);
          break;
        case Operation::And:
          and_(b, A);
          limited(b);
          break;
        case Operation::Lim:
          mov(b, A);
          sar(b, 31);
          xor_(b, MAX);
          break;
        case Operation::Abs:
          absolute(A);
          mov(b, A);
          limited(b);
          if (live.sign) xor_(SIGN, SIGN);
          break;
        case Operation::Aba:
        case Operation::Sub:
        case Operation::Add:
          if (k.operation == Operation::Aba) absolute(A);
          if (live.sign) mov(SIGN, b);
          if (k.operation == Operation::Sub)
            sub(b, A);
          else
            add(b, A);
          if (live.sign) {
            xor_(SIGN, b);
            shr(SIGN, 31);
          }
          limited(b);
          break;
        case Operation::Lda:
          if (!stores_a) {
            mov(b, A);
            limited(b);
          }
          break;
        case Operation::ConditionalSub:
          // Sign change flag 0 adds, 1 subtracts; a sign change sets the DAR bit,
          // in B itself before the limiter when B is DAR.
          mov(T3, A);
          neg(T3);
          test(SIGN, SIGN);
          cmovz(T3, A);
          if (p.dest_dar) mov(B, DAR);
          mov(SIGN, B);
          add(B, T3);
          xor_(SIGN, B);
          shr(SIGN, 31);
          if (s.subtract_bit != 0) {
            mov(T3, SIGN);
            neg(T3);
            and_(T3, s.subtract_bit);
            or_(p.dest_dar ? B : DAR, T3);
          }
          limited(B);
          if (p.dest_dar) mov(DAR, B);
          break;
      }
      if (p.dest_dar && k.operation != Operation::ConditionalSub) and_(DAR, DAR_KEEP);
    }
    if (!p.dest_dar) mov(cell(p.b_cell), stores_a ? A : B);
  }

  // The instruction's one count.
  if (count_ && p.known_correction) {
    add(OVERFLOWS, 1);
  } else if (op_count == Count::Into) {
    if (both && k.guarded) or_(CORRECTED, frame(FRAME_CORRECTED));
    if (both) {
      cmp(CORRECTED, 1);  // 1 or 2 count once
      sbb(OVERFLOWS, -1);
    } else {
      add(OVERFLOWS, CORRECTED.cvt64());
    }
  }

  addsd(TIME, STEP);
  if (counted) {
    dec(BUDGET);
    jz(budget_exit_[static_cast<size_t>(after)]);
  }
  if (after != mode)
    jmp(labels_[static_cast<size_t>(counted)][static_cast<size_t>(after)][static_cast<size_t>(i + 1)]);
}

}  // namespace

bool CompiledStretches::compile(const Steps& steps, int pass_end, const MachineState& state) {
  entry_ = nullptr;
  blocks_.fill(nullptr);
  inside_.fill(0);
  uint8_t* const memory = memory_.writable(CODE_BYTES);
  if (memory == nullptr) return false;
  Xbyak::ClearError();
  {
    Emitter emitter(memory, steps, pass_end, state);
    emitter.generate();
    emitter.ready();
    if (Xbyak::GetError() != 0) return false;
    for (int variant = 0; variant < VARIANTS; ++variant)
      for (int mode = 0; mode < MODES; ++mode)
        for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
          blocks_[static_cast<size_t>((variant * MODES + mode) * isa::PROGRAM_LENGTH + i)] =
              emitter.block(variant, mode, i);
    for (int mode = 0; mode < MODES; ++mode)
      for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
        inside_[static_cast<size_t>(mode * isa::PROGRAM_LENGTH + i)] = emitter.inside(mode, i);
  }
  if (!memory_.seal()) {
    blocks_.fill(nullptr);
    return false;
  }
  entry_ = reinterpret_cast<Entry>(memory);
  return true;
}

}  // namespace sim::engine
