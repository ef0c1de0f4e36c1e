/*
 * Feeds short byte strings to DosTextReader and the helper functions and compares the lines,
 * characters and positions that come out with expected values. The reader tests work on a
 * temporary stream from file_with; the reader does not own it, so whoever asked for the stream
 * closes it. Only the test of read_dos_text_file needs a named file, because that function takes a
 * path.
 */
#include "dos/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dos {
namespace {

// The caller closes the stream. Without the rewind, reading would start behind the bytes just
// written and find no text.
std::FILE* file_with(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::vector<std::string> lines_of(const std::string& bytes, std::vector<bool>* newline = nullptr) {
  std::FILE* f = file_with(bytes);
  DosTextReader reader(f);
  std::vector<std::string> lines;
  std::string line;
  bool ended = false;
  // One string serves every line because read_line clears it first; `ended` is likewise reset on
  // each call.
  while (reader.read_line(line, &ended)) {
    lines.push_back(line);
    if (newline != nullptr) newline->push_back(ended);
  }
  std::fclose(f);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(DosTextReader, Lines) {
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"stray CR dropped", "a\rb\r\n", {"ab"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"Ctrl-Z ends the text", "a\nb\x1a" "c\nd\n", {"a", "b"}},
      {"Ctrl-Z at the start", "\x1a" "a\n", {}},
      {"empty lines kept", "\n\nx\n", {"", "", "x"}},
      {"empty file", "", {}},
      {"upper half kept", "\x8e\xe8\n", {"\x8e\xe8"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << c.name;

  std::vector<bool> newline;
  // The end of the file cuts off "b": the line is still given, but its flag is false.
  lines_of("a\nb", &newline);
  EXPECT_EQ(newline, (std::vector<bool>{true, false}));
}

TEST(DosTextReader, EndOfTextStaysEnded) {
  std::FILE* f = file_with("x\x1ay");
  DosTextReader reader(f);
  EXPECT_EQ(reader.get(), 'x');
  EXPECT_EQ(reader.get(), EOF);
  // The 'y' is still unread in the file; the reader's ended state must keep this call from
  // fetching it.
  EXPECT_EQ(reader.get(), EOF);
  EXPECT_TRUE(reader.at_end());
  std::fclose(f);
}

// Each character with its line and column; "$" stands for EOF.
std::string positions_of(const std::string& bytes) {
  std::FILE* f = file_with(bytes);
  DosTextReader reader(f);
  std::string out;
  for (;;) {
    const int c = reader.get();
    const TextPosition at = reader.position();
    out += (c == EOF ? std::string("$") : c == '\n' ? std::string("\\n") : std::string(1, static_cast<char>(c))) +
           std::to_string(at.line) + ":" + std::to_string(at.column) + " ";
    // Leaving only after the append records the place of EOF too.
    if (c == EOF) break;
  }
  std::fclose(f);
  return out;
}

// In "a\rb\n" the dropped carriage return takes column 2, so b stands at 1:3 and the line feed at
// 1:4; EOF then falls at 2:1.
TEST(DosTextReader, PositionsCountTheBytesOfEachLine) {
  const struct {
    std::string bytes;
    std::string positions;
  } cases[] = {
      {"", "$1:1 "},
      {"ab", "a1:1 b1:2 $1:3 "},
      {"a\nb", "a1:1 \\n1:2 b2:1 $2:2 "},
      // A carriage return is dropped but keeps its column, as the file holds it.
      {"a\r\nb", "a1:1 \\n1:3 b2:1 $2:2 "},
      {"a\rb\n", "a1:1 b1:3 \\n1:4 $2:1 "},
      {"\n\n", "\\n1:1 \\n2:1 $3:1 "},
      // Ctrl-Z ends the text where it stands.
      {"ab\x1a" "cd", "a1:1 b1:2 $1:3 "},
      // A CP866 letter is one byte, one column.
      {"\xa0" "b", "\xa0" "1:1 b1:2 $1:3 "},
  };
  for (const auto& c : cases) EXPECT_EQ(positions_of(c.bytes), c.positions) << c.bytes;
}

TEST(WriteDosLine, EndsInCrLf) {
  std::FILE* f = std::tmpfile();
  write_dos_line(f, "ADD M5 DAR R1 NOP");
  write_dos_line(f, "");
  std::rewind(f);
  std::string bytes;
  // Read with plain fgetc, since DosTextReader would drop the very carriage returns being checked.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) bytes += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(bytes, "ADD M5 DAR R1 NOP\r\n\r\n");
}

TEST(BaseName, CutAtTheFirstDot) {
  const struct {
    std::string name, base;
  } cases[] = {
      {"prog.sgc", "prog"},          {"PROG.SGC", "PROG"},   {"dir.x\\prog.sgc", "dir"},
      {".hidden", ""},               {"noext", "noext"},     {"a.b.c", "a"},
      {std::string(300, 'n') + ".SGA", std::string(300, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(base_name(c.name), c.base) << c.name;
}

TEST(ReadDosTextFile, WholeTextAndMissingFile) {
  char name[] = "/tmp/dostext_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The stream takes over the descriptor from mkstemp, so the one fclose below releases both.
  std::FILE* f = fdopen(fd, "wb");
  std::fputs("one\r\ntwo\x1a" "three", f);
  std::fclose(f);
  std::string text;
  ASSERT_TRUE(read_dos_text_file(name, text));
  EXPECT_EQ(text, "one\ntwo");
  // With the file removed, the same name now serves as the missing file, and opening it must fail.
  std::remove(name);
  EXPECT_FALSE(read_dos_text_file(name, text));
}

}  // namespace
}  // namespace dos
