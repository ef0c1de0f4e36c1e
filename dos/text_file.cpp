/*
 * Turns raw bytes into DOS text one character at a time: read_line and read_dos_text_file both
 * draw on get(), which alone handles carriage returns, Ctrl-Z and positions.
 */
#include "dos/text_file.h"

namespace dos {

int DosTextReader::get() {
  if (ended_) return EOF;
  for (;;) {
    const int c = std::fgetc(file_);
    // Set before the tests below, so that EOF also gets a place and a dropped carriage return
    // still uses up a column: in "a\r\nb" the line feed stands at 1:3.
    at_ = next_;
    if (c == EOF || c == CTRL_Z) {
      ended_ = true;
      return EOF;
    }
    if (c == '\n') {
      ++next_.line;
      next_.column = 1;
    } else {
      ++next_.column;
    }
    if (c == '\r') continue;
    return c;
  }
}

bool DosTextReader::read_line(std::string& line, bool* ended_by_newline) {
  line.clear();
  if (ended_by_newline != nullptr) *ended_by_newline = false;
  for (;;) {
    const int c = get();
    if (c == EOF) return !line.empty();
    if (c == '\n') {
      if (ended_by_newline != nullptr) *ended_by_newline = true;
      return true;
    }
    line += static_cast<char>(c);
  }
}

bool read_dos_text_file(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  DosTextReader reader(file);
  text.clear();
  for (int c = reader.get(); c != EOF; c = reader.get()) text += static_cast<char>(c);
  std::fclose(file);
  return true;
}

void write_dos_line(std::FILE* file, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputs("\r\n", file);
}

std::string base_name(std::string_view name) {
  const size_t dot = name.find('.');
  // Without a dot, `dot` is npos and substr keeps the whole name.
  return std::string(name.substr(0, dot));
}

}  // namespace dos
