#include "console/page_viewer.h"

#include <cstdio>
#include <vector>

#include "console/status.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "files/file_identity.h"

namespace console {

bool next_screen_line(dos::DosTextReader& reader, std::string& line) {
  line.clear();
  while (line.size() < static_cast<size_t>(SCREEN_LINE_WIDTH)) {
    const int c = reader.get();
    if (c == EOF) break;
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !line.empty();
}

namespace {

// One page of the file: false when the end of the file came while skipping the
// pages before it. The file is opened and closed here; `opened` says whether it
// could be, and `failure` why not.
bool read_page(const std::string& file_name, int page, std::vector<std::string>& lines,
               bool& opened, files::FileFailure& failure) {
  lines.clear();
  const files::InputFile input = files::open_regular_file(file_name);
  std::FILE* file = input.stream;
  opened = file != nullptr;
  failure = input.failure();
  if (!opened) return false;
  dos::DosTextReader reader(file);
  std::string line;
  bool reached = true;
  for (long skipped = 0; skipped < static_cast<long>(PAGE_LINES) * page; ++skipped) {
    if (!next_screen_line(reader, line)) {
      reached = false;
      break;
    }
  }
  while (reached && lines.size() < static_cast<size_t>(PAGE_LINES) && next_screen_line(reader, line))
    lines.push_back(line);
  std::fclose(file);
  return reached;
}

// A screen line on its own row. The line feed only ends the row; other control
// characters show as blanks so that none of them moves the cursor or rings.
void show_line(term::Screen& screen, int row, const std::string& line) {
  std::string text;
  for (const char ch : line) {
    if (ch == '\n') break;
    text += static_cast<unsigned char>(ch) < 32 ? ' ' : ch;
  }
  screen.move_cursor(1, row);
  screen.write(text);
}

}  // namespace

Reentry page_viewer(Console& console, const std::string& file_name, int& page,
                    std::string_view missing_message, const char* unopened_format) {
  term::Screen& screen = console.terminal.screen();
  const term::SavedRect saved = screen.save_rect(WHOLE_SCREEN);
  std::vector<std::string> lines;
  for (;;) {
    bool opened = false;
    files::FileFailure failure;
    const bool reached = read_page(file_name, page, lines, opened, failure);
    if (!opened) {
      screen.restore_rect(saved);
      screen.set_window(WHOLE_SCREEN);
      screen.set_attribute(term::ATTRIBUTE_HIGHLIGHTED);
      screen.move_cursor(1, PROMPT_ROW);
      screen.erase_to_line_end();
      if (unopened_format != nullptr && !failure.missing())
        screen.write(prompt_row_text(dos::format(unopened_format, files::failure_text(failure).c_str())));
      else
        screen.write(missing_message);
      screen.set_attribute(term::ATTRIBUTE_NORMAL);
      return Reentry::KeyLoop;
    }
    screen.set_window(WHOLE_SCREEN);
    screen.set_attribute(term::ATTRIBUTE_NORMAL);
    screen.clear_window();
    if (!reached) {
      // Past the end: the page before it is shown again.
      page = page > 0 ? page - 1 : 0;
      console.terminal.bell();
      continue;
    }
    for (size_t k = 0; k < lines.size(); ++k) show_line(screen, static_cast<int>(k) + 1, lines[k]);
    screen.move_cursor(1, static_cast<int>(lines.size()) + 1);

    const int key = console.terminal.read_key();
    if (key == term::KEY_ESC) {
      screen.restore_rect(saved);
      screen.set_window(WHOLE_SCREEN);
      return Reentry::PromptRefresh;
    }
    if (key == 0) {
      const int scan = console.terminal.read_key();
      if (scan == term::KEY_PGUP) {
        if (--page < 0) {
          console.terminal.bell();
          page = 0;
        }
      } else if (scan == term::KEY_PGDN) {
        ++page;
      } else {
        console.terminal.bell();
      }
    } else {
      console.terminal.bell();
    }
  }
}

std::string listing_file_name(const std::string& base_name) { return base_name + ".lst"; }

Reentry command_list(Console& console) {
  return page_viewer(console, listing_file_name(console.base_name), console.ui.listing_page,
                     dos::cp866("Нет файла листинга"), dos::cp866("Файл листинга не открывается: %s").c_str());
}

}  // namespace console
