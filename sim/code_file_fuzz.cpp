// libFuzzer target over the code-file loader: arbitrary bytes as a code file, as
// sigsim and sigrun load it (decode_program) and sigdis reads it (read_instruction,
// 255 past the end). Besides the sanitizers it checks what every code file must
// give: the two readings agree field by field, every instruction has a text of at
// most 20 characters in both styles, and the loaded program runs: whatever its
// codes, the engine stops with a code (1..7) instead of leaving its tables. It runs
// three ways with the same results, every host call and the final state alike: on
// the exact path (traced), and in quiet stretches on the compiled code and on the
// threaded handlers. Bytes past the code image set the run: the first the overflow
// indication (bit 0) and whether the host only counts overflow stops (bit 1), the
// next ones the cells, four bytes each (any 32-bit values, inside the range or not).
// The host hears of the first pass end and the last, not of the three between.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "isa/instruction.h"
#include "isa/instruction_text.h"
#include "sim/engine.h"
#include "sim/engine_back_end.h"

namespace {

// Every stop resumes until a few passes or stops have been seen; what the engine
// told it is kept, to be compared between the ways of running.
class FewPasses : public sim::HeadlessHost {
 public:
  FewPasses(bool trace, bool counts) : trace_(trace), counts_(counts) {}
  bool console_run(sim::MachineState& state) override {
    if (state.stop_code < sim::STOP_NONE || state.stop_code > 7) std::abort();
    told(state.stop_code, state.stop_argument, state);
    state.stop_code = sim::STOP_NONE;
    return ++stops_ < 256;
  }
  bool pass_ended(sim::MachineState& state, const sim::PassOutputs& outputs) override {
    told(100 + outputs.written_mask, 0, state);
    for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c)
      if (outputs.written_mask & (1u << c)) calls.push_back(outputs.samples[static_cast<size_t>(c)]);
    return ++passes_ < 3;
  }
  // After the first pass end, three that it does not hear of (which the compiled
  // code may pass itself).
  long long unvisited_pass_ends() override { return passes_ == 1 ? 3 : 0; }
  // A traced run hears of these, and of the overflow stops counted, one by one
  // (before each instruction), a quiet run at once: what is compared is how many
  // it heard of by each call.
  void pass_ends_unvisited(long long count) override { unvisited_ += count; }
  bool wants_trace() const override { return trace_; }
  void instruction_done(const sim::MachineState&, int instruction) override {
    if (instruction < 0 || instruction >= isa::PROGRAM_LENGTH) std::abort();
  }
  bool counts_overflows() const override { return counts_; }
  void overflows_counted(long long count) override { overflows_ += count; }

  std::vector<int64_t> calls;

  // A call and the state the engine gave with it.
  void told(int64_t what, int64_t argument, const sim::MachineState& state) {
    calls.push_back(what);
    calls.push_back(argument);
    calls.push_back(unvisited_);
    calls.push_back(overflows_);
    calls.push_back(state.program_counter);
    for (const sim::DataWord cell : state.cells) calls.push_back(cell);
    calls.push_back(state.saturation_mode);
    calls.push_back(state.sign_change_flag);
    calls.push_back(state.operand_a);
    calls.push_back(state.condition_word);
    int64_t time;
    std::memcpy(&time, &state.sim_time, sizeof time);
    calls.push_back(time);
  }

 private:
  const bool trace_, counts_;
  long long unvisited_ = 0;
  long long overflows_ = 0;
  int stops_ = 0;
  int passes_ = 0;
};

// The start state of a run, with the set-up from the bytes past the code image.
void set_up(sim::MachineState& state, const uint8_t* extra, size_t size) {
  sim::start_state(state);
  state.sine_counts = {1, 1, 1, 1};
  for (auto& generators : state.sine_generators) generators[0] = {1000, 50};
  if (size > 0) state.overflow_indication = static_cast<int16_t>(extra[0] & 1);
  for (size_t n = 0; n < state.cells.size() && 1 + 4 * (n + 1) <= size; ++n) {
    uint32_t word;
    std::memcpy(&word, extra + 1 + 4 * n, sizeof word);
    state.cells[n] = static_cast<sim::DataWord>(word);
  }
}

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

  const uint8_t* const extra = size > isa::CODE_FILE_SIZE ? data + isa::CODE_FILE_SIZE : nullptr;
  const size_t extra_size = extra != nullptr ? size - isa::CODE_FILE_SIZE : 0;
  const bool counts = extra_size > 0 && (extra[0] & 2) != 0;
  static sim::MachineState traced, compiled, threaded;
  set_up(traced, extra, extra_size);
  FewPasses traced_host(true, counts);
  sim::run_engine(traced, program, traced_host);
  set_up(compiled, extra, extra_size);
  FewPasses compiled_host(false, counts);
  sim::engine::run_engine_on(compiled, program, compiled_host, sim::engine::QuietEngine::Compiled);
  set_up(threaded, extra, extra_size);
  FewPasses threaded_host(false, counts);
  sim::engine::run_engine_on(threaded, program, threaded_host, sim::engine::QuietEngine::Threaded);
  // The final states, with the totals heard of.
  traced_host.told(0, 0, traced);
  compiled_host.told(0, 0, compiled);
  threaded_host.told(0, 0, threaded);
  if (compiled_host.calls != traced_host.calls || threaded_host.calls != traced_host.calls) std::abort();
  for (const sim::MachineState* state : {&compiled, &threaded})
    if (std::memcmp(state->output_samples.data(), traced.output_samples.data(), sizeof traced.output_samples) != 0 ||
        state->output_times != traced.output_times || state->output_counts != traced.output_counts ||
        state->cycle_counter != traced.cycle_counter)
      std::abort();
  return 0;
}
