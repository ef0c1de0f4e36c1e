/*
 * Converts the simulator's input and watch settings to and from a fixed 505-byte record, and
 * manages the data file streams that go with them. Saving goes from MachineState through
 * encode_configuration to bytes. Loading has two steps: read_configuration_file checks a file and
 * fills a Configuration, then apply_configuration opens the named files and moves the settings
 * into the state. Both directions share the offset helpers, so a layout change made there reaches
 * the two together. Streams placed in the state belong to it and are closed through
 * replace_data_file.
 */
#include "sim/configuration.h"

#include <algorithm>

#include "files/file_identity.h"

namespace sim {

namespace {

// Offsets of the record's parts (see the header's table).
constexpr size_t MODE_AT = 0;
// Each offset is the previous one plus the size of the part before it: 80 characters for each of 4
// names, one flag and one count per input, then 10 generators of two words per input. The
// assertion below catches a changed constant that would shift the record.
constexpr size_t NAMES_AT = 1;
constexpr size_t FLAGS_AT = NAMES_AT + FILE_NAME_SIZE * INPUT_COUNT;  // 321
constexpr size_t COUNTS_AT = FLAGS_AT + INPUT_COUNT;                 // 325
constexpr size_t GENERATORS_AT = COUNTS_AT + INPUT_COUNT;            // 329
constexpr size_t WATCH_AT = GENERATORS_AT + 2 * 2 * SINE_GENERATORS_MAX * INPUT_COUNT;  // 489
static_assert(WATCH_AT + 4 * WATCH_POINT_COUNT == CONFIGURATION_SIZE, "layout adds up to 505 bytes");

// The only non-zero flag byte that decode_configuration accepts.
constexpr uint8_t FLAG_ASSIGNED = 255;
constexpr int16_t WATCH_CELL_NONE = 255;  // the start value: shows nothing

// Stores the low byte first. Going through uint16_t keeps the bit pattern of negative values: -2
// is 0xFFFE and is stored as FE FF.
void put_word(ConfigurationBytes& bytes, size_t at, int16_t value) {
  const uint16_t word = static_cast<uint16_t>(value);
  bytes[at] = static_cast<uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(word >> 8);
}

// Joins the bytes as an unsigned word before making it signed, so FE FF reads back as -2.
int16_t get_word(const uint8_t* bytes, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

// Names are interleaved: character k of all four inputs stands together, then character k + 1.
// Character 3 of input 2 is at 1 + 12 + 2 = 15.
size_t name_at(size_t input, size_t k) { return NAMES_AT + 4 * k + input; }
// Each input has 20 words, an amplitude and a frequency for each of its 10 generators. Input 1,
// generator 3 starts at 329 + 2 * (20 + 6) = 381; the frequency is two bytes further on.
size_t generator_at(size_t input, size_t g) { return GENERATORS_AT + 2 * (20 * input + 2 * g); }
size_t watch_at(size_t k) { return WATCH_AT + 4 * k; }

}  // namespace

ConfigurationBytes encode_configuration(const MachineState& state) {
  ConfigurationBytes bytes{};
  bytes[MODE_AT] = state.input_mode;
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    for (size_t k = 0; k < FILE_NAME_SIZE; ++k)
      bytes[name_at(i, k)] = static_cast<uint8_t>(state.data_file_names[i][k]);
    // Only the low byte of the flag fits in the record.
    bytes[FLAGS_AT + i] = static_cast<uint8_t>(state.data_file_flags[i] & 0xFF);
    bytes[COUNTS_AT + i] = state.sine_counts[i];
    // All generator slots are stored, not just the first sine_counts[i], so unused ones keep their
    // values too.
    for (size_t g = 0; g < SINE_GENERATORS_MAX; ++g) {
      put_word(bytes, generator_at(i, g), state.sine_generators[i][g].amplitude_mv);
      put_word(bytes, generator_at(i, g) + 2, state.sine_generators[i][g].frequency_hz);
    }
  }
  for (size_t k = 0; k < WATCH_POINT_COUNT; ++k) {
    put_word(bytes, watch_at(k), state.watch_points[k].instruction);
    put_word(bytes, watch_at(k) + 2, state.watch_points[k].cell);
  }
  return bytes;
}

// Reads into a local Configuration and copies it to `out` only after the last check, so a refused
// record leaves `out` as it was. The first failed check decides the error returned.
ConfigurationError decode_configuration(const uint8_t* bytes, size_t size, Configuration& out) {
  if (bytes == nullptr || size != CONFIGURATION_SIZE) return ConfigurationError::WrongSize;
  Configuration c;
  c.input_mode = bytes[MODE_AT];
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    for (size_t k = 0; k < FILE_NAME_SIZE; ++k)
      c.data_file_names[i][k] = static_cast<char>(bytes[name_at(i, k)]);
    c.data_file_flags[i] = bytes[FLAGS_AT + i];
    if (c.data_file_flags[i] != 0 && c.data_file_flags[i] != FLAG_ASSIGNED) return ConfigurationError::BadFlag;
    c.sine_counts[i] = bytes[COUNTS_AT + i];
    // The count may equal the maximum of 10, which means every slot is in use.
    if (c.sine_counts[i] > SINE_GENERATORS_MAX) return ConfigurationError::BadSineCount;
    for (size_t g = 0; g < SINE_GENERATORS_MAX; ++g) {
      c.sine_generators[i][g].amplitude_mv = get_word(bytes, generator_at(i, g));
      c.sine_generators[i][g].frequency_hz = get_word(bytes, generator_at(i, g) + 2);
    }
  }
  for (size_t k = 0; k < WATCH_POINT_COUNT; ++k) {
    c.watch_points[k].instruction = get_word(bytes, watch_at(k));
    c.watch_points[k].cell = get_word(bytes, watch_at(k) + 2);
    // Read as the unsigned 16-bit word it is stored as, so a negative cell is refused too.
    const uint16_t cell = static_cast<uint16_t>(c.watch_points[k].cell);
    if (cell >= CELL_COUNT && cell != WATCH_CELL_NONE) return ConfigurationError::BadWatchCell;
  }
  out = c;
  return ConfigurationError::None;
}

// Closes the stream it replaces, unless that is the same stream being set again. A null `file`
// just closes the input's stream and empties the slot.
void replace_data_file(MachineState& state, int input, std::FILE* file) {
  std::FILE*& slot = state.data_files[static_cast<size_t>(input)];
  if (slot != nullptr && slot != file) std::fclose(slot);
  slot = file;
}

void set_data_file_name(MachineState& state, int input, std::string_view name) {
  auto& field = state.data_file_names[static_cast<size_t>(input)];
  // Clearing the whole field first leaves no tail of a longer old name, which would otherwise be
  // saved with the record. At most 79 characters are copied, so a zero always ends the name.
  field.fill('\0');
  std::copy_n(name.begin(), std::min(name.size(), field.size() - 1), field.begin());
}

// A field read from a record may have no zero in it; the name is then all 80 characters.
std::string file_name_of(const std::array<char, FILE_NAME_SIZE>& field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

std::string data_file_name(const MachineState& state, int input) {
  return file_name_of(state.data_file_names[static_cast<size_t>(input)]);
}

// The caller owns the stream returned. On failure it is null, and the reason is stored if
// `failure` is given.
std::FILE* open_data_file(const std::string& name, files::FileFailure* failure) {
  const files::InputFile input = files::open_regular_file(name);
  if (input.stream == nullptr && failure != nullptr) *failure = input.failure();
  return input.stream;
}

// NoFile leaves `error` at None and gives the reason through `failure`; Refused means the file was
// read but its contents failed a check named by `error`. In both cases `out` is unchanged.
ConfigurationRead read_configuration_file(const std::string& path, Configuration& out, ConfigurationError& error,
                                          files::FileFailure* failure) {
  error = ConfigurationError::None;
  const files::InputFile input = files::open_regular_file(path);
  std::FILE* file = input.stream;
  if (file == nullptr) {
    if (failure != nullptr) *failure = input.failure();
    return ConfigurationRead::NoFile;
  }
  // One byte more than a configuration holds, so a longer file is seen as such.
  std::array<uint8_t, CONFIGURATION_SIZE + 1> bytes{};
  // Reads at most 506 bytes. A longer file gives 506 and a shorter one fewer than 505, and both
  // fail the exact size check in decode_configuration.
  const size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  error = decode_configuration(bytes.data(), size, out);
  return error == ConfigurationError::None ? ConfigurationRead::Read : ConfigurationRead::Refused;
}

// Returns false with `missing_name` set when table mode names a file that cannot be opened. The
// mode, names, flags, generators and watch points in the state are then still the old ones, since
// they are copied only after every file has opened.
bool apply_configuration(const Configuration& configuration, MachineState& state, std::string& missing_name,
                         files::FileFailure* failure) {
  // Table mode: the named files are opened input by input, before anything is taken.
  const bool table_mode = configuration.input_mode != 0;
  // A null entry stands for an input with no file assigned; in table mode it later closes whatever
  // stream that input had.
  std::array<std::FILE*, INPUT_COUNT> opened{};
  if (table_mode) {
    for (int input = 0; input < INPUT_COUNT; ++input) {
      const size_t i = static_cast<size_t>(input);
      if (configuration.data_file_flags[i] == 0) continue;
      const std::string name = file_name_of(configuration.data_file_names[i]);
      opened[i] = open_data_file(name, failure);
      if (opened[i] == nullptr) {
        for (int before = 0; before < input; ++before)
          if (opened[static_cast<size_t>(before)] != nullptr)
            replace_data_file(state, before, opened[static_cast<size_t>(before)]);
        missing_name = name;
        return false;
      }
    }
  }

  // Outside table mode nothing is opened: an input keeps its stream only if it is flagged and the
  // name is unchanged. That comparison needs the state's old name, so the new name must be copied
  // after it.
  for (int input = 0; input < INPUT_COUNT; ++input) {
    const size_t i = static_cast<size_t>(input);
    if (table_mode) {
      replace_data_file(state, input, opened[i]);
    } else if (configuration.data_file_flags[i] == 0 ||
               file_name_of(configuration.data_file_names[i]) != data_file_name(state, input)) {
      // A stream stays only under the name it was opened with.
      replace_data_file(state, input, nullptr);
    }
    state.data_file_names[i] = configuration.data_file_names[i];
    // Turns the record's 255 into the state's own flag value. Outside table mode the flag can be
    // set while the slot holds no stream.
    state.data_file_flags[i] = configuration.data_file_flags[i] != 0 ? DATA_FILE_OPEN : 0;
  }
  state.input_mode = configuration.input_mode;
  state.sine_counts = configuration.sine_counts;
  state.sine_generators = configuration.sine_generators;
  state.watch_points = configuration.watch_points;
  return true;
}

}  // namespace sim
