// Decoding of instructions for execution: what the runner needs of each of the 192
// instructions, worked out from the isa code tables once when a run starts (and
// again when the watch points change). Internal to the engine.
#pragma once

#include <array>
#include <cstdint>

#include "isa/instruction.h"
#include "sim/engine_operations.h"
#include "sim/machine_state.h"

namespace sim::engine {

// What an instruction does before its digital half beyond a right shift (bits of
// Step::pre): a left shift through the limiter, an analog operation that cannot
// stop, the DAR fill.
constexpr uint8_t PRE_LEFT = 1, PRE_ANALOG = 2, PRE_FILL = 4;

// Step::reuse bits, for the handlers of the quiet stretches: operand A's cell, or
// B's cell as it is before the operation, is the memory cell the previous
// instruction wrote, whose value the chain of handlers still holds in a register
// (sparing the wait for the store to reach the load). SOURCE_DAR: operand A is DAR,
// which the chain keeps in a register.
constexpr uint8_t REUSE_A = 1, REUSE_B = 2, SOURCE_DAR = 4;

// One decoded instruction; 40 bytes, so that the exact path's walk over the 192
// stays within 7.5 KiB.
struct Step {
  const DataWord* source = nullptr;  // operand A's cell or constant; null: invalid code (stop 4)
  DataWord* dest = nullptr;          // operand B's cell (DAR's for DAR); null: code above 40 (stop 5)
  uint32_t subtract_bit = 0;         // DAR bit set by the conditional subtract, 0 none
  Shift shift;
  AnalogStep analog;
  OperationKind quiet = OperationKind::Exact;   // `kind`, or Exact where no handler may run it
  OperationKind kind = OperationKind::BadAlu;   // the digital half
  uint8_t pre = 0;
  uint8_t reuse = 0;
};
static_assert(sizeof(Step) <= 40, "the exact path reads one Step per instruction");

// The decoded program, by instruction number.
using Steps = std::array<Step, isa::PROGRAM_LENGTH>;

// The constant operands KP0..KP7, KM8..KM1, by operand code - KP0_CODE.
constexpr int CONSTANT_COUNT = (1 << isa::OPERAND_BITS) - isa::KP0_CODE;
extern const std::array<DataWord, CONSTANT_COUNT> CONSTANTS;

// Operand code `code` as a source: the cell of `state` (M00..M39, DAR), the
// constant's value, or null for an invalid code.
const DataWord* operand_source(MachineState& state, unsigned code);

// The shift of shift code `code`; codes above 15 act as their low four bits.
Shift decode_shift(unsigned code);

// Instruction `in` for execution on `state`'s cells. `quiet` and `reuse` are left
// to plan_quiet.
Step decode_step(MachineState& state, const isa::Instruction& in);

// What the quiet stretches may run of the decoded steps (their `quiet` and `reuse`):
// not a step that a watch point names (`watched`) nor one that the exact path stops
// at for an invalid code. Called again when the watch points change.
void plan_quiet(Steps& steps, const std::array<bool, isa::PROGRAM_LENGTH>& watched, const MachineState& state);

// Where the program's EOPs and INs stand, by instruction number (-1 and 192 for
// none), and so where its passes end.
struct Landmarks {
  // Where every pass ends by its EOPs: an EOP leaves three more instructions, or
  // more when one of them is an EOP too; 192 without an EOP. (A reset ends the
  // pass it interrupts sooner.)
  int pass_end = isa::PROGRAM_LENGTH;
  std::array<int16_t, isa::PROGRAM_LENGTH> eop_before{};  // the last EOP at or before i
  std::array<int16_t, isa::PROGRAM_LENGTH> eop_from{};    // the first EOP at or after i
  std::array<int16_t, isa::PROGRAM_LENGTH> input_from{};  // the first IN (of any input) at or after i
  std::array<int16_t, INPUT_COUNT> first_input{};         // the first IN n before pass_end
};
Landmarks find_landmarks(const Steps& steps);

}  // namespace sim::engine
