/*
 * Turns the input options into open streams, generators and audio readers. set_up_inputs fills the
 * machine state either from a configuration file alone or from the separate sine and table
 * options; audio goes into an array of its own. input_files reads names back from the state, so it
 * must follow set_up_inputs, and audio_read_failure needs the readers that open_audio_inputs
 * stored. A failure ends the function at once with the status from messages.fail.
 */
#include "sigrun/inputs.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include "files/reasons.h"
#include "sim/configuration.h"

namespace sigrun {

namespace {

// These reasons are picked by the numeric value of ConfigurationError, so the order of the array
// below must follow that enumeration; its first entry is empty.
constexpr auto CONFIG_SIZE = dos::cp866("длина не 505 байт");
constexpr auto CONFIG_COUNT = dos::cp866("генераторов больше 10");
constexpr auto CONFIG_FLAG = dos::cp866("признак файла данных не 0 и не 255");
constexpr auto CONFIG_CELL = dos::cp866("ячейка точки наблюдения больше 40");
// By ConfigurationError.
constexpr std::array<std::string_view, 5> CONFIGURATION_REASONS = {"", CONFIG_SIZE, CONFIG_COUNT, CONFIG_FLAG,
                                                                   CONFIG_CELL};

// NO_DATA_FILE when the name leads to nothing, else the reason it did not open.
int data_file_refused(const std::string& name, const files::FileFailure& failure, Messages& messages) {
  // User names are converted for display only; files are opened under the name as given.
  const std::string shown = dos::cp866_from_user(name);
  if (failure.missing()) return messages.fail(NO_DATA_FILE.c_str(), shown.c_str());
  return messages.fail(DATA_FILE_NOT_OPENED.c_str(), shown.c_str(), files::failure_text(failure).c_str());
}

}  // namespace

int set_up_inputs(const Options& options, sim::MachineState& state, Messages& messages) {
  if (options.config_file) {
    const std::string& path = *options.config_file;
    const std::string shown = dos::cp866_from_user(path);
    sim::Configuration configuration;
    sim::ConfigurationError error = sim::ConfigurationError::None;
    files::FileFailure failure;
    switch (sim::read_configuration_file(path, configuration, error, &failure)) {
      case sim::ConfigurationRead::NoFile:
        // NoFile covers a name that leads nowhere and a file that exists but did not open; only
        // the second has a reason worth adding.
        if (!failure.missing())
          return messages.fail(CONFIGURATION_NOT_OPENED.c_str(), shown.c_str(), files::failure_text(failure).c_str());
        return messages.fail(NO_CONFIGURATION.c_str(), shown.c_str());
      case sim::ConfigurationRead::Refused:
        // The view is copied into a string because c_str() needs a terminated one; the temporary
        // lives until fail returns.
        return messages.fail(BAD_CONFIGURATION.c_str(), shown.c_str(),
                             std::string(CONFIGURATION_REASONS[static_cast<size_t>(error)]).c_str());
      case sim::ConfigurationRead::Read: break;
    }
    std::string missing_name;
    // Applying the configuration also opens the data files it names, so it can fail on a file
    // other than the configuration; missing_name tells which.
    if (!sim::apply_configuration(configuration, state, missing_name, &failure))
      return data_file_refused(missing_name, failure, messages);
    // With a configuration file the sine and table options below are not looked at.
    return 0;
  }
  if (!options.sines.empty()) {
    state.input_mode = 0;
    for (const SineOption& s : options.sines) {
      const size_t i = static_cast<size_t>(s.input);
      // The count is also the next free slot: two sines for IN0 go to slots 0 and 1 and leave the
      // count at 2.
      state.sine_generators[i][state.sine_counts[i]++] = s.generator;
    }
  }
  for (int input = 0; input < sim::INPUT_COUNT; ++input) {
    const std::optional<std::string>& name = options.tables[static_cast<size_t>(input)];
    if (!name) continue;
    // The mode is one value for the whole state, so a single table switches it from the sines.
    state.input_mode = 1;
    files::FileFailure failure;
    std::FILE* file = sim::open_data_file(*name, &failure);
    if (file == nullptr) return data_file_refused(*name, failure, messages);
    // The stream is handed to the state here. If a later table fails to open, this one stays there
    // for the owner of the state to close.
    sim::replace_data_file(state, input, file);
    state.data_file_flags[static_cast<size_t>(input)] = sim::DATA_FILE_OPEN;
    sim::set_data_file_name(state, input, *name);
  }
  return 0;
}

std::vector<std::string> input_files(const Options& options, const sim::MachineState& state) {
  // The list is not cleared of duplicates: a --table file appears under its option's name and
  // again under the name kept in the state.
  std::vector<std::string> names = {options.code_file};
  if (options.config_file) names.push_back(*options.config_file);
  for (const std::optional<std::string>& table : options.tables)
    if (table) names.push_back(*table);
  // The data files a configuration names (set_data_file_name keeps at most 79
  // characters of a --table name: the option's own name is the one above).
  for (int input = 0; input < sim::INPUT_COUNT; ++input)
    if (state.data_file_flags[static_cast<size_t>(input)] != 0) names.push_back(sim::data_file_name(state, input));
  return names;
}

int open_audio_inputs(const Options& options, workbench::AudioInputs& inputs, Messages& messages) {
  for (const AudioInputOption& option : options.audio_inputs) {
    // Owned locally until it opens, so a refused file is released on return, while those opened
    // before it stay in `inputs`.
    std::unique_ptr<workbench::AudioInput> input = workbench::new_audio_input();
    const std::string name = dos::cp866_from_user(option.file);
    switch (input->open(option.file, option.channel)) {
      case workbench::AudioInput::Opened::Yes:
        break;
      case workbench::AudioInput::Opened::NotOpened:
        return messages.fail(AUDIO_CANNOT_OPEN.c_str(), name.c_str(), files::failure_text(input->failure()).c_str());
      case workbench::AudioInput::Opened::NotAudio:
        // The file did open here, so the reason comes from the audio reader and not from the file
        // system.
        return messages.fail(AUDIO_CANNOT_OPEN.c_str(), name.c_str(), input->error().c_str());
      case workbench::AudioInput::Opened::NoChannel:
        return messages.fail(AUDIO_NO_CHANNEL.c_str(), name.c_str(), option.channel, input->channels());
      case workbench::AudioInput::Opened::Empty:
        return messages.fail(AUDIO_EMPTY.c_str(), name.c_str());
    }
    input->set_interpolation(options.interpolation.value_or(workbench::Interpolation::Sinc));
    inputs[static_cast<size_t>(option.input)] = std::move(input);
  }
  return 0;
}

int audio_read_failure(const Options& options, const workbench::AudioInputs& inputs, Messages& messages) {
  for (const AudioInputOption& option : options.audio_inputs) {
    // Dereferenced without a test: call this only after open_audio_inputs has returned 0 for the
    // same options.
    const workbench::AudioInput& input = *inputs[static_cast<size_t>(option.input)];
    if (input.read_failed())
      return messages.fail(AUDIO_READ_FAILED.c_str(), dos::cp866_from_user(option.file).c_str(), input.error().c_str());
  }
  return 0;
}

}  // namespace sigrun
