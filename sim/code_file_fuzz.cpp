// libFuzzer target over the code-file loader: arbitrary bytes as a code file, as
// sigsim and sigrun load it (decode_program) and sigdis reads it (read_instruction,
// 255 past the end). Besides the sanitizers it checks what every code file must
// give: the two readings agree field by field, every instruction has a text of at
// most 20 characters in both styles, and the loaded program runs: whatever its
// codes, the engine stops with a code (1..7) instead of leaving its tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "isa/instruction.h"
#include "isa/instruction_text.h"
#include "sim/engine.h"

namespace {

// Every stop resumes until a few passes or stops have been seen.
class FewPasses : public sim::HeadlessHost {
 public:
  bool console_run(sim::MachineState& state) override {
    if (state.stop_code < sim::STOP_NONE || state.stop_code > 7) std::abort();
    state.stop_code = sim::STOP_NONE;
    return ++stops_ < 256;
  }
  bool pass_ended(sim::MachineState&, const sim::PassOutputs&) override { return ++passes_ < 2; }
  bool wants_trace() const override { return true; }
  void instruction_done(const sim::MachineState&, int instruction) override {
    if (instruction < 0 || instruction >= isa::PROGRAM_LENGTH) std::abort();
  }

 private:
  int stops_ = 0;
  int passes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // sigsim and sigrun load a whole image: bytes past the end read as 0xFFFF.
  const isa::Program program = sim::decode_program(data, size);
  // sigdis reads the file one byte at a time: bytes past the end read as 255.
  std::FILE* file = size > 0 ? ::fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  for (size_t k = 0; k < program.size(); ++k) {
    const isa::Instruction read =
        file != nullptr ? isa::read_instruction(file, 8) : isa::instruction_at(nullptr, 0, static_cast<int>(k), 8);
    const isa::Instruction& loaded = program[k];
    // Inside the file both readings see the same bytes.
    if ((k + 1) * isa::INSTRUCTION_BYTES <= size &&
        (read.alu != loaded.alu || read.b != loaded.b || read.a != loaded.a || read.shift != loaded.shift ||
         read.analog != loaded.analog))
      std::abort();
    for (const isa::TextStyle style : {isa::TextStyle::Disassembler, isa::TextStyle::Simulator}) {
      if (isa::instruction_text(read, style).size() > 20 || isa::instruction_text(loaded, style).size() > 20)
        std::abort();
    }
  }
  if (file != nullptr) std::fclose(file);

  static sim::MachineState state;
  sim::start_state(state);
  state.sine_counts = {1, 1, 1, 1};
  for (auto& generators : state.sine_generators) generators[0] = {1000, 50};
  FewPasses host;
  sim::run_engine(state, program, host);
  return 0;
}
