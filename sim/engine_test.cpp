/*
 * Checks the instruction engine against hand-computed results, from single shifter and limiter
 * steps up to runs of thousands of passes. Table tests place a few instructions at the end of a
 * pass through run_case, let a ScriptedHost answer the stops, and compare the MachineState left
 * behind; run loop and input tests drive run_engine directly and also check the entries and work
 * area lines the host recorded. Parameterised suites repeat their cases for the values of
 * HOST_MODES, so some expectations branch on whether the host counts overflows or takes them as
 * stops. The last part compares a host that hears of each pass end with one that hears of few, and
 * demands the same calls, state and history.
 */
#include "sim/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/cp866.h"
#include "sim/engine_decode.h"
#include "sim/engine_operations.h"
#include "sim/engine_random_programs.h"
#include "sim/engine_test_support.h"

namespace sim {
namespace {

using namespace sim::testing;
using isa::ABA;
using isa::ABS;
using isa::ADD;
using isa::AND;
using isa::LDA;
using isa::LIM;
using isa::SUB;
using isa::XOR;
constexpr uint16_t NOP = isa::NOP, EOP = isa::EOP, CVTS = isa::CVTS, CNDS = isa::CNDS;

// The limiter and the operand fetch as one instruction's steps on a state, made
// of the definitions the engine runs (engine_operations.h, engine_decode.h).

// `x` through the limiter in state.saturation_mode; a correction sets stop_code to
// 1 when overflow_indication is nonzero, and nothing clears it.
DataWord limit_word(MachineState& state, int32_t x) {
  // Starts at zero for each call, so a nonzero value afterwards means that this very value was
  // corrected. The stop code depends on that and on the indication setting, while the returned
  // value depends on the mode alone.
  engine::Corrections corrected = 0;
  x = engine::limit_value(x, state.saturation_mode == engine::SATURATE, corrected);
  if (corrected != 0 && state.overflow_indication != 0) state.stop_code = STOP_OVERFLOW;
  return x;
}

// Operand A of instruction i through the shifter into state.operand_a (overflow as
// limit_word); false for an invalid operand A code, leaving operand_a as it was.
bool fetch_operand(MachineState& state, const isa::Program& program, int i) {
  const isa::Instruction& in = program[static_cast<size_t>(i)];
  const DataWord* source = engine::operand_source(state, in.a);
  // Leaves before operand_a is written; InvalidCodesLeaveOperandAlone relies on this order.
  if (source == nullptr) return false;
  engine::Corrections corrected = 0;
  const engine::Shift shift = engine::decode_shift(in.shift);
  // Limiting is asked for with left shifts alone. A right shift of a cell that is already out of
  // range passes through: 16777214 by R(13) gives 2047 with no overflow, even in saturation.
  state.operand_a = engine::shifted_operand(*source, shift, shift.left != 0,
                                            state.saturation_mode == engine::SATURATE, corrected);
  if (corrected != 0 && state.overflow_indication != 0) state.stop_code = STOP_OVERFLOW;
  return true;
}

// ABA M39 KP0 R00 CNDS: adds nothing and switches to wrap-around.
constexpr isa::Instruction TO_WRAP = op(ABA, M(39), KP(0), R00, CNDS);

// Every engine table below runs under each way the engine runs (see HostMode).
std::string mode_name(const ::testing::TestParamInfo<HostMode>& info) { return host_mode_name(info.param); }

// ---------------------------------------------------------------- the case harness

// A short list held in place, for the case tables: brace-initialised tables of
// std::vector members make GCC 12 report false "may be used uninitialized" warnings.
template <class T, size_t N>
class Few {
 public:
  // Value-initialises the array and leaves size_ at 0, so a table row may leave a list out or
  // write {} for it.
  Few() = default;
  Few(std::initializer_list<T> items) {
    for (const T& item : items) {
      // Tested before the write, so a list that is too long fails the test and drops its surplus
      // items instead of writing past the array.
      if (size_ == N) {
        ADD_FAILURE() << "a case list holds at most " << N << " items";
        break;
      }
      items_[size_++] = item;
    }
  }
  const T* begin() const { return items_.data(); }
  // Ends at size_, not N, so loops over a short list do not see the value-initialised slots behind
  // it. For a CellValues those slots would read as cell 0 with value 0.
  const T* end() const { return items_.data() + size_; }
  size_t size() const { return size_; }

 private:
  std::array<T, N> items_{};
  size_t size_ = 0;
};

using CellValues = Few<std::pair<int, DataWord>, 6>;

// State at the pass start for run_case. The tables fill it by position: {{{1, -5}, {2, 10}}, 1}
// sets M1, M2 and the flag, {{}, 1} sets the flag alone, and a third value after the flag is the
// input sample. Reordering the fields would silently change the meaning of those rows.
struct Start {
  CellValues cells;
  int16_t flag = 0;
  int32_t input_sample = 0;
  int16_t cycle_counter = 0;
};

// What run_case hands back. The entries are copied out because the host that recorded them is
// local to run_case and gone when it returns.
struct Outcome {
  MachineState state;
  long long overflows = 0;  // overflow stops, entered or counted
  std::vector<Entry> entries;
};

// Runs `instructions` as the last instructions of one pass, after fillers, from a
// pass start without step stops, and ends the run at that pass end; overflow stops
// resume, any other stop ends the run. Every mode thus runs the same instructions to
// the same end, and the state afterwards is the one the last instruction left (the
// fillers, LDA M0 M0 R00 NOP, run first and change nothing of an in-range M0).
Outcome run_case(const std::vector<isa::Instruction>& instructions, const Start& start, HostMode mode,
                 int16_t indication = 1) {
  Outcome out;
  MachineState& state = out.state;
  // Cells are written straight into the state without going through the limiter, so a case can
  // start from values outside the 24-bit range, such as INT32_MIN.
  for (const auto& [cell, value] : start.cells) state.cells[static_cast<size_t>(cell)] = value;
  state.sign_change_flag = start.flag;
  state.input_sample = start.input_sample;
  state.cycle_counter = start.cycle_counter;
  state.overflow_indication = indication;
  // Zero in both counters means that no step or cycle stop comes due, so the run ends by on_pass
  // or by a stop the script refuses.
  state.steps_left = 0;
  state.cycles_left = 0;
  isa::Program program;
  program.fill(isa::FILLER_INSTRUCTION);
  // Right-aligns the case in the pass: three instructions land at 189, 190 and 191. The list must
  // not be longer than the program, or the destination would begin before the array.
  std::copy(instructions.begin(), instructions.end(), program.end() - static_cast<std::ptrdiff_t>(instructions.size()));
  ScriptedHost host(mode);
  // The entry being answered is already the last one in host.entries when the script runs. An
  // error stop such as a bad operand therefore ends the run, which matters because resuming it
  // would restart the pass and meet the same error again.
  host.script = [&host](MachineState&, int) { return host.entries.back().stop_code == STOP_OVERFLOW; };
  // Returning false ends the run at the first pass end, before a second pass could run the case's
  // instructions again on their own results.
  host.on_pass = [](MachineState&, const PassOutputs&) { return false; };
  run_engine(state, program, host);
  out.entries = host.entries;
  out.overflows = host.overflow_stops();
  return out;
}

// ---------------------------------------------------------------- limiter

struct LimiterCase {
  int16_t mode;
  int32_t x;
  int32_t expected;
  bool corrected;
};
// Saturation clamps to -8388608..8388607. Wrap-around moves the value by 16777216 once, and its
// range includes 8388608 itself: 8388608 stays, 8388609 - 16777216 = -8388607, and 33554428 -
// 16777216 = 16777212 stays out of range because there is no second correction.
constexpr LimiterCase LIMITER_CASES[] = {
    {1, 8388607, 8388607, false},     {1, -8388608, -8388608, false},
    {1, 8388608, 8388607, true},      {1, -8388609, -8388608, true},
    {1, 16777214, 8388607, true},     {1, INT32_MIN, -8388608, true},
    {1, INT32_MAX, 8388607, true},    {0, 8388608, 8388608, false},  // passes in wrap-around
    {0, 8388609, -8388607, true},     {0, 16777214, -2, true},
    {0, -16777216, 0, true},          {0, -8388609, 8388607, true},
    {0, 33554428, 16777212, true},    // more than 2^24 out: one correction only
    {0, INT32_MIN, INT32_MIN + 16777216, true},
    {0, INT32_MAX, INT32_MAX - 16777216, true},
    {0, 0, 0, false},                 {1, -1, -1, false},
};

TEST(LimitWord, BothModesWithAndWithoutIndication) {
  for (const LimiterCase& c : LIMITER_CASES) {
    for (int16_t indication : {int16_t{1}, int16_t{0}}) {
      MachineState state;
      state.saturation_mode = c.mode;
      state.overflow_indication = indication;
      EXPECT_EQ(limit_word(state, c.x), c.expected) << c.x << " mode " << c.mode;
      // The condition groups as (c.corrected && indication), so with the indication off a
      // corrected value must come back with no stop code.
      EXPECT_EQ(state.stop_code, c.corrected && indication ? STOP_OVERFLOW : STOP_NONE) << c.x;
    }
  }
}

// The first call needs no correction and the second is corrected with the indication off. Neither
// may touch the code that was there before, since an instruction passes the limiter more than once
// and a later in-range result must not hide an earlier overflow.
TEST(LimitWord, NeverClearsAStopCode) {
  MachineState state;
  state.saturation_mode = 1;
  state.stop_code = STOP_OVERFLOW;
  EXPECT_EQ(limit_word(state, 5), 5);
  EXPECT_EQ(state.stop_code, STOP_OVERFLOW);
  state.overflow_indication = 0;
  EXPECT_EQ(limit_word(state, 9000000), 8388607);
  EXPECT_EQ(state.stop_code, STOP_OVERFLOW);
}

// The fixture holds nothing; it only gives the TEST_P bodies a suite name and the HostMode
// parameter, which they read with GetParam().
class Limiter : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, Limiter, ::testing::ValuesIn(HOST_MODES), mode_name);

// Each limiter case reaches the limiter by every route an instruction has to it: x
// is the 32-bit value handed to the limiter (M2 = x, or what makes the operation
// give x), in the case's mode (TO_WRAP first for wrap-around).
TEST_P(Limiter, EveryRouteToTheLimiter) {
  // One way for a value to reach the limiter. m2 is a plain function pointer, so the lambdas in
  // the table must stay without captures.
  struct Route {
    const char* name;
    isa::Instruction instruction;
    DataWord m1;                           // M1 before
    DataWord (*m2)(int32_t x);             // M2 before, from x
    bool even_only;                        // the route cannot give an odd x
    bool into_dar;                         // the result goes to DAR (low 15 bits cleared)
    bool sets_flag;                        // the sign change flag follows 0 -> x
  };
  // The operands are picked so that the operation yields exactly x. SUB needs M2 = -x, computed
  // unsigned because negating INT32_MIN would overflow a signed int: 0 - 0x80000000 is 0x80000000
  // again, and the engine's 32-bit subtraction from 0 turns it back into INT32_MIN. The
  // conditional SUB adds because the start flag is 0.
  const Route routes[] = {
      {"LDA", op(LDA, M(1), M(2), R00, NOP), 0, [](int32_t x) { return x; }, false, false, false},
      {"ADD to 0", op(ADD, M(1), M(2), R00, NOP), 0, [](int32_t x) { return x; }, false, false, true},
      {"SUB from 0", op(SUB, M(1), M(2), R00, NOP), 0,
       [](int32_t x) { return static_cast<int32_t>(0u - static_cast<uint32_t>(x)); }, false, false, true},
      {"conditional SUB adding to 0", op(SUB, M(1), M(2), R00, CND(0)), 0, [](int32_t x) { return x; }, false,
       false, true},
      {"AND with all ones", op(AND, M(1), M(2), R00, NOP), -1, [](int32_t x) { return x; }, false, false, false},
      {"LDA into DAR", op(LDA, DAR, M(2), R00, NOP), 0, [](int32_t x) { return x; }, false, true, false},
      {"left shift of x / 2 (XOR, not limited again)", op(XOR, M(1), M(2), L(1), NOP), 0, [](int32_t x) { return x / 2; }, true, false,
       false},
  };
  for (const Route& route : routes) {
    for (const LimiterCase& c : LIMITER_CASES) {
      // The shift route doubles x / 2, which loses the low bit of an odd x. Comparing with 0 also
      // works for negative odd values, where the remainder is -1.
      if (route.even_only && c.x % 2 != 0) continue;
      std::vector<isa::Instruction> program;
      // The mode is set by an instruction because a pass starts in saturation. Cases in mode 1
      // rely on that start value.
      if (c.mode == 0) program.push_back(TO_WRAP);
      program.push_back(route.instruction);
      for (int16_t indication : {int16_t{1}, int16_t{0}}) {
        const Outcome out = run_case(program, {{{1, route.m1}, {2, route.m2(c.x)}}}, GetParam(), indication);
        const std::string name = std::string(route.name) + ", x " + std::to_string(c.x) + ", mode " +
                                 std::to_string(c.mode) + ", indication " + std::to_string(indication);
        const DataWord result = route.into_dar ? out.state.cells[DAR] : out.state.cells[1];
        // The limiter comes first and the clearing after it: 8388608 in saturation becomes
        // 8388607, then 0x7F8000 in DAR. The AND is done unsigned so that negative words keep
        // their high bits.
        const DataWord low_bits_cleared = static_cast<DataWord>(static_cast<uint32_t>(c.expected) & 0xFFFF8000u);
        EXPECT_EQ(result, route.into_dar ? low_bits_cleared : c.expected) << name;
        EXPECT_EQ(out.overflows, c.corrected && indication ? 1 : 0) << name;
        if (route.sets_flag) {
          // The flag is taken from the 32-bit result before the limiter, hence c.x and not
          // c.expected. In wrap-around, x = 16777214 leaves -2 in the cell, yet the flag stays 0
          // because 0 -> 16777214 is no change of sign.
          EXPECT_EQ(out.state.sign_change_flag, c.x < 0 ? 1 : 0) << name;
        }
        EXPECT_EQ(out.state.saturation_mode, c.mode) << name;
      }
    }
  }
}

// An instruction whose shifter and operation both correct counts one overflow, in
// either mode; a guarded operation that is skipped counts only its shifter's.
TEST_P(Limiter, OneOverflowPerInstruction) {
  constexpr DataWord BIG = 0x600000;  // 0.75: doubled it leaves the range
  struct Case {
    const char* name;
    std::vector<isa::Instruction> code;
    DataWord dar;
    long long overflows;
  };
  // Worked rows: 0x600000 by L(1) is 12582912, limited to 8388607, and adding 6291456 leaves the
  // range again, yet the count is 1. In wrap-around M4 = -6291456 doubles to -12582912, which
  // wraps to 4194304; M4 minus that is -10485760 and wraps as well, again for one overflow. The
  // DAR values 0x8000 and 0 make CND(0) true and false.
  const Case cases[] = {
      {"ADD, both correct", {op(ADD, M(1), M(2), L(1), NOP)}, 0, 1},
      {"two of them", {op(ADD, M(1), M(2), L(1), NOP), op(ADD, M(3), M(2), L(2), NOP)}, 0, 2},
      {"guarded ADD done, both correct", {op(ADD, M(1), M(2), L(1), CND(0))}, 0x8000, 1},
      {"guarded ADD skipped, the shifter corrects", {op(ADD, M(1), M(2), L(1), CND(0))}, 0, 1},
      {"guarded LDA done", {op(LDA, M(1), M(2), L(2), CNDS)}, -0x800000, 1},
      {"wrap-around, both correct", {TO_WRAP, op(SUB, M(4), M(4), L(1), NOP)}, 0, 1},
      {"wrap-around, the operation alone", {TO_WRAP, op(ADD, M(1), M(2), R00, NOP)}, 0, 1},
  };
  for (const Case& c : cases) {
    for (int16_t indication : {int16_t{1}, int16_t{0}}) {
      Start start;
      start.cells = {{1, BIG}, {2, BIG}, {3, BIG}, {4, -BIG}, {DAR, c.dar}};
      const Outcome out = run_case(c.code, start, GetParam(), indication);
      EXPECT_EQ(out.overflows, indication ? c.overflows : 0) << c.name << ", indication " << indication;
    }
  }
}

// ---------------------------------------------------------------- operand fetch

TEST(FetchOperand, ShifterAndSources) {
  struct Case {
    uint16_t a;
    uint16_t shift;
    DataWord cell;  // value of the addressed cell (M7 or DAR)
    int16_t mode;
    DataWord expected;
    bool overflow;
  };
  // KP(n) and KM(n) stand for plus and minus n * 0x100000, so KP(7) gives 7340032. Right shifts
  // round toward zero, unlike an arithmetic shift: -1 by R(1) gives 0 and -3 gives -1. DAR is
  // fetched here without the fill of its low bits, so -8 by R(2) is -2; the fill belongs to the
  // digital operation and is checked in the Digital table.
  const Case cases[] = {
      {KM(8), L(1), 0, 1, -8388608, true},  {KM(8), L(1), 0, 0, 0, true},
      {M(7), L(1), 8388607, 1, 8388607, true}, {M(7), L(1), 8388607, 0, -2, true},
      {KP(4), L(1), 0, 1, 8388607, true},   {KP(4), L(1), 0, 0, 8388608, false},
      {M(7), L(2), 8388607, 0, 16777212, true},
      {M(7), R(1), -1, 1, 0, false},        {M(7), R(1), -3, 1, -1, false},
      {KM(8), R(13), 0, 1, -1024, false},   {M(7), R(1), 1, 1, 0, false},
      {M(7), R(13), 8388607, 1, 1023, false}, {M(7), R(13), 8388607 * 2, 1, 2047, false},  // not limited
      {KP(7), R00, 0, 1, 7340032, false},   {KM(1), R00, 0, 1, -1048576, false},
      {KP(0), R00, 0, 1, 0, false},         {DAR, R(2), -8, 1, -2, false},
      {M(7), R(12), INT32_MIN, 1, INT32_MIN / 4096, false},
      {M(7), L(2), INT32_MIN, 1, 0, false},  // wraps to 0 in 32 bits: in range, no overflow
      {M(7), 16 + R00, 5, 1, 5, false},     // a shift code above 15 acts as its low bits
  };
  for (const Case& c : cases) {
    for (int16_t indication : {int16_t{1}, int16_t{0}}) {
      MachineState state;
      state.saturation_mode = c.mode;
      state.overflow_indication = indication;
      // Both cells get the value, so one column serves the rows that read M7 and those that read
      // DAR; rows with a constant operand ignore it.
      state.cells[7] = state.cells[DAR] = c.cell;
      const isa::Program program = program_of({op(LDA, M(0), c.a, c.shift, NOP)});
      // An ASSERT, because after a failed fetch operand_a would not hold this case's result and
      // the checks below would mislead.
      ASSERT_TRUE(fetch_operand(state, program, 0));
      EXPECT_EQ(state.operand_a, c.expected) << "a " << c.a << " shift " << c.shift;
      EXPECT_EQ(state.stop_code, c.overflow && indication ? STOP_OVERFLOW : STOP_NONE) << c.a;
    }
  }
}

TEST(FetchOperand, InvalidCodesLeaveOperandAlone) {
  for (uint16_t a : {41, 45, 47, 64, 100, 65535}) {
    MachineState state;
    // A value that a fetch from the zeroed cells could not produce, so any write to operand_a
    // shows.
    state.operand_a = 1234;
    const isa::Program program = program_of({op(LDA, M(0), a, R00, NOP)});
    EXPECT_FALSE(fetch_operand(state, program, 0)) << a;
    EXPECT_EQ(state.operand_a, 1234);
  }
}

// ---------------------------------------------------------------- digital and analog halves

class Digital : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, Digital, ::testing::ValuesIn(HOST_MODES), mode_name);

// One row of the digital and analog table. Only the cells listed in expected are compared, so a
// side effect on another cell has to be listed to be checked. flag and mode are the values after
// the last instruction, and overflow stands for exactly one overflow in the whole case.
struct DigitalCase {
  const char* name;
  Few<isa::Instruction, 4> program;
  Start start;
  CellValues expected;
  int16_t flag;
  int16_t mode;
  bool overflow;
};

// Runs each row twice, with the overflow indication on and off. The second run shows that the
// setting decides about stops alone and does not reach the arithmetic.
TEST_P(Digital, OperationsConditionsAndModes) {
  // CND(n) looks at DAR bit 15 + n, so 0x38000 (bits 15 to 17) fails CND(3). "CSUB sequence"
  // starts with M1 = 0x100000 and flag 1: minus 0x200000 changes the sign and sets bit 22, flag 1;
  // minus 0x100000 gives -0x200000 without a change, flag 0; so the third adds 0x400000, changes
  // the sign and sets bit 20. The bit goes into DAR before the limiter: -0x100000 + 0x200000 +
  // 0x800000 = 0x900000 saturates, or wraps to -7340032.
  const DigitalCase cases[] = {
      {"ADD under CND3, bit 18 clear", {op(ADD, M(1), M(2), R00, CND(3))},
       {{{1, 100}, {2, 50}, {DAR, 0x38000}}}, {{1, 100}}, 0, 1, false},
      {"ADD under CND3, bit 18 set", {op(ADD, M(1), M(2), R00, CND(3))},
       {{{1, 100}, {2, 50}, {DAR, 0x40000}}}, {{1, 150}}, 0, 1, false},
      {"ADD with NOP adds", {op(ADD, M(1), M(2), R00, NOP)}, {{{1, 100}, {2, 50}}}, {{1, 150}}, 0, 1, false},
      {"skipped ADD keeps the flag", {op(ADD, M(1), M(2), R00, CND(0))}, {{{1, -5}, {2, 10}}, 1},
       {{1, -5}}, 1, 1, false},
      {"LDA under CNDS, DAR negative", {op(LDA, M(5), KP(4), R00, CNDS)}, {{{DAR, -32768}}},
       {{5, 0x400000}}, 0, 1, false},
      {"LDA under CNDS, DAR positive", {op(LDA, M(5), KP(4), R00, CNDS)}, {{{5, 9}, {DAR, 0x400000}}},
       {{5, 9}}, 0, 1, false},
      {"DAR fill", {op(LDA, M(0), DAR, R00, NOP)}, {{{DAR, 0x400000}}}, {{0, 0x407FFF}, {DAR, 0x400000}}, 0, 1,
       false},
      {"DAR to itself is not filled", {op(LDA, DAR, DAR, R00, NOP)}, {{{DAR, 0x400000}}}, {{DAR, 0x400000}}, 0,
       1, false},
      {"DAR fill after the shift", {op(LDA, M(0), DAR, R(1), NOP)}, {{{DAR, -0x8000}}}, {{0, -0x4000 | 0x7FFF}},
       0, 1, false},
      {"DAR low bits cleared", {op(ADD, DAR, KP(1), R(13), NOP)}, {{{DAR, 0x18000}}}, {{DAR, 0x18000}}, 0, 1,
       false},
      {"XOR into DAR is cleared too", {op(XOR, DAR, M(1), R00, NOP)}, {{{DAR, 0x8000}, {1, 0x1FFFF}}},
       {{DAR, 0x10000}}, 0, 1, false},
      {"XOR is not limited", {TO_WRAP, op(ADD, M(1), KP(4), R00, NOP), op(XOR, M(1), KM(8), R00, NOP)},
       {{{1, 0x400000}}}, {{1, static_cast<DataWord>(0x800000 ^ 0xFF800000u)}}, 0, 0, false},
      {"AND", {op(AND, M(1), M(2), R00, NOP)}, {{{1, 0x5A5A5A}, {2, 0x0FF0F0}}}, {{1, 0x0A5050}}, 0, 1, false},
      {"AND of a value beyond the range is limited", {op(AND, M(1), M(2), R00, NOP)},
       {{{1, 0x7FFFFFFF}, {2, 0x01000000}}}, {{1, 8388607}}, 0, 1, true},
      {"ABS of KM8 saturates", {op(ABS, M(1), KM(8), R00, NOP)}, {{}, 1}, {{1, 8388607}}, 0, 1, true},
      {"ABS of KM8 wraps to 8388608", {TO_WRAP, op(ABS, M(1), KM(8), R00, NOP)}, {{}, 1}, {{1, 8388608}}, 0, 0,
       false},
      {"LIM of 0", {op(LIM, M(1), M(2), R00, NOP)}, {{{2, 0}}}, {{1, 8388607}}, 0, 1, false},
      {"LIM of -1", {op(LIM, M(1), M(2), R00, NOP)}, {{{2, -1}}}, {{1, -8388608}}, 0, 1, false},
      {"ABA of KM4", {op(ABA, M(1), KM(4), R00, NOP)}, {{{1, 0}}, 1}, {{1, 0x400000}}, 0, 1, false},
      {"ADD to 0x800000 saturates, sign unchanged", {op(ADD, M(1), KP(4), R00, NOP)}, {{{1, 0x400000}}, 1},
       {{1, 8388607}}, 0, 1, true},
      {"SUB below zero", {op(SUB, M(2), KP(1), R00, NOP)}, {{{2, 0}}}, {{2, -0x100000}}, 1, 1, false},
      {"SUB of the most negative in 32 bits wraps", {op(SUB, M(2), M(3), R00, NOP)},
       {{{2, 0}, {3, INT32_MIN}}}, {{2, -8388608}}, 1, 1, true},
      {"ABA with CNDS wraps before its own addition", {op(ABA, M(1), M(2), R00, CNDS)},
       {{{1, 0x400000}, {2, 0x400000}}}, {{1, 0x800000}}, 0, 0, false},
      {"XOR with a CND switches back to saturation",
       {op(ABA, M(1), M(2), R00, CNDS), op(XOR, M(3), M(3), R00, CND(5)), op(ADD, M(1), KP(4), R00, NOP)},
       {{{1, 0x400000}, {2, 0x400000}}}, {{1, 8388607}, {3, 0}}, 0, 1, true},
      {"EOP sets saturation", {TO_WRAP, op(LDA, M(1), KP(4), L(1), EOP)}, {}, {{1, 8388607}}, 0, 1, true},
      // Conditional subtract: flag 0 adds, flag 1 subtracts; a sign change sets the bit.
      {"CSUB flag 0 adds, no sign change", {op(SUB, M(1), KP(1), R00, CND(7))}, {{{1, 0}}, 0},
       {{1, 0x100000}, {DAR, 0}}, 0, 1, false},
      {"CSUB flag 0 adds across zero: bit 22", {op(SUB, M(1), KP(1), R00, CND(7))}, {{{1, -0x80000}}, 0},
       {{1, 0x80000}, {DAR, 0x400000}}, 1, 1, false},
      {"CSUB flag 1 subtracts: bit 15", {op(SUB, M(1), KP(1), R00, CND(0))}, {{{1, 0x80000}}, 1},
       {{1, -0x80000}, {DAR, 0x8000}}, 1, 1, false},
      {"CSUB sequence", {op(SUB, M(1), KP(2), R00, CND(7)), op(SUB, M(1), KP(1), R00, CND(6)),
                         op(SUB, M(1), KP(4), R00, CND(5))},
       {{{1, 0x100000}}, 1}, {{1, 0x200000}, {DAR, 0x400000 | 0x100000}}, 1, 1, false},
      {"CSUB with CNDS sets bit 23 alone", {op(SUB, M(1), KP(1), R00, CNDS)}, {{{1, 0x80000}}, 1},
       {{1, -0x80000}, {DAR, 0x800000}}, 1, 1, false},
      {"CSUB into DAR: bit 23 before the limiter, saturated",
       {op(SUB, DAR, KP(2), R00, CNDS)}, {{{DAR, -0x100000}}, 0}, {{DAR, 8388607}}, 1, 1, true},
      {"CSUB into DAR wraps, low bits kept", {TO_WRAP, op(SUB, DAR, KP(2), R00, CNDS)},
       {{{DAR, -0x100000}}, 0}, {{DAR, -7340032}}, 1, 0, true},
      {"CSUB into DAR keeps its low bits", {op(SUB, DAR, M(1), R00, CND(0))}, {{{DAR, 0x10000}, {1, 5}}, 0},
       {{DAR, 0x10005}}, 0, 1, false},
      {"CSUB ignores the condition", {op(SUB, M(1), KP(1), R00, CND(2))}, {{{1, 0}, {DAR, 0}}, 1},
       {{1, -0x100000}}, 1, 1, false},
      {"SUB with analog code 32 sets bit 23", {op(SUB, M(1), KP(1), R00, 32)}, {{{1, 0x80000}}, 1},
       {{1, -0x80000}, {DAR, 0x800000}}, 1, 1, false},
      {"SUB with analog code 40 sets bit 31", {op(SUB, M(1), KP(1), R00, 40)}, {{{1, 0x80000}}, 1},
       {{1, -0x80000}, {DAR, INT32_MIN}}, 1, 1, false},
      {"SUB with analog code 41 sets nothing", {op(SUB, M(1), KP(1), R00, 41)}, {{{1, 0x80000}}, 1},
       {{1, -0x80000}, {DAR, 0}}, 1, 1, false},
      {"ADD with analog code 0xFFFF runs plainly", {op(ADD, M(1), KP(1), R00, 0xFFFF)}, {{{1, 0}}},
       {{1, 0x100000}}, 0, 1, false},
      {"ABS clears the flag", {op(ABS, M(1), KM(1), R00, NOP)}, {{}, 1}, {{1, 0x100000}}, 0, 1, false},
      // Analog half.
      {"CVTS with a negative sample", {op(LDA, M(0), M(0), R00, CVTS)}, {{{DAR, 0x10000}}, 0, -1},
       {{DAR, static_cast<DataWord>(0xFF810000u)}}, 0, 1, false},
      {"CVTS keeps a sign already set", {op(LDA, M(0), M(0), R00, CVTS)}, {{{DAR, -0x8000}}, 0, 5},
       {{DAR, -0x8000}}, 0, 1, false},
      {"CVT7 compares unsigned", {op(LDA, M(0), M(0), R00, CVT(7))}, {{{DAR, 0}}, 0, -1},
       {{DAR, 0x400000}}, 0, 1, false},
      {"CVT7 with DAR negative, sample positive", {op(LDA, M(0), M(0), R00, CVT(7))},
       {{{DAR, -0x800000}}, 0, 0x7FFFFF}, {{DAR, -0x800000}}, 0, 1, false},
      // An operand that the previous instruction wrote, and DAR just written.
      {"the previous result as operand A", {op(LDA, M(1), KP(2), R00, NOP), op(ADD, M(2), M(1), R(1), NOP)},
       {{{2, 0x10}}}, {{1, 0x200000}, {2, 0x100010}}, 0, 1, false},
      {"the previous result as B", {op(LDA, M(1), KP(2), R00, NOP), op(SUB, M(1), KP(3), R00, NOP)}, {},
       {{1, -0x100000}}, 1, 1, false},
      {"the previous result as A and B", {op(LDA, M(1), KP(2), R00, NOP), op(ADD, M(1), M(1), R00, NOP)}, {},
       {{1, 0x400000}}, 0, 1, false},
      {"DAR just written as operand A", {op(LDA, DAR, KP(1), R00, NOP), op(LDA, M(1), DAR, R00, NOP)}, {},
       {{1, 0x107FFF}, {DAR, 0x100000}}, 0, 1, false},
      {"DAR just written as B", {op(LDA, DAR, KP(1), R00, NOP), op(ADD, DAR, KP(1), R00, NOP)}, {},
       {{DAR, 0x200000}}, 0, 1, false},
      {"a skipped ADD keeps the previous result", {op(LDA, M(1), KP(2), R00, NOP), op(ADD, M(1), KP(1), R00, CND(1)),
                                                  op(LDA, M(2), M(1), R00, NOP)},
       {{{DAR, 0}}}, {{1, 0x200000}, {2, 0x200000}}, 0, 1, false},
  };
  for (const DigitalCase& c : cases) {
    const std::vector<isa::Instruction> program(c.program.begin(), c.program.end());
    const Outcome out = run_case(program, c.start, GetParam());
    // Compared one by one, so a failure names the cell.
    for (const auto& [cell, value] : c.expected)
      EXPECT_EQ(out.state.cells[static_cast<size_t>(cell)], value) << c.name << ", cell " << cell;
    EXPECT_EQ(out.state.sign_change_flag, c.flag) << c.name;
    EXPECT_EQ(out.state.saturation_mode, c.mode) << c.name;
    EXPECT_EQ(out.overflows, c.overflow ? 1 : 0) << c.name;
    // With indication off the same values come out and nothing stops.
    const Outcome quiet = run_case(program, c.start, GetParam(), 0);
    // Compares the whole cell array with the first run, including cells the row does not list.
    EXPECT_EQ(quiet.state.cells, out.state.cells) << c.name;
    EXPECT_EQ(quiet.overflows, 0) << c.name;
    EXPECT_TRUE(quiet.entries.empty()) << c.name;
  }
}

// The condition word is 1 at the start of every instruction; CND n and CNDS replace
// it with their DAR bit, which stays until the next instruction starts.
TEST_P(Digital, ConditionWordOfTheLastInstruction) {
  struct Case {
    const char* name;
    Few<isa::Instruction, 2> program;
    DataWord dar;
    int32_t expected;
  };
  // The word is the masked DAR bit itself, not 0 or 1: CND3 with bit 18 set leaves 0x40000, and
  // CNDS with a negative DAR leaves bit 31, which is INT32_MIN. The two-instruction rows show the
  // reset to 1 after a false and after a true condition.
  const Case cases[] = {
      {"CND3, bit 18 set", {op(ADD, M(1), M(2), R00, CND(3))}, 0x40000, 0x40000},
      {"CND3, bit 18 clear", {op(ADD, M(1), M(2), R00, CND(3))}, 0x38000, 0},
      {"CNDS, DAR negative", {op(LDA, M(1), M(2), R00, CNDS)}, -0x8000, INT32_MIN},
      {"CNDS, DAR positive", {op(XOR, M(1), M(2), R00, CNDS)}, 0x8000, 0},
      {"an instruction after a false condition", {op(ADD, M(1), M(2), R00, CND(3)), op(LDA, M(1), M(2), R00, NOP)},
       0, 1},
      {"an OUT after a true condition", {op(ADD, M(1), M(2), R00, CND(0)), op(LDA, M(1), M(2), R00, OUT(1))},
       0x8000, 1},
      {"a conditional subtract", {op(SUB, M(1), M(2), R00, CND(2))}, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<isa::Instruction> program(c.program.begin(), c.program.end());
    EXPECT_EQ(run_case(program, {{{DAR, c.dar}}}, GetParam()).state.condition_word, c.expected) << c.name;
  }
}

// ABS and the DAR fill change operand A itself and not just the result. KM2 is -0x200000 and
// leaves 0x200000 in operand_a; DAR 0x8000 read into M1 leaves 0x8000 | 0x7FFF = 0xFFFF.
TEST_P(Digital, OperandAIsReplacedByAbsAndFill) {
  Outcome out = run_case({op(ABS, M(1), KM(2), R00, NOP)}, {}, GetParam());
  EXPECT_EQ(out.state.operand_a, 0x200000);
  out = run_case({op(LDA, M(1), DAR, R00, NOP)}, {{{DAR, 0x8000}}}, GetParam());
  EXPECT_EQ(out.state.operand_a, 0xFFFF);
}

class Analog : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, Analog, ::testing::ValuesIn(HOST_MODES), mode_name);

TEST_P(Analog, ConversionOfSamples) {
  // Clear DAR, CVTS, CVT7..CVT0 leave the largest multiple of 0x8000 below the sample.
  const std::pair<int32_t, DataWord> cases[] = {
      {-2516582, -2523136}, {2516582, 2490368}, {32768, 0}, {32769, 32768}, {0, 0}, {8388608, 0x7F8000},
  };
  for (const auto& [sample, expected] : cases) {
    // DAR starts at 0x123456 to prove that the first instruction clears it, since the conversion
    // only adds bits. CVTS must come before the CVTn, which compare DAR with the sample as
    // unsigned words and so need the sign bits in place.
    std::vector<isa::Instruction> program = {op(LDA, DAR, KP(0), R00, NOP), op(LDA, M(0), M(0), R00, CVTS)};
    // Runs from the highest bit down, as successive approximation requires. For 32769 the trials
    // from CVT7 to CVT1 are too large and CVT0 keeps 0x8000. For 32768 even CVT0 is refused,
    // because the trial must be strictly below the sample, so the result is 0.
    for (int n = 7; n >= 0; --n) program.push_back(op(LDA, M(0), M(0), R00, CVT(n)));
    EXPECT_EQ(run_case(program, {{{DAR, 0x123456}}, 0, sample}, GetParam()).state.cells[DAR], expected) << sample;
  }
}

TEST_P(Analog, OutRecordsDarOver32768) {
  // The division truncates toward zero, so -32767 gives 0, and the result is kept in 16 bits:
  // INT32_MIN / 32768 is -65536, whose low 16 bits are 0. DAR values outside the 24-bit range are
  // not limited first, hence 256 for 8388608.
  const std::pair<DataWord, int16_t> cases[] = {
      {-8388608, -256}, {0x7F8000, 255}, {0, 0}, {8388608, 256}, {-32767, 0}, {INT32_MIN, 0}};
  for (const auto& [dar, expected] : cases) {
    Start start{{{DAR, dar}}};
    start.cycle_counter = 1234;  // row 234
    const Outcome out = run_case({op(LDA, M(0), M(0), R00, OUT(3))}, start, GetParam());
    EXPECT_EQ(out.state.output_samples[234][3], expected) << dar;
    // output_counts holds the last row written for the output, not how many samples were written.
    EXPECT_EQ(out.state.output_counts[3], 234);
  }
}

TEST_P(Analog, OutInEveryPassAndTheHistoryRows) {
  MachineState state;
  ScriptedHost host(GetParam());
  host.script = [](MachineState&, int) { return true; };
  host.passes_allowed = 3;
  // DAR grows by 0x100000 per pass, which is 32 at an output. OUT(0) sits in the adding
  // instruction and records 0, 32, 64; OUT(7) comes later in the pass and records 32, 64, 96.
  run_engine(state, program_of({op(ADD, DAR, KP(1), R00, OUT(0)), op(LDA, M(0), M(0), R00, OUT(7)),
                                op(LDA, M(0), M(0), R00, OUT(7))}),
             host);
  ASSERT_EQ(host.passes.size(), 3u);
  // The OUT sees DAR before this instruction's own digital half.
  EXPECT_EQ(state.output_samples[0][0], 0);
  EXPECT_EQ(state.output_samples[1][0], 32);
  EXPECT_EQ(state.output_samples[2][0], 64);
  EXPECT_EQ(state.output_samples[2][7], 96);
  // Bits 0 and 7: one bit for each output written in the pass, however often it was written.
  EXPECT_EQ(host.passes[1].written_mask, 0x81);
  EXPECT_EQ(host.passes[1].samples[7], 64);
  EXPECT_EQ(state.output_counts[0], 2);
  EXPECT_EQ(state.output_counts[1], 0);
  // The time belongs to the end of the pass, after its 192 instructions, not to the moment of the
  // OUT.
  EXPECT_FLOAT_EQ(state.output_times[0], static_cast<float>(192 * DEFAULT_TIME_STEP));
}

// Negative counters are read as unsigned 16-bit numbers before the remainder is taken: -32768 is
// 32768 and gives row 768. The value -1 (65535) is set apart for the pass that a reset cuts short.
TEST(HistoryRow, StaysInsideTheTable) {
  EXPECT_EQ(history_row(0), 0);
  EXPECT_EQ(history_row(999), 999);
  EXPECT_EQ(history_row(1000), 0);
  EXPECT_EQ(history_row(32767), 767);
  EXPECT_EQ(history_row(-32768), 768);  // continues past 32767
  EXPECT_EQ(history_row(-2), 534);      // 65534
  EXPECT_EQ(history_row(-1), -1);       // the reset pass records nothing
  // The loop variable is an int, because an int16_t could not pass 32767 and the loop would not
  // end.
  for (int c = -32768; c <= 32767; ++c) {
    const int row = history_row(static_cast<int16_t>(c));
    EXPECT_TRUE(row == -1 || (row >= 0 && row < HISTORY_ROWS)) << c;
  }
}

// ---------------------------------------------------------------- inputs

class TableFile {
 public:
  // Writes the bytes to an anonymous temporary file and owns the stream until release(). The
  // rewind takes reading back to the first byte, and a stream open for update needs such a
  // repositioning between writing and reading.
  explicit TableFile(const std::vector<uint8_t>& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
  }
  ~TableFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Hands the stream to the caller and forgets it, so the destructor does not close a file that is
  // still being read.
  std::FILE* release() {
    std::FILE* f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  std::FILE* file_;
};

// Sets the three things a table input needs: the input mode (shared by the four inputs), the open
// stream and the flag. The flag without a stream still stops with STOP_TBL_UNDEFINED. The stream
// belongs to the state from here on, so the test must end with close_data_files.
void give_table(MachineState& state, int input, const std::vector<uint8_t>& bytes) {
  TableFile table(bytes);
  state.input_mode = 1;
  state.data_files[static_cast<size_t>(input)] = table.release();
  state.data_file_flags[static_cast<size_t>(input)] = 0x00FF;
}

class Inputs : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, Inputs, ::testing::ValuesIn(HOST_MODES), mode_name);

TEST_P(Inputs, TableValuesAndTheEndOfData) {
  MachineState state;
  // 16384, -1, 32767, -32768, then a lone byte.
  give_table(state, 2, {0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x11});
  ScriptedHost host(GetParam());
  std::vector<int32_t> samples;
  host.script = [&](MachineState& s, int) {
    samples.push_back(s.input_sample);
    return samples.size() < 6;
  };
  stop_after(state, 1);
  // Each pass samples IN2 once; stop after every pass's instruction 0 (F8-like).
  host.on_pass = [](MachineState& s, const PassOutputs&) {
    stop_after(s, 1);
    return true;
  };
  run_engine(state, program_of({op(LDA, M(0), M(0), R00, IN(2))}), host);
  // An ASSERT, because the checks below index entries and samples up to number 5. Entry 5 comes
  // from resuming at the exhausted IN, which tries the read again and meets the same end.
  ASSERT_GE(host.entries.size(), 6u);
  EXPECT_EQ(samples[0], 4194432);
  EXPECT_EQ(samples[1], -256);
  EXPECT_EQ(samples[2], 8388608);
  EXPECT_EQ(samples[3], -8388864);
  EXPECT_EQ(host.entries[4].stop_code, STOP_TBL_EXHAUSTED);  // the lone byte is the end of data
  EXPECT_EQ(host.entries[4].stop_argument, 2);
  EXPECT_EQ(host.entries[5].stop_code, STOP_TBL_EXHAUSTED);  // still at its end
  close_data_files(state);
}

TEST_P(Inputs, ThreeByteFileGivesOneSample) {
  MachineState state;
  give_table(state, 0, {0x10, 0x00, 0x20});
  ScriptedHost host(GetParam());
  host.script = [](MachineState&, int n) { return n < 1; };
  run_engine(state, program_of({op(LDA, M(0), M(0), R00, IN(0)), op(LDA, M(0), M(0), R00, NOP)}), host);
  // Entry 0: the start-up stop after instruction 0; then the next pass's IN0 stops.
  ASSERT_EQ(host.entries.size(), 2u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_NONE);
  // Read after the run, so this is the sample left behind by the exhausted stop, not the one that
  // the word 0x0010 gave in the first pass.
  EXPECT_EQ(state.input_sample, 0);
  EXPECT_EQ(host.entries[1].stop_code, STOP_TBL_EXHAUSTED);
  EXPECT_EQ(host.entries[1].program_counter, 0);
  EXPECT_EQ(host.entries[1].cycle_counter, 1);
  close_data_files(state);
}

TEST_P(Inputs, StopsInsideInResampleTheSameInstruction) {
  struct Case {
    const char* name;
    uint8_t mode;
    bool flag_without_file;
    int16_t expected_stop;
  };
  const Case cases[] = {
      {"no sine data", 0, false, STOP_NO_SINE_DATA},
      {"no table file", 1, false, STOP_TBL_UNDEFINED},
      {"flag without an open stream", 1, true, STOP_TBL_UNDEFINED},
  };
  for (const Case& c : cases) {
    MachineState state;
    state.input_mode = c.mode;
    if (c.flag_without_file) state.data_file_flags[3] = 0x00FF;
    // Counts completed instructions. The IN that stops is not one of them, so the stop after three
    // still falls on instruction 2 once the IN has been done.
    stop_after(state, 3);
    ScriptedHost host(GetParam());
    host.script = [&](MachineState& s, int n) {
      if (n == 0) {
        // The user defines the input; the same IN then samples it.
        s.input_mode = 0;
        s.sine_counts[3] = 1;
        // Amplitude 1000 at frequency 0 is a constant 1000 / 2000 * 8388608 = 4194304, whatever
        // the time. The final check on input_sample can therefore be exact.
        s.sine_generators[3][0] = {1000, 0};
        return true;
      }
      return false;
    };
    run_engine(state,
               program_of({op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, IN(3)),
                           op(LDA, M(0), M(0), R00, NOP)}),
               host);
    ASSERT_EQ(host.entries.size(), 2u) << c.name;
    EXPECT_EQ(host.entries[0].stop_code, c.expected_stop) << c.name;
    EXPECT_EQ(host.entries[0].stop_argument, 3) << c.name;
    EXPECT_EQ(host.entries[0].program_counter, 1) << c.name;
    EXPECT_DOUBLE_EQ(host.entries[0].sim_time, DEFAULT_TIME_STEP) << "no time for the stopped IN";
    if (host.trace) {
      // Instruction 1 appears once: the attempt that stopped is not traced as done.
      EXPECT_EQ(host.executed, (std::vector<int>{0, 1, 2})) << c.name;
    }
    EXPECT_EQ(state.input_sample, 4194304) << c.name;
    EXPECT_EQ(host.entries[1].stop_code, STOP_NONE);
    EXPECT_EQ(host.entries[1].program_counter, 2);
  }
}

TEST_P(Inputs, SineSums) {
  struct Case {
    std::vector<SineGenerator> generators;
    int32_t expected;
  };
  // A generator adds amplitude / 2000 * 8388608 at time 0, where the frequency does not matter.
  // The last row proves the truncation after each component: 32767 gives 137434759.168, so ten
  // truncated steps make 1374347590, while truncating the sum once would give 1374347591.
  const Case cases[] = {
      {{{1000, 50}}, 4194304},
      {{{2000, 0}}, 8388608},
      {{{-2000, 0}}, -8388608},
      {{{1000, 0}, {1000, 0}, {1000, 0}}, 12582912},  // not limited
      {{{1, 0}, {1, 0}, {1, 0}}, 12582},              // truncated after each component: 3 x 4194
      {{{32767, 0}, {32767, 0}, {32767, 0}, {32767, 0}, {32767, 0}, {32767, 0}, {32767, 0}, {32767, 0},
        {32767, 0}, {32767, 0}},
       1374347590},
  };
  for (const Case& c : cases) {
    MachineState state;
    state.sine_counts[1] = static_cast<uint8_t>(c.generators.size());
    for (size_t k = 0; k < c.generators.size(); ++k) state.sine_generators[1][k] = c.generators[k];
    ScriptedHost host(GetParam());
    run_engine(state, program_of({op(LDA, M(0), M(0), R00, IN(1))}), host);
    EXPECT_EQ(state.input_sample, c.expected) << c.generators.size();
  }
}

TEST_P(Inputs, SineAtTheTimeOfTheInstruction) {
  MachineState state;
  state.sine_counts[0] = 2;
  state.sine_generators[0][0] = {1000, 100};
  state.sine_generators[0][1] = {-300, 7};
  stop_after(state, 6);
  ScriptedHost host(GetParam());
  run_engine(state, program_of({op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, NOP),
                                op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, NOP),
                                op(LDA, M(0), M(0), R00, NOP), op(LDA, M(0), M(0), R00, IN(0))}),
             host);
  double t = 0.0;
  // Adds the step five times instead of multiplying, because the engine accumulates its time in
  // the same way and the comparison is exact; a product could round differently. The two cosine
  // lines also keep the engine's truncation between components.
  for (int k = 0; k < 5; ++k) t += DEFAULT_TIME_STEP;
  int32_t expected = static_cast<int32_t>(std::cos(100 * (0.006283 * t)) * (1000 / 2000.0 * 8388608.0) + 0);
  expected = static_cast<int32_t>(std::cos(7 * (0.006283 * t)) * (-300 / 2000.0 * 8388608.0) + expected);
  EXPECT_EQ(state.input_sample, expected);
}

TEST_P(Inputs, EachInputSampledOncePerPass) {
  MachineState state;
  state.sine_counts = {1, 1, 0, 0};
  state.sine_generators[0][0] = {1000, 0};
  state.sine_generators[1][0] = {-500, 0};
  stop_after(state, 3);
  ScriptedHost host(GetParam());
  run_engine(state,
             program_of({op(LDA, M(0), M(0), R00, IN(0)), op(LDA, M(0), M(0), R00, IN(1)),
                         op(LDA, M(0), M(0), R00, IN(0))}),
             host);
  // The third instruction asks for IN0 again in the same pass. That neither samples it again nor
  // brings its old value back into input_sample, which still holds -500 / 2000 * 8388608.
  EXPECT_EQ(state.input_sample, -2097152);  // IN1's sample stays
  EXPECT_EQ(state.input_sampled, (std::array<uint8_t, 4>{1, 1, 0, 0}));
  EXPECT_EQ(state.last_samples, (std::array<int32_t, 4>{4194304, -2097152, 0, 0}));
}

// Each input's last sample stays past the pass end (where input_sampled is
// cleared), whichever input sampled after it, on the exact path and in stretches.
TEST_P(Inputs, LastSampleOfEachInputStaysAcrossPasses) {
  MachineState state;
  state.sine_counts = {1, 0, 0, 1};
  state.sine_generators[0][0] = {1000, 0};
  state.sine_generators[3][0] = {-2000, 0};
  // Ends the run after instruction 0 of the third pass. There IN3 has been sampled anew while
  // IN0's value dates from the second pass, so both kinds of last sample are checked together.
  stop_after(state, 2 * isa::PROGRAM_LENGTH + 1);
  ScriptedHost host(GetParam());
  run_engine(state, program_of({op(LDA, M(0), M(0), R00, IN(3)), op(LDA, M(0), M(0), R00, IN(0))}), host);
  EXPECT_EQ(state.last_samples, (std::array<int32_t, 4>{4194304, 0, 0, -8388608}));
  EXPECT_EQ(state.input_sample, -8388608);  // IN3 sampled first in the third pass
}

// ---------------------------------------------------------------- run loop

class RunLoop : public ::testing::TestWithParam<HostMode> {};
INSTANTIATE_TEST_SUITE_P(AllModes, RunLoop, ::testing::ValuesIn(HOST_MODES), mode_name);

TEST_P(RunLoop, StartUpStopsAfterInstructionZero) {
  MachineState state;
  ScriptedHost host(GetParam());
  // An untouched MachineState already carries the start-up counters, so the run stops after
  // instruction 0 without stop_after.
  run_engine(state, program_of({}), host);
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_NONE);
  EXPECT_EQ(state.program_counter, 0);
  EXPECT_EQ(state.cycle_counter, 0);
  EXPECT_EQ(state.sim_time, DEFAULT_TIME_STEP);
  EXPECT_EQ(state.saturation_mode, 1);
  EXPECT_EQ(host.work, (std::vector<std::string>{"start", "time 0.000000   "}));
}

TEST_P(RunLoop, F7StepsThroughThePassBoundary) {
  MachineState state;
  ScriptedHost host(GetParam());
  host.script = [](MachineState& s, int n) {
    // A step count is one more than the number of instructions to run from a stop, so 2 advances
    // by one. It must be set at each stop, since the stop has used it up.
    s.steps_left = 2;  // F7
    return n < 192;
  };
  run_engine(state, program_of({}), host);
  ASSERT_EQ(host.entries.size(), 193u);
  for (int n = 0; n < 192; ++n) EXPECT_EQ(host.entries[static_cast<size_t>(n)].program_counter, n);
  EXPECT_EQ(host.entries[192].program_counter, 0);
  EXPECT_EQ(host.entries[192].cycle_counter, 1);
  // A pass of 192 instructions at 4 / 6000 per instruction takes 0.128. The second time line
  // appears when instruction 0 of the next pass runs.
  EXPECT_EQ(host.work, (std::vector<std::string>{"start", "time 0.000000   ", "line", "time 0.128000   "}));
}

TEST_P(RunLoop, StepAndCycleCounts) {
  struct Case {
    const char* name;
    int16_t steps_left, cycles_left, final_steps;
    int expected_pc;
    int expected_cycle;
  };
  // Entered at the start-up stop (pc 0, cycle 0), the script sets the counters.
  const Case cases[] = {
      {"STEP 5", 6, 0, 0, 5, 0},
      {"STEP 191 to the last instruction", 192, 0, 0, 191, 0},
      {"STEP 192 crosses into the next pass", 193, 0, 0, 0, 1},
      {"CYCL 3 at instruction 0", 1, 4, 2, 0, 3},
      {"CYCL 1 (F8)", 2, 2, 2, 0, 1},
      {"STEP is held while cycles run", 3, 3, 2, 0, 2},
  };
  for (const Case& c : cases) {
    MachineState state;
    ScriptedHost host(GetParam());
    host.script = [&](MachineState& s, int n) {
      if (n > 0) return false;
      s.steps_left = c.steps_left;
      s.cycles_left = c.cycles_left;
      s.final_steps = c.final_steps;
      return true;
    };
    run_engine(state, program_of({}), host);
    ASSERT_EQ(host.entries.size(), 2u) << c.name;
    EXPECT_EQ(host.entries[1].program_counter, c.expected_pc) << c.name;
    EXPECT_EQ(host.entries[1].cycle_counter, c.expected_cycle) << c.name;
  }
}

TEST_P(RunLoop, CyclStopsAtTheSameInstructionLater) {
  MachineState state;
  ScriptedHost host(GetParam());
  host.script = [](MachineState& s, int n) {
    if (n == 0) {
      s.steps_left = 38;  // STEP 37: to instruction 37
      return true;
    }
    if (n == 1) {
      // Two more than the instruction number, because final_steps is counted from the start of the
      // pass: 37 + 2 = 39 stops after instruction 37. cycles_left is likewise one more than the
      // ten cycles wanted.
      s.final_steps = static_cast<int16_t>(s.program_counter + 2);  // CYCL 10
      s.cycles_left = 11;
      return true;
    }
    return false;
  };
  run_engine(state, program_of({}), host);
  ASSERT_EQ(host.entries.size(), 3u);
  EXPECT_EQ(host.entries[1].program_counter, 37);
  EXPECT_EQ(host.entries[2].program_counter, 37);
  EXPECT_EQ(host.entries[2].cycle_counter, 10);
  double t = 0;
  // 38 instructions up to the first stop, then ten whole passes. The sum is built by repeated
  // addition so that it equals sim_time bit for bit.
  for (int k = 0; k < 38 + 10 * 192; ++k) t += DEFAULT_TIME_STEP;
  EXPECT_EQ(host.entries[2].sim_time, t);
}

TEST_P(RunLoop, PassTimesAndWorkAreaLines) {
  MachineState state;
  // A watch point is an instruction and a cell; 40 is DAR. Its value is shown as a fraction of
  // 0x800000, so DAR reads 0.125, 0.25 and 0.375 as the passes add 0x100000. The number after
  // "watch" is 12 * (index + 1), giving 12 for point 0 and 36 for point 2.
  state.watch_points[0] = {5, 40};
  state.watch_points[2] = {5, 1};
  state.watch_points[3] = {7, 255};  // a cell outside the table shows nothing
  state.cells[1] = 4194304;
  ScriptedHost host(GetParam());
  host.script = [](MachineState&, int) { return true; };
  host.passes_allowed = 3;
  run_engine(state, program_of({op(ADD, DAR, KP(1), R00, NOP)}), host);
  const std::vector<std::string> expected = {
      "start", "time 0.000000   ", "watch 12 +0.12500000 ", "watch 36 +0.50000000 ",
      "line",  "time 0.128000   ", "watch 12 +0.25000000 ", "watch 36 +0.50000000 ",
      "line",  "time 0.256000   ", "watch 12 +0.37500000 ", "watch 36 +0.50000000 "};
  EXPECT_EQ(host.work, expected);
}

TEST_P(RunLoop, EndOfProgramMarks) {
  struct Case {
    int eop_at;
    std::vector<int> tail;  // the last instructions of the pass
  };
  // An EOP lets three more instructions run, but the pass does not go beyond 191. At 10 the pass
  // ends with 13, at 190 with 191, and at 191 the EOP itself is the last.
  const Case cases[] = {{10, {10, 11, 12, 13}}, {188, {188, 189, 190, 191}}, {190, {190, 191}}, {191, {191}}};
  for (const Case& c : cases) {
    isa::Program program = program_of({op(LDA, M(0), M(0), R00, IN(0))});
    program[static_cast<size_t>(c.eop_at)] = op(ADD, M(2), KP(1), R00, EOP);
    MachineState state;
    state.sine_counts[0] = 1;
    state.sine_generators[0][0] = {100, 0};
    ScriptedHost host(GetParam());
    host.script = [](MachineState&, int) { return true; };
    std::vector<uint16_t> last_of_pass;  // program_counter at each pass end
    std::vector<double> pass_times;
    host.on_pass = [&](MachineState& s, const PassOutputs&) {
      // Wipes the first pass's sample, so that the value checked at the end can only come from a
      // new sampling in the second pass.
      if (last_of_pass.empty()) s.input_sample = 0;
      last_of_pass.push_back(s.program_counter);
      pass_times.push_back(s.sim_time);
      return last_of_pass.size() < 2;
    };
    run_engine(state, program, host);
    // The instructions before the EOP plus the tail, which includes the EOP: 10 + 4 = 14 for an
    // EOP at 10.
    const size_t length = static_cast<size_t>(c.eop_at) + c.tail.size();
    EXPECT_EQ(last_of_pass, (std::vector<uint16_t>(2, static_cast<uint16_t>(c.tail.back())))) << c.eop_at;
    double t = 0;
    for (size_t k = 0; k < length; ++k) t += DEFAULT_TIME_STEP;
    ASSERT_EQ(pass_times.size(), 2u);
    EXPECT_EQ(pass_times[0], t) << c.eop_at << ": one time step per instruction of the pass";
    if (host.trace) {
      ASSERT_EQ(host.executed.size(), 2 * length) << c.eop_at;
      for (size_t k = 0; k < c.tail.size(); ++k)
        EXPECT_EQ(host.executed[length - c.tail.size() + k], c.tail[k]) << c.eop_at;
      EXPECT_EQ(host.executed[length], 0);
    }
    EXPECT_EQ(state.input_sample, 419430) << "IN0 sampled again in the second pass";
    EXPECT_EQ(state.cells[2], 2 * 0x100000) << "the EOP's own digital half runs";
  }
}

TEST_P(RunLoop, ErrorStopsRestartThePass) {
  struct Case {
    const char* name;
    isa::Instruction bad;
    int16_t stop;
  };
  const Case cases[] = {
      {"operand A 45", op(LDA, M(0), 45, R00, NOP), STOP_BAD_OPERAND_A},
      {"operand A 64", op(LDA, M(0), 64, R00, NOP), STOP_BAD_OPERAND_A},
      {"operand B 41", op(LDA, 41, KP(1), R00, NOP), STOP_BAD_OPERAND_B},
      {"operand B is a constant", op(LDA, KP(2), KP(1), R00, NOP), STOP_BAD_OPERAND_B},
      {"ALU code 8", op(8, M(0), KP(1), R00, NOP), STOP_BAD_ALU},
  };
  for (const Case& c : cases) {
    // TO_WRAP is harmless here, and the ADD in instruction 1 counts the restarts: M1 grows by
    // 0x100000 for each time instructions 0 to 6 run.
    isa::Program program = program_of({TO_WRAP, op(ADD, M(1), KP(1), R00, NOP)});
    program[7] = c.bad;
    MachineState state;
    state.cycle_counter = 12;
    ScriptedHost host(GetParam());
    // Entry 0 is the start-up stop. Resuming it and the first two error stops gives three errors,
    // the last of which ends the run.
    host.script = [](MachineState&, int n) { return n < 3; };
    run_engine(state, program, host);
    ASSERT_EQ(host.entries.size(), 4u) << c.name;
    for (int n = 1; n <= 3; ++n) {
      const Entry& e = host.entries[static_cast<size_t>(n)];
      EXPECT_EQ(e.stop_code, c.stop) << c.name;
      EXPECT_EQ(e.stop_argument, 7) << c.name;
      EXPECT_EQ(e.program_counter, 7) << c.name;
      // The cycle counter stays at 12, because a restart begins the same pass again and does not
      // end it.
      EXPECT_EQ(e.cycle_counter, 12) << c.name;
    }
    // Instructions 0..6 run again each time; the bad one adds no time.
    double t = 0;
    for (int k = 0; k < 7 * 3; ++k) t += DEFAULT_TIME_STEP;
    EXPECT_EQ(host.entries[3].sim_time, t) << c.name;
    EXPECT_EQ(state.cells[1], 3 * 0x100000) << c.name;
    EXPECT_EQ(state.cells[0], 0) << c.name << ": no digital half";
    // Two pass starts after the first: the work area is set again.
    EXPECT_EQ(std::count(host.work.begin(), host.work.end(), "start"), 3) << c.name;
  }
}

TEST_P(RunLoop, OperandBStopComesAfterTheAnalogHalf) {
  MachineState state;
  state.cells[DAR] = 0x100000;
  stop_after(state, 5);
  ScriptedHost host(GetParam());
  // Operand B is a constant and cannot take a result, but the OUT in the same instruction has
  // already recorded DAR: 0x100000 / 32768 = 32.
  run_engine(state, program_of({op(LDA, KP(2), M(0), R00, OUT(1))}), host);
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_BAD_OPERAND_B);
  EXPECT_EQ(state.output_samples[0][1], 32);
}

TEST_P(RunLoop, RestartSetsSaturation) {
  // Instruction 0 overflows only in saturation; instruction 1 switches to wrap-around
  // and instruction 2 fails, so every restart must switch saturation back on.
  MachineState state;
  ScriptedHost host(GetParam());
  host.script = [](MachineState&, int n) { return n < 3; };
  // KP4 shifted left by one is 8388608, which saturation corrects and wrap-around passes. If a
  // restart kept wrap-around, the later passes would report no overflow and M1 would end as
  // 8388608.
  run_engine(state, program_of({op(LDA, M(1), KP(4), L(1), NOP), TO_WRAP, op(LDA, M(0), 46, R00, NOP)}), host);
  ASSERT_EQ(host.entries.size(), 4u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_OVERFLOW);  // shown at the start-up stop
  EXPECT_EQ(host.entries[1].stop_code, STOP_BAD_OPERAND_A);
  if (host.count_overflows) {
    // The overflow of each restarted pass is counted, not entered.
    EXPECT_EQ(host.entries[2].stop_code, STOP_BAD_OPERAND_A);
    EXPECT_EQ(host.overflows_reported, 2);
  } else {
    EXPECT_EQ(host.entries[2].stop_code, STOP_OVERFLOW);
    EXPECT_EQ(host.entries[2].program_counter, 0);
    EXPECT_EQ(host.entries[3].stop_code, STOP_BAD_OPERAND_A);
  }
  EXPECT_EQ(host.entries[3].stop_code, STOP_BAD_OPERAND_A);
  EXPECT_EQ(state.cells[1], 8388607);
}

TEST_P(RunLoop, OverflowStopsAfterTheInstruction) {
  MachineState state;
  stop_after(state, 4);
  ScriptedHost host(GetParam());
  // Resumes the first overflow stop only, so a host that takes overflows as stops ends at the
  // second. A counting host reaches the step stop instead, where the script also returns false.
  host.script = [&host](MachineState&, int n) { return n < 1 && host.entries.back().stop_code == STOP_OVERFLOW; };
  run_engine(state, program_of({op(LDA, M(1), KP(1), R00, NOP), op(LDA, M(2), KP(7), L(1), NOP),
                                op(ADD, M(2), KP(7), R00, NOP)}),
             host);
  if (host.count_overflows) {
    // Both overflows are counted; the run goes on to the step stop after instruction 3.
    ASSERT_EQ(host.entries.size(), 1u);
    EXPECT_EQ(host.entries[0].stop_code, STOP_NONE);
    EXPECT_EQ(host.entries[0].program_counter, 3);
    EXPECT_EQ(host.overflows_reported, 2);
  } else {
    ASSERT_EQ(host.entries.size(), 2u);
    EXPECT_EQ(host.entries[0].stop_code, STOP_OVERFLOW);
    EXPECT_EQ(host.entries[0].program_counter, 1);
    EXPECT_EQ(host.entries[1].stop_code, STOP_OVERFLOW);  // one stop for the next overflow too
    EXPECT_EQ(host.entries[1].program_counter, 2);
  }
  EXPECT_EQ(state.cells[2], 8388607);
}

TEST(KeyChecks, SpaceBarStopsAfterTheCurrentInstruction) {
  MachineState state;
  stop_after(state, 1000);
  ScriptedHost host;
  host.space_on_call = {9};  // the call after instruction 9
  host.script = [](MachineState&, int) { return false; };
  run_engine(state, program_of({}), host);
  ASSERT_EQ(host.entries.size(), 1u);
  EXPECT_EQ(host.entries[0].stop_code, STOP_NONE);
  EXPECT_EQ(host.entries[0].program_counter, 9);
}

TEST(KeyChecks, Interval) {
  MachineState state;
  stop_after(state, 50);
  ScriptedHost host;
  host.interval = 8;
  host.space_on_call = {2};  // the third check: after instruction 23
  // With a check every 8 instructions the calls come after instructions 7, 15 and 23. Calls are
  // numbered from 0, so call 2 is the third.
  run_engine(state, program_of({}), host);
  EXPECT_EQ(host.entries[0].program_counter, 23);
  EXPECT_EQ(host.space_calls, 3);

  MachineState never;
  stop_after(never, 300);
  ScriptedHost quiet;
  // An interval of 0 switches the key checks off. The run then ends at its step stop, after the
  // 300th instruction, which is number 107 of the second pass.
  quiet.interval = 0;
  run_engine(never, program_of({}), quiet);
  EXPECT_EQ(quiet.space_calls, 0);
  EXPECT_EQ(quiet.entries[0].program_counter, 299 - 192);
}

TEST_P(RunLoop, ResetEndsTheInterruptedPass) {
  MachineState state;
  state.sine_counts[0] = 1;
  state.sine_generators[0][0] = {1000, 0};
  ScriptedHost host(GetParam());
  host.script = [](MachineState& s, int n) {
    if (n == 0) {
      s.steps_left = 21;  // to instruction 20
      return true;
    }
    if (n == 1) {
      // The reset leaves one instruction of the pass to count and the cycle counter at -1, so the
      // old pass ends at once and the next begins as cycle 0. steps_left is set after the reset
      // and covers instructions 0 and 1 of that new pass.
      reset_machine(s);
      s.steps_left = 3;  // two more instructions
      return true;
    }
    return false;
  };
  run_engine(state, program_of({op(ADD, M(3), KP(1), R00, OUT(2)), op(LDA, M(0), M(0), R00, IN(0))}), host);
  ASSERT_EQ(host.entries.size(), 3u);
  EXPECT_EQ(host.entries[2].program_counter, 1);
  EXPECT_EQ(host.entries[2].cycle_counter, 0);
  EXPECT_EQ(host.entries[2].sim_time, 2 * DEFAULT_TIME_STEP);
  EXPECT_EQ(state.cells[3], 0x100000);
  if (host.trace) {
    // Instructions 0 to 20 ran before the reset, and the trace goes on at 0, not at 21.
    EXPECT_EQ(host.executed, (std::vector<int>([] {
                std::vector<int> v;
                for (int i = 0; i <= 20; ++i) v.push_back(i);
                v.push_back(0);
                v.push_back(1);
                return v;
              }())));
  }
  EXPECT_EQ(state.output_times[0], 0.0f) << "the reset pass records no time";
  EXPECT_EQ(state.input_sample, 4194304) << "input_sampled was cleared by the interrupted pass end";
}

TEST_P(RunLoop, ResetThenErrorRunsAWholePassAtMinusOne) {
  MachineState state;
  ScriptedHost host(GetParam());
  host.script = [](MachineState& s, int n) {
    if (n == 0) {
      // With both counters at 0 there are no more step stops, so entries 1 to 3 come from the bad
      // instruction 191 alone.
      s.steps_left = 0;
      s.cycles_left = 0;
      return true;
    }
    if (n == 1) {
      // The stop being answered is an error, so the engine restarts the pass instead of ending it.
      // The whole pass thus runs with cycle counter -1, and as the error keeps it from ending, the
      // counter is still -1 at the last entry.
      reset_machine(s);
      return true;
    }
    return n < 3;
  };
  state.cells[DAR] = 0x200000;
  isa::Program program = program_of({op(ADD, DAR, KP(1), R00, OUT(2))});
  program[191] = op(LDA, 44, KP(0), R00, NOP);
  run_engine(state, program, host);
  ASSERT_EQ(host.entries.size(), 4u);
  EXPECT_EQ(host.entries[1].stop_code, STOP_BAD_OPERAND_B);
  EXPECT_EQ(host.entries[2].stop_code, STOP_BAD_OPERAND_B);
  EXPECT_EQ(host.entries[2].cycle_counter, -1);
  EXPECT_EQ(host.entries[3].cycle_counter, -1);
  EXPECT_EQ(state.output_samples[0][2], 64) << "pass 0 before the reset";
  EXPECT_EQ(state.output_counts[2], 0) << "no history row for the reset pass";
  // Looks through the remaining rows, because a counter of -1 used directly as an index could have
  // written to one of them.
  for (int row = 1; row < HISTORY_ROWS; ++row) EXPECT_EQ(state.output_samples[static_cast<size_t>(row)][2], 0);
}

TEST_P(RunLoop, CounterWrapsAt16Bits) {
  MachineState state;
  state.cycle_counter = 32767;
  state.cycles_left = 0;
  state.steps_left = 0;
  ScriptedHost host(GetParam());
  host.passes_allowed = 2;
  run_engine(state, program_of({op(LDA, M(0), M(0), R00, OUT(0))}), host);
  // 32767 is followed by -32768 and then by -32767. The second pass ran with -32768, which is row
  // 768 of the history.
  EXPECT_EQ(state.cycle_counter, -32767);
  EXPECT_EQ(state.output_counts[0], 768);
}

TEST_P(RunLoop, TimeStepFromTheClock) {
  MachineState state;
  state.time_step = INSTRUCTION_CLOCKS / 2000.0;
  state.steps_left = 0;
  state.cycles_left = 0;
  ScriptedHost host(GetParam());
  host.passes_allowed = 2;
  run_engine(state, program_of({}), host);
  // Element 3 is the time line of the second pass, after "start", the first time and "line". 192
  // instructions at 4 / 2000 make 0.384.
  EXPECT_EQ(host.work[3], "time 0.384000   ");
}

// ---------------------------------------------------------------- loading

TEST(Loading, ShortImagesReadAsAllOnes) {
  // An instruction takes six bytes, so these eight cover instruction 0 and the first word of
  // instruction 1, its analog code 5. In the missing words all bits are ones, which fill the
  // fields to their widths: 7, 63, 63 and 15.
  const std::array<uint8_t, 8> image = {0x04, 0x00, 0x00, 0x00, 0x0E, 0x0F, 0x05, 0x00};
  const isa::Program program = decode_program(image.data(), image.size());
  EXPECT_EQ(program[0], isa::FILLER_INSTRUCTION);
  // Instruction 1 has two bytes; the rest of its bytes and every later byte are 0xFFFF.
  EXPECT_EQ(program[1].alu, 7);
  EXPECT_EQ(program[1].shift, 15);
  EXPECT_EQ(program[1].analog, 5);
  EXPECT_EQ(program[191], (isa::Instruction{7, 63, 63, 15, 0xFFFF}));
}

// Writes the bytes under the test directory and returns the path. An existing file of that name is
// replaced. An empty list skips the write and leaves a file of zero bytes, which the too-short
// case needs.
std::string temporary_file(const std::vector<uint8_t>& bytes, const char* name) {
  const std::string path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

TEST(Loading, CodeFiles) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 192; ++i) {
    const isa::InstructionBytes b = isa::pack_instruction(op(ADD, M(i % 40), KP(i % 8), R(1), OUT(i % 8)));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  bytes.push_back(0xAA);  // longer files are read as their first 1152 bytes
  const std::string path = temporary_file(bytes, "long.sgc");
  isa::Program program;
  LoadResult result = load_program(path.c_str(), program);
  EXPECT_EQ(result.error, LoadError::None);
  EXPECT_EQ(program[191], op(ADD, M(191 % 40), KP(7), R(1), OUT(7)));

  bytes.resize(1151);
  const std::string short_path = temporary_file(bytes, "short.sgc");
  // A copy to show that a failed load leaves the caller's program as it was, with no partly
  // decoded instructions.
  const isa::Program before = program;
  result = load_program(short_path.c_str(), program);
  EXPECT_EQ(result.error, LoadError::TooShort);
  EXPECT_EQ(result.size, 1151);
  EXPECT_EQ(program, before);
  const std::string text = load_error_text(result, "short.sgc");
  EXPECT_EQ(text, std::string(dos::cp866("Файл short.sgc короче 1152 байт: в нём 1151 байт\n")));

  const std::string empty_path = temporary_file({}, "empty.sgc");
  result = load_program(empty_path.c_str(), program);
  EXPECT_EQ(result.error, LoadError::TooShort);
  EXPECT_EQ(result.size, 0);

  result = load_program("no/such/file.sgc", program);
  EXPECT_EQ(result.error, LoadError::CannotOpen);
  EXPECT_EQ(load_error_text(result, "no/such/file.sgc"),
            std::string(dos::cp866("Файла no/such/file.sgc не существует\n")));
  // A default LoadResult carries no error, and its text is empty.
  EXPECT_EQ(load_error_text(LoadResult{}, "x"), "");
}

TEST(Loading, StartAndResetValues) {
  MachineState state;
  state.cells[3] = 9;
  state.sim_time = 5;
  state.watch_points[1] = {3, 4};
  start_state(state);
  EXPECT_EQ(state.cells[3], 0);
  // 255 in both fields marks a watch point as unused; no instruction has that number, and as a
  // cell it shows nothing.
  EXPECT_EQ(state.watch_points[1].instruction, 255);
  EXPECT_EQ(state.watch_points[1].cell, 255);
  EXPECT_EQ(state.steps_left, 2);
  EXPECT_EQ(state.cycles_left, 1);
  EXPECT_EQ(state.overflow_indication, 1);
  EXPECT_EQ(state.time_step, 4.0 / 6000.0);
  EXPECT_EQ(state.output_samples[999][7], 0);

  state.cells[40] = 7;
  state.cells[0] = 1;
  state.sim_time = 3.5;
  state.cycle_counter = 44;
  state.sign_change_flag = 1;
  reset_machine(state);
  EXPECT_EQ(state.cells, (std::array<DataWord, CELL_COUNT>{}));
  EXPECT_EQ(state.sim_time, 0.0);
  // One pass end later the counter is 0, which makes the pass after the reset the first.
  // pass_remaining = 1 brings that pass end about with the next count.
  EXPECT_EQ(state.cycle_counter, -1);
  EXPECT_EQ(state.pass_remaining, 1);
  EXPECT_EQ(state.sign_change_flag, 1) << "not touched by the reset";
}

TEST_P(RunLoop, FillerProgramChangesOnlyTimeAndCounters) {
  MachineState state;
  state.steps_left = 0;
  state.cycles_left = 0;
  ScriptedHost host(GetParam());
  host.passes_allowed = 5;
  run_engine(state, program_of({}), host);
  EXPECT_EQ(state.cells, (std::array<DataWord, CELL_COUNT>{}));
  EXPECT_EQ(state.cycle_counter, 5);
  EXPECT_TRUE(host.entries.empty());
}


// ---------------------------------------------------------------- pass ends not called for

// Counts the passes up to `target`, calling for one pass end in `every` (and the
// last) through unvisited_pass_ends, and logs each call with what it knows then.
class EveryFewPasses : public HeadlessHost {
 public:
  EveryFewPasses(long long target, long long every, bool counts, bool trace)
      : target_(target), every_(every), counts_(counts), trace_(trace) {}
  bool console_run(MachineState& state) override {
    log("console", state);
    // Clears the stop that was just logged and resumes, so a host that does not count overflows
    // goes through them one console call at a time.
    state.stop_code = STOP_NONE;
    return true;
  }
  bool pass_ended(MachineState& state, const PassOutputs& outputs) override {
    ++passes;
    log("pass", state);
    // Extends the line that log() has just added, so the two calls must stay together.
    calls.back() += dos::format(" out %d %d", outputs.written_mask, outputs.samples[0]);
    return passes < target_;
  }
  // Asked between visited pass ends. The second term keeps the target pass itself visited: with
  // every = 7 and passes = 1996 of 2000 it gives 3, so 1997 to 1999 are skipped and pass_ended is
  // called for 2000, where it ends the run.
  long long unvisited_pass_ends() override { return std::min(every_ - 1, target_ - passes - 1); }
  void pass_ends_unvisited(long long count) override {
    EXPECT_GT(count, 0);
    // Keeps the count right for the next logged call. If the engine reported skipped passes late,
    // that call would show too small a number and differ from the reference.
    passes += count;
  }
  bool counts_overflows() const override { return counts_; }
  void overflows_counted(long long count) override { overflows += count; }
  bool wants_trace() const override { return trace_; }
  // Logged at the first instruction after the passes known changed.
  void instruction_done(const MachineState& state, int) override {
    // Logs one instruction for each value of passes. With a trace the reference has such a line
    // for each pass, so the engine must report a skipped pass end before the first instruction of
    // the pass that follows it.
    if (passes == traced_passes_) return;
    traced_passes_ = passes;
    log("instruction", state);
  }

  long long passes = 0;
  long long overflows = 0;
  std::vector<std::string> calls;

 private:
  void log(const char* call, const MachineState& state) {
    // Folds the cells into one number for the log line; the unsigned arithmetic wraps by
    // definition. It makes a difference in any cell visible at the call where it first matters,
    // not just at the end of the run.
    unsigned long long sum = 0;
    for (DataWord w : state.cells) sum = sum * 31 + static_cast<uint32_t>(w);
    calls.push_back(dos::format("%s passes %lld overflows %lld cycle %d pc %d time %.9f cells %llu", call, passes,
                                overflows, state.cycle_counter, state.program_counter, state.sim_time, sum));
  }
  const long long target_;
  const long long every_;
  const bool counts_;
  const bool trace_;
  // Starts at -1, which passes does not take, so that the very first instruction is logged too.
  long long traced_passes_ = -1;
};

TEST(UnvisitedPassEnds, TheHostIsToldOfEachBeforeItsNextCall) {
  // A pass of six (EOP at 2) whose saturating ADD overflows from the fifth pass on,
  // and the whole program, which overflows in every pass.
  const isa::Program short_pass = program_of(
      {op(ADD, M(1), KP(1), R(3), NOP), op(LDA, DAR, M(1), R00, OUT(0)), op(LDA, M(2), M(2), R00, EOP)});
  const isa::Program long_pass = program_of({op(ADD, M(1), KP(4), R00, OUT(0)), op(LDA, DAR, M(1), R00, OUT(1))});
  constexpr long long TARGET = 2000;
  for (const isa::Program* program : {&short_pass, &long_pass}) {
    for (const auto& [counts, trace] : {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}}) {
      const auto run = [&](long long every, MachineState& state) {
        // Brings the state to the start values, then clears both counters, because the start-up
        // stop would otherwise add a console call.
        start_state(state);
        state.cycles_left = 0;
        state.steps_left = 0;
        EveryFewPasses host(TARGET, every, counts, trace);
        run_engine(state, *program, host);
        EXPECT_EQ(host.passes, TARGET);
        return host.calls;
      };
      MachineState each_state;
      const std::vector<std::string> each = run(1, each_state);
      // The last two values reach the end of the run in one go: with TARGET or more, pass ends 1
      // and 2000 are the only ones visited.
      for (long long every : {2LL, 7LL, 1000LL, TARGET, 1LL << 40}) {
        SCOPED_TRACE(dos::format("program %s, counts %d, trace %d, every %lld", program == &short_pass ? "short" : "long",
                                 counts, trace, every));
        // The calls of a host that is called at every pass end, less the pass
        // ends it would not have been called for.
        std::vector<std::string> expected;
        long long pass = 0;
        for (const std::string& call : each) {
          if (call.compare(0, 5, "pass ") == 0) {
            ++pass;
            // Pass 1 is visited first and the skipping starts after it. With every = 7 the visited
            // ends are 1, 8, 15 and so on, plus the target. Lines that are not pass ends are kept
            // as they are, since skipping must not change them.
            if ((pass - 1) % every != 0 && pass != TARGET) continue;
          }
          expected.push_back(call);
        }
        MachineState state;
        const std::vector<std::string> calls = run(every, state);
        // The form with four iterators stops at the end of the shorter list, so a missing or
        // surplus call is reported as "none" on one side and is not read past the end.
        const auto differ = std::mismatch(calls.begin(), calls.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == calls.end() && differ.second == expected.end())
            << "call " << differ.first - calls.begin() << ": "
            << (differ.first == calls.end() ? std::string("none") : *differ.first) << ", expected "
            << (differ.second == expected.end() ? std::string("none") : *differ.second);
        EXPECT_EQ(state.cells, each_state.cells);
        EXPECT_EQ(state.sim_time, each_state.sim_time);
        EXPECT_EQ(state.cycle_counter, each_state.cycle_counter);
        EXPECT_EQ(state.output_samples, each_state.output_samples);
        EXPECT_EQ(state.output_times, each_state.output_times);
        EXPECT_EQ(state.output_counts, each_state.output_counts);
      }
    }
  }
}

// Random programs (inputs from sines, EOPs, every analog code, cells inside the
// range and outside it, both indication settings): the state and the history
// after a run are the same whether the host hears of every pass end or of few.
TEST(UnvisitedPassEnds, RandomProgramsEndInTheSameState) {
  // A fixed seed, so that a failing round can be repeated; the round number in the trace then
  // identifies the program.
  std::mt19937 rng(1152);
  constexpr long long TARGET = 300;
  for (int round = 0; round < 60; ++round) {
    const isa::Program program = testing::random_program(rng, 0, true);
    MachineState start;
    start_state(start);
    start.cycles_left = 0;
    start.steps_left = 0;
    // Some cells get arbitrary 32-bit words, others values inside the data word range, so the runs
    // also meet operands the limiter could not have produced.
    for (DataWord& cell : start.cells)
      cell = testing::pick(rng, 0, 5) == 0 ? static_cast<DataWord>(rng())
                                           : testing::pick(rng, isa::DATA_WORD_MIN, isa::DATA_WORD_MAX);
    start.overflow_indication = static_cast<int16_t>(testing::pick(rng, 0, 1));
    start.sine_counts = {1, 2, 1, 1};
    for (auto& generators : start.sine_generators)
      generators[0] = {static_cast<int16_t>(testing::pick(rng, -2000, 2000)),
                       static_cast<int16_t>(testing::pick(rng, 0, 5000))};
    // Input 1 has two generators according to sine_counts; the loop above fills just the first one
    // of each input.
    start.sine_generators[1][1] = {700, 3000};
    const bool counts = testing::pick(rng, 0, 1) == 1;
    const auto run = [&](long long every, MachineState& state) {
      // Both runs copy the same prepared start, so nothing from the first run can leak into the
      // second.
      state = start;
      EveryFewPasses host(TARGET, every, counts, false);
      run_engine(state, program, host);
      return host.overflows;
    };
    MachineState each, few;
    const long long each_overflows = run(1, each);
    // With 97 the visited pass ends are 1, 98, 195, 292 and 300; with TARGET they are 1 and 300.
    // The overflow totals must agree as well, or overflows from skipped passes would have been
    // lost or counted twice.
    const long long few_overflows = run(testing::pick(rng, 0, 1) ? 97 : TARGET, few);
    SCOPED_TRACE(dos::format("round %d, counts %d, indication %d", round, counts, start.overflow_indication));
    EXPECT_EQ(few_overflows, each_overflows);
    EXPECT_EQ(few.cells, each.cells);
    EXPECT_EQ(few.sign_change_flag, each.sign_change_flag);
    EXPECT_EQ(few.saturation_mode, each.saturation_mode);
    EXPECT_EQ(few.sim_time, each.sim_time);
    EXPECT_EQ(few.cycle_counter, each.cycle_counter);
    EXPECT_EQ(few.input_sample, each.input_sample);
    EXPECT_EQ(few.output_samples, each.output_samples);
    EXPECT_EQ(few.output_times, each.output_times);
    EXPECT_EQ(few.output_counts, each.output_counts);
  }
}

}  // namespace
}  // namespace sim
