// Fixtures shared by the tests of IN, OUT, LIST, SAVE, LOAD, ABOUT and F1 help: a
// scripted terminal that keeps what the screen showed at every key and pause, a
// console over a fresh machine state, a private current directory, and small file
// helpers.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/status.h"
#include "term/scripted_terminal.h"

namespace console::commands_test {

// What row 24 showed when a key was asked for or a pause began.
struct PromptPicture {
  std::string text;  // 80 CP866 characters
  std::vector<term::Attribute> attributes;
  int cursor_column = 0, cursor_row = 0;  // in the current window
};

// Keeps, whenever a key is asked for, the whole screen and row 24 with its attributes
// and the cursor, and row 24 again at every pause. The second code of an extended
// key is not a new key and takes no picture; a key read as one combined code (the
// scripted terminal reads it through read_key) takes one.
class RecordingTerminal : public term::ScriptedTerminal {
 public:
  int read_key() override {
    if (!scan_code_next_) {
      at_key.push_back(prompt_picture());
      pictures.push_back(screen_rows());
    }
    const int key = ScriptedTerminal::read_key();
    scan_code_next_ = key == 0 && !scan_code_next_;
    return key;
  }
  void wait_seconds(int seconds) override {
    at_pause.push_back(prompt_picture());
    pause_seconds.push_back(seconds);
    if (on_pause) on_pause();
    ScriptedTerminal::wait_seconds(seconds);
  }

  PromptPicture prompt_picture() const {
    PromptPicture p{screen().row_text(PROMPT_ROW), {}, screen().cursor_column(), screen().cursor_row()};
    for (int column = 1; column <= term::SCREEN_COLUMNS; ++column)
      p.attributes.push_back(screen().attribute_at(column, PROMPT_ROW));
    return p;
  }
  // The 25 rows of 80 characters each.
  std::vector<std::string> screen_rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= term::SCREEN_ROWS; ++row) rows.push_back(screen().row_text(row));
    return rows;
  }
  // The pictures with the blanks at the end of every row cut off.
  std::vector<std::vector<std::string>> trimmed_pictures() const {
    std::vector<std::vector<std::string>> out = pictures;
    for (auto& rows : out)
      for (std::string& text : rows) text.erase(text.find_last_not_of(' ') + 1);
    return out;
  }
  // Row 24 at every key, at every pause.
  std::vector<std::string> key_texts() const { return texts_of(at_key); }
  std::vector<std::string> pause_texts() const { return texts_of(at_pause); }
  // The first picture at a key whose row 24 begins with `prefix`.
  const PromptPicture* first_at_key(const std::string& prefix) const {
    for (const PromptPicture& p : at_key)
      if (p.text.compare(0, prefix.size(), prefix) == 0) return &p;
    return nullptr;
  }

  std::vector<PromptPicture> at_key, at_pause;
  std::vector<std::vector<std::string>> pictures;
  std::vector<int> pause_seconds;
  std::function<void()> on_pause;  // runs at the start of every pause

 private:
  static std::vector<std::string> texts_of(const std::vector<PromptPicture>& pictures) {
    std::vector<std::string> texts;
    for (const PromptPicture& p : pictures) texts.push_back(p.text);
    return texts;
  }
  bool scan_code_next_ = false;
};

// A console on a fresh machine state with base name "prog", the whole screen as the
// window and the cursor at (1, 24), as the menu leaves them before a command runs.
struct Desk {
  RecordingTerminal terminal;
  sim::MachineState state;
  isa::Program program{};
  Console console{terminal, state, program, "prog", {}};
  Desk() {
    terminal.screen().set_window(WHOLE_SCREEN);
    terminal.screen().move_cursor(1, PROMPT_ROW);
  }
  ~Desk() {
    for (std::FILE*& file : state.data_files)
      if (file != nullptr) std::fclose(file);
  }
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;
  long bells() const { return terminal.screen().total_bells(); }
  // Types the text and Enter.
  void type(const std::string& text) {
    terminal.push_text(text);
    terminal.push_key(term::KEY_ENTER);
  }
};

// A private current directory for the files a test makes, removed afterwards.
class Sandbox {
 public:
  Sandbox() {
    char pattern[] = "/tmp/sig-commands-XXXXXX";
    directory_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  ~Sandbox() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  // The names of the files in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path directory_, previous_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}
inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The text followed by blanks up to `width` characters, as a screen row reads back.
inline std::string padded(const std::string& text, size_t width = term::SCREEN_COLUMNS) {
  return text + std::string(width - text.size(), ' ');
}
inline std::string cp(std::string_view text) { return std::string(text); }

// The number of file descriptors the process holds, to see that streams are closed.
inline int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace console::commands_test
