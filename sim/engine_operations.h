// The engine's execution rules, written once: the limiter, the shifter, the eight
// digital operations with the conditional subtract, the DAR destination rules and
// the analog operations that cannot stop. The exact path, the traced path and the
// threaded handlers of the quiet stretches are all built from these; every function is forced
// inline, so each caller gets code reduced to what it knows at compile time (an
// operation, its destination, whether it is guarded; a handler that also fixes the
// shift, the analog kind or the limiter mode passes them as constants) and keeps
// the values in registers. Internal to the engine.
#pragma once

#include <cstdint>

#include "isa/codes.h"
#include "sim/engine_host.h"
#include "sim/engine_operation_list.h"
#include "sim/machine_state.h"

#define SIM_ALWAYS_INLINE inline __attribute__((always_inline))

// The selections and the limiter are written in x86-64 assembly where the compiler
// has it (so that one comparison both decides and counts); elsewhere, or with
// SIM_PORTABLE_OPERATIONS defined, in plain C++ with the same results.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(SIM_PORTABLE_OPERATIONS)
#define SIM_X86_64_ASM 1
#else
#define SIM_X86_64_ASM 0
#endif

namespace sim::engine {

using isa::DATA_WORD_MAX;
using isa::DATA_WORD_MIN;

constexpr int32_t WRAP_SPAN = 16777216;     // 2^24
constexpr int32_t WRAP_KEEP = 8388608;      // 2^23 passes unchanged in wrap-around mode
constexpr uint32_t DAR_FILL = 0x7FFF;       // low 15 bits of DAR read as ones when copied
constexpr uint32_t DAR_KEEP = 0xFFFF8000u;  // what a table operation leaves of DAR
constexpr uint32_t CVTS_BITS = 0xFF800000u; // the sign bit 23 and all above it
constexpr uint32_t SIGN_BIT = 0x80000000u;
constexpr int CONDITION_BIT_BASE = 15;      // CND n and CVT n name bit 15 + n
constexpr int CNDS_SUBTRACT_BIT = 8;        // CNDS sets bit 15 + 8 = 23 in the conditional subtract
constexpr unsigned HOLDER_BITS = 32;        // bits of the integer that holds a DataWord
using sim::OUT_DIVISOR;
constexpr int16_t SATURATE = 1;
constexpr int16_t WRAP_AROUND = 0;

// Two's-complement arithmetic modulo 2^32, without signed overflow.
SIM_ALWAYS_INLINE int32_t wrap_add(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
SIM_ALWAYS_INLINE int32_t wrap_sub(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}
SIM_ALWAYS_INLINE int32_t wrap_abs(int32_t x) {
  return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x;
}
SIM_ALWAYS_INLINE int32_t bits_or(int32_t x, uint32_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) | bits);
}
SIM_ALWAYS_INLINE int32_t bits_and(int32_t x, uint32_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) & bits);
}
SIM_ALWAYS_INLINE int32_t bits_xor(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) ^ static_cast<uint32_t>(y));
}

// ---------------------------------------------------------------- limiter and shifter

// `x` when `condition` is nonzero, else `y`, without a branch: the guarded
// operations choose between values that depend on data, which a branch would
// mispredict about half the time.
SIM_ALWAYS_INLINE int32_t choose(int32_t condition, int32_t x, int32_t y) {
#if SIM_X86_64_ASM
  asm("test %[c], %[c]\n\tcmovnz %[x], %[y]" : [y] "+r"(y) : [c] "r"(condition), [x] "rm"(x) : "cc");
  return y;
#else
  return condition != 0 ? x : y;
#endif
}

// choose() for two pairs and a count under one condition: y1 := x1, y2 := x2 and
// count := new_count when `condition` is nonzero (one test for all three).
template <class Count>
SIM_ALWAYS_INLINE void choose_each(int32_t condition, int32_t x1, int32_t& y1, int32_t x2, int32_t& y2,
                                   Count new_count, Count& count) {
#if SIM_X86_64_ASM
  asm("test %[c], %[c]\n\tcmovnz %[x1], %[y1]\n\tcmovnz %[x2], %[y2]\n\tcmovnz %[n], %[count]"
      : [y1] "+r"(y1), [y2] "+r"(y2), [count] "+r"(count)
      : [c] "r"(condition), [x1] "rm"(x1), [x2] "rm"(x2), [n] "rm"(new_count)
      : "cc");
#else
  if (condition != 0) {
    y1 = x1;
    y2 = x2;
    count = new_count;
  }
#endif
}

// The limiter: a value inside DATA_WORD_MIN..DATA_WORD_MAX passes unchanged. Outside
// it, saturation clamps it; wrap-around corrects it by 2^24 once each way (so 2^23
// passes unchanged, and a value more than 2^24 out stays out). Each call that
// corrects adds 1 to `corrections` (any integer: a count of one instruction's
// corrections, or a handler's running count of overflowed instructions when the
// instruction has a single place that limits); the caller turns a nonzero count
// into the overflow stop when indication is on. Written without branches: programs
// that overflow often would mispredict them.
template <class Count>
SIM_ALWAYS_INLINE int32_t limit_value(int32_t x, bool saturate, Count& corrections) {
  if (saturate) {
    // Outside the range when x - DATA_WORD_MIN, read without sign, is 2^24 or more;
    // the bound on x's side is DATA_WORD_MAX XOR x's sign (DATA_WORD_MIN for a negative x).
    const uint32_t offset = static_cast<uint32_t>(x) - static_cast<uint32_t>(DATA_WORD_MIN);
    const int32_t bound = bits_xor(x >> 31, DATA_WORD_MAX);
#if SIM_X86_64_ASM
    // The comparison's carry is "inside": keep x, and add 1 - carry to the count.
    static_assert(sizeof(Count) == 4 || sizeof(Count) == 8, "a count in one register");
    asm("cmp %[span], %[offset]\n\tcmovae %[bound], %[x]\n\tsbb $-1, %[count]"
        : [x] "+r"(x), [count] "+r"(corrections)
        : [offset] "r"(offset), [bound] "r"(bound), [span] "i"(WRAP_SPAN)
        : "cc");
    return x;
#else
    const bool outside = offset >= static_cast<uint32_t>(WRAP_SPAN);
    corrections += outside;
    return outside ? bound : x;
#endif
  }
  // Above 2^23 the value goes down by 2^24, below DATA_WORD_MIN up by 2^24 (a value
  // brought down is never below it then); either correction is one, made exactly
  // when x - DATA_WORD_MIN, read without sign, is above 2^24.
  const int32_t down = wrap_sub(x, WRAP_SPAN), up = wrap_add(x, WRAP_SPAN);
  const uint32_t offset = static_cast<uint32_t>(x) - static_cast<uint32_t>(DATA_WORD_MIN);
#if SIM_X86_64_ASM
  int32_t r;
  asm("mov %[x], %[r]\n\tcmp %[min], %[x]\n\tcmovl %[up], %[r]\n\tcmp %[keep], %[x]\n\tcmovg %[down], %[r]"
      "\n\tcmp %[span], %[offset]\n\tsbb $-1, %[count]"
      : [r] "=&r"(r), [count] "+r"(corrections)
      : [x] "r"(x), [up] "r"(up), [down] "r"(down), [offset] "r"(offset), [min] "i"(DATA_WORD_MIN),
        [keep] "i"(WRAP_KEEP), [span] "i"(WRAP_SPAN + 1)
      : "cc");
  return r;
#else
  corrections += offset > static_cast<uint32_t>(WRAP_SPAN);
  return x > WRAP_KEEP ? down : x < DATA_WORD_MIN ? up : x;
#endif
}

// One instruction's count of corrections.
using Corrections = uint32_t;

// A shift decoded once: right by `right` (0..13) or left by `left` (0..2).
struct Shift {
  uint32_t round_bits = 0;  // 2^right - 1: added to a negative value before the shift
  uint8_t right = 0;
  uint8_t left = 0;
};

// x / 2^right truncated toward zero (the same as halving `right` times, truncating
// each time); a count of 0 leaves x as it is. Not limited.
SIM_ALWAYS_INLINE int32_t shift_right(int32_t x, const Shift& shift) {
  return (x < 0 ? wrap_add(x, static_cast<int32_t>(shift.round_bits)) : x) >> shift.right;
}

// x times 2^left modulo 2^32, passed once through the limiter.
template <class Count>
SIM_ALWAYS_INLINE int32_t shift_left(int32_t x, const Shift& shift, bool saturate, Count& corrections) {
  return limit_value(static_cast<int32_t>(static_cast<uint32_t>(x) << shift.left), saturate, corrections);
}

// Operand A through the shifter: a left shift is limited, a right shift (or none)
// is not. `left` tells shift.left != 0, as the caller knows it.
SIM_ALWAYS_INLINE int32_t shifted_operand(int32_t x, const Shift& shift, bool left, bool saturate,
                                          Corrections& corrections) {
  return left ? shift_left(x, shift, saturate, corrections) : shift_right(x, shift);
}

// The DAR fill: operand A read from DAR for a destination other than DAR has its low
// 15 bits set, after the shift.
SIM_ALWAYS_INLINE int32_t dar_fill(int32_t a) { return bits_or(a, DAR_FILL); }

// ---------------------------------------------------------------- digital operations

// The digital operations, from the one list of them: the ALU codes 0..7 in their
// order, then the conditional subtract.
enum class Operation : uint8_t { SIM_OPERATIONS(SIM_LIST_ENUMERATOR) };
constexpr int OPERATION_COUNT = 0 SIM_OPERATIONS(SIM_LIST_COUNT);
static_assert(static_cast<int>(Operation::Xor) == isa::XOR && static_cast<int>(Operation::And) == isa::AND &&
                  static_cast<int>(Operation::Lim) == isa::LIM && static_cast<int>(Operation::Abs) == isa::ABS &&
                  static_cast<int>(Operation::Aba) == isa::ABA && static_cast<int>(Operation::Sub) == isa::SUB &&
                  static_cast<int>(Operation::Add) == isa::ADD && static_cast<int>(Operation::Lda) == isa::LDA,
              "an ALU code is its operation's number");

// Where the result goes: a memory cell M00..M39, or DAR (whose table operations
// clear its low 15 bits).
enum class Destination : uint8_t { Memory, Dar };

// Every kind of instruction's digital half that executes, as decoded:
// X(name, operation, destination, guarded). Guarded: ADD or LDA under CND n or CNDS,
// skipped when the condition word is 0. The order is the order of OperationKind.
#define SIM_OPERATION_KINDS(X)                                                  \
  X(Xor, Operation::Xor, Destination::Memory, false)                            \
  X(And, Operation::And, Destination::Memory, false)                            \
  X(Lim, Operation::Lim, Destination::Memory, false)                            \
  X(Abs, Operation::Abs, Destination::Memory, false)                            \
  X(Aba, Operation::Aba, Destination::Memory, false)                            \
  X(Sub, Operation::Sub, Destination::Memory, false)                            \
  X(Add, Operation::Add, Destination::Memory, false)                            \
  X(Lda, Operation::Lda, Destination::Memory, false)                            \
  X(XorDar, Operation::Xor, Destination::Dar, false)                            \
  X(AndDar, Operation::And, Destination::Dar, false)                            \
  X(LimDar, Operation::Lim, Destination::Dar, false)                            \
  X(AbsDar, Operation::Abs, Destination::Dar, false)                            \
  X(AbaDar, Operation::Aba, Destination::Dar, false)                            \
  X(SubDar, Operation::Sub, Destination::Dar, false)                            \
  X(AddDar, Operation::Add, Destination::Dar, false)                            \
  X(LdaDar, Operation::Lda, Destination::Dar, false)                            \
  X(GuardedAdd, Operation::Add, Destination::Memory, true)                      \
  X(GuardedLda, Operation::Lda, Destination::Memory, true)                      \
  X(GuardedAddDar, Operation::Add, Destination::Dar, true)                      \
  X(GuardedLdaDar, Operation::Lda, Destination::Dar, true)                      \
  X(ConditionalSub, Operation::ConditionalSub, Destination::Memory, false)      \
  X(ConditionalSubDar, Operation::ConditionalSub, Destination::Dar, false)

// One value per SIM_OPERATION_KINDS row, then the kinds that execute no operation:
// BadAlu (an ALU code above 7: stop code 6) and Exact (in the quiet stretches'
// view: an instruction left to the exact path).
enum class OperationKind : uint8_t {
#define SIM_KIND_NAME(name, operation, destination, guarded) name,
  SIM_OPERATION_KINDS(SIM_KIND_NAME)
#undef SIM_KIND_NAME
  BadAlu,
  Exact,
};
constexpr int OPERATION_KIND_COUNT = static_cast<int>(OperationKind::BadAlu);

// The kind of an operation that executes.
constexpr OperationKind operation_kind(Operation operation, Destination destination, bool guarded) {
#define SIM_KIND_MATCH(name, op, dest, guard) \
  if (operation == op && destination == dest && guarded == guard) return OperationKind::name;
  SIM_OPERATION_KINDS(SIM_KIND_MATCH)
#undef SIM_KIND_MATCH
  return OperationKind::BadAlu;
}

// What an operation reads and writes, in registers while instructions run.
struct DataPath {
  int32_t a = 0;     // operand A after the shifter and the DAR fill; ABS and ABA replace it
  int32_t b = 0;     // B of a memory destination: its value before, then after (kept when skipped)
  int32_t dar = 0;   // DAR, which is B for a DAR destination
  int32_t sign = 0;  // sign_change_flag, 0 or 1
};

// 1 when the sign of `before` differs from that of the unlimited result (zero counts
// as non-negative), else 0.
SIM_ALWAYS_INLINE int32_t sign_change(int32_t before, int32_t result) { return (before ^ result) < 0; }

// Whether an operation passes its result through the limiter (XOR and LIM do not;
// LIM's result is inside the range).
constexpr bool limits(Operation op) { return op != Operation::Xor && op != Operation::Lim; }

// The digital half of one instruction, after the destination check and the DAR fill.
// `condition` is the condition word (a guarded operation is skipped when it is 0);
// `subtract_bit` is the DAR bit the conditional subtract sets on a sign change (0
// for none); `saturate` is saturation_mode 1. A correction by the limiter adds 1 to
// `corrections`, as limit_value does. After a table operation (all but the
// conditional subtract) into DAR, DAR keeps only bits 15..31.
template <Operation Op, Destination D, bool Guarded, class Count>
SIM_ALWAYS_INLINE void operate(DataPath& p, int32_t condition, uint32_t subtract_bit, bool saturate,
                               Count& corrections) {
  static_assert(!Guarded || Op == Operation::Add || Op == Operation::Lda, "only ADD and LDA are guarded");
  if constexpr (Guarded) {
    // Done on a copy and kept only when the condition holds (ADD and LDA do not
    // replace operand A).
    DataPath q = p;
    Count counted = corrections;
    operate<Op, D, false>(q, condition, subtract_bit, saturate, counted);
    // LDA leaves the flag: the second pair is then the flag itself.
    choose_each(condition, D == Destination::Dar ? q.dar : q.b, D == Destination::Dar ? p.dar : p.b,
                Op == Operation::Add ? q.sign : p.sign, p.sign, counted, corrections);
    return;
  }
  const int32_t before = D == Destination::Dar ? p.dar : p.b;
  int32_t result = 0;
  if constexpr (Op == Operation::Xor) {
    result = bits_xor(before, p.a);  // all 32 bits, not limited
  } else if constexpr (Op == Operation::And) {
    result = limit_value(bits_and(before, static_cast<uint32_t>(p.a)), saturate, corrections);
  } else if constexpr (Op == Operation::Lim) {
    result = p.a >= 0 ? DATA_WORD_MAX : DATA_WORD_MIN;  // inside the range: the limiter changes nothing
  } else if constexpr (Op == Operation::Abs) {
    p.a = wrap_abs(p.a);
    result = limit_value(p.a, saturate, corrections);
    p.sign = 0;
  } else if constexpr (Op == Operation::Aba || Op == Operation::Sub || Op == Operation::Add) {
    if constexpr (Op == Operation::Aba) p.a = wrap_abs(p.a);
    const int32_t r = Op == Operation::Sub ? wrap_sub(before, p.a) : wrap_add(before, p.a);
    p.sign = sign_change(before, r);
    result = limit_value(r, saturate, corrections);
  } else if constexpr (Op == Operation::Lda) {
    result = limit_value(p.a, saturate, corrections);
  } else {
    static_assert(Op == Operation::ConditionalSub);
    // Sign change flag 0 adds, 1 subtracts; a sign change sets the bit, in DAR itself
    // before the limiter when DAR is B. No low-bit clearing follows.
    int32_t r = wrap_add(before, choose(p.sign, wrap_sub(0, p.a), p.a));
    p.sign = sign_change(before, r);
    const uint32_t bit = subtract_bit & (0u - static_cast<uint32_t>(p.sign));
    if constexpr (D == Destination::Dar)
      r = bits_or(r, bit);
    else
      p.dar = bits_or(p.dar, bit);
    result = limit_value(r, saturate, corrections);
  }
  if constexpr (D == Destination::Memory)
    p.b = result;
  else if constexpr (Op == Operation::ConditionalSub)
    p.dar = result;
  else
    p.dar = bits_and(result, DAR_KEEP);
}

// ---------------------------------------------------------------- analog operations

// The analog half as decoded, and as the handlers' key names it: nothing, the
// condition step (CND n, CNDS), OUT n, CVTS, CVT n, EOP, IN n. The exact path does
// EOP and IN itself; a handler's EOP only sets saturation (the pass length is the
// runner's), and its IN's sampling is the runner's too.
#define SIM_ANALOGS(X) X(None) X(Condition) X(Out) X(Cvts) X(Cvt) X(Eop) X(Input)
enum class Analog : uint8_t { SIM_ANALOGS(SIM_LIST_ENUMERATOR) };
constexpr int ANALOG_KINDS = 0 SIM_ANALOGS(SIM_LIST_COUNT);

// What the analog operations that cannot stop need of an instruction.
struct AnalogStep {
  Analog analog = Analog::None;
  uint8_t channel = 0;       // OUT n: the output channel; IN n: the input
  int16_t mode_switch = -1;  // saturation_mode set by the condition step, -1 none
  uint32_t mask = 0;         // CND n / CNDS: the condition bit; CVT n: the bit tried
};

// The analog operations that cannot stop, one by one; `dar` is DAR in the data path.
// CVTS: a negative sample sets DAR's sign bit and all above it; it never clears one.
SIM_ALWAYS_INLINE void convert_sign(int32_t& dar, int32_t input_sample) {
  if (input_sample < 0) dar = bits_or(dar, CVTS_BITS);
}
// CVT n: the bit `mask` is kept when DAR with it is still below the sample, both
// read without sign; CVT never clears a bit.
SIM_ALWAYS_INLINE void convert_bit(int32_t& dar, uint32_t mask, int32_t input_sample) {
  if ((static_cast<uint32_t>(dar) | mask) < static_cast<uint32_t>(input_sample)) dar = bits_or(dar, mask);
}
// The condition step of CND n and CNDS: the condition word is DAR's bit `mask`.
SIM_ALWAYS_INLINE int32_t condition_of(int32_t dar, uint32_t mask) { return bits_and(dar, mask); }

// The saturation mode the condition step sets for an instruction with this ALU
// operation: ABA switches to wrap-around, XOR to saturation; -1: the mode stays.
constexpr int16_t condition_mode_switch(Operation operation) {
  return operation == Operation::Aba ? WRAP_AROUND : operation == Operation::Xor ? SATURATE : -1;
}

// CVTS, the condition step of CND n and CNDS, OUT n and CVT n on the data path; no
// other analog code does anything here. `mode` is saturation_mode and `saturate`
// follows it; `out(channel, dar)` records an OUT.
template <class RecordOutput>
SIM_ALWAYS_INLINE void analog_operation(const AnalogStep& s, int32_t& dar, int32_t& condition, int16_t& mode,
                                        bool& saturate, int32_t input_sample, RecordOutput&& out) {
  switch (s.analog) {
    case Analog::Cvts:
      convert_sign(dar, input_sample);
      break;
    case Analog::Condition:
      condition = condition_of(dar, s.mask);
      if (s.mode_switch >= 0) {
        mode = s.mode_switch;
        saturate = mode == SATURATE;
      }
      break;
    case Analog::Out:
      out(s.channel, dar);
      break;
    case Analog::Cvt:
      convert_bit(dar, s.mask, input_sample);
      break;
    case Analog::None:
    case Analog::Input:
    case Analog::Eop:
      break;
  }
}

// OUT's recorded value (scales.h).
SIM_ALWAYS_INLINE int16_t out_value(int32_t dar) { return output_sample(dar); }

// OUT n's value `q` for `channel`: into the pass's outputs and, unless the pass has
// no history row (`history` null: the pass a reset interrupted), into the row's
// samples (`history`, the row `row`) with the row as the channel's count.
SIM_ALWAYS_INLINE void record_out(int channel, int16_t q, PassOutputs& outputs, int16_t* history, uint16_t row,
                                  std::array<uint16_t, OUTPUT_CHANNELS>& counts) {
  const size_t c = static_cast<size_t>(channel);
  outputs.samples[c] = q;
  outputs.written_mask = static_cast<uint8_t>(outputs.written_mask | (1u << channel));
  if (history == nullptr) return;
  history[c] = q;
  counts[c] = row;
}

}  // namespace sim::engine
