// libFuzzer target over the configuration codec: arbitrary bytes as a
// configuration file. Besides the sanitizers it checks what every configuration
// must give: a refusal unless the size is 505, and for a taken one counts of at
// most 10, flags of 0 or 255 and watch cells up to 40 (or 255, none shown), bytes
// that encode back exactly, and a state that runs after it is applied.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim/configuration.h"
#include "sim/engine.h"

namespace {

// A program that samples every input and writes two outputs, then fillers.
isa::Program sampling_program() {
  isa::Program program;
  program.fill(isa::FILLER_INSTRUCTION);
  for (int input = 0; input < sim::INPUT_COUNT; ++input)
    program[static_cast<size_t>(input)] = isa::Instruction{7, static_cast<uint16_t>(input), static_cast<uint16_t>(input),
                                                           isa::NO_SHIFT, static_cast<uint16_t>(input)};
  program[4] = isa::Instruction{7, 4, 40, isa::NO_SHIFT, isa::OUT0};
  program[5] = isa::Instruction{7, 5, 40, isa::NO_SHIFT, isa::OUT0 + 7};
  return program;
}

// Ends the run after a few passes; every stop resumes (overflows, errors).
class FewPasses : public sim::HeadlessHost {
 public:
  bool console_run(sim::MachineState& state) override {
    state.stop_code = sim::STOP_NONE;
    return ++stops_ < 64;
  }
  bool pass_ended(sim::MachineState&, const sim::PassOutputs&) override { return ++passes_ < 3; }

 private:
  int stops_ = 0;
  int passes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
  sim::Configuration configuration;
  if (raw_size != sim::CONFIGURATION_SIZE &&
      sim::decode_configuration(raw, raw_size, configuration) != sim::ConfigurationError::WrongSize)
    std::abort();
  // Any input is made a record of 505 bytes (cut, or padded with zeros), so that the
  // fuzzer's changes of length do not all end at the size check.
  sim::ConfigurationBytes bytes{};
  std::memcpy(bytes.data(), raw, raw_size < bytes.size() ? raw_size : bytes.size());
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  if (sim::decode_configuration(data, size, configuration) != sim::ConfigurationError::None) return 0;
  for (size_t i = 0; i < sim::INPUT_COUNT; ++i) {
    if (configuration.sine_counts[i] > sim::SINE_GENERATORS_MAX) std::abort();
    if (configuration.data_file_flags[i] != 0 && configuration.data_file_flags[i] != 255) std::abort();
  }
  for (const sim::WatchPoint& point : configuration.watch_points) {
    const uint16_t cell = static_cast<uint16_t>(point.cell);
    if (cell > sim::DAR_INDEX && cell != 255) std::abort();
  }

  // Applied in sine mode (table mode would open the files it names), the state
  // encodes back to the very bytes, the mode byte aside.
  sim::Configuration sine = configuration;
  sine.input_mode = 0;
  static sim::MachineState state;
  sim::start_state(state);
  std::string missing;
  if (!sim::apply_configuration(sine, state, missing)) std::abort();
  state.input_mode = configuration.input_mode;
  const sim::ConfigurationBytes again = sim::encode_configuration(state);
  if (std::memcmp(again.data(), data, size) != 0) std::abort();

  // The generators and watch points drive a short run in sine mode.
  state.input_mode = 0;
  static const isa::Program program = sampling_program();
  FewPasses host;
  sim::run_engine(state, program, host);
  sim::close_data_files(state);
  return 0;
}
