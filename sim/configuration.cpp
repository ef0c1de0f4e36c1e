/*
 * Turns the saved part of the machine state into a fixed 505-byte record and back. Both directions
 * find their positions through the same offsets and helpers, so a change there moves reading and
 * writing together. Encoding copies without checks. Decoding fills a local result, returns at the
 * first refused value, and hands the result over only when no check failed.
 */
#include "sim/configuration.h"

namespace sim {

namespace {

// Offsets of the record's parts (see the header's table).
constexpr size_t MODE_AT = 0;
constexpr size_t NAMES_AT = 1;
constexpr size_t FLAGS_AT = NAMES_AT + FILE_NAME_SIZE * INPUT_COUNT;  // 321
constexpr size_t COUNTS_AT = FLAGS_AT + INPUT_COUNT;                 // 325
constexpr size_t GENERATORS_AT = COUNTS_AT + INPUT_COUNT;            // 329
// Ten generators of two 16-bit words for each of four inputs take 2 * 2 * 10 * 4 = 160 bytes.
constexpr size_t WATCH_AT = GENERATORS_AT + 2 * 2 * SINE_GENERATORS_MAX * INPUT_COUNT;  // 489
// A changed count or name size stops the build here instead of shifting fields in files users have
// kept.
static_assert(WATCH_AT + 4 * WATCH_POINT_COUNT == CONFIGURATION_SIZE, "layout adds up to 505 bytes");

constexpr uint8_t FLAG_ASSIGNED = 255;
constexpr int16_t WATCH_CELL_NONE = 255;  // the start value: shows nothing

// Splits the unsigned form, so negative values work too: -250 is 0xFF06 and is stored as 06 FF.
void put_word(ConfigurationBytes& bytes, size_t at, int16_t value) {
  const uint16_t word = static_cast<uint16_t>(value);
  bytes[at] = static_cast<uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(word >> 8);
}

int16_t get_word(const uint8_t* bytes, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

// Character k of all four names comes before character k + 1 of any: character 2 of input 3 is at
// 1 + 8 + 3 = 12.
size_t name_at(size_t input, size_t k) { return NAMES_AT + 4 * k + input; }
// Both indexes count from 0. Input 2, generator 3 is word 46, so byte 329 + 92 = 421.
size_t generator_at(size_t input, size_t g) { return GENERATORS_AT + 2 * (20 * input + 2 * g); }
size_t watch_at(size_t k) { return WATCH_AT + 4 * k; }

}  // namespace

ConfigurationBytes encode_configuration(const MachineState& state) {
  ConfigurationBytes bytes{};
  bytes[MODE_AT] = state.input_mode;
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    // Copies the whole field, not just up to the terminating zero, so bytes after a name's end
    // survive.
    for (size_t k = 0; k < FILE_NAME_SIZE; ++k)
      bytes[name_at(i, k)] = static_cast<uint8_t>(state.data_file_names[i][k]);
    bytes[FLAGS_AT + i] = static_cast<uint8_t>(state.data_file_flags[i] & 0xFF);
    bytes[COUNTS_AT + i] = state.sine_counts[i];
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

ConfigurationError decode_configuration(const uint8_t* bytes, size_t size, Configuration& out) {
  if (bytes == nullptr || size != CONFIGURATION_SIZE) return ConfigurationError::WrongSize;
  Configuration c;
  c.input_mode = bytes[MODE_AT];
  for (size_t i = 0; i < INPUT_COUNT; ++i) {
    for (size_t k = 0; k < FILE_NAME_SIZE; ++k)
      c.data_file_names[i][k] = static_cast<char>(bytes[name_at(i, k)]);
    c.data_file_flags[i] = bytes[FLAGS_AT + i];
    // With several bad values the first one read decides the error: flag before count within an
    // input, watch cells last.
    if (c.data_file_flags[i] != 0 && c.data_file_flags[i] != FLAG_ASSIGNED) return ConfigurationError::BadFlag;
    c.sine_counts[i] = bytes[COUNTS_AT + i];
    if (c.sine_counts[i] > SINE_GENERATORS_MAX) return ConfigurationError::BadSineCount;
    // Reads all ten slots whatever the count says, so unused generators keep their saved values.
    for (size_t g = 0; g < SINE_GENERATORS_MAX; ++g) {
      c.sine_generators[i][g].amplitude_mv = get_word(bytes, generator_at(i, g));
      c.sine_generators[i][g].frequency_hz = get_word(bytes, generator_at(i, g) + 2);
    }
  }
  for (size_t k = 0; k < WATCH_POINT_COUNT; ++k) {
    // Kept as saved even outside the program, such as 500; the engine tests the range when it
    // flags watched instructions.
    c.watch_points[k].instruction = get_word(bytes, watch_at(k));
    c.watch_points[k].cell = get_word(bytes, watch_at(k) + 2);
    // Read as the unsigned 16-bit word it is stored as, so a negative cell is refused too.
    const uint16_t cell = static_cast<uint16_t>(c.watch_points[k].cell);
    if (cell >= CELL_COUNT && cell != WATCH_CELL_NONE) return ConfigurationError::BadWatchCell;
  }
  out = c;
  return ConfigurationError::None;
}

}  // namespace sim
