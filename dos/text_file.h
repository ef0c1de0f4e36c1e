// Text files in the DOS convention: carriage returns are dropped (so CR LF and LF
// both end a line) and Ctrl-Z (0x1A) ends the text like the end of the file.
// Lines written end in CR LF.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dos {

constexpr int CTRL_Z = 0x1A;

// Reads characters from a stream opened in binary mode, DOS text style.
class DosTextReader {
 public:
  explicit DosTextReader(std::FILE* file) : file_(file) {}

  // The next character (0..255) or EOF; after Ctrl-Z every call gives EOF.
  int get();

  // The next line without its line feed. False at the end of the text with nothing
  // read; a last line without a line feed is still given (true), `ended_by_newline`
  // says which it was.
  bool read_line(std::string& line, bool* ended_by_newline = nullptr);

  bool at_end() const { return ended_; }

 private:
  std::FILE* file_;
  bool ended_ = false;
};

// The whole text of a file in the DOS convention; false when it cannot be opened.
bool read_dos_text_file(const std::string& path, std::string& text);

// Writes the text and CR LF.
void write_dos_line(std::FILE* file, std::string_view text);

// The name cut at its first '.' ("prog.sgc" gives "prog"; ".x" gives "").
std::string base_name(std::string_view name);

}  // namespace dos
