// Configuration files: the input set-up and the watch points as SAVE writes them
// and LOAD reads them, a fixed record of 505 bytes. 16-bit values are little-endian.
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

}  // namespace sim
