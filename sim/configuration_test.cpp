/*
 * Checks the 505-byte configuration record in both directions, then reading it from a file and
 * applying it to a MachineState. One record, set byte by byte from the documented offsets, is the
 * reference: decoding must give its known values and encoding must give its bytes back, so a
 * mistake shared by encoder and decoder cannot hide behind a round trip. The refusal tests alter
 * fresh copies of that record, and the file test writes it whole, cut or lengthened into the
 * temporary folder. No test depends on another having run first.
 */
#include "sim/configuration.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace sim {
namespace {

// A record built byte by byte from the layout: table mode, input 1 named "A.TBL"
// and input 3 named "LONGER.DAT" with flags 255, input 0 with two generators, input 2
// with ten, and watch points (5, 40), (500, 0), (255, 255), (191, 7).
ConfigurationBytes fixture() {
  // The zeros matter: they end the names and make up each field not set below, such as the flags
  // of inputs 0 and 2.
  ConfigurationBytes b{};
  b[0] = 1;
  const char* names[4] = {"", "A.TBL", "", "LONGER.DAT"};
  // Characters of the four names alternate, so input 1's 'A' (k = 0) lands at byte 2 and its '.'
  // (k = 1) at byte 6.
  for (size_t i = 0; i < 4; ++i)
    for (size_t k = 0; names[i][k] != '\0'; ++k) b[1 + 4 * k + i] = static_cast<uint8_t>(names[i][k]);
  b[321 + 1] = 255;
  b[321 + 3] = 255;
  b[325 + 0] = 2;
  b[325 + 2] = 10;
  // Input 0: (1000 mV, 50 Hz), (-250 mV, -1 Hz).
  b[329 + 0] = 0xE8; b[329 + 1] = 0x03;
  b[329 + 2] = 50;   b[329 + 3] = 0;
  // Two's complement, low byte first: 0xFF06 is 65286, less 65536 gives -250.
  b[329 + 4] = 0x06; b[329 + 5] = 0xFF;
  b[329 + 6] = 0xFF; b[329 + 7] = 0xFF;
  // Input 2, generators 1..10: amplitude g, frequency 100 g.
  for (size_t g = 1; g <= 10; ++g) {
    // w counts 16-bit words, hence the 2 * w below. For g = 10, w = 58: the amplitude is at byte
    // 445 and the frequency 1000 (0x03E8) at 447 and 448.
    const size_t w = 20 * 2 + 2 * (g - 1);
    b[329 + 2 * w] = static_cast<uint8_t>(g);
    b[329 + 2 * w + 2] = static_cast<uint8_t>((100 * g) & 0xFF);
    b[329 + 2 * w + 3] = static_cast<uint8_t>((100 * g) >> 8);
  }
  // The first cell is the highest one accepted, 40. 500 (0x01F4) needs both bytes of an
  // instruction, so dropping the high byte would show.
  const int16_t watch[4][2] = {{5, 40}, {500, 0}, {255, 255}, {191, 7}};
  for (size_t k = 0; k < 4; ++k) {
    b[489 + 4 * k] = static_cast<uint8_t>(watch[k][0] & 0xFF);
    b[490 + 4 * k] = static_cast<uint8_t>(watch[k][0] >> 8);
    b[491 + 4 * k] = static_cast<uint8_t>(watch[k][1] & 0xFF);
    b[492 + 4 * k] = static_cast<uint8_t>(watch[k][1] >> 8);
  }
  return b;
}

// Stops at the first zero, so the field passed in must contain one.
std::string name(const std::array<char, FILE_NAME_SIZE>& field) { return std::string(field.data()); }

TEST(Configuration, DecodesTheHandBuiltRecord) {
  const ConfigurationBytes bytes = fixture();
  Configuration c;
  ASSERT_EQ(decode_configuration(bytes.data(), bytes.size(), c), ConfigurationError::None);
  EXPECT_EQ(c.input_mode, 1);
  EXPECT_EQ(name(c.data_file_names[0]), "");
  EXPECT_EQ(name(c.data_file_names[1]), "A.TBL");
  EXPECT_EQ(name(c.data_file_names[3]), "LONGER.DAT");
  EXPECT_EQ(c.data_file_flags, (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(c.sine_counts, (std::array<uint8_t, 4>{2, 0, 10, 0}));
  EXPECT_EQ(c.sine_generators[0][0].amplitude_mv, 1000);
  EXPECT_EQ(c.sine_generators[0][0].frequency_hz, 50);
  EXPECT_EQ(c.sine_generators[0][1].amplitude_mv, -250);
  EXPECT_EQ(c.sine_generators[0][1].frequency_hz, -1);
  for (int g = 1; g <= 10; ++g) {
    EXPECT_EQ(c.sine_generators[2][static_cast<size_t>(g - 1)].amplitude_mv, g);
    EXPECT_EQ(c.sine_generators[2][static_cast<size_t>(g - 1)].frequency_hz, 100 * g);
  }
  EXPECT_EQ(c.watch_points[0].instruction, 5);
  EXPECT_EQ(c.watch_points[0].cell, 40);
  EXPECT_EQ(c.watch_points[1].instruction, 500);  // unset by IND, kept as saved
  EXPECT_EQ(c.watch_points[2].cell, 255);         // the start value is accepted
  EXPECT_EQ(c.watch_points[3].instruction, 191);
  EXPECT_EQ(c.watch_points[3].cell, 7);
}

// The state is filled field by field, not through apply_configuration, which in table mode would
// try to open the named files. Comparing the whole array also checks that unused bytes are encoded
// as zeros.
TEST(Configuration, EncodesTheStateAsTheHandBuiltRecord) {
  const ConfigurationBytes bytes = fixture();
  Configuration c;
  ASSERT_EQ(decode_configuration(bytes.data(), bytes.size(), c), ConfigurationError::None);
  MachineState state;
  state.input_mode = c.input_mode;
  state.data_file_names = c.data_file_names;
  for (size_t i = 0; i < 4; ++i) state.data_file_flags[i] = c.data_file_flags[i] ? 0x00FF : 0;
  state.sine_counts = c.sine_counts;
  state.sine_generators = c.sine_generators;
  state.watch_points = c.watch_points;
  EXPECT_EQ(encode_configuration(state), bytes);
}

TEST(Configuration, RoundTripKeepsBytesAfterTheNameEnd) {
  MachineState state;
  state.input_mode = 0;
  const char long_name[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";  // 50 characters
  // sizeof counts the terminating zero, so 51 bytes are copied and the name ends at index 50.
  std::memcpy(state.data_file_names[2].data(), long_name, sizeof long_name);
  state.data_file_names[2][60] = 'z';  // after the terminating zero: saved as it stands
  state.data_file_names[0][79] = 'q';
  state.data_file_flags[2] = 0x00FF;
  state.sine_counts = {10, 1, 0, 3};
  // The last generator slot of an input with both 16-bit extremes, to catch a wrong stride or a
  // lost sign.
  state.sine_generators[0][9] = {-32768, 32767};
  state.sine_generators[3][2] = {2000, 0};
  // Only the cell of a watch point is range-checked on decoding, so instruction -1 must come back
  // unchanged.
  state.watch_points[1] = {-1, 0};
  const ConfigurationBytes bytes = encode_configuration(state);
  EXPECT_EQ(bytes[1 + 4 * 60 + 2], 'z');
  EXPECT_EQ(bytes[1 + 4 * 79 + 0], 'q');
  EXPECT_EQ(bytes[321 + 2], 255);
  Configuration c;
  ASSERT_EQ(decode_configuration(bytes.data(), bytes.size(), c), ConfigurationError::None);
  EXPECT_EQ(c.data_file_names, state.data_file_names);
  EXPECT_EQ(name(c.data_file_names[2]), long_name);
  EXPECT_EQ(c.sine_counts, state.sine_counts);
  EXPECT_EQ(c.sine_generators[0][9].amplitude_mv, -32768);
  EXPECT_EQ(c.sine_generators[0][9].frequency_hz, 32767);
  EXPECT_EQ(c.sine_generators[3][2].amplitude_mv, 2000);
  EXPECT_EQ(c.watch_points[1].instruction, -1);
  EXPECT_EQ(c.watch_points[0].instruction, 255);  // start values
  EXPECT_EQ(c.watch_points[0].cell, 255);
}

TEST(Configuration, RefusesWhatTheEngineCannotUse) {
  struct Refusal {
    const char* what;
    size_t at;
    uint8_t value;
    ConfigurationError error;
  };
  // Offsets 491 and 503 are the low cell bytes of the first and last points, so the check must
  // reach both ends. Offset 496 is the high byte of the second point's cell and makes it 256,
  // which a check of the low byte alone would accept as 0.
  const Refusal refusals[] = {
      {"count 11", 325 + 1, 11, ConfigurationError::BadSineCount},
      {"count 255", 325 + 3, 255, ConfigurationError::BadSineCount},
      {"flag 1", 321 + 0, 1, ConfigurationError::BadFlag},
      {"flag 254", 321 + 2, 254, ConfigurationError::BadFlag},
      {"watch cell 41", 491, 41, ConfigurationError::BadWatchCell},
      {"watch cell 254", 491 + 12, 254, ConfigurationError::BadWatchCell},
      {"watch cell 0x1FF", 492 + 4, 1, ConfigurationError::BadWatchCell},  // cell 256 + 7
  };
  for (const Refusal& r : refusals) {
    ConfigurationBytes bytes = fixture();
    bytes[r.at] = r.value;
    Configuration c;
    // A marker that differs from the record's mode 1, so a decoder that writes before it has
    // finished checking is caught.
    c.input_mode = 77;
    EXPECT_EQ(decode_configuration(bytes.data(), bytes.size(), c), r.error) << r.what;
    EXPECT_EQ(c.input_mode, 77) << r.what << ": nothing is written on a refusal";
  }
  // A negative cell (0xFFFF) is far outside the cells.
  ConfigurationBytes bytes = fixture();
  bytes[491] = 0xFF;
  // The high byte decides here: with 0 in it the cell would be 255, the accepted start value.
  bytes[492] = 0xFF;
  Configuration c;
  EXPECT_EQ(decode_configuration(bytes.data(), bytes.size(), c), ConfigurationError::BadWatchCell);
}

TEST(Configuration, RefusesEveryOtherSize) {
  const ConfigurationBytes bytes = fixture();
  uint8_t longer[CONFIGURATION_SIZE + 1] = {};
  std::memcpy(longer, bytes.data(), bytes.size());
  Configuration c;
  // 488 ends one byte before the watch points and 504 is one byte short of a record.
  for (size_t size : {size_t{0}, size_t{1}, size_t{488}, size_t{504}})
    EXPECT_EQ(decode_configuration(bytes.data(), size, c), ConfigurationError::WrongSize) << size;
  EXPECT_EQ(decode_configuration(longer, sizeof longer, c), ConfigurationError::WrongSize);
  // A null pointer is refused as WrongSize even when the size given is right.
  EXPECT_EQ(decode_configuration(nullptr, CONFIGURATION_SIZE, c), ConfigurationError::WrongSize);
}

// A file as LOAD and --config read it: one byte more than a record is read, so a
// longer file is refused like a shorter one.
TEST(ConfigurationFile, ReadsOnlyWholeRecords) {
  const ConfigurationBytes bytes = fixture();
  const std::string folder = ::testing::TempDir();
  const auto write = [&](const char* name, size_t size) {
    const std::string path = folder + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Past the record's end zeros are written, so the 506-byte file is a valid record plus one
    // byte and only its length can cause the refusal.
    for (size_t k = 0; k < size; ++k) std::fputc(k < bytes.size() ? bytes[k] : 0, f);
    std::fclose(f);
    return path;
  };
  const struct {
    std::string path;
    ConfigurationRead read;
    ConfigurationError error;
  } cases[] = {
      {write("whole.cnf", 505), ConfigurationRead::Read, ConfigurationError::None},
      {write("short.cnf", 504), ConfigurationRead::Refused, ConfigurationError::WrongSize},
      {write("long.cnf", 506), ConfigurationRead::Refused, ConfigurationError::WrongSize},
      {write("empty.cnf", 0), ConfigurationRead::Refused, ConfigurationError::WrongSize},
      {folder + "absent.cnf", ConfigurationRead::NoFile, ConfigurationError::None},
  };
  // Clears a file an earlier run may have left; it must come before the loop, which expects NoFile
  // for this path.
  std::remove((folder + "absent.cnf").c_str());
  for (const auto& c : cases) {
    Configuration out;
    // Starts at a value that none of the cases expects, so the None results show that the call
    // sets `error` itself.
    ConfigurationError error = ConfigurationError::BadFlag;
    EXPECT_EQ(read_configuration_file(c.path, out, error), c.read) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    if (c.read == ConfigurationRead::Read) {
      EXPECT_EQ(out.input_mode, 1);
      EXPECT_EQ(out.watch_points[0].instruction, 5);
    }
  }
}

// Applying takes the set-up and leaves memory, time and counters alone (LOAD resets
// them itself, sigrun's --config runs from the start state).
TEST(ConfigurationFile, ApplyingLeavesTheMachineAlone) {
  Configuration c;
  ASSERT_EQ(decode_configuration(fixture().data(), CONFIGURATION_SIZE, c), ConfigurationError::None);
  c.input_mode = 0;  // sine mode: no data table file is opened
  MachineState state;
  // Values unlike those of a reset machine, so that a reset slipped into applying would be
  // noticed.
  state.cells[3] = 77;
  state.sim_time = 1.5;
  state.cycle_counter = 9;
  std::string missing;
  ASSERT_TRUE(apply_configuration(c, state, missing));
  EXPECT_EQ(missing, "");
  EXPECT_EQ(state.cells[3], 77);
  EXPECT_EQ(state.sim_time, 1.5);
  EXPECT_EQ(state.cycle_counter, 9);
  EXPECT_EQ(state.sine_counts[2], 10);
  EXPECT_EQ(state.watch_points[1].instruction, 500);
  // In sine mode the flag is taken over although no stream is opened, so a set flag does not imply
  // a non-null stream.
  EXPECT_EQ(state.data_file_flags[1], DATA_FILE_OPEN);
  EXPECT_EQ(state.data_files[1], nullptr);

  // Table mode: the first file that does not open is named, and nothing is taken.
  c.input_mode = 1;
  MachineState table;
  // Input 0 has no flag and is passed over, so input 1's file is the first one tried. The test
  // relies on no A.TBL being there to open.
  EXPECT_FALSE(apply_configuration(c, table, missing));
  EXPECT_EQ(missing, "A.TBL");
  // The configuration holds mode 1 and ten generators for input 2; zeros here show that neither
  // was copied before the failure.
  EXPECT_EQ(table.input_mode, 0);
  EXPECT_EQ(table.sine_counts[2], 0);
}

}  // namespace
}  // namespace sim
