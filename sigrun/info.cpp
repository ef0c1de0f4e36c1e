/*
 * Works out the --info report by inspecting a program, without executing it. program_facts
 * supplies the pass length, the first sample of each input and the mask of outputs; scans in
 * info_text add the last instruction written and the last EOP, and named_cells collects the
 * operands. The text is joined line by line in CP866. check_info looks at option names alone and
 * needs no program.
 */
#include "sigrun/info.h"

#include <cmath>

#include "isa/codes.h"
#include "sim/engine.h"
#include "sim/machine_state.h"
#include "sim/scales.h"
#include "workbench/program_facts.h"

namespace sigrun {

namespace {

// The conversions in these formats must match, in number, type and order, the arguments info_text
// passes to dos::format.
constexpr auto INSTRUCTIONS = dos::cp866("Команд в программе: %d\n");
constexpr auto PASS_LENGTH = dos::cp866("Команд за проход: %d");
constexpr auto PASS_END_EOP = dos::cp866(" (EOP в команде %d, за ней ещё три)");
constexpr auto PASS_END_LATE_EOP = dos::cp866(" (EOP в команде %d, проход кончается с программой)");
constexpr auto PASS_END_NO_EOP = dos::cp866(" (EOP нет, проход кончается с программой)");
constexpr auto NOT_RUN = dos::cp866(", команды %d..%d после конца прохода не выполняются");
constexpr auto ONE_NOT_RUN = dos::cp866(", команда %d после конца прохода не выполняется");
constexpr auto PASS_RATE_AT_CLOCK = dos::cp866("Частота проходов: %.6f Гц при %ld кГц\n");
constexpr auto INPUTS = dos::cp866("Входы:");
constexpr auto OUTPUTS = dos::cp866("Выходы:");
constexpr auto CELLS = dos::cp866("Ячейки:");
constexpr auto NONE = dos::cp866(" нет");

// An instruction whose digital half does nothing: M0 := M0, the padding after the
// program and every analog-only line.
bool copies_m0_to_itself(const isa::Instruction& in) {
  // The analog field is left out on purpose, so an OUT or IN beside M0 := M0 still matches.
  // Another shift does not match, and then M0 counts as used.
  return in.alu == isa::FILLER_INSTRUCTION.alu && in.b == isa::FILLER_INSTRUCTION.b &&
         in.a == isa::FILLER_INSTRUCTION.a && in.shift == isa::FILLER_INSTRUCTION.shift;
}

// "Label: X Y Z" or "Label: нет", and the line end.
std::string listed(std::string_view label, const std::string& items) {
  // Each item brings its own leading space, as NONE does, so the label is joined without one.
  return std::string(label) + (items.empty() ? std::string(NONE.view()) : items) + "\n";
}

}  // namespace

std::vector<int> named_cells(const isa::Program& program) {
  const workbench::ProgramFacts facts = workbench::program_facts(program);
  // One flag a cell lists a cell once however often it is named, and in ascending order.
  bool named[isa::MEMORY_SIZE] = {};
  for (int i = 0; i < facts.pass_length; ++i) {
    const isa::Instruction& in = program[static_cast<size_t>(i)];
    if (copies_m0_to_itself(in)) continue;
    // The kind is tested before the operand serves as an index: DAR and the constants are no
    // cells.
    for (const unsigned operand : {static_cast<unsigned>(in.b), static_cast<unsigned>(in.a)})
      if (isa::operand_kind(static_cast<int>(operand)) == isa::OperandKind::Memory) named[operand] = true;
  }
  std::vector<int> cells;
  for (int m = 0; m < isa::MEMORY_SIZE; ++m)
    if (named[m]) cells.push_back(m);
  return cells;
}

std::string info_text(const isa::Program& program, double time_step_ms) {
  const workbench::ProgramFacts facts = workbench::program_facts(program);
  // Filler between instructions counts too: with the last one at 190, used is 191.
  int used = 0;
  for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
    if (program[static_cast<size_t>(i)] != isa::FILLER_INSTRUCTION) used = i + 1;
  // The last EOP of the pass ends it three instructions later, unless the program
  // ends first (an EOP in one of its last three instructions).
  int eop = -1;
  for (int i = 0; i < facts.pass_length; ++i)
    if (program[static_cast<size_t>(i)].analog == isa::EOP) eop = i;

  std::string out = dos::format(INSTRUCTIONS.c_str(), used);
  out += dos::format(PASS_LENGTH.c_str(), facts.pass_length);
  if (eop < 0)
    out += PASS_END_NO_EOP.view();
  else
    out += dos::format(eop + sim::EOP_PASS_REMAINING == facts.pass_length ? PASS_END_EOP.c_str() : PASS_END_LATE_EOP.c_str(),
                       eop);
  if (used == facts.pass_length + 1) out += dos::format(ONE_NOT_RUN.c_str(), facts.pass_length);
  // Numbers are zero-based: 25 used with a pass of 20 gives 20..24.
  if (used > facts.pass_length + 1) out += dos::format(NOT_RUN.c_str(), facts.pass_length, used - 1);
  out += "\n";
  const long clock_khz = sim::clock_khz_of(time_step_ms);
  out += dos::format(PASS_RATE_AT_CLOCK.c_str(), workbench::pass_rate_hz(facts, time_step_ms), clock_khz);

  std::string inputs, outputs, cells;
  for (int n = 0; n < sim::INPUT_COUNT; ++n)
    if (facts.first_sample[static_cast<size_t>(n)] >= 0) inputs += " IN" + std::to_string(n);
  for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c)
    if (facts.used_outputs & (1u << c)) outputs += " OUT" + std::to_string(c);
  for (const int m : named_cells(program)) cells += " M" + std::to_string(m);
  out += listed(INPUTS.view(), inputs);
  out += listed(OUTPUTS.view(), outputs);
  out += listed(CELLS.view(), cells);
  return out;
}

int check_info(const Options& options, Messages& messages) {
  for (const std::string& name : options.given)
    if (name != "--info" && name != "--clock") return messages.fail(OPTIONS_CLASH.c_str(), "--info", name.c_str());
  return 0;
}

}  // namespace sigrun
