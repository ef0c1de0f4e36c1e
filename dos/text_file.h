// Text files in the DOS convention: carriage returns are dropped (so CR LF and LF
// both end a line) and Ctrl-Z (0x1A) ends the text like the end of the file.
// Lines written end in CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dos {

constexpr int CTRL_Z = 0x1A;

// A place in a text file: line and column from 1. The column counts the bytes of the
// line as the file holds them, a dropped carriage return included, so for a line of
// ASCII characters it is the character column an editor shows.
struct TextPosition {
  uint32_t line = 1;
  uint32_t column = 1;
};

// Reads characters from a stream opened in binary mode, DOS text style.
class DosTextReader {
 public:
  explicit DosTextReader(std::FILE* file) : file_(file) {}

  // The next character (0..255) or EOF; after Ctrl-Z every call gives EOF.
  int get();

  // Where the character that get() gave last stands; after EOF, the place just past
  // the text (where a Ctrl-Z stands, or the end of the file).
  TextPosition position() const { return at_; }

  // The next line without its line feed. False at the end of the text with nothing
  // read; a last line without a line feed is still given (true), `ended_by_newline`
  // says which it was.
  bool read_line(std::string& line, bool* ended_by_newline = nullptr);

  bool at_end() const { return ended_; }

 private:
  std::FILE* file_;
  bool ended_ = false;
  TextPosition at_{1, 0};    // of the character given last (none yet: column 0)
  TextPosition next_{1, 1};  // of the next byte of the file
};

// The whole text of a file in the DOS convention; false when it cannot be opened.
bool read_dos_text_file(const std::string& path, std::string& text);

// Writes the text and CR LF.
void write_dos_line(std::FILE* file, std::string_view text);

// The name cut at its first '.' ("prog.sgc" gives "prog"; ".x" gives "").
std::string base_name(std::string_view name);

}  // namespace dos
