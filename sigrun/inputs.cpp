#include "sigrun/inputs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "sim/configuration.h"

namespace sigrun {

namespace {

constexpr uint16_t DATA_FILE_OPEN = 0x00FF;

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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return messages.fail(NO_CONFIGURATION.c_str(), path.c_str());
    std::array<uint8_t, sim::CONFIGURATION_SIZE + 1> bytes{};
    const size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    sim::Configuration c;
    const sim::ConfigurationError error = sim::decode_configuration(bytes.data(), size, c);
    if (error != sim::ConfigurationError::None)
      return messages.fail(BAD_CONFIGURATION.c_str(), path.c_str(),
                           std::string(CONFIGURATION_REASONS[static_cast<size_t>(error)]).c_str());
    state.input_mode = c.input_mode;
    state.data_file_names = c.data_file_names;
    state.sine_counts = c.sine_counts;
    state.sine_generators = c.sine_generators;
    state.watch_points = c.watch_points;
    for (size_t i = 0; i < sim::INPUT_COUNT; ++i) {
      if (c.input_mode == 0 || c.data_file_flags[i] == 0) continue;
      // A name fills at most its 80 bytes; one without a terminating zero ends there.
      const auto& field = c.data_file_names[i];
      const std::string name(field.data(), strnlen(field.data(), field.size()));
      state.data_files[i] = std::fopen(name.c_str(), "rb");
      if (state.data_files[i] == nullptr) return messages.fail(NO_DATA_FILE.c_str(), name.c_str());
      state.data_file_flags[i] = DATA_FILE_OPEN;
    }
    return 0;
  }
  if (!options.sines.empty()) {
    state.input_mode = 0;
    for (const SineOption& s : options.sines) {
      const size_t i = static_cast<size_t>(s.input);
      state.sine_generators[i][state.sine_counts[i]++] = s.generator;
    }
  }
  for (size_t i = 0; i < sim::INPUT_COUNT; ++i) {
    if (!options.tables[i]) continue;
    const std::string& name = *options.tables[i];
    state.input_mode = 1;
    state.data_files[i] = std::fopen(name.c_str(), "rb");
    if (state.data_files[i] == nullptr) return messages.fail(NO_DATA_FILE.c_str(), name.c_str());
    state.data_file_flags[i] = DATA_FILE_OPEN;
    const size_t n = std::min(name.size(), static_cast<size_t>(sim::FILE_NAME_SIZE - 1));
    std::memcpy(state.data_file_names[i].data(), name.data(), n);
  }
  return 0;
}

}  // namespace sigrun
