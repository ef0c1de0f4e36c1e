/*
 * Checks saving and loading of the simulator's set-up as a configuration file, by running the two
 * commands against a scripted terminal and real files in a sandbox folder. fixture_state and
 * fixture_bytes describe one set-up twice, as machine state and as hand-written file bytes, so
 * that encoder and decoder are each held against something they did not produce. A typical test
 * prepares files and a Desk, queues the keys the command will read, runs the command, then looks
 * at its Reentry result, the state, the files and the recorded screens. Keys must be queued before
 * the command is called, and an ESC after the first key answers the prompt when it returns after
 * an error. Several load tests also count open file descriptors, because the state holds raw FILE
 * pointers that a load has to replace and close.
 */
#include "console/config_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/input_setup.h"
#include "dos/cp866.h"
#include "console/commands_test_support.h"

namespace console {
namespace {

using namespace commands_test;
using sim::DATA_FILE_OPEN;

// The set-up of the fixture below.
void fixture_state(sim::MachineState& state) {
  // The values must stay in step with fixture_bytes: a change to one without the other fails both
  // the save and the load test.
  state.input_mode = 1;
  set_data_file_name(state, 0, "a.dat");
  set_data_file_name(state, 1, "IN1.BIN");
  set_data_file_name(state, 3, "NULL");
  // The flags are 16-bit words here but single bytes in the file, so 0x00FF corresponds to one
  // byte 0xFF there.
  state.data_file_flags = {0x00FF, 0x00FF, 0, 0};
  // The counts cover an input with some generators, one with none, one with the full ten and one
  // with a single generator.
  state.sine_counts = {3, 0, 10, 1};
  state.sine_generators[0][0] = {1000, 50};
  state.sine_generators[0][1] = {-500, 60};
  state.sine_generators[0][2] = {2000, 0};
  for (int g = 1; g <= 10; ++g)
    state.sine_generators[2][static_cast<size_t>(g - 1)] = {static_cast<int16_t>(100 * g),
                                                             static_cast<int16_t>(g)};
  // The two ends of the signed 16-bit range show that neither the sign nor the high byte is lost
  // on the way through the file.
  state.sine_generators[3][0] = {-32768, 32767};
  // Instruction 500 does not fit in one byte, so it proves that both bytes are stored. The cells
  // include both ends of the valid range 0..40, and 255, which a load accepts although it is above
  // 40.
  state.watch_points = {sim::WatchPoint{10, 5}, sim::WatchPoint{500, 40}, sim::WatchPoint{255, 255},
                        sim::WatchPoint{191, 0}};
}

// The same set-up as the 505 bytes of a configuration file, byte by byte.
std::string fixture_bytes() {
  // Starting from zeros matters: name padding, the flags of inputs 2 and 3, unused generator slots
  // and high bytes of small numbers are never written below and are expected to be zero in the
  // file.
  std::string b(505, '\0');
  b[0] = 1;  // table mode
  // Names interleaved by character: byte 1 + 4k + i is character k of input i.
  const char* names[4] = {"a.dat", "IN1.BIN", "", "NULL"};
  // For input 1, "IN1.BIN", the formula puts 'I' at byte 2, 'N' at byte 6 and '1' at byte 10. With
  // four names of 80 characters the last possible position is 1 + 4 * 79 + 3 = 320, just before
  // the flags.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; names[i][k] != '\0'; ++k) b[static_cast<size_t>(1 + 4 * k + i)] = names[i][k];
  // Four flag bytes take 321..324, one per input; those of inputs 2 and 3 keep their zeros.
  b[321] = '\xFF';  // flags
  b[322] = '\xFF';
  b[325] = 3;  // counts
  b[326] = 0;
  b[327] = 10;
  b[328] = 1;
  // Input 0: words 0..5 at 329..340, amplitude then frequency, low byte first.
  const char input0[] = {'\xE8', '\x03', 50, 0, '\x0C', '\xFE', 60, 0, '\xD0', '\x07', 0, 0};
  // 1000 is 0x03E8 and is stored as E8 03; -500 is 0xFE0C and is stored as 0C FE. Replacing 12
  // bytes by 12 keeps the string at 505, and the explicit length is needed because the data
  // contains zero bytes.
  b.replace(329, sizeof input0, input0, sizeof input0);
  // Input 2: words 40..59 at 409..448: 100 g mV, g Hz.
  for (int g = 1; g <= 10; ++g) {
    // An input has ten slots of four bytes, so input 2 starts at 329 + 2 * 40 = 409. Generator 10
    // then lands on 445..448.
    const size_t at = 409 + 4 * static_cast<size_t>(g - 1);
    b[at] = static_cast<char>((100 * g) & 0xFF);
    // For g = 10 the amplitude 1000 gives 0xE8 in the low byte and 3 here. The frequency needs no
    // such line: it is at most 10, so its high byte stays zero.
    b[at + 1] = static_cast<char>((100 * g) >> 8);
    b[at + 2] = static_cast<char>(g);
  }
  // Input 3: words 60, 61 at 449..452: -32768 mV, 32767 Hz.
  const char input3[] = {0, '\x80', '\xFF', '\x7F'};
  b.replace(449, sizeof input3, input3, sizeof input3);
  // Watch points at 489: (10, 5), (500, 40), (255, 255), (191, 0).
  const char watch[] = {10, 0, 5, 0, '\xF4', 1, 40, 0, '\xFF', 0, '\xFF', 0, '\xBF', 0, 0, 0};
  // A point takes four bytes, instruction word then cell word. 500 is 0x01F4, hence F4 01, and the
  // cell of the second point sits at 489 + 4 + 2 = 495, the byte that a later test damages. The
  // last byte written is 504.
  b.replace(489, sizeof watch, watch, sizeof watch);
  return b;
}

// A key value of 0 stands for a key without a character and adds nothing to the name. The base
// name is used as it is, folder part included.
TEST(ConfigurationFileName, BaseNameThenTheKeyCharacterThenCnf) {
  EXPECT_EQ(configuration_file_name("prog", '3'), "prog3.cnf");
  EXPECT_EQ(configuration_file_name("prog", 'x'), "progx.cnf");
  EXPECT_EQ(configuration_file_name("prog", 0), "prog.cnf");
  EXPECT_EQ(configuration_file_name("prog", ' '), "prog .cnf");
  EXPECT_EQ(configuration_file_name("", '1'), "1.cnf");
  EXPECT_EQ(configuration_file_name("dir/p", '0'), "dir/p0.cnf");
}

// The single entry in at_key shows that one key is enough: there is no confirmation. The prompt is
// compared as it stood when that key was read, because the row is blank again once the command has
// returned.
TEST(CommandSave, WritesTheFixtureByteForByte) {
  Sandbox sandbox;
  Desk desk;
  fixture_state(desk.state);
  desk.terminal.push_key('7');
  EXPECT_EQ(command_save(desk.console), Reentry::KeyLoop);
  EXPECT_EQ(read_file("prog7.cnf"), fixture_bytes());
  EXPECT_EQ(sandbox.files(), (std::vector<std::string>{"prog7.cnf"})) << "no temporary file stays";
  ASSERT_EQ(desk.terminal.at_key.size(), 1u);
  EXPECT_EQ(desk.terminal.at_key[0].text, padded(cp(dos::cp866("Сохраняем конфигурацию под номером (0..9) :"))));
  EXPECT_EQ(desk.terminal.screen().row_text(24), padded("")) << "row 24 stays empty";
  EXPECT_TRUE(desk.terminal.at_pause.empty());
}

// The old file is longer than 505 bytes, so writing over its start without truncating or replacing
// it would leave a tail of 'x' and fail the comparison.
TEST(CommandSave, ReplacesAnOldFileWhole) {
  Sandbox sandbox;
  write_file("prog2.cnf", std::string(2000, 'x'));
  Desk desk;
  fixture_state(desk.state);
  desk.terminal.push_key('2');
  command_save(desk.console);
  EXPECT_EQ(read_file("prog2.cnf"), fixture_bytes());
  EXPECT_EQ(sandbox.files(), (std::vector<std::string>{"prog2.cnf"}));
}

// ESC is the one key here that does not become part of a file name; it leaves the prompt before
// anything is created.
TEST(CommandSave, EscapeWritesNothing) {
  Sandbox sandbox;
  Desk desk;
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_save(desk.console), Reentry::HeaderRefresh);
  EXPECT_TRUE(sandbox.files().empty());
}

// Any key names the file: a key without a character adds nothing, a blank is a
// character like any other.
TEST(CommandSave, TheKeyGivesTheFileName) {
  const struct {
    const char* what;
    bool extended;
    int key;
    const char* file;
  } cases[] = {
      {"F1", true, term::KEY_F1, "prog.cnf"},
      {"blank", false, ' ', "prog .cnf"},
  };
  for (const auto& c : cases) {
    // A new sandbox for each case keeps the file of the previous case out of the listing below.
    Sandbox sandbox;
    Desk desk;
    if (c.extended) {
      desk.terminal.push_extended(c.key);
    } else {
      // Extended keys and character keys are queued through different calls, which is how the
      // command can tell F1 from a character with the same number.
      desk.terminal.push_key(c.key);
    }
    EXPECT_EQ(command_save(desk.console), Reentry::KeyLoop) << c.what;
    EXPECT_EQ(sandbox.files(), (std::vector<std::string>{c.file})) << c.what;
    EXPECT_EQ(read_file(c.file).size(), 505u) << c.what;
  }
}

TEST(CommandSave, AFileThatCannotBeCreatedIsReportedAndAskedAgain) {
  Sandbox sandbox;
  Desk desk;
  // The folder does not exist, so creating the file fails. The command then shows the message for
  // 2 seconds, rings once and asks again, and the queued ESC ends that second prompt.
  desk.console.base_name = "no-such-folder/prog";
  desk.terminal.push_key('1');
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_save(desk.console), Reentry::HeaderRefresh);
  EXPECT_EQ(desk.terminal.pause_texts(),
            (std::vector<std::string>{padded(cp(dos::cp866("Ошибка при открытии файла")))}));
  EXPECT_EQ(desk.terminal.pause_seconds, (std::vector<int>{2}));
  EXPECT_EQ(desk.bells(), 1);
  ASSERT_EQ(desk.terminal.at_key.size(), 2u) << "the prompt came back";
  EXPECT_TRUE(sandbox.files().empty());
}

TEST(CommandLoad, RestoresTheFixtureAndResetsTheMachine) {
  Sandbox sandbox;
  write_file("prog7.cnf", fixture_bytes());
  // The configuration is in table mode with flags set for inputs 0 and 1, so both files have to
  // exist or the load would be abandoned.
  write_file("a.dat", "A0A1");
  write_file("IN1.BIN", "B0B1");
  Desk desk;
  // The state is filled with values that differ from those after a reset, so that a skipped reset
  // shows up. The time step and the overflow indication are set to see that a load leaves them
  // alone.
  desk.state.cells.fill(12345);
  desk.state.sim_time = 17.5;
  desk.state.cycle_counter = 42;
  desk.state.pass_remaining = 100;
  desk.state.time_step = 0.5;
  desk.state.overflow_indication = 0;
  term::Screen& screen = desk.terminal.screen();
  // The marks cover the full width of rows 2..22, so the later check can tell the cleared columns
  // 1..60 from the untouched columns 61..80.
  for (int row = 2; row <= 22; ++row) {
    screen.move_cursor(1, row);
    screen.write(std::string(80, '#'));
  }
  desk.terminal.push_key('7');
  EXPECT_EQ(command_load(desk.console), Reentry::Entry);

  // The expected values come from fixture_state and not from decoding the bytes again, so a
  // mistake in the decoder cannot cancel itself out.
  sim::MachineState expected;
  fixture_state(expected);
  EXPECT_EQ(desk.state.input_mode, 1);
  EXPECT_EQ(desk.state.data_file_names, expected.data_file_names);
  EXPECT_EQ(desk.state.data_file_flags, expected.data_file_flags);
  EXPECT_EQ(desk.state.sine_counts, expected.sine_counts);
  for (int i = 0; i < 4; ++i)
    for (int g = 0; g < 10; ++g) {
      // All ten slots are compared, not just those within the count, because the file carries the
      // unused ones too.
      const auto& got = desk.state.sine_generators[static_cast<size_t>(i)][static_cast<size_t>(g)];
      const auto& want = expected.sine_generators[static_cast<size_t>(i)][static_cast<size_t>(g)];
      EXPECT_EQ(got.amplitude_mv, want.amplitude_mv) << i << " " << g;
      EXPECT_EQ(got.frequency_hz, want.frequency_hz) << i << " " << g;
    }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(desk.state.watch_points[static_cast<size_t>(k)].instruction,
              expected.watch_points[static_cast<size_t>(k)].instruction);
    EXPECT_EQ(desk.state.watch_points[static_cast<size_t>(k)].cell,
              expected.watch_points[static_cast<size_t>(k)].cell);
  }
  for (const isa::DataWord cell : desk.state.cells) EXPECT_EQ(cell, 0);
  EXPECT_EQ(desk.state.sim_time, 0.0);
  // The counter is -1 after a reset, not 0, which also lets other tests recognise a load that did
  // nothing by an unchanged counter.
  EXPECT_EQ(desk.state.cycle_counter, -1);
  EXPECT_EQ(desk.state.pass_remaining, 1);
  EXPECT_EQ(desk.state.time_step, 0.5) << "not part of a configuration";
  EXPECT_EQ(desk.state.overflow_indication, 0);
  // Table mode: both flagged inputs read their files from the first sample.
  ASSERT_NE(desk.state.data_files[0], nullptr);
  ASSERT_NE(desk.state.data_files[1], nullptr);
  // Reading the first byte of each file proves two things at once: the stream belongs to the right
  // input and it has not been read from yet.
  EXPECT_EQ(std::fgetc(desk.state.data_files[0]), 'A');
  EXPECT_EQ(std::fgetc(desk.state.data_files[1]), 'B');
  EXPECT_EQ(desk.state.data_files[2], nullptr);
  EXPECT_EQ(desk.state.data_files[3], nullptr);
  // The work area is cleared; the memory column beside it is not touched.
  for (int row = 2; row <= 22; ++row) {
    EXPECT_EQ(screen.row_text(row, 1, 60), std::string(60, ' ')) << row;
    EXPECT_EQ(screen.row_text(row, 61, 80), std::string(20, '#')) << row;
  }
  EXPECT_EQ(desk.terminal.at_key.at(0).text, padded(cp(dos::cp866("Загружаем конфигурацию под номером (0..9) :"))));
}

TEST(CommandLoad, SaveThenLoadGivesBackTheSameSetUp) {
  Sandbox sandbox;
  Desk saving;
  fixture_state(saving.state);
  // The flags for inputs 0 and 1 are set but this sandbox has no such files, so table mode would
  // make the load below fail.
  saving.state.input_mode = 0;  // sine mode opens no data file
  const std::string long_name(50, 'L');
  set_data_file_name(saving.state, 2, long_name);
  // The 50-character name ends with a zero at index 50. Index 60 lies behind it, so comparing
  // names as C strings would miss this byte; the comparison of the encoded bytes does not.
  saving.state.data_file_names[2][60] = 'g';  // bytes after the zero travel as they stand
  saving.terminal.push_key('5');
  command_save(saving.console);

  // A second desk starts from its own default state, so whatever matches afterwards must have come
  // through the file.
  Desk loading;
  loading.terminal.push_key('5');
  EXPECT_EQ(command_load(loading.console), Reentry::Entry);
  EXPECT_EQ(sim::encode_configuration(loading.state), sim::encode_configuration(saving.state));
  EXPECT_EQ(data_file_name(loading.state, 2), long_name);
  EXPECT_EQ(loading.state.watch_points[1].instruction, 500);
  // Saving once more under another number checks the circle from the file's side: load followed by
  // save must give back identical bytes.
  loading.terminal.push_key('6');
  command_save(loading.console);
  EXPECT_EQ(read_file("prog6.cnf"), read_file("prog5.cnf"));
}

// The message is shown for 2 seconds with one bell and the prompt returns, so two keys are read.
// The counter keeps its 0, where a reset would have made it -1.
TEST(CommandLoad, AMissingConfigurationIsReportedAndAskedAgain) {
  Sandbox sandbox;
  Desk desk;
  desk.terminal.push_key('4');
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_load(desk.console), Reentry::HeaderRefresh);
  EXPECT_EQ(desk.terminal.pause_texts(),
            (std::vector<std::string>{padded(cp(dos::cp866("Такой конфигурации нет")))}));
  EXPECT_EQ(desk.terminal.pause_seconds, (std::vector<int>{2}));
  EXPECT_EQ(desk.terminal.at_key.size(), 2u);
  EXPECT_EQ(desk.bells(), 1);
  EXPECT_EQ(desk.state.cycle_counter, 0) << "nothing was reset";
}

// A copy of what LOAD may change, to see that a refused load changed nothing.
struct Snapshot {
  // The encoded form covers mode, names, flags, counts, generators and watch points in one
  // comparison.
  sim::ConfigurationBytes setup;
  std::array<isa::DataWord, sim::CELL_COUNT> cells;
  // These are copies of the pointers, so equality means the same streams; a changed read position
  // would not be noticed.
  std::array<std::FILE*, sim::INPUT_COUNT> files;
  // Kept beside the encoded set-up because the encoding has one byte per flag while the state has
  // a 16-bit word.
  std::array<uint16_t, sim::INPUT_COUNT> flags;
  double sim_time;
  int cycle_counter, pass_remaining;
  explicit Snapshot(const sim::MachineState& s)
      : setup(sim::encode_configuration(s)), cells(s.cells), files(s.data_files),
        flags(s.data_file_flags), sim_time(s.sim_time), cycle_counter(s.cycle_counter),
        pass_remaining(s.pass_remaining) {}
  bool operator==(const Snapshot& o) const {
    return setup == o.setup && cells == o.cells && files == o.files && flags == o.flags &&
           sim_time == o.sim_time && cycle_counter == o.cycle_counter &&
           pass_remaining == o.pass_remaining;
  }
};

TEST(CommandLoad, BadConfigurationFilesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    // Changes a fresh copy of the good bytes, so each case differs from a loadable file in exactly
    // one respect.
    std::function<void(std::string&)> damage;
    std::string message;
  };
  // Byte 326 is the generator count of input 1, byte 323 the flag of input 2 and byte 495 the cell
  // of the second watch point, 40 in the fixture. Eleven and 41 are the first values beyond the
  // limits of 10 and 40.
  const std::vector<Case> cases = {
      {"one byte short", [](std::string& b) { b.pop_back(); },
       cp(dos::cp866("Ошибка в файле конфигурации: длина не 505 байт"))},
      {"one byte long", [](std::string& b) { b.push_back('\0'); },
       cp(dos::cp866("Ошибка в файле конфигурации: длина не 505 байт"))},
      {"empty", [](std::string& b) { b.clear(); },
       cp(dos::cp866("Ошибка в файле конфигурации: длина не 505 байт"))},
      {"eleven generators", [](std::string& b) { b[326] = 11; },
       cp(dos::cp866("Ошибка в файле конфигурации: генераторов больше 10"))},
      {"flag 7", [](std::string& b) { b[323] = 7; },
       cp(dos::cp866("Ошибка в файле конфигурации: признак файла данных"))},
      {"watch cell 41", [](std::string& b) { b[495] = 41; },
       cp(dos::cp866("Ошибка в файле конфигурации: ячейка точки больше 40"))},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    std::string bytes = fixture_bytes();
    c.damage(bytes);
    write_file("prog3.cnf", bytes);
    // Both data files are present, so the refusal can come only from the configuration itself.
    write_file("a.dat", "A");
    write_file("IN1.BIN", "B");
    Desk desk;
    // Values a reset or a load would overwrite: the cell would become 0, the counter -1 and the
    // sine count 3.
    desk.state.cells[7] = 99;
    desk.state.cycle_counter = 12;
    desk.state.sine_counts[0] = 2;
    const Snapshot before(desk.state);
    desk.terminal.push_key('3');
    desk.terminal.push_key(term::KEY_ESC);
    EXPECT_EQ(command_load(desk.console), Reentry::HeaderRefresh) << c.what;
    EXPECT_TRUE(Snapshot(desk.state) == before) << c.what;
    EXPECT_EQ(desk.terminal.pause_texts(), (std::vector<std::string>{padded(c.message)})) << c.what;
    EXPECT_EQ(desk.terminal.pause_seconds, (std::vector<int>{2})) << c.what;
  }
}

// The fixture names a.dat for IN0 and IN1.BIN for IN1. The load stops at the first
// name that does not open: the inputs before it hold their new streams, nothing else
// of the configuration is taken, and the message stands over the prompt for 2 seconds.
TEST(CommandLoad, AMissingDataFileAbandonsTheLoadButKeepsTheStreamsOpenedBeforeIt) {
  struct Case {
    const char* what;
    bool a_dat_exists;
    const char* missing;
    int first_byte_of_in0;  // what IN0's stream reads next after the load
  };
  // In the first case IN0 already reads "new" from a.dat when IN1 fails, so its next byte is 'n'.
  // In the second the old stream stays, and since one byte of "old" was consumed the next one is
  // 'l'.
  const std::vector<Case> cases = {
      {"IN1's file missing", true, "IN1.BIN", 'n'},
      {"IN0's file missing", false, "a.dat", 'l'},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    write_file("prog7.cnf", fixture_bytes());
    if (c.a_dat_exists) write_file("a.dat", "new");
    write_file("old.bin", "old");
    Desk desk;
    set_data_file_name(desk.state, 0, "old.bin");
    desk.state.data_file_flags[0] = DATA_FILE_OPEN;
    desk.state.data_files[0] = std::fopen("old.bin", "rb");
    // Moves the old stream past its first byte, so that a stream left in place can be told from
    // one that was reopened or rewound.
    std::fgetc(desk.state.data_files[0]);
    desk.state.cells[3] = 77;
    desk.state.cycle_counter = 12;
    const sim::ConfigurationBytes setup_before = sim::encode_configuration(desk.state);
    const auto flags_before = desk.state.data_file_flags;
    // The count is equal afterwards in both cases: either a.dat took the place of the closed
    // old.bin, or nothing was opened at all.
    const int descriptors = open_descriptors();
    desk.terminal.push_key('7');
    EXPECT_EQ(command_load(desk.console), Reentry::HeaderRefresh) << c.what;
    EXPECT_EQ(std::fgetc(desk.state.data_files[0]), c.first_byte_of_in0) << c.what;
    EXPECT_EQ(desk.state.data_files[1], nullptr) << c.what;
    EXPECT_EQ(open_descriptors(), descriptors) << c.what << ": a replaced stream is closed";
    EXPECT_TRUE(sim::encode_configuration(desk.state) == setup_before)
        << c.what << ": mode, names, counts, generators and watch points stay";
    EXPECT_EQ(desk.state.data_file_flags, flags_before) << c.what;
    EXPECT_EQ(desk.state.cells[3], 77) << c.what << ": no reset";
    EXPECT_EQ(desk.state.cycle_counter, 12) << c.what;
    const std::string message = cp(dos::cp866("Нет файла данных ")) + c.missing;
    const std::string prompt = cp(dos::cp866("Загружаем конфигурацию под номером (0..9) :7"));
    // The message overwrites the start of the row and the rest of the prompt, with the typed 7,
    // stays visible behind it. "IN1.BIN" makes a message of 17 + 7 = 24 characters, so the prompt
    // shows from index 24 on. This works by index because CP866 uses one byte per character.
    EXPECT_EQ(desk.terminal.pause_texts(),
              (std::vector<std::string>{padded(message + prompt.substr(message.size()))}))
        << c.what;
    EXPECT_EQ(desk.terminal.pause_seconds, (std::vector<int>{2})) << c.what;
    EXPECT_EQ(desk.bells(), 0) << c.what;
  }
}

// A configuration or data table file that is there but does not open says why, in
// place of the messages for a missing file, within row 24; nothing is loaded.
TEST(CommandLoad, FilesThatAreThereButDoNotOpenSayWhy) {
  // The folder and the link to /dev/zero exist, so a test for presence alone would pass them.
  // /dev/zero opens and never ends, so it has to be refused by its kind and not by reading it to
  // the end.
  const struct {
    const char* what;
    std::function<void()> set_up;
    std::string message;  // UTF-8
  } cases[] = {
      {"the configuration is a folder", [] { std::filesystem::create_directory("prog7.cnf"); },
       "Файл конфигурации не открывается: это папка"},
      {"the configuration is a device", [] { std::filesystem::create_symlink("/dev/zero", "prog7.cnf"); },
       "Файл конфигурации не открывается: не обычный файл (канал или устройство)"},
      {"a data file is a folder",
       [] {
         write_file("prog7.cnf", fixture_bytes());
         std::filesystem::create_directory("a.dat");
       },
       "Файл данных не открывается (это папка): a.dat"},
      {"a data file is a device",
       [] {
         write_file("prog7.cnf", fixture_bytes());
         std::filesystem::create_symlink("/dev/zero", "a.dat");
       },
       "Файл данных не открывается (не обычный файл (канал или устройство)): a.dat"},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    c.set_up();
    Desk desk;
    desk.state.cycle_counter = 12;
    desk.terminal.push_key('7');
    desk.terminal.push_key(term::KEY_ESC);
    command_load(desk.console);
    ASSERT_EQ(desk.terminal.pause_texts().size(), 1u) << c.what;
    const std::string text = desk.terminal.pause_texts()[0];
    // Only the beginning of the row is compared, since remains of the prompt may follow the
    // message. The length is taken after conversion, because the UTF-8 text has more bytes than
    // the row has characters.
    EXPECT_EQ(text.substr(0, dos::cp866_from_utf8(c.message).size()), dos::cp866_from_utf8(c.message)) << c.what;
    EXPECT_EQ(desk.state.cycle_counter, 12) << c.what << ": nothing was loaded";
    EXPECT_EQ(desk.state.data_files[0], nullptr) << c.what;
  }
}

TEST(CommandLoad, TableModeReplacesAndClosesTheStreamsItHad) {
  Sandbox sandbox;
  write_file("prog7.cnf", fixture_bytes());
  write_file("a.dat", "new");
  write_file("IN1.BIN", "in1");
  write_file("old.bin", "old");
  Desk desk;
  // All four inputs get a stream, although the configuration flags just two of them. This shows
  // that the load also closes the streams of inputs it does not reopen.
  for (int input = 0; input < 4; ++input) {
    set_data_file_name(desk.state, input, "old.bin");
    desk.state.data_file_flags[static_cast<size_t>(input)] = DATA_FILE_OPEN;
    desk.state.data_files[static_cast<size_t>(input)] = std::fopen("old.bin", "rb");
  }
  const int descriptors = open_descriptors();
  desk.terminal.push_key('7');
  EXPECT_EQ(command_load(desk.console), Reentry::Entry);
  EXPECT_EQ(open_descriptors(), descriptors - 2) << "four old streams closed, two new ones opened";
  EXPECT_EQ(std::fgetc(desk.state.data_files[0]), 'n');
  EXPECT_EQ(std::fgetc(desk.state.data_files[1]), 'i');
  EXPECT_EQ(desk.state.data_files[2], nullptr);
  EXPECT_EQ(desk.state.data_files[3], nullptr);
}

TEST(CommandLoad, SineModeKeepsAStreamOnlyUnderTheNameItWasOpenedWith) {
  Sandbox sandbox;
  std::string bytes = fixture_bytes();
  bytes[0] = 0;  // sine mode; the flags of IN0 ("a.dat") and IN1 ("IN1.BIN") are 255
  write_file("prog1.cnf", bytes);
  write_file("a.dat", "a");
  write_file("other.bin", "o");
  Desk desk;
  set_data_file_name(desk.state, 0, "a.dat");
  desk.state.data_file_flags[0] = DATA_FILE_OPEN;
  desk.state.data_files[0] = std::fopen("a.dat", "rb");
  // Kept to check that the very same stream survives: in sine mode the name in the file equals the
  // name it was opened under, so there is no reason to close it.
  std::FILE* kept = desk.state.data_files[0];
  set_data_file_name(desk.state, 1, "other.bin");
  desk.state.data_file_flags[1] = DATA_FILE_OPEN;
  desk.state.data_files[1] = std::fopen("other.bin", "rb");
  const int descriptors = open_descriptors();
  desk.terminal.push_key('1');
  EXPECT_EQ(command_load(desk.console), Reentry::Entry);
  EXPECT_EQ(desk.state.input_mode, 0);
  EXPECT_EQ(desk.state.data_files[0], kept);
  EXPECT_EQ(desk.state.data_files[1], nullptr) << "IN1.BIN was never opened; other.bin is closed";
  // The flag comes from the file even though no stream is open, so in sine mode a set flag does
  // not imply a non-null stream.
  EXPECT_EQ(desk.state.data_file_flags[1], DATA_FILE_OPEN);
  EXPECT_EQ(open_descriptors(), descriptors - 1);
}

// The batch runner takes a configuration as SAVE writes it.
TEST(CommandSave, SigrunRunsTheSavedSetUp) {
  // The test needs the built command-line programs, so it is skipped, not failed, when their
  // folder is not given or they are not there.
  const char* bin = std::getenv("SIG_BIN");
  if (bin == nullptr) GTEST_SKIP() << "SIG_BIN is not set";
  const std::filesystem::path sigasm = std::filesystem::path(bin) / "sigasm";
  const std::filesystem::path sigrun = std::filesystem::path(bin) / "sigrun";
  if (!std::filesystem::exists(sigasm) || !std::filesystem::exists(sigrun))
    GTEST_SKIP() << "sigasm or sigrun is not built";
  const char* source = std::getenv("SIG_SOURCE");
  const std::filesystem::path demo =
      std::filesystem::path(source != nullptr ? source : SIG_SOURCE_ROOT) / "examples" / "DEMO.SGA";
  Sandbox sandbox;
  std::filesystem::copy_file(demo, "DEMO.SGA");
  ASSERT_EQ(std::system(("'" + sigasm.string() + "' DEMO > /dev/null").c_str()), 0);

  Desk desk;
  // The base name and the key 2 produce DEMO2.cnf, the name passed to the batch runner below.
  desk.console.base_name = "DEMO";
  desk.state.sine_counts[0] = 1;
  desk.state.sine_generators[0][0] = {1000, 0};  // a constant 0.5 on IN0
  desk.terminal.push_key('2');
  ASSERT_EQ(command_save(desk.console), Reentry::KeyLoop);

  const int status = std::system(("'" + sigrun.string() +
                                  "' DEMO.SGC --config DEMO2.cnf -n 3 --quiet --csv out.csv").c_str());
  // The exit status may be read only after a normal exit; a process ended by a signal has none.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string csv = read_file("out.csv");
  // rfind with start position 0 can match only at the very beginning, so this asks whether the
  // text starts with the header line.
  EXPECT_EQ(csv.rfind("pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7\n", 0), 0u) << csv;
  // y := y + (x - y) / 4 from 0 towards x = 0.5: the first pass gives about 0.125.
  const size_t row = csv.find("\n0,");
  ASSERT_NE(row, std::string::npos) << csv;
  // row + 3 skips the newline, the 0 and the comma and stands on time_ms; the next comma ends that
  // field, and one further is the first character of OUT0.
  const size_t out0 = csv.find(',', row + 3) + 1;
  // Three characters are enough to recognise 0 + 0.5 / 4 = 0.125 while leaving room for rounding
  // in the later digits.
  EXPECT_EQ(csv.substr(out0, 3), "0.1") << csv;
}

}  // namespace
}  // namespace console
