/*
 * Calls the disassembler on code files made in a scratch folder and compares the exit status, the
 * console text and the .SGA left behind with what is expected. A typical test builds an image with
 * code_image, writes it as a .SGC, runs disassemble and reads the output back; source_text spells
 * out the expected file byte for byte, line ends and final mark included. The later tests put
 * links, folders and device files in the way so that opening, reading or writing fails, then check
 * what remains in the folder.
 */
#include "dis/disassembler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "dos/cp866.h"
#include "isa/instruction.h"

namespace sigdis {
namespace {

using sigtest::code_image;
using sigtest::file_exists;
using sigtest::read_file;
using sigtest::write_file;

// Calls the entry function itself rather than the built program, so status is its return value and
// console is what it wrote to the stream it was handed.
sigtest::Run disassemble(const std::vector<std::string>& arguments) {
  return sigtest::run_captured(run_disassembler, arguments);
}

// 192 lines with CR LF: `head`, then `tail_line` for the rest; then Ctrl-Z.
std::string source_text(const std::vector<std::string>& head, const std::string& tail_line) {
  std::string text;
  for (int k = 0; k < isa::PROGRAM_LENGTH; ++k) {
    // The line count does not depend on head: a head of 2 lines is followed by 190 copies of
    // tail_line.
    text += (k < static_cast<int>(head.size()) ? head[static_cast<size_t>(k)] : tail_line) + "\r\n";
  }
  return text + "\x1a";
}

class Disassembler : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bare relative names the tests
  // use are not written when there is no scratch folder.
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  sigtest::ScratchFolder folder_;
};

TEST_F(Disassembler, NoArgumentShowsUsage) {
  const sigtest::Run run = disassemble({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, std::string(dos::cp866("Используйте: drive:[path]sigdis.exe name,\n"
                                                "name - имя файла с кодами 2920,\n")));
}

TEST_F(Disassembler, MissingCodeFile) {
  const sigtest::Run run = disassemble({"nosuch.SGC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, std::string(dos::cp866("Файл nosuch.SGC не найден\n")));
  EXPECT_FALSE(file_exists("nosuch.SGA"));
}

struct ImageCase {
  const char* what;
  std::string image;
  std::string source;
};

TEST_F(Disassembler, CodeFileContents) {
  const std::string filler = "LDA M0 M0 R00 NOP";
  // Two instructions of six bytes each, so the cuts below at 9 and 12 bytes fall inside the second
  // one and just after it.
  const std::string example = code_image({{7, 1, 52, 15, 0}, {7, 0, 0, 15, 5}});
  // Operand code 45 lies between DAR (40) and KP0 (48) and has no name, which gives the ERR in the
  // first expected line.
  std::string damaged = code_image({{7, 0, 45, 15, 4}, {6, 5, 40, 0, 4}});
  // Byte 6 is byte 0 of the second instruction. Its low four bits keep the 4 of NOP, but the
  // raised high bits turn the analog code into one without a name.
  damaged[6] = static_cast<char>(0xF4);  // bits 4..7 of byte 0 reach the analog field
  damaged[7] = static_cast<char>(damaged[7] | 0xF0);  // ignored in bytes 1..5
  // The extremes pin both ends of the code ranges: shift 0 is R1, 9 is R10, 13 is L2 and 15 is
  // R00; operand 39 is M39, 56 is KM8 and 63 is KM1. In the 9-byte cut the second instruction
  // keeps its EOP from the bytes present, while the missing ones, read as 255, set bits in both
  // operands: 0 becomes 49 (KP1) and 0 becomes 33 (M33).
  const std::vector<ImageCase> cases = {
      {"an assembled program and its filler", example,
       source_text({"LDA M1 KP4 R00 IN0", "LDA M0 M0 R00 EOP"}, filler)},
      {"every field's extremes", code_image({{0, 0, 0, 0, 0}, {7, 63, 63, 15, 31}, {2, 39, 56, 13, 31},
                                             {6, 5, 40, 0, 4}, {3, 48, 55, 14, 6}, {1, 40, 9, 9, 23}}),
       source_text({"XOR M0 M0 R1 IN0", "LDA KM1 KM1 R00 CND7", "LIM M39 KM8 L2 CND7", "ADD M5 DAR R1 NOP",
                    "ABS KP0 KP7 L1 CVTS", "AND DAR M9 R10 CVT7"},
                   filler)},
      {"invalid codes read ERR", damaged, source_text({"LDA M0 ERR R00 NOP", "ADD M5 DAR R1 ERR"}, filler)},
      {"an empty code file", "", source_text({}, "LDA KM1 KM1 R00 ERR")},
      {"a file cut inside an instruction", example.substr(0, 9),
       source_text({"LDA M1 KP4 R00 IN0", "LDA KP1 M33 R00 EOP"}, "LDA KM1 KM1 R00 ERR")},
      {"a file cut after whole instructions", example.substr(0, 12),
       source_text({"LDA M1 KP4 R00 IN0", "LDA M0 M0 R00 EOP"}, "LDA KM1 KM1 R00 ERR")},
      {"bytes after 1152 are not read", example + "\x05\x00\x00\x00\x0e\x0f",
       source_text({"LDA M1 KP4 R00 IN0", "LDA M0 M0 R00 EOP"}, filler)},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("PROG.SGC", c.image);
    // The second argument must have no effect, and a successful run must leave the console empty.
    const sigtest::Run run = disassemble({"PROG.SGC", "ignored"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(read_file("PROG.SGA"), c.source);
  }
}

TEST_F(Disassembler, AssembledFileLengthIsTheLinesPlusLineEndsPlusOne) {
  write_file("PROG.SGC", code_image({}));
  disassemble({"PROG.SGC"});
  // The 17 is the length of "LDA M0 M0 R00 NOP", the line each filler instruction gives; the sum
  // is 3264 + 384 + 1 = 3649 bytes.
  EXPECT_EQ(read_file("PROG.SGA").size(), 192u * 17u + 2u * 192u + 1u);
}

TEST_F(Disassembler, OutputNameIsTheArgumentCutAtItsFirstDot) {
  const struct {
    const char* argument;
    const char* output;
  } cases[] = {
      {"PROG.SGC", "PROG.SGA"},
      {"PROG", "PROG.SGA"},
      {"A.B.C", "A.SGA"},
      {"prog.sgc", "prog.SGA"},
      {"a_code_file_name_longer_than_nineteen_characters.SGC",
       "a_code_file_name_longer_than_nineteen_characters.SGA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(output_name(c.argument), c.output);
    write_file(c.argument, code_image({}));
    const sigtest::Run run = disassemble({c.argument});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(c.output), source_text({}, "LDA M0 M0 R00 NOP"));
    // PROG.SGC and PROG share the output PROG.SGA, so it is removed to make the next case create
    // its own instead of passing on a leftover.
    std::remove(c.output);
  }
  EXPECT_EQ(output_name("dir.d/prog.SGC"), "dir.SGA");  // a '.' in a folder cuts there too
}

TEST_F(Disassembler, ExistingOutputIsReplaced) {
  // 5000 bytes is more than the 3649 of the new text, so an overwrite that kept the old length
  // would leave a tail of x and fail the comparison.
  write_file("PROG.SGA", std::string(5000, 'x'));
  write_file("PROG.SGC", code_image({}));
  EXPECT_EQ(disassemble({"PROG.SGC"}).status, 0);
  EXPECT_EQ(read_file("PROG.SGA"), source_text({}, "LDA M0 M0 R00 NOP"));
}

TEST_F(Disassembler, OutputThatWouldBeItsOwnInputIsRefused) {
  const std::string image = code_image({{6, 5, 40, 0, 4}});
  write_file("X.SGA", image);
  // The extension of the argument is cut and .SGA put back, so the output name equals the input
  // name.
  sigtest::Run run = disassemble({"X.SGA"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, std::string(dos::cp866("Выходной файл X.SGA совпадает с файлом кодов, файл не изменен\n")));
  EXPECT_EQ(read_file("X.SGA"), image);

  // The same file under another name (a hard link) is caught as well: creating
  // Z.SGA would empty Z.SGC.
  write_file("Z.SGC", image);
  ASSERT_EQ(::link("Z.SGC", "Z.SGA"), 0);
  run = disassemble({"Z.SGC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, std::string(dos::cp866("Выходной файл Z.SGA совпадает с файлом кодов, файл не изменен\n")));
  EXPECT_EQ(read_file("Z.SGC"), image);
}

// A code file that is there but does not open (a folder, a FIFO, a device) is
// refused with the reason and status 1; nothing is written. (A FIFO, which used
// to be waited for, is tried through the program under a time limit.)
TEST_F(Disassembler, CodeFileThatDoesNotOpenIsRefusedWithTheReason) {
  ASSERT_EQ(::mkdir("PROG.SGC", 0755), 0);
  // A link to itself can't be resolved, which gives a second reason for the failure besides the
  // folder.
  ASSERT_EQ(::symlink("LOOP.SGC", "LOOP.SGC"), 0);
  const struct {
    std::string argument;
    std::string console;  // UTF-8
  } cases[] = {
      {"PROG.SGC", "Файл PROG.SGC не открывается: это папка\n"},
      {"LOOP.SGC", "Файл LOOP.SGC не открывается: слишком много символических ссылок\n"},
  };
  for (const auto& c : cases) {
    const sigtest::Run run = disassemble({c.argument});
    EXPECT_EQ(run.status, 1) << c.argument;
    EXPECT_EQ(run.console, dos::cp866_from_utf8(c.console)) << c.argument;
  }
  // The list must hold just the two entries made above, so a stray .SGA or temporary file fails
  // the test as well.
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"LOOP.SGC", "PROG.SGC"}));
}

// A read that fails (the process's own memory at offset 0 gives EIO) is not
// disassembled as if the bytes were missing.
TEST_F(Disassembler, CodeFileThatCannotBeRead) {
  if (!file_exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  ASSERT_EQ(::symlink("/proc/self/mem", "MEM.SGC"), 0);
  const sigtest::Run run = disassemble({"MEM.SGC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, std::string(dos::cp866("Ошибка при чтении файла MEM.SGC\n")));
  // The output is opened before the code is read, so this shows that the unfinished file was given
  // up.
  EXPECT_FALSE(file_exists("MEM.SGA"));
}

TEST_F(Disassembler, OutputThatCannotBeCreated) {
  write_file("PROG.SGC", code_image({}));
  // A folder under the output's name must be noticed on opening: the message expected is the
  // opening one, not the writing one.
  ASSERT_EQ(::mkdir("PROG.SGA", 0755), 0);
  const sigtest::Run run = disassemble({"PROG.SGC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, std::string(dos::cp866("Ошибка при открытии выходного файла\n")));
}

// A write that fails is reported; what stood under the name (here a link to
// /dev/full) is left as it was, not removed.
TEST_F(Disassembler, OutputThatCannotBeWrittenIsReportedAndKept) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write_file("PROG.SGC", code_image({}));
  ASSERT_EQ(::symlink("/dev/full", "PROG.SGA"), 0);
  const sigtest::Run run = disassemble({"PROG.SGC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, std::string(dos::cp866("Ошибка при записи выходного файла\n")));
  std::error_code ignored;
  // With the error_code overload a missing link gives an empty path, so the comparison fails
  // instead of an exception ending the test.
  EXPECT_EQ(std::filesystem::read_symlink("PROG.SGA", ignored), "/dev/full");
  EXPECT_EQ(sigtest::folder_entries(), (std::vector<std::string>{"PROG.SGA", "PROG.SGC"}));
}

}  // namespace
}  // namespace sigdis
