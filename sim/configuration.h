// Configuration files: the input set-up and the watch points as SAVE writes them
// and LOAD reads them, a fixed record of 505 bytes; reading one and applying it,
// and the data table files of the input set-up. 16-bit values are little-endian.
// Do not change: users keep these files.
//
//   offset  size  contents
//   0       1     input_mode (0 sine, 1 table)
//   1       320   data_file_names interleaved: byte 1 + 4k + i is character k of input i's name
//   321     4     data_file_flags, low byte (255 = a data table file was assigned)
//   325     4     sine_counts (0..10)
//   329     160   sine_generators: word 20i + 2(g-1) amplitude_mv, the next frequency_hz
//   489     16    watch_points: point k at 489 + 4(k-1) instruction, 491 + 4(k-1) cell
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "files/reasons.h"
#include "sim/machine_state.h"

namespace sim {

constexpr size_t CONFIGURATION_SIZE = 505;
using ConfigurationBytes = std::array<uint8_t, CONFIGURATION_SIZE>;

// What a configuration file holds, decoded.
struct Configuration {
  uint8_t input_mode = 0;
  std::array<std::array<char, FILE_NAME_SIZE>, INPUT_COUNT> data_file_names{};
  std::array<uint8_t, INPUT_COUNT> data_file_flags{};  // 0 or 255
  std::array<uint8_t, INPUT_COUNT> sine_counts{};
  std::array<std::array<SineGenerator, SINE_GENERATORS_MAX>, INPUT_COUNT> sine_generators{};
  std::array<WatchPoint, WATCH_POINT_COUNT> watch_points{};
};

// Why a configuration was refused.
enum class ConfigurationError { None, WrongSize, BadSineCount, BadFlag, BadWatchCell };

// The 505 bytes of the state's set-up.
ConfigurationBytes encode_configuration(const MachineState& state);

// Decodes and checks `size` bytes; `out` is written only when the result is None.
// Refused: a size other than 505, a count above 10, a flag other than 0 and 255, a
// watch cell above 40 (the start value 255, which shows nothing, is accepted).
ConfigurationError decode_configuration(const uint8_t* bytes, size_t size, Configuration& out);

// The data table files of the inputs: the stream each input reads in table mode
// and the name kept for it in data_file_names (and so in configuration files).

// Makes `file` (null for none) the input's data table stream, closing the one it replaces.
void replace_data_file(MachineState& state, int input, std::FILE* file);

// Stores a name as data_file_names[input]: the name, then zeros to the end of the
// 80-character field (nothing of an older, longer name stays behind). At most 79
// characters are kept.
void set_data_file_name(MachineState& state, int input, std::string_view name);

// A name field up to its first zero (or all 80 characters when it has none).
std::string file_name_of(const std::array<char, FILE_NAME_SIZE>& field);

// The name of data_file_names[input].
std::string data_file_name(const MachineState& state, int input);

// Reading a configuration file: Read, the file does not open, or decode_configuration refused it.
enum class ConfigurationRead { Read, NoFile, Refused };

// Reads and decodes the file at `path`; `error` says why it was refused (None otherwise).
// `out` is written only when the result is Read. Only a regular file is read (a FIFO
// would wait for a writer); for NoFile, `failure` (when given) says why it did not open.
ConfigurationRead read_configuration_file(const std::string& path, Configuration& out, ConfigurationError& error,
                                          files::FileFailure* failure = nullptr);

// Applies a configuration to the state, as LOAD and sigrun's --config take it. In
// table mode the data table file of every input whose flag is set is opened, input
// by input (open_data_file); when one cannot be opened, false is returned with its
// name in `missing_name` (and why in `failure`, when given) and nothing of the
// configuration is taken, except that the inputs before it hold the streams just
// opened for them (the ones replaced are closed).
// Otherwise input mode, names, flags, counts, generators and watch points are taken
// and true is returned; in table mode each input with a file gets its newly opened
// stream, in sine mode a stream stays only under the name it was opened with. The
// rest of the state (memory, time, counters) is left as it is.
bool apply_configuration(const Configuration& configuration, MachineState& state, std::string& missing_name,
                         files::FileFailure* failure = nullptr);

// Opens a data table file for reading: only a regular file, so that a FIFO cannot
// stop the program waiting for a writer and a device cannot feed it for ever. Null
// on failure, with why in `failure` when given.
std::FILE* open_data_file(const std::string& name, files::FileFailure* failure = nullptr);

}  // namespace sim
