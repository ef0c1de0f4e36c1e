/*
 * Drives the whole assembler through run_assembler and checks what a user would see: the exit
 * status, the console text and the files left in a scratch folder. A test writes a source under a
 * relative name, calls assemble(), then reads the outputs back. Expected consoles are put together
 * from TITLE, the marks of bad fields and counts(), in the order the run prints them. Two table
 * tests cover the scanning of fields and the output modes; the later tests cover the size limit,
 * file naming and failures. No test here passes --strict, so bad fields alone leave the status at
 * 0 and still give a code file.
 */
#include "asm/assembler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "dos/cp866.h"
#include "isa/instruction.h"

namespace sigasm {
namespace {

using isa::Instruction;
using sigtest::code_image;
using sigtest::file_exists;
using sigtest::read_file;
using sigtest::write_file;

// Printed before the source is looked for, so it heads the console of failed runs too.
const std::string TITLE(dos::cp866("Кросс ассемблер INTEL 2920\n"));

// The two count lines that end the first pass. In mode L they follow the trace; in mode K the
// listing follows them. A run that fails before or during the first pass does not print them.
std::string counts(unsigned errors, unsigned instructions) {
  return std::string(dos::cp866("\nОшибок: ")) + std::to_string(errors) +
         std::string(dos::cp866("\nОбъем ППЗУ ")) + std::to_string(instructions) +
         std::string(dos::cp866(" ячеек\n"));
}

// The program's error stream is the test's own stderr and is not captured. Without --strict
// nothing is written to it, so the console is the whole output.
sigtest::Run assemble(const std::vector<std::string>& arguments) {
  return sigtest::run_captured(
      [](const std::vector<std::string>& a, std::FILE* console) { return run_assembler(a, console, stderr); },
      arguments);
}

class Assembler : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes its files without
  // a working scratch folder.
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  sigtest::ScratchFolder folder_;
};

// The running example: a comment, an instruction, an analog-only line, END.
const char* const EXAMPLE = ";filter\nLDA M1 KP4 R00 IN0\nEOP\nEND\n";
// The members follow the order of the fields in a source line: operation, operand B, second
// operand, shift, analog. Here LDA is 7, M1 is 1, KP4 is 52 (KP0 is 48), R00 is 15 and IN0 is 0.
const Instruction LDA_M1_KP4{7, 1, 52, 15, 0};
// An analog-only line is stored as LDA M0 M0 R00 would be, with its own code, here 5, in the last
// member.
const Instruction ANALOG_EOP{7, 0, 0, 15, 5};

// Being shown the usage is not a failure unless --strict is given, hence status 0.
TEST_F(Assembler, NoArgumentShowsTitleAndUsage) {
  const sigtest::Run run = assemble({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, TITLE + std::string(dos::cp866(
                                     "Используйте: drive:[path]sigasm.exe name [mod],\n"
                                     "name - имя исходного текста ассемблера 2920,\n"
                                     "[mod] - принимает значения:\n"
                                     "K - Вывод листинга на консоль\n"
                                     "F - Запись листинга в файл с расширением .LST\n"
                                     "При отсутствии [mod] листинг не выводится\n")));
}

// A source that is not there is a failure (status 1), told on a line of its own.
TEST_F(Assembler, MissingSourceNamesTheArgumentAsTyped) {
  // The source looked for is nosuch.SGA in all three cases, as the argument is cut at its dot, but
  // the message repeats the argument as typed. The source is opened before the listing, so mode F
  // leaves nothing behind.
  for (const char* name : {"nosuch", "nosuch.txt", "nosuch.SGA"}) {
    SCOPED_TRACE(name);
    const sigtest::Run run = assemble({name, "F"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, TITLE + std::string(dos::cp866("Файл ")) + name + std::string(dos::cp866(" не найден\n")));
    EXPECT_FALSE(file_exists("nosuch.lst"));
    EXPECT_FALSE(file_exists("nosuch.SGC"));
  }
}

// First pass in mode none: the console after the title and the instructions stored.
struct PassCase {
  const char* what;
  std::string source;
  // Marks of bad fields come first, as "**", the field's text, a blank and a line feed; the counts
  // close it.
  std::string console;  // after the title
  // Just the instructions read; code_image has to supply the filler, since the result is compared
  // with the whole code file.
  std::vector<Instruction> program;
};

// A bad field is marked, counted and stored as 0, and the pass goes on with the next one. Five
// fields make an instruction, an analog-only line counts as a whole one, and a remainder is
// dropped: "LDA M1 M2 R00 NOP" followed by "ADD M3 M4" at the end of the file gives one
// instruction.
TEST_F(Assembler, FirstPassCases) {
  const Instruction LDA_M1_M2{7, 1, 2, 15, 4};
  // Fields are taken by position, so one slip shifts those after it. In "LDA M1234567 M2 R00 NOP"
  // operand B is cut to M1234, 567 becomes the second operand, M2 the shift and R00 the analog
  // field: four errors, and NOP is left over as the rest of the line. An empty line gives an empty
  // opcode, then "\nLDA" as operand B; M1 is a good second operand, while M2 and R00 are bad,
  // which stores {0, 0, 1, 0, 0}. With a tab, "LDA\tM" fills the five characters of the opcode and
  // "1" is left for operand B.
  const std::vector<PassCase> cases = {
      {"the running example", EXAMPLE, counts(0, 2), {LDA_M1_KP4, ANALOG_EOP}},
      {"a bad operand is marked and stored as 0", "LDA M40 M1 R00 NOP\n", "**M40 \n" + counts(1, 1),
       {{7, 0, 1, 15, 4}}},
      {"empty source", "", counts(0, 0), {}},
      {"no END, last line ended", "LDA M1 M2 R00 NOP\n", counts(0, 1), {LDA_M1_M2}},
      {"Ctrl-Z ends the text", "LDA M1 M2 R00 NOP\n\x1a" "LDA M40 M3 R00 NOP\n", counts(0, 1), {LDA_M1_M2}},
      {"Ctrl-Z inside a line", "LDA M1 M2 R00 NOP\nLDA M3\x1a M3 R00 NOP\n", counts(0, 1), {LDA_M1_M2}},
      {"CR LF line ends", "LDA M1 M2 R00 NOP\r\nEOP\r\n", counts(0, 2), {LDA_M1_M2, ANALOG_EOP}},
      {"last line without a line feed counts", "EOP\nLDA M1 M2 R00 NOP", counts(0, 2), {ANALOG_EOP, LDA_M1_M2}},
      {"analog-only line without a line feed counts", "LDA M1 M2 R00 NOP\nEOP", counts(0, 2),
       {LDA_M1_M2, ANALOG_EOP}},
      {"analog-only line ignores the rest", "EOP M40 whatever\nCVT3\nOUT7 KM9 X\n", counts(0, 3),
       {ANALOG_EOP, {7, 0, 0, 15, 19}, {7, 0, 0, 15, 15}}},
      {"an instruction cut short by end of file is dropped", "LDA M1 M2 R00 NOP\nADD M3 M4", counts(0, 1),
       {LDA_M1_M2}},
      {"end of file inside the shift field", "LDA M1 M2 R0", counts(0, 0), {}},
      {"end of file after the opcode", "LDA", counts(0, 0), {}},
      // End of file while the opcode or operand B is cut ends the pass before the field is parsed.
      {"a bad opcode cut by end of file is not parsed", "EOP\nFOO", counts(0, 1), {ANALOG_EOP}},
      {"a bad operand B cut by end of file is not parsed", "EOP\nLDA M40", counts(0, 1), {ANALOG_EOP}},
      {"a five-character operand B at the end of file", "EOP\nLDA M4000", counts(0, 1), {ANALOG_EOP}},
      {"Ctrl-Z right after a bad operand B", "EOP\nLDA M40\x1a M1 R00 NOP\n", counts(0, 1), {ANALOG_EOP}},
      {"operand B ended by a blank before end of file is parsed", "EOP\nLDA M40 ", "**M40 \n" + counts(1, 1),
       {ANALOG_EOP}},
      {"a bad field in a line cut short still counts", "LDA M1 M2 R00 NOP\nFOO M1", "**FOO \n" + counts(1, 1),
       {LDA_M1_M2}},
      {"nothing after END is read", "LDA M1 M2 R00 NOP\nEND\nLDA M40 M40 R00 FOO\n", counts(0, 1), {LDA_M1_M2}},
      {"END without a line feed", "EOP\nEND", counts(0, 1), {ANALOG_EOP}},
      {"END ends a line early", "END LDA M1 M2 R00 NOP\n", counts(0, 0), {}},
      {"comment lines anywhere", ";a\n;b\nEOP\n;c\nEOP\n;d", counts(0, 2), {ANALOG_EOP, ANALOG_EOP}},
      {"trailing comment with or without ';'", "LDA M1 M2 R00 NOP ;note\nLDA M1 M2 R00 NOP;note\n"
                                               "LDA M1 M2 R00 NOP note\n",
       counts(0, 3), {LDA_M1_M2, LDA_M1_M2, LDA_M1_M2}},
      {"leading blanks", "   LDA M1 M2 R00 NOP\n", counts(0, 1), {LDA_M1_M2}},
      {"several blanks between fields", "LDA   M1  M2    R00     NOP\n", counts(0, 1), {LDA_M1_M2}},
      {"a field longer than five is cut", "LDA M1 M2 R00 CVTS12\n", counts(0, 1), {{7, 1, 2, 15, 16}}},
      {"the sixth character begins the next field", "LDA M1234567 M2 R00 NOP\n",
       "**M1234 \n**567 \n**M2 \n**R00 \n" + counts(4, 1), {{7, 0, 0, 0, 0}}},
      // ";" after a blank is no comment: an empty opcode, then fields taken from the next line.
      {"blank before ';'", " ;note\nLDA M1 M2 R00 NOP\n",
       "** \n**;note \n**\nLDA \n**M1 \n**M2 \n" + counts(5, 1), {{0, 0, 0, 0, 0}}},
      {"an empty line takes its fields from the next", "\nLDA M1 M2 R00 NOP\n",
       "** \n**\nLDA \n**M2 \n**R00 \n" + counts(4, 1), {{0, 0, 1, 0, 0}}},
      {"a line feed inside an operand is an ordinary character", "LDA M1\nM2 R00 NOP\nEOP\n",
       "**R00 \n**NOP\nE \n**OP \n" + counts(3, 1), {{7, 1, 0, 0, 0}}},
      {"a shift field running into the end of file", "LDA M1\nM2 R00 NOP\n", "**R00 \n**NOP\n \n" + counts(2, 0), {}},
      {"a tab is no separator", "LDA\tM1 M2 R00 NOP\n", "**LDA\tM \n**1 \n" + counts(2, 1), {{0, 0, 2, 15, 4}}},
      {"negative numbers are bad fields", "LDA M-1 KP-1 R-1 IN-1\nLDA KM-1 M1 L-1 OUT-1\n",
       "**M-1 \n**KP-1 \n**R-1 \n**IN-1 \n**KM-1 \n**L-1 \n**OUT-1 \n" + counts(7, 2),
       {{7, 0, 0, 0, 0}, {7, 0, 1, 0, 0}}},
      {"lower case is refused", "lda m5 m5 r00 nop\n", "**lda \n**m5 \n**m5 \n**r00 \n**nop \n" + counts(5, 1),
       {{0, 0, 0, 0, 0}}},
      {"every operation and operand kind", "XOR DAR KM8 L2 CND7\nAND M39 KP7 R13 CVTS\nLIM M0 DAR L1 CNDS\n"
                                           "ABS M5 KM1 R1 OUT0\nABA M6 KP0 R01 IN3\nSUB KP1 M7 L0 CVT7\n",
       counts(0, 6),
       {{0, 40, 56, 13, 31}, {1, 39, 55, 12, 6}, {2, 0, 40, 14, 7}, {3, 5, 63, 0, 8}, {4, 6, 48, 0, 3},
        {5, 49, 7, 15, 23}}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("prog.SGA", c.source);
    // Without this, a run that wrote no code file could pass on the bytes of the case before.
    std::remove("prog.SGC");
    const sigtest::Run run = assemble({"prog"});
    // Status 0 holds for the cases with bad fields too: only --strict lets them hold the code file
    // back.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, TITLE + c.console);
    EXPECT_EQ(read_file("prog.SGC"), code_image(c.program));
    EXPECT_FALSE(file_exists("prog.lst"));
  }
}

// The same sources under every mode: whole console and whole listing file.
struct ModeCase {
  const char* what;
  std::string source;
  std::string mode;
  // The trace of mode L is printed while the fields are read, so it stands before the counts; the
  // listing of mode K is made in a second reading and stands after them.
  std::string console;  // after the title
  // An empty text is a different result from "<missing>": an empty source in mode F still makes a
  // listing file, with nothing in it.
  std::string listing;  // "<missing>" when no listing file is made
};

// The two listings differ in form. Mode K prints the instruction number unpadded, the codes in
// lower-case hex and LF line ends; mode F pads the number to three digits, uses upper-case hex and
// ends lines with CR LF. The trace of mode L shows no codes, and puts "**" right after a bad field
// instead of on a line of its own.
TEST_F(Assembler, ModesTraceConsoleAndFile) {
  const std::string missing = "<missing>";
  const std::vector<ModeCase> cases = {
      {"example, mode none", EXAMPLE, "", counts(0, 2), missing},
      {"example, mode K", EXAMPLE, "K",
       counts(0, 2) + ";filter\n0  08 82 ff     LDA M1 KP4 R00 IN0\n1  50 00 ef     EOP\n", missing},
      {"example, mode F", EXAMPLE, "F", counts(0, 2),
       ";filter\r\n000  08 82 FF   LDA M1 KP4 R00 IN0\r\n001  50 00 EF   EOP\r\n"},
      {"example, mode L", EXAMPLE, "L", ";filter\n LDA M1 KP4 R00 IN0\n EOP\n END" + counts(0, 2), missing},
      {"trace of a bad field", "LDA M40 M1 R00 NOP\n", "L", " LDA M40** M1 R00 NOP\n" + counts(1, 1), missing},
      {"trace of a last line without a line feed", "LDA M1 M2 R00 NOP", "L", " LDA M1 M2 R00 NOP" + counts(0, 1),
       missing},
      {"trace: END at the end of file is not parsed", "EOP\nEND", "L", " EOP\n" + counts(0, 1), missing},
      {"trace: an opcode at the end of file is not echoed", "EOP\nLDA", "L", " EOP\n" + counts(0, 1), missing},
      {"trace: an analog-only line at the end of file is", "EOP", "L", " EOP" + counts(0, 1), missing},
      {"trace: operand B at the end of file is not echoed", "EOP\nLDA M40", "L", " EOP\n LDA" + counts(0, 1),
       missing},
      {"trace of a comment at the very end", "EOP\n;end", "L", " EOP\n;end" + counts(0, 1), missing},
      {"trace of a trailing comment", "ADD M1 M2 R3 IN1 ; x\n", "L", " ADD M1 M2 R3 IN1\n" + counts(0, 1), missing},
      {"lower-case k is no mode", EXAMPLE, "k", counts(0, 2), missing},
      {"only the first letter counts", EXAMPLE, "Fx", counts(0, 2),
       ";filter\r\n000  08 82 FF   LDA M1 KP4 R00 IN0\r\n001  50 00 EF   EOP\r\n"},
      {"empty source, mode K", "", "K", counts(0, 0), missing},
      {"empty source, mode F", "", "F", counts(0, 0), ""},
      {"comments after the last instruction and the END line are not listed",
       ";a\n  EOP\n;b\nLDA M1 M2 R00 NOP ;c\n;d\nEND\n;e\n", "K",
       counts(0, 2) + ";a\n0  50 00 ef       EOP\n;b\n1  42 00 ff     LDA M1 M2 R00 NOP ;c\n", missing},
      {"listing of a source with errors is complete", "FOO M1 M2 R00 NOP\nLDA M40 M1 R14 IN4\n", "F",
       "**FOO \n**M40 \n**R14 \n**IN4 \n" + counts(4, 2),
       "000  42 00 F1   FOO M1 M2 R00 NOP\r\n001  00 08 0E   LDA M40 M1 R14 IN4\r\n"},
      {"CR LF source lists with CR LF once", "EOP\r\n;x\r\nEOP\r\n", "F", counts(0, 2),
       "000  50 00 EF   EOP\r\n;x\r\n001  50 00 EF   EOP\r\n"},
      {"listing ends at end of file without a line feed", "EOP\nEOP", "K",
       counts(0, 2) + "0  50 00 ef     EOP\n1  50 00 ef     EOP\n", missing},
      {"listing stops at Ctrl-Z", "EOP\n\x1a" "EOP\n", "F", counts(0, 1), "000  50 00 EF   EOP\r\n"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("prog.SGA", c.source);
    // A listing left by an earlier mode F case would otherwise be found where none is expected.
    std::remove("prog.lst");
    // The third argument checks that whatever follows the mode has no effect.
    const std::vector<std::string> arguments =
        c.mode.empty() ? std::vector<std::string>{"prog"} : std::vector<std::string>{"prog", c.mode, "ignored"};
    const sigtest::Run run = assemble(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, TITLE + c.console);
    EXPECT_EQ(read_file("prog.lst"), c.listing);
    // The size does not depend on the source: 192 instructions of 6 bytes, filler included.
    EXPECT_EQ(read_file("prog.SGC").size(), 1152u);
  }
}

std::string lines(int count, const std::string& line) {
  std::string text;
  for (int k = 0; k < count; ++k) text += line;
  return text;
}

// The upper boundary: a program is too long from 193 instructions on, so 192 must pass and take up
// the whole code file.
TEST_F(Assembler, ExactlyOneHundredNinetyTwoInstructionsLeaveNoFiller) {
  write_file("prog.SGA", lines(192, "ADD M1 M2 R3 OUT1\n") + "END\n");
  const sigtest::Run run = assemble({"prog", "F"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, TITLE + counts(0, 192));
  // ADD is 6, M1 and M2 are 1 and 2, R3 is stored as 2 and OUT1 as 9.
  EXPECT_EQ(read_file("prog.SGC"), code_image(std::vector<Instruction>(192, Instruction{6, 1, 2, 2, 9})));
  const std::string listing = read_file("prog.lst");
  // Instructions are numbered from 0, so the last is 191. Its line has 35 characters: 16 up to the
  // source text, 17 of text, then CR LF.
  EXPECT_EQ(listing.substr(listing.size() - 35), "191  92 00 5C   ADD M1 M2 R3 OUT1\r\n");
}

// The first pass ends the run once it has printed the counts, before the listing pass and before
// the code file is opened. That is why even mode K shows no listing here.
TEST_F(Assembler, LongerProgramIsRefusedAndTheOldCodeFileKept) {
  write_file("prog.SGC", "old code");
  for (const char* mode : {"", "K", "F"}) {
    SCOPED_TRACE(mode);
    write_file("prog.SGA", lines(193, "EOP\n") + "END\n");
    const sigtest::Run run = assemble({"prog", mode});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, TITLE + counts(0, 193) +
                               std::string(dos::cp866("\nПрограмма длиннее 192 команд, файл кодов не записан\n")));
    EXPECT_EQ(read_file("prog.SGC"), "old code");
    EXPECT_FALSE(file_exists("prog.lst"));
  }
  // Far longer sources overrun nothing, and are refused as one of 193 instructions:
  // the count stops there (a 32-bit count of every field would wrap for a source of
  // 858,993,463 instructions and pass it as 3). Their bad fields are still marked.
  write_file("prog.SGA", lines(20000, "LDA M1 M2 R00 NOP\n") + "FOO\n");
  const sigtest::Run run = assemble({"prog"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, TITLE + "**FOO \n" + counts(1, 193) +
                             std::string(dos::cp866("\nПрограмма длиннее 192 команд, файл кодов не записан\n")));
  EXPECT_EQ(read_file("prog.SGC"), "old code");
  // An old listing stays as it was: mode F writes the new one beside it, and the
  // refused program gets none.
  write_file("prog.lst", "old listing");
  const sigtest::Run with_listing = assemble({"prog", "F"});
  EXPECT_EQ(with_listing.status, 1);
  EXPECT_EQ(read_file("prog.lst"), "old listing");
  // The exact list of names also shows that the unfinished new listing was removed from beside the
  // old one.
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"prog.SGA", "prog.SGC", "prog.lst"}));
}

// The cut is at the first dot, not the last: prog.a.b gives prog, not prog.a. The three file names
// are then built on what is left.
TEST_F(Assembler, NamesComeFromTheArgumentCutAtItsFirstDot) {
  const struct {
    const char* argument;
    const char* source;
    const char* code;
    const char* listing;
  } cases[] = {
      {"prog", "prog.SGA", "prog.SGC", "prog.lst"},
      {"prog.sga", "prog.SGA", "prog.SGC", "prog.lst"},
      {"prog.txt", "prog.SGA", "prog.SGC", "prog.lst"},
      {"prog.a.b", "prog.SGA", "prog.SGC", "prog.lst"},
      {"a_name_much_longer_than_twenty_nine_characters_for_the_old_buffers",
       "a_name_much_longer_than_twenty_nine_characters_for_the_old_buffers.SGA",
       "a_name_much_longer_than_twenty_nine_characters_for_the_old_buffers.SGC",
       "a_name_much_longer_than_twenty_nine_characters_for_the_old_buffers.lst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    write_file(c.source, EXAMPLE);
    const sigtest::Run run = assemble({c.argument, "F"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, TITLE + counts(0, 2));
    EXPECT_EQ(read_file(c.code), code_image({LDA_M1_KP4, ANALOG_EOP}));
    EXPECT_EQ(read_file(c.listing).size(), 66u);
    // The first four cases share their file names, so files left behind could hide a missing
    // output in the next case.
    std::remove(c.source);
    std::remove(c.code);
    std::remove(c.listing);
  }
}

TEST_F(Assembler, LongPathsWork) {
  std::string folder;
  // Six parts of 30 characters, slash included, make a folder path of 180 characters.
  for (int k = 0; k < 6; ++k) folder += "sub_folder_with_a_long_name_" + std::to_string(k) + "/";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  write_file(folder + "prog.SGA", EXAMPLE);
  const sigtest::Run run = assemble({folder + "prog", "F"});
  EXPECT_EQ(run.console, TITLE + counts(0, 2));
  // The folder part of the argument is kept in the output names, so both outputs land beside the
  // source and not in the working directory.
  EXPECT_EQ(read_file(folder + "prog.SGC"), code_image({LDA_M1_KP4, ANALOG_EOP}));
  EXPECT_TRUE(file_exists(folder + "prog.lst"));
}

// The outputs take their names from the argument, not from the source that was found: Prog.sga is
// read, yet the code goes to Prog.SGC.
TEST_F(Assembler, SourceDifferingOnlyInLetterCaseIsRead) {
  write_file("Prog.sga", "EOP\n");
  const sigtest::Run run = assemble({"Prog", "F"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, TITLE + counts(0, 1));
  EXPECT_EQ(read_file("Prog.SGC"), code_image({ANALOG_EOP}));
  EXPECT_EQ(read_file("Prog.lst"), "000  50 00 EF   EOP\r\n");
  EXPECT_FALSE(file_exists("Prog.sgc"));

  // The exact name wins over a near one.
  write_file("Prog.SGA", "LDA M1 KP4 R00 IN0\n");
  EXPECT_EQ(assemble({"Prog"}).console, TITLE + counts(0, 1));
  // Prog.sga and Prog.SGA now both exist and have one instruction apiece, so the counts cannot
  // tell which was read; the code bytes can.
  EXPECT_EQ(read_file("Prog.SGC"), code_image({LDA_M1_KP4}));

  // When nothing matches, or the folder cannot be opened, the wanted name comes back unchanged,
  // and the failure to open it is then reported under that name.
  EXPECT_EQ(find_source_file("nothing.SGA"), "nothing.SGA");
  EXPECT_EQ(find_source_file("no_folder/x.SGA"), "no_folder/x.SGA");
  ASSERT_TRUE(std::filesystem::create_directory("sub"));
  write_file("sub/x.Sga", "");
  write_file("sub/X.sga", "");
  // Both entries match x.SGA when case is ignored. "X" sorts before "x" in byte order, and taking
  // the smallest name keeps the choice independent of the order in which the folder is read.
  EXPECT_EQ(find_source_file("sub/x.SGA"), "sub/X.sga");  // first in byte order
}

TEST_F(Assembler, ListingFileThatCannotBeCreated) {
  write_file("prog.SGA", EXAMPLE);
  // A folder standing under the listing's name makes opening the listing fail. That step comes
  // before the first pass, so the console has no counts and no code file is made.
  ASSERT_EQ(::mkdir("prog.lst", 0755), 0);
  const sigtest::Run run = assemble({"prog", "F"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, TITLE + std::string(dos::cp866("\nОшибка при открытии файла .LST")));
  EXPECT_FALSE(file_exists("prog.SGC"));
}

TEST_F(Assembler, CodeFileThatCannotBeCreated) {
  write_file("prog.SGA", EXAMPLE);
  ASSERT_EQ(::mkdir("prog.SGC", 0755), 0);
  const sigtest::Run run = assemble({"prog", "K"});
  EXPECT_EQ(run.status, 1);
  // The code file is opened last, so by the time it fails the counts and the listing of mode K are
  // already on the console.
  EXPECT_EQ(run.console, TITLE + counts(0, 2) +
                             ";filter\n0  08 82 ff     LDA M1 KP4 R00 IN0\n1  50 00 ef     EOP\n" +
                             std::string(dos::cp866("\nОшибка при откр. файла для записи\n")));
}

// A write that fails is reported and nothing is presented as good; what stood
// under the names (here links to /dev/full) is left as it was, not removed.
TEST_F(Assembler, WriteFailuresLeaveNoFilePresentedAsGood) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The link is checked before it is read. It must still point to /dev/full, which shows that the
  // failed write did not replace it with a file.
  const auto links_to_full = [](const char* name) {
    std::error_code ignored;
    return std::filesystem::is_symlink(name) && std::filesystem::read_symlink(name, ignored) == "/dev/full";
  };
  write_file("prog.SGA", EXAMPLE);
  ASSERT_EQ(::symlink("/dev/full", "prog.SGC"), 0);
  sigtest::Run run = assemble({"prog"});
  EXPECT_EQ(run.status, 1);
  // Opening the device succeeds and the failure shows when the data is written, hence the message
  // about writing and not the one about creating the file.
  EXPECT_EQ(run.console, TITLE + counts(0, 2) + std::string(dos::cp866("\nОшибка при записи файла prog.SGC\n")));
  EXPECT_TRUE(links_to_full("prog.SGC"));

  ASSERT_EQ(::symlink("/dev/full", "prog.lst"), 0);
  run = assemble({"prog", "F"});
  EXPECT_EQ(run.status, 1);
  // Both outputs now lead to the same device, which is not refused as one file under two names
  // because a device is not replaced. The listing is flushed before the code file is opened, so
  // its failure ends the run and is the one reported.
  EXPECT_EQ(run.console, TITLE + counts(0, 2) + std::string(dos::cp866("\nОшибка при записи файла .LST\n")));
  EXPECT_TRUE(links_to_full("prog.lst"));
  EXPECT_TRUE(links_to_full("prog.SGC"));
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"prog.SGA", "prog.SGC", "prog.lst"}));
}

// A source that is there but cannot be opened or is no regular file is refused
// with the reason and status 1; nothing is written. (Devices and FIFOs, which
// used to be read for ever or waited for, are tried through the program under a
// time limit.)
TEST_F(Assembler, SourceThatDoesNotOpenIsRefusedWithTheReason) {
  // Three ways for a name to exist and not open: a folder, a link that leads to itself, and a link
  // to a folder. A fourth case below uses a name too long for the system, which must not be
  // reported as a file that was not found.
  ASSERT_EQ(::mkdir("dir.SGA", 0755), 0);
  ASSERT_EQ(::symlink("loop.SGA", "loop.SGA"), 0);
  ASSERT_EQ(::symlink("dir.SGA", "link.SGA"), 0);
  const struct {
    std::string name;
    std::string console;  // after the title, UTF-8
  } cases[] = {
      {"dir", "Файл dir.SGA не открывается: это папка\n"},
      {"link", "Файл link.SGA не открывается: это папка\n"},
      {"loop", "Файл loop.SGA не открывается: слишком много символических ссылок\n"},
      {std::string(5000, 'n'), "Файл " + std::string(5000, 'n') + ".SGA не открывается: слишком длинное имя\n"},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"", "K", "F"}) {
      const sigtest::Run run = assemble({c.name, mode});
      EXPECT_EQ(run.status, 1) << c.name << " " << mode;
      // The refusal is the whole console after the title: no counts follow, in any of the three
      // modes.
      EXPECT_EQ(run.console, TITLE + dos::cp866_from_utf8(c.console)) << c.name << " " << mode;
    }
  }
  // Mode F was among the runs, so this also shows that the listing is not opened until the source
  // is.
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"dir.SGA", "link.SGA", "loop.SGA"}));
}

// A read that fails (here: the process's own memory at offset 0, which gives EIO)
// is not taken for the end of the text.
TEST_F(Assembler, SourceThatCannotBeRead) {
  if (!file_exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  // The link gets past the check for a regular file and opens; it fails at the first read, which
  // is the case wanted here.
  ASSERT_EQ(::symlink("/proc/self/mem", "prog.SGA"), 0);
  const sigtest::Run run = assemble({"prog", "F"});
  EXPECT_EQ(run.status, 1);
  // The stream's error flag is checked before the counts are printed. Without that check, the
  // failed read would look like an empty source with 0 errors and 0 instructions.
  EXPECT_EQ(run.console, TITLE + std::string(dos::cp866("\nОшибка при чтении файла prog.SGA\n")));
  EXPECT_FALSE(file_exists("prog.SGC"));
  // The new listing had been opened by then, but it takes its final name only when committed,
  // which this run does not reach.
  EXPECT_FALSE(file_exists("prog.lst"));
}

}  // namespace
}  // namespace sigasm
