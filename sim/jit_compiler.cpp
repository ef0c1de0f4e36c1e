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

// The registers that hold the data path across blocks. The first six are kept
// across calls by the ABI; the others are saved around the sampler's call.
const Reg64 STATE = reg::rbx;      // the MachineState
const Reg64 CONTEXT = reg::rbp;    // the JitContext
const Reg32 DAR = reg::r12d;
const Reg32 SIGN = reg::r13d;      // sign_change_flag, 0 or 1
const Reg64 OVERFLOWS = reg::r14;  // instructions after which the limiter corrected
const Reg32 LAST = reg::r15d;      // the cell the previous instruction wrote
const Reg32 A = reg::esi;          // operand A
const Reg32 CONDITION = reg::edi;  // the condition word
const Reg32 BUDGET = reg::r11d;    // instructions a cut stretch has left
const Xbyak::Xmm TIME = reg::xmm0;
const Xbyak::Xmm STEP = reg::xmm1;
// Within a block: B of a memory destination and the limiter's two temporaries, the
// corrections of the operation and of the shifter where they are counted apart, and
// one more temporary.
const Reg32 B = reg::eax;
const Reg32 T1 = reg::ecx;
const Reg32 T2 = reg::edx;
const Reg32 OP_CORRECTED = reg::r8d;
const Reg32 SHIFT_CORRECTED = reg::r9d;
const Reg32 T3 = reg::r10d;

constexpr int MODES = 2;
constexpr int VARIANTS = 2;  // without and with the countdown
// The state register points this far into the state, so that every cell is within
// a signed byte's displacement of it.
constexpr int STATE_BIAS = static_cast<int>(offsetof(MachineState, cells)) + static_cast<int>(sizeof(DataWord)) * CELL_COUNT / 2;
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

// Where a limiter's correction goes: nowhere (the instruction's count is known at
// compile time), straight into the overflow count, or into a register that the
// instruction adds up once.
enum class Count { None, Direct, Into };

class Emitter : public Xbyak::CodeGenerator {
 public:
  Emitter(uint8_t* memory, const Steps& steps, int pass_end, const MachineState& state)
      : CodeGenerator(CODE_BYTES, memory), steps_(steps), pass_end_(pass_end), state_(state) {
    setDefaultJmpNEAR(true);  // forward jumps may cross a table of blocks
  }

  void generate();
  // The address of block i of a table (after generate()); null past the pass end.
  const void* block(int variant, int mode, int i) const {
    if (i >= pass_end_) return nullptr;
    return labels_[variant][mode][static_cast<size_t>(i)].getAddress();
  }

 private:
  void entry_and_exits();
  void exit_at(int at, int mode) {
    mov(reg::eax, exit_word(at, mode));
    jmp(exit_);
  }
  // A field of the state, and cell n.
  Xbyak::RegExp field(size_t offset) const { return STATE + (static_cast<int>(offset) - STATE_BIAS); }
  Xbyak::Address cell(int n) {
    return dword[field(offsetof(MachineState, cells) + sizeof(DataWord) * static_cast<size_t>(n))];
  }
  // What the code may leave out after instruction i: a value that no later
  // instruction reads before it is written again, and that no exit of the code
  // gives back first. The code with the countdown may exit after any instruction.
  struct Live {
    bool sign = true;       // the sign change flag after it
    bool exit = true;       // the code may stop after it (operand A and the condition word are read)
  };
  Live live_after(int i, bool counted) const { return counted ? Live{} : live_[static_cast<size_t>(i)]; }
  void find_live();
  void instruction(int i, int mode, bool counted);
  void input(int channel, int i, int mode);
  void limit(const Reg32& x, int mode, Count count, const Reg32& into = OP_CORRECTED);
  void shift_right_by(const Reg32& x, const Shift& shift);
  void absolute(const Reg32& x);

  const Steps& steps_;
  const int pass_end_;
  const MachineState& state_;
  Label exit_;
  std::array<Label, MODES> budget_exit_;
  // labels_[variant][mode][i]: block i; [pass_end] is the exit at the pass end.
  std::array<std::array<std::array<Label, isa::PROGRAM_LENGTH + 1>, MODES>, VARIANTS> labels_;
  std::array<Live, isa::PROGRAM_LENGTH> live_;  // for the code without the countdown
};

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

void Emitter::find_live() {
  bool sign = true;  // after the last instruction: the pass end, an exit
  for (int i = pass_end_; i-- > 0;) {
    Live& l = live_[static_cast<size_t>(i)];
    const Step* next = i + 1 < pass_end_ ? &steps_[static_cast<size_t>(i + 1)] : nullptr;
    // Before an exact step, before an IN (whose sampling may stop) and at the pass end the code may stop.
    l.exit = next == nullptr || next->quiet == OperationKind::Exact || next->analog.analog == Analog::Input;
    if (l.exit)
      sign = true;
    else if (reads_sign(next->quiet))
      sign = true;
    else if (sets_sign(next->quiet))
      sign = false;
    l.sign = sign;
  }
}

void Emitter::generate() {
  find_live();
  entry_and_exits();
  for (int variant = 0; variant < VARIANTS; ++variant) {
    for (int mode = 0; mode < MODES; ++mode) {
      for (int i = 0; i < pass_end_; ++i) {
        L(labels_[variant][mode][static_cast<size_t>(i)]);
        if (steps_[static_cast<size_t>(i)].quiet == OperationKind::Exact)
          exit_at(i, mode);
        else
          instruction(i, mode, variant == 1);
      }
      L(labels_[variant][mode][static_cast<size_t>(pass_end_)]);
      exit_at(pass_end_, mode);
    }
  }
}

// The entry: keeps the registers the ABI asks to keep, loads the data path from the
// context and jumps to the block given; the exit (the exit word in eax) writes the
// data path back and returns.
void Emitter::entry_and_exits() {
  using namespace reg;
  push(rbx);
  push(rbp);
  push(r12);
  push(r13);
  push(r14);
  push(r15);
  sub(rsp, 8);  // the stack 16-byte aligned for the sampler's call
  mov(CONTEXT, rdi);
  lea(STATE, ptr[rsi + STATE_BIAS]);
  mov(rax, rdx);
  mov(DAR, dword[CONTEXT + offsetof(JitContext, dar)]);
  mov(SIGN, dword[CONTEXT + offsetof(JitContext, sign)]);
  mov(LAST, dword[CONTEXT + offsetof(JitContext, last)]);
  mov(A, dword[CONTEXT + offsetof(JitContext, operand)]);
  mov(CONDITION, dword[CONTEXT + offsetof(JitContext, condition)]);
  mov(BUDGET, dword[CONTEXT + offsetof(JitContext, budget)]);
  movsd(TIME, qword[CONTEXT + offsetof(JitContext, time)]);
  movsd(STEP, qword[CONTEXT + offsetof(JitContext, step)]);
  xor_(r14d, r14d);
  mov(dword[CONTEXT + offsetof(JitContext, outputs) + offsetof(StretchOutputs, written)], 0);
  jmp(rax);

  for (int mode = 0; mode < MODES; ++mode) {
    L(budget_exit_[static_cast<size_t>(mode)]);
    mov(eax, exit_word(JIT_EXIT_BUDGET, mode));
    if (mode + 1 < MODES) jmp(exit_);
  }
  L(exit_);
  mov(dword[CONTEXT + offsetof(JitContext, dar)], DAR);
  mov(dword[CONTEXT + offsetof(JitContext, sign)], SIGN);
  mov(dword[CONTEXT + offsetof(JitContext, operand)], A);
  mov(dword[CONTEXT + offsetof(JitContext, condition)], CONDITION);
  movsd(qword[CONTEXT + offsetof(JitContext, time)], TIME);
  mov(qword[CONTEXT + offsetof(JitContext, overflows)], OVERFLOWS);
  add(rsp, 8);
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
// correction is counted as `count` says (the carry of the last comparison is
// "inside").
void Emitter::limit(const Reg32& x, int mode, Count count, const Reg32& into) {
  const Reg64 x64 = x.cvt64();
  auto counted = [&] {
    if (count == Count::Direct)
      sbb(OVERFLOWS, -1);
    else if (count == Count::Into)
      sbb(into, -1);
  };
  if (mode == SATURATE) {
    lea(T1, ptr[x64 - DATA_WORD_MIN]);  // inside when below 2^24, read without sign
    if (x == reg::eax) {
      cdq();  // edx: x's sign
    } else {
      mov(T2, x);
      sar(T2, 31);
    }
    xor_(T2, DATA_WORD_MAX);  // the bound on x's side
    cmp(T1, static_cast<uint32_t>(WRAP_SPAN));
    cmovae(x, T2);
    counted();
    return;
  }
  if (count != Count::None) lea(T1, ptr[x64 - DATA_WORD_MIN]);
  // Above 2^23 down by 2^24; then below DATA_WORD_MIN up by 2^24 (a value brought
  // down is never below it).
  lea(T2, ptr[x64 - WRAP_SPAN]);
  cmp(x, static_cast<uint32_t>(WRAP_KEEP));
  cmovg(x, T2);
  lea(T2, ptr[x64 + WRAP_SPAN]);
  cmp(x, static_cast<uint32_t>(DATA_WORD_MIN));
  cmovl(x, T2);
  if (count != Count::None) {
    cmp(T1, static_cast<uint32_t>(WRAP_SPAN + 1));  // corrected when above 2^24, read without sign
    counted();
  }
}

// x / 2^count truncated toward zero.
void Emitter::shift_right_by(const Reg32& x, const Shift& shift) {
  lea(T1, ptr[x.cvt64() + shift.round_bits]);
  test(x, x);
  cmovs(x, T1);
  sar(x, shift.right);
}

// x := its absolute value modulo 2^32 (DATA_WORD... -2^31 stays as it is).
void Emitter::absolute(const Reg32& x) {
  mov(T3, x);
  neg(T3);
  cmovns(x, T3);
}

// IN n: the sampler is asked unless the input was sampled in this pass; where the
// sampling would stop, the code stops before the instruction, with the time it has.
void Emitter::input(int channel, int i, int mode) {
  using namespace reg;
  Label sampled;
  cmp(byte[field(offsetof(MachineState, input_sampled) + static_cast<size_t>(channel))], 0);
  jne(sampled);
  mov(dword[CONTEXT + offsetof(JitContext, operand)], A);
  mov(dword[CONTEXT + offsetof(JitContext, condition)], CONDITION);
  mov(dword[CONTEXT + offsetof(JitContext, budget)], BUDGET);
  movsd(qword[CONTEXT + offsetof(JitContext, time)], TIME);
  mov(rdi, qword[CONTEXT + offsetof(JitContext, sampler)]);
  mov(esi, static_cast<uint32_t>(channel));
  mov(rax, reinterpret_cast<size_t>(&sample_quietly));
  call(rax);
  mov(A, dword[CONTEXT + offsetof(JitContext, operand)]);
  mov(CONDITION, dword[CONTEXT + offsetof(JitContext, condition)]);
  mov(BUDGET, dword[CONTEXT + offsetof(JitContext, budget)]);
  movsd(TIME, qword[CONTEXT + offsetof(JitContext, time)]);
  movsd(STEP, qword[CONTEXT + offsetof(JitContext, step)]);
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
  const Kind k = kind_of(s.quiet);
  const bool dest_dar = k.destination == Destination::Dar;
  const DataWord* const cells = state_.cells.data();
  const bool source_dar = s.source == &state_.cells[DAR_INDEX];
  const bool source_cell = s.source >= cells && s.source < cells + DAR_INDEX;
  const bool constant = !source_dar && !source_cell;
  const int b_cell = dest_dar ? -1 : static_cast<int>(s.dest - cells);
  const bool left = s.shift.left != 0;
  const bool right = s.shift.right != 0;

  int after = mode;  // the mode of the digital half
  if (s.analog.analog == Analog::Eop) after = SATURATE;
  if (s.analog.analog == Analog::Condition && s.analog.mode_switch >= 0) after = s.analog.mode_switch;
  const bool next_reuses = i + 1 < pass_end_ && (steps_[static_cast<size_t>(i + 1)].reuse & (REUSE_A | REUSE_B));
  const Live live = live_after(i, counted);

  if (s.analog.analog == Analog::Input) input(s.analog.channel, i, mode);

  // What the instruction limits at run time and how its corrections are counted:
  // once per instruction, however many places correct.
  const bool reads_b = !(k.operation == Operation::Lim || k.operation == Operation::Abs ||
                         (k.operation == Operation::Lda && !k.guarded));
  const bool folded = constant && !reads_b;
  const bool op_limits = limits(k.operation) && !folded;
  bool known_correction = false;  // found at compile time
  int32_t a_value = 0;
  if (constant) {
    a_value = *s.source;
    if (right) a_value = shift_right(a_value, s.shift);
    if (left) {
      Corrections corrected = 0;
      a_value = shift_left(a_value, s.shift, mode == SATURATE, corrected);
      known_correction = corrected != 0;
    }
  }
  DataPath folded_path;
  if (folded) {
    folded_path.a = a_value;
    known_correction = fold(s.quiet, folded_path, after == SATURATE) || known_correction;
  }
  const bool shift_limits = left && !constant;
  const bool both = shift_limits && op_limits && !known_correction;
  const Count shift_count = known_correction ? Count::None : both ? Count::Into : Count::Direct;
  const Count op_count = known_correction ? Count::None
                         : k.guarded        ? Count::Into
                         : both             ? Count::Into
                                            : Count::Direct;
  const Reg32 op_into = k.guarded ? OP_CORRECTED : SHIFT_CORRECTED;

  // Operand A.
  if (constant) {
    if (!folded || live.exit) mov(A, static_cast<uint32_t>(folded ? folded_path.a : a_value));
  } else {
    if (source_dar)
      mov(A, DAR);
    else if (s.reuse & REUSE_A)
      mov(A, LAST);
    else
      mov(A, cell(static_cast<int>(s.source - cells)));
    if (right) shift_right_by(A, s.shift);
    if (left) {
      if (both) xor_(SHIFT_CORRECTED, SHIFT_CORRECTED);
      shl(A, s.shift.left);
      limit(A, mode, shift_count, SHIFT_CORRECTED);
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
      const size_t sample = offsetof(JitContext, outputs) + offsetof(StretchOutputs, samples) +
                            sizeof(int16_t) * s.analog.channel;
      lea(T1, ptr[DAR.cvt64() + (OUT_DIVISOR - 1)]);
      test(DAR, DAR);
      cmovns(T1, DAR);
      sar(T1, 15);  // DAR / 32768 toward zero
      mov(word[CONTEXT + sample], T1.cvt16());
      or_(dword[CONTEXT + offsetof(JitContext, outputs) + offsetof(StretchOutputs, written)],
          1u << s.analog.channel);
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
  if (source_dar && !dest_dar) or_(A, DAR_FILL);

  // The digital half.
  const Reg32 b = dest_dar ? DAR : B;
  if (folded) {
    if (dest_dar) {
      mov(DAR, static_cast<uint32_t>(folded_path.dar));
    } else {
      mov(cell(b_cell), static_cast<uint32_t>(folded_path.b));
      if (next_reuses) mov(LAST, static_cast<uint32_t>(folded_path.b));
    }
    if (k.operation == Operation::Abs && live.sign) xor_(SIGN, SIGN);
  } else {
    if (!dest_dar && reads_b) {
      if (s.reuse & REUSE_B)
        mov(B, LAST);
      else
        mov(B, cell(b_cell));
    }
    if (k.guarded) {
      // Worked out in T3 and taken only when the condition holds.
      if (k.operation == Operation::Add) {
        mov(T3, b);
        add(T3, A);
        if (live.sign) {
          mov(OP_CORRECTED, b);
          xor_(OP_CORRECTED, T3);
          shr(OP_CORRECTED, 31);
          test(CONDITION, CONDITION);
          cmovnz(SIGN, OP_CORRECTED);
        }
      } else {
        mov(T3, A);
      }
      if (op_count == Count::Into) xor_(OP_CORRECTED, OP_CORRECTED);
      limit(T3, after, op_count, OP_CORRECTED);
      if (dest_dar) and_(T3, DAR_KEEP);
      test(CONDITION, CONDITION);
      cmovnz(b, T3);
      if (op_count == Count::Into) cmovz(OP_CORRECTED, CONDITION);
    } else {
      switch (k.operation) {
        case Operation::Xor:
          xor_(b, A);
          break;
        case Operation::And:
          and_(b, A);
          limit(b, after, op_count, op_into);
          break;
        case Operation::Lim:
          mov(b, A);
          sar(b, 31);
          xor_(b, DATA_WORD_MAX);
          break;
        case Operation::Abs:
          absolute(A);
          mov(b, A);
          limit(b, after, op_count, op_into);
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
          limit(b, after, op_count, op_into);
          break;
        case Operation::Lda:
          mov(b, A);
          limit(b, after, op_count, op_into);
          break;
        case Operation::ConditionalSub:
          // Sign change flag 0 adds, 1 subtracts; a sign change sets the DAR bit,
          // in B itself before the limiter when B is DAR.
          mov(T3, A);
          neg(T3);
          test(SIGN, SIGN);
          cmovz(T3, A);
          if (dest_dar) mov(B, DAR);
          mov(SIGN, B);
          add(B, T3);
          xor_(SIGN, B);
          shr(SIGN, 31);
          if (s.subtract_bit != 0) {
            mov(T3, SIGN);
            neg(T3);
            and_(T3, s.subtract_bit);
            or_(dest_dar ? B : DAR, T3);
          }
          limit(B, after, op_count, op_into);
          if (dest_dar) mov(DAR, B);
          break;
      }
      if (dest_dar && k.operation != Operation::ConditionalSub) and_(DAR, DAR_KEEP);
    }
    if (!dest_dar) {
      mov(cell(b_cell), B);
      if (next_reuses) mov(LAST, B);
    }
  }

  // The instruction's one count.
  if (known_correction) {
    add(OVERFLOWS, 1);
  } else if (k.guarded && op_count == Count::Into) {
    if (both) {
      or_(SHIFT_CORRECTED, OP_CORRECTED);
      add(OVERFLOWS, SHIFT_CORRECTED.cvt64());
    } else {
      add(OVERFLOWS, OP_CORRECTED.cvt64());
    }
  } else if (both) {
    cmp(SHIFT_CORRECTED, 1);
    sbb(OVERFLOWS, -1);
  }

  addsd(TIME, STEP);
  if (counted) {
    dec(BUDGET);
    jz(budget_exit_[static_cast<size_t>(after)]);
  }
  if (after != mode) jmp(labels_[counted][after][static_cast<size_t>(i + 1)]);
}

}  // namespace

bool CompiledStretches::compile(const Steps& steps, int pass_end, const MachineState& state) {
  entry_ = nullptr;
  blocks_.fill(nullptr);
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
  }
  if (!memory_.seal()) {
    blocks_.fill(nullptr);
    return false;
  }
  entry_ = reinterpret_cast<Entry>(memory);
  return true;
}

}  // namespace sim::engine
