#include "sigrun/inputs.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "sim/configuration.h"

namespace sigrun {

namespace {

constexpr auto CONFIG_SIZE = dos::cp866("длина не 505 байт");
constexpr auto CONFIG_COUNT = dos::cp866("генераторов больше 10");
constexpr auto CONFIG_FLAG = dos::cp866("признак файла данных не 0 и не 255");
constexpr auto CONFIG_CELL = dos::cp866("ячейка точки наблюдения больше 40");
// By ConfigurationError.
constexpr std::array<std::string_view, 5> CONFIGURATION_REASONS = {"", CONFIG_SIZE, CONFIG_COUNT, CONFIG_FLAG,
                                                                   CONFIG_CELL};

}  // namespace

int set_up_inputs(const Options& options, sim::MachineState& state, Messages& messages) {
  if (options.config_file) {
    const std::string& path = *options.config_file;
    sim::Configuration configuration;
    sim::ConfigurationError error = sim::ConfigurationError::None;
    switch (sim::read_configuration_file(path, configuration, error)) {
      case sim::ConfigurationRead::NoFile: return messages.fail(NO_CONFIGURATION.c_str(), path.c_str());
      case sim::ConfigurationRead::Refused:
        return messages.fail(BAD_CONFIGURATION.c_str(), path.c_str(),
                             std::string(CONFIGURATION_REASONS[static_cast<size_t>(error)]).c_str());
      case sim::ConfigurationRead::Read: break;
    }
    std::string missing_name;
    if (!sim::apply_configuration(configuration, state, missing_name))
      return messages.fail(NO_DATA_FILE.c_str(), missing_name.c_str());
    return 0;
  }
  if (!options.sines.empty()) {
    state.input_mode = 0;
    for (const SineOption& s : options.sines) {
      const size_t i = static_cast<size_t>(s.input);
      state.sine_generators[i][state.sine_counts[i]++] = s.generator;
    }
  }
  for (int input = 0; input < sim::INPUT_COUNT; ++input) {
    const std::optional<std::string>& name = options.tables[static_cast<size_t>(input)];
    if (!name) continue;
    state.input_mode = 1;
    std::FILE* file = std::fopen(name->c_str(), "rb");
    if (file == nullptr) return messages.fail(NO_DATA_FILE.c_str(), name->c_str());
    sim::replace_data_file(state, input, file);
    state.data_file_flags[static_cast<size_t>(input)] = sim::DATA_FILE_OPEN;
    sim::set_data_file_name(state, input, *name);
  }
  return 0;
}

}  // namespace sigrun
