/*
 * Drives the IN command through queued keys and checks the machine state it leaves and the prompt
 * row it showed. Apart from the last test, each one builds a Desk and queues the whole dialogue,
 * because command_in returns only on a wrong mode key or on ESC at the input bar. type() queues a
 * text with its Enter, push_text() the characters alone. The terminal keeps one picture in at_key
 * for each key waited for, an extended key counting once, and one in at_pause for each error
 * pause. Tests that open files construct a Sandbox first.
 */
#include "console/input_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dos/cp866.h"
#include "console/commands_test_support.h"

namespace console {
namespace {

using namespace commands_test;
using sim::DATA_FILE_OPEN;

// A refused key must cost one bell, leave no code behind and end the command before the input bar
// is drawn, hence the single picture. The extended flag matters as much as the code, since a scan
// code taken alone could pass for a character.
TEST(InputMode, OnlyZeroAndOneAreTaken) {
  struct Case {
    const char* what;
    bool extended;
    int key;
  };
  const std::vector<Case> cases = {
      {"letter", false, 'x'}, {"digit 2", false, '2'}, {"Enter", false, term::KEY_ENTER},
      {"ESC", false, term::KEY_ESC}, {"F1", true, term::KEY_F1}, {"Left", true, term::KEY_LEFT},
  };
  for (const Case& c : cases) {
    Desk desk;
    // The mode starts at 1 so that a refused key that wrote 0 would be noticed.
    desk.state.input_mode = 1;
    if (c.extended) {
      desk.terminal.push_extended(c.key);
    } else {
      desk.terminal.push_key(c.key);
    }
    EXPECT_EQ(command_in(desk.console), Reentry::PromptRefresh) << c.what;
    EXPECT_EQ(desk.state.input_mode, 1) << c.what;
    EXPECT_EQ(desk.bells(), 1) << c.what;
    EXPECT_FALSE(desk.terminal.key_waiting()) << c.what << ": both codes of the key are taken";
    ASSERT_EQ(desk.terminal.at_key.size(), 1u);
    EXPECT_EQ(desk.terminal.at_key[0].text, padded(cp(dos::cp866("Режим ввода по IN, 1-TBL, 0-сумма SIN :"))));
  }
}

// The mode is stored before the input bar appears, so ESC straight afterwards does not take it
// back. Each round starts from the opposite mode, so the expected value can only come from the
// key.
TEST(InputMode, TheModeChangesAtOnceEvenWhenNothingIsEdited) {
  for (const int key : {'0', '1'}) {
    Desk desk;
    desk.state.input_mode = key == '0' ? 1 : 0;
    desk.terminal.push_key(key);
    desk.terminal.push_key(term::KEY_ESC);
    EXPECT_EQ(command_in(desk.console), Reentry::HeaderRefresh);
    EXPECT_EQ(desk.state.input_mode, key - '0');
    EXPECT_EQ(desk.bells(), 0);
  }
}

// The selection wraps in both directions: Left from IN0 gives (0 + 4 - 1) % 4 = 3, and Right from
// IN3 gives (3 + 1) % 4 = 0.
TEST(InputBar, LeftAndRightWalkRoundTheFourInputs) {
  Desk desk;
  desk.terminal.push_key('1');
  desk.terminal.push_extended(term::KEY_LEFT);   // IN3
  desk.terminal.push_extended(term::KEY_RIGHT);  // IN0
  desk.terminal.push_extended(term::KEY_RIGHT);  // IN1
  desk.terminal.push_extended(term::KEY_UP);     // bell
  desk.terminal.push_key('a');                   // bell
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  const auto& pictures = desk.terminal.at_key;
  ASSERT_EQ(pictures.size(), 7u);
  // The selection seen at each key after the mode prompt. pictures[0] is the mode prompt itself,
  // hence the k + 1 below. Up and 'a' ring the bell and the bar is drawn again with IN1 still
  // selected, which gives the three ones at the end.
  const std::vector<int> selected = {0, 3, 0, 1, 1, 1};
  for (size_t k = 0; k < selected.size(); ++k) {
    const PromptPicture& p = pictures[k + 1];
    EXPECT_EQ(p.text, padded("IN0 IN1 IN2 IN3 ")) << k;
    EXPECT_EQ(p.cursor_column, 4 * selected[k] + 3) << k;
    EXPECT_EQ(p.cursor_row, 24);
    for (int column = 1; column <= 16; ++column) {
      // Each label takes four columns, three characters and a blank that stays normal. With IN1
      // selected, columns 5 to 7 are highlighted, while column 8 has (8 - 1) % 4 = 3 and is not.
      const bool label = (column - 1) / 4 == selected[k] && (column - 1) % 4 < 3;
      EXPECT_EQ(p.attributes[static_cast<size_t>(column - 1)],
                label ? term::ATTRIBUTE_HIGHLIGHTED : term::ATTRIBUTE_NORMAL)
          << k << " column " << column;
    }
  }
  // Up sends two codes but costs one bell, the same as the letter.
  EXPECT_EQ(desk.bells(), 2);
}

// A name that fails leads back to the prompt inside the same table entry, so the three names need
// only one Enter at the bar. Two of them fail, which gives two pauses and two bells.
TEST(TableEntry, AMissingFileIsAskedAgainUntilANameOpens) {
  Sandbox sandbox;
  write_file("data.bin", std::string("\x10\x20\x30\x40", 4));
  Desk desk;
  desk.terminal.push_key('1');
  desk.terminal.push_extended(term::KEY_RIGHT);
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("missing.dat");
  desk.type("null");  // the comparison with NULL is exact: this is a file name
  desk.type("data.bin");
  desk.terminal.push_key(term::KEY_ESC);
  std::vector<uint16_t> flags_during_pauses;
  // The hook runs while the error message is up. That is the only chance to see the flag between
  // two attempts, because command_in does not return in between.
  desk.terminal.on_pause = [&] { flags_during_pauses.push_back(desk.state.data_file_flags[1]); };
  EXPECT_EQ(command_in(desk.console), Reentry::HeaderRefresh);

  const std::string prompt = cp(dos::cp866("Имя файла данных для входа IN1 :"));
  ASSERT_NE(desk.terminal.first_at_key(prompt), nullptr);
  // The converted prompt has one byte per column, so its size plus one is the column where the
  // name starts.
  EXPECT_EQ(desk.terminal.first_at_key(prompt)->cursor_column, static_cast<int>(prompt.size()) + 1);
  ASSERT_EQ(desk.terminal.at_pause.size(), 2u);
  // The message ends in '\a', which rings the bell and leaves nothing in the row.
  for (const PromptPicture& p : desk.terminal.at_pause)
    EXPECT_EQ(p.text, padded(cp(dos::cp866("Файла не существует"))));
  EXPECT_EQ(desk.terminal.pause_seconds, (std::vector<int>{2, 2}));
  EXPECT_EQ(flags_during_pauses, (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(desk.bells(), 2);

  EXPECT_EQ(desk.state.data_file_flags[1], DATA_FILE_OPEN);
  EXPECT_EQ(data_file_name(desk.state, 1), "data.bin");
  ASSERT_NE(desk.state.data_files[1], nullptr);
  // Reading one byte shows that the open stream is the file just named and that nothing was
  // consumed while it was opened.
  EXPECT_EQ(std::fgetc(desk.state.data_files[1]), 0x10) << "reading starts at the beginning";
  EXPECT_EQ(desk.state.data_files[0], nullptr);
  EXPECT_EQ(desk.state.data_file_flags[0], 0);
}

// A name that is there but does not open (a folder, a device) says why and is
// asked again; only a regular file is taken.
TEST(TableEntry, ANameThatDoesNotOpenSaysWhy) {
  Sandbox sandbox;
  std::filesystem::create_directory("folder");
  // The link has an ordinary file name, so the refusal must come from what it leads to. A device
  // such as /dev/zero never reaches an end of file.
  std::filesystem::create_symlink("/dev/zero", "zero.dat");
  write_file("data.bin", "ab");
  Desk desk;
  desk.terminal.push_key('1');
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("folder");
  desk.type("zero.dat");
  desk.type("data.bin");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  EXPECT_EQ(desk.terminal.pause_texts(),
            (std::vector<std::string>{padded(cp(dos::cp866("Файл не открывается: это папка"))),
                                      padded(cp(dos::cp866(
                                          "Файл не открывается: не обычный файл (канал или устройство)")))}));
  EXPECT_EQ(desk.bells(), 2);
  EXPECT_EQ(data_file_name(desk.state, 0), "data.bin");
  EXPECT_NE(desk.state.data_files[0], nullptr);
}

// The open file and its flag are replaced only after a new file has opened or NULL was typed, so
// the pause for "gone.bin" still sees "a.bin" open. The stored name is different: it is written
// before the attempt to open, and after NULL it is the text "NULL" itself.
TEST(TableEntry, NullTakesTheFileAwayAndAFailedNameLeavesTheFlag) {
  Sandbox sandbox;
  write_file("a.bin", "ab");
  Desk desk;
  desk.terminal.push_key('1');
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("a.bin");
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("gone.bin");
  desk.type("NULL");
  desk.terminal.push_key(term::KEY_ESC);
  std::vector<uint16_t> flags_during_pauses;
  std::vector<bool> open_during_pauses;
  desk.terminal.on_pause = [&] {
    flags_during_pauses.push_back(desk.state.data_file_flags[0]);
    open_during_pauses.push_back(desk.state.data_files[0] != nullptr);
  };
  command_in(desk.console);
  EXPECT_EQ(flags_during_pauses, (std::vector<uint16_t>{DATA_FILE_OPEN}));
  EXPECT_EQ(open_during_pauses, (std::vector<bool>{true}));
  EXPECT_EQ(desk.state.data_file_flags[0], 0);
  EXPECT_EQ(desk.state.data_files[0], nullptr);
  EXPECT_EQ(data_file_name(desk.state, 0), "NULL");
}

// The flag can say open while there is no stream. NULL must then still clear the flag and store
// the name, with no stream to replace. Left twice goes from IN0 over IN3 to IN2.
TEST(TableEntry, NullWithoutAFileChangesOnlyTheNameAndTheFlag) {
  Desk desk;
  set_data_file_name(desk.state, 2, "old.bin");
  desk.state.data_file_flags[2] = DATA_FILE_OPEN;  // as a sine-mode load leaves it
  desk.terminal.push_key('1');
  desk.terminal.push_extended(term::KEY_LEFT);
  desk.terminal.push_extended(term::KEY_LEFT);
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("NULL");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  EXPECT_EQ(desk.state.data_file_flags[2], 0);
  EXPECT_EQ(data_file_name(desk.state, 2), "NULL");
  EXPECT_EQ(desk.bells(), 0);
}

TEST(TableEntry, AShorterNameReplacesTheWholeOldName) {
  Sandbox sandbox;
  write_file("a.bin", "x");
  write_file("a-much-longer-name.bin", "y");
  Desk desk;
  desk.terminal.push_key('1');
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("a-much-longer-name.bin");
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("a.bin");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  // The whole array is compared, not data_file_name(), which stops at the first zero and would
  // hide the tail of the longer name behind it. After the five characters every byte must be zero.
  std::array<char, sim::FILE_NAME_SIZE> expected{};
  std::copy_n("a.bin", 5, expected.begin());
  EXPECT_EQ(desk.state.data_file_names[0], expected);
}

// The name is typed after the 32-character prompt, so its 49th character lands on
// row 25, the menu bar, and Backspace there blanks the bar's first column. Whatever
// was typed and taken back, the bar is left as it was.
TEST(TableEntry, ALongNameLeavesNothingOnTheMenuBar) {
  // The lengths lie around the row's end. The prompt takes 32 columns, so the 48th character fills
  // column 80 and the cursor moves to row 25 at once, the 49th overwrites the first cell of the
  // bar, and at 50 the input stops without Enter.
  const struct {
    const char* what;
    size_t length;  // of the name taken
    bool typo;      // one more character typed, then Backspace
  } cases[] = {
      {"50, the input ends by itself", 50, false},
      {"49, prompt and name 81", 49, false},
      {"48, prompt and name exactly 80", 48, false},
      {"48 after a 49th taken back", 48, true},
      {"47 after a 48th taken back", 47, true},
      {"47, prompt and name 79", 47, false},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    // The ".bin" counts towards the length, so four characters fewer are filled in.
    const std::string name = std::string(c.length - 4, 'n') + ".bin";
    write_file(name, "x");
    Desk desk;
    desk.console.ui.menu_index = 3;  // IN, highlighted on the bar as the menu leaves it
    // The bar has to be drawn before the command runs, since the command saves and restores
    // whatever row 25 holds at the time.
    for (int index = 0; index < MENU_COUNT; ++index)
      draw_menu_item(desk.console, index, index == 3 ? HIGHLIGHTED : NORMAL);
    desk.terminal.screen().move_cursor(1, PROMPT_ROW);
    desk.terminal.push_key('1');
    desk.terminal.push_key(term::KEY_ENTER);
    desk.terminal.push_text(name);
    if (c.typo) {
      // The two cases with a typo take different ways through Backspace. After a 49th character
      // the cursor is in column 2 of row 25 and goes back within the row. After a 48th it is in
      // column 1 of row 25, and the character to blank is in column 80 of row 24.
      desk.terminal.push_text("x");
      desk.terminal.push_key(term::KEY_BACKSPACE);
    }
    // After 50 characters the input has already ended. An Enter queued here would reach the input
    // bar and open the name prompt again.
    if (c.length < 50) desk.terminal.push_key(term::KEY_ENTER);
    desk.terminal.push_key(term::KEY_ESC);
    command_in(desk.console);
    EXPECT_EQ(data_file_name(desk.state, 0), name) << c.what;
    EXPECT_EQ(desk.state.data_file_flags[0], DATA_FILE_OPEN) << c.what;
    const term::Screen& screen = desk.terminal.screen();
    EXPECT_EQ(screen.row_text(25),
              padded("EXE CYCL STEP IN OUT ERA OVERFLOW SAVE LOAD EXIT FT IND ABOUT LIST "))
        << c.what;
    // Attributes are compared as well as text, because a bar rewritten as plain text would lose
    // its highlight. "EXE CYCL STEP " is 14 characters long, so IN stands in columns 15 and 16.
    for (int column = 1; column <= 80; ++column)
      EXPECT_EQ(screen.attribute_at(column, 25),
                column == 15 || column == 16 ? term::ATTRIBUTE_HIGHLIGHTED : term::ATTRIBUTE_NORMAL)
          << c.what << " column " << column;
  }
}

TEST(TableEntry, OpeningANewFileClosesTheOneItReplaces) {
  Sandbox sandbox;
  write_file("one.bin", "1111");
  write_file("two.bin", "2222");
  Desk desk;
  // Counted after the Desk is built, so that descriptors it may hold itself are not taken for data
  // files.
  const int before = open_descriptors();
  desk.terminal.push_key('1');
  // Five files are opened one after the other on the same input, and only the last may remain
  // open. Rounds 0, 2 and 4 use "one.bin", so the remaining stream starts with '1'.
  for (int k = 0; k < 5; ++k) {
    desk.terminal.push_key(term::KEY_ENTER);
    desk.type(k % 2 == 0 ? "one.bin" : "two.bin");
  }
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  EXPECT_EQ(open_descriptors(), before + 1);
  ASSERT_NE(desk.state.data_files[0], nullptr);
  EXPECT_EQ(std::fgetc(desk.state.data_files[0]), '1');
}

TEST(SineEntry, ThreeGeneratorsThenEnterEndsTheListAndClearsTheRest) {
  Desk desk;
  auto& generators = desk.state.sine_generators[1];
  // All ten entries get nonzero values, so an entry that is not cleared at the end of the list
  // cannot pass for a cleared one.
  for (auto& g : generators) g = {7, 9};  // values left from before
  desk.state.sine_counts[1] = 10;
  desk.terminal.push_key('0');
  desk.terminal.push_extended(term::KEY_RIGHT);
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("50");
  desk.type("1000");
  desk.type("60");
  desk.type("500");
  desk.type("12.5");  // read up to the '.'
  desk.type("");      // an empty amplitude gives 0
  desk.type("");      // the fourth frequency: the list ends
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_in(desk.console), Reentry::HeaderRefresh);
  EXPECT_EQ(desk.state.input_mode, 0);
  // The fourth frequency is empty, so the count stays at the three generators completed and the
  // clearing starts at index 3. An empty amplitude, as for the third generator, does not end the
  // list.
  EXPECT_EQ(desk.state.sine_counts[1], 3);
  EXPECT_EQ(generators[0].frequency_hz, 50);
  EXPECT_EQ(generators[0].amplitude_mv, 1000);
  EXPECT_EQ(generators[1].frequency_hz, 60);
  EXPECT_EQ(generators[1].amplitude_mv, 500);
  EXPECT_EQ(generators[2].frequency_hz, 12);
  EXPECT_EQ(generators[2].amplitude_mv, 0);
  for (size_t g = 3; g < 10; ++g) {
    EXPECT_EQ(generators[g].frequency_hz, 0) << g;
    EXPECT_EQ(generators[g].amplitude_mv, 0) << g;
  }
  EXPECT_EQ(desk.bells(), 0);
}

TEST(SineEntry, PromptsShowTheStoredValuesAndTheSummaryOfThePreviousGenerator) {
  Desk desk;
  // The amplitude comes first in these braces and the frequency second: {-1, 40} is shown as 40 Hz
  // and, in 16 bits without a sign, 65535 mV.
  desk.state.sine_generators[0][0] = {-1, 40};
  desk.state.sine_generators[0][1] = {300, 1234};
  desk.terminal.push_key('0');
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("50");
  desk.type("1000");
  desk.type("");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);

  const std::string frequency_1 = cp(dos::cp866("Частота сигнала 1 (Гц) :40"));
  const PromptPicture* f1 = desk.terminal.first_at_key(frequency_1);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->text, padded(frequency_1));
  EXPECT_EQ(f1->cursor_column, 25);

  // A stored -1 is shown as the 16-bit number it is.
  const std::string amplitude_1 = cp(dos::cp866("Амплитуда сигнала 1 (мВ) :65535"));
  const PromptPicture* a1 = desk.terminal.first_at_key(amplitude_1);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->text, padded(amplitude_1));
  EXPECT_EQ(a1->cursor_column, 27);

  // The second prompt: 40 blanks cleared the left part, the summary stays at column 50.
  const std::string frequency_2 = cp(dos::cp866("Частота сигнала 2 (Гц) :1234"));
  const PromptPicture* f2 = desk.terminal.first_at_key(frequency_2);
  ASSERT_NE(f2, nullptr);
  std::string expected = padded(frequency_2);
  const std::string summary = cp(dos::cp866("f1=50Гц A1=1000мВ"));
  // Index 49 is column 50. The summary is still there because only columns 1 to 40 are blanked for
  // the next frequency and no digit has been typed yet; a digit would erase the rest of the row.
  expected.replace(49, summary.size(), summary);
  EXPECT_EQ(f2->text, expected);
  EXPECT_EQ(desk.state.sine_counts[0], 1);
  EXPECT_EQ(desk.state.sine_generators[0][1].amplitude_mv, 0) << "cleared by the empty entry";
}

// The stored 31999 stands where the new value is typed. The 7 overwrites only its first digit, so
// without the erase to the line's end the row would read 71999.
TEST(SineEntry, TheFirstTypedCharacterClearsTheShownValue) {
  Desk desk;
  desk.state.sine_generators[3][0] = {0, 31999};
  desk.terminal.push_key('0');
  desk.terminal.push_extended(term::KEY_LEFT);
  desk.terminal.push_key(term::KEY_ENTER);
  desk.terminal.push_text("7");
  desk.terminal.push_key(term::KEY_ENTER);
  // This key meets the amplitude prompt, where ESC is refused like a letter and does not leave the
  // entry. The Enter after it gives amplitude 0, and the empty text then ends the list at the
  // second frequency.
  desk.terminal.push_key(term::KEY_ESC);  // not a number key: the bell, then ...
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  // The picture when Enter ends the first frequency: "7" alone after the colon.
  const std::string typed = cp(dos::cp866("Частота сигнала 1 (Гц) :7"));
  // The blank after the 7 keeps a row with old digits behind it from matching.
  const PromptPicture* p = desk.terminal.first_at_key(typed + " ");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->text, padded(typed));
  EXPECT_EQ(desk.state.sine_generators[3][0].frequency_hz, 7);
}

// With ten generators the list ends by its limit, so no empty frequency is queued. The ESC that
// follows meets the input bar, which is why there is no bell.
TEST(SineEntry, TenGeneratorsFillTheInputAndReturnToTheBar) {
  Desk desk;
  desk.terminal.push_key('0');
  desk.terminal.push_key(term::KEY_ENTER);
  for (int g = 1; g <= 10; ++g) {
    desk.type(std::to_string(100 * g));
    // number_value() stops as soon as the value passes 32767: 9999 still fits, and the fifth 9
    // makes it 99999, so 32767 is returned.
    desk.type(g == 10 ? "99999" : std::to_string(g));  // held in 16 bits: 32767 at most
  }
  desk.terminal.push_key(term::KEY_ESC);
  EXPECT_EQ(command_in(desk.console), Reentry::HeaderRefresh);
  EXPECT_EQ(desk.state.sine_counts[0], 10);
  for (int g = 1; g <= 10; ++g) {
    EXPECT_EQ(desk.state.sine_generators[0][static_cast<size_t>(g - 1)].frequency_hz, 100 * g);
  }
  EXPECT_EQ(desk.state.sine_generators[0][9].amplitude_mv, 32767);
  // The tenth prompt is one character longer: the cursor stands on its colon.
  const std::string tenth = cp(dos::cp866("Частота сигнала 10 (Гц) :0"));
  const PromptPicture* p = desk.terminal.first_at_key(tenth);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cursor_column, 25);
  EXPECT_EQ(p->text[24], ':');
  // After the tenth generator the bar comes back by itself.
  EXPECT_EQ(desk.terminal.at_key.back().text, padded("IN0 IN1 IN2 IN3 "));
  EXPECT_EQ(desk.bells(), 0);
}

// The list ends at generator 1, so the clearing starts at index 0 and takes in the whole array.
// The count is set to 0 before the first prompt and is raised only after a complete pair, so it
// stays 0.
TEST(SineEntry, EnterOnTheFirstFrequencyClearsAllTenGenerators) {
  Desk desk;
  for (auto& g : desk.state.sine_generators[2]) g = {100, 200};
  desk.state.sine_counts[2] = 10;
  desk.terminal.push_key('0');
  desk.terminal.push_extended(term::KEY_RIGHT);
  desk.terminal.push_extended(term::KEY_RIGHT);
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  EXPECT_EQ(desk.state.sine_counts[2], 0);
  for (const auto& g : desk.state.sine_generators[2]) {
    EXPECT_EQ(g.frequency_hz, 0);
    EXPECT_EQ(g.amplitude_mv, 0);
  }
}

// The command runs twice on one Desk. The second run changes the mode and the sine data of IN0 but
// must leave its table file open, with name and flag unchanged, so that going back to table mode
// needs no new entry.
TEST(SineAndTable, SwitchingTheModeKeepsTheOtherModesData) {
  Sandbox sandbox;
  write_file("t.bin", "tt");
  Desk desk;
  desk.terminal.push_key('1');
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("t.bin");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  desk.terminal.push_key('0');
  desk.terminal.push_key(term::KEY_ENTER);
  desk.type("5");
  desk.type("5");
  desk.type("");
  desk.terminal.push_key(term::KEY_ESC);
  command_in(desk.console);
  EXPECT_EQ(desk.state.input_mode, 0);
  EXPECT_EQ(desk.state.sine_counts[0], 1);
  EXPECT_EQ(desk.state.data_file_flags[0], DATA_FILE_OPEN);
  EXPECT_NE(desk.state.data_files[0], nullptr);
  EXPECT_EQ(data_file_name(desk.state, 0), "t.bin");
}

// The name field has 80 bytes. Storing keeps the last one for the zero, so 100 characters are cut
// to 79.
TEST(DataFileName, StoresAtMostSeventyNineCharactersAndReadsUpToTheZero) {
  sim::MachineState state;
  set_data_file_name(state, 3, std::string(100, 'n'));
  EXPECT_EQ(data_file_name(state, 3), std::string(79, 'n'));
  EXPECT_EQ(state.data_file_names[3][79], '\0');
  state.data_file_names[1].fill('z');  // no zero at all, as a damaged file could give
  // Without a zero the read must end at the field's size, giving 80 characters and not running on
  // into the memory behind it.
  EXPECT_EQ(data_file_name(state, 1), std::string(80, 'z'));
}

}  // namespace
}  // namespace console
