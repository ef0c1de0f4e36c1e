// --vcd: a run as a waveform file in the Value Change Dump form (IEEE 1364) that
// waveform viewers read. Every variable is real-valued, in full-scale units (1.0
// is full scale): the inputs the pass samples (the sample each took in the pass),
// the chosen cells (DataWord / 2^23) and the outputs the pass writes (held: the
// last sample an OUT recorded, q / 256, 0 before the first). The values are
// written at each pass end, or after each instruction with --vcd-every-instruction,
// at the engine's own time: the timescale is 1 ns and each time is sim_time (ms)
// with six decimals, the digits the CSV's time_ms and the final state's TIME show.
// Only values that changed are written; every value is the shortest decimal that
// reads back as the same double, so each is exact.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "isa/instruction.h"
#include "sim/engine_host.h"
#include "sim/machine_state.h"

namespace sigrun {

struct VcdSetup {
  std::string code_file;  // as given: the scope is named after it
  long clock_khz = 0;
  std::vector<int> inputs;  // the inputs the pass samples, 0..3
  std::vector<int> cells;   // 0..40 (40: DAR), in the order to show
  uint8_t outputs = 0;      // bit c: OUTc
  bool every_instruction = false;
};

class VcdWriter {
 public:
  // Writes the header and the values of `start` (the machine before the run) at
  // time 0 to `out`.
  VcdWriter(std::FILE* out, const VcdSetup& setup, const isa::Program& program, const sim::MachineState& start);
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  bool every_instruction() const { return every_instruction_; }
  // A pass ended with `outputs` recorded: the values at its end (pass-end files).
  void pass_end(const sim::MachineState& state, const sim::PassOutputs& outputs);
  // Instruction `instruction` was done: the values after it (every-instruction files).
  void instruction_done(const sim::MachineState& state, int instruction);
  // The run ended at `sim_time`: a last time mark, so that a viewer shows the last
  // values up to it.
  void finish(double sim_time);

 private:
  // One variable: its identifier code and the value last written.
  struct Variable {
    std::string code;
    std::string name;
    double value = 0;
  };
  enum class Kind : uint8_t { Input, Cell, Output };
  struct Shown {
    Kind kind;
    int index;  // input, cell or output channel
    Variable variable;
  };

  double value_of(const Shown& shown, const sim::MachineState& state) const;
  // Writes each variable whose value differs from the one last written, behind the
  // time mark of `sim_time` (only when one does).
  void changes(const sim::MachineState& state, double sim_time);

  std::FILE* out_;
  const bool every_instruction_;
  std::array<uint16_t, isa::PROGRAM_LENGTH> out_channel_{};  // OUT channel + 1 of each instruction, 0: none
  std::vector<Shown> shown_;
  std::array<int16_t, sim::OUTPUT_CHANNELS> held_{};
  int32_t dar_before_ = 0;  // DAR before the next instruction: what an OUT records
  std::string last_time_ = "0";
};

// The time mark of `sim_time` ms in nanoseconds: the "%.6f" digits without the point
// and the leading zeros.
std::string vcd_time(double sim_time);

// The shortest decimal text that reads back as `value`.
std::string vcd_real(double value);

// The scope's name for a code file: its name without folder and extension, each
// character but letters, digits and '_' made '_' ("program" when nothing is left).
std::string vcd_scope(std::string_view code_file);

}  // namespace sigrun
