/*
 * Turns one key typed on row 24 into a configuration file name, then writes the machine's set-up
 * to that file or takes it back from there. Both commands loop: prompt, key, file work, then
 * either a return that tells the caller where to resume or a two-second message and the prompt
 * again. The file work sits in functions that never touch the screen and report through return
 * values and out parameters, which the command loops turn into messages. Loading parses first,
 * applies second and resets the machine last, so a failure at either earlier step skips the reset.
 */
#include "console/config_commands.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "console/status.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "files/replaced_file.h"
#include "sim/engine.h"

namespace console {

namespace {

constexpr int ERROR_PAUSE_SECONDS = 2;

// Why a file was refused, by sim::ConfigurationError (None has no message).
constexpr auto REFUSED_SIZE = dos::cp866("Ошибка в файле конфигурации: длина не 505 байт\a");
constexpr auto REFUSED_COUNT = dos::cp866("Ошибка в файле конфигурации: генераторов больше 10\a");
constexpr auto REFUSED_FLAG = dos::cp866("Ошибка в файле конфигурации: признак файла данных\a");
constexpr auto REFUSED_CELL = dos::cp866("Ошибка в файле конфигурации: ячейка точки больше 40\a");
// Indexed by the numeric value of the error, so the order here must follow the enumeration; the
// assertion below checks the count, not the order.
constexpr std::array<std::string_view, 5> REFUSAL_MESSAGES = {
    "", REFUSED_SIZE, REFUSED_COUNT, REFUSED_FLAG, REFUSED_CELL};
static_assert(static_cast<size_t>(sim::ConfigurationError::BadWatchCell) + 1 == REFUSAL_MESSAGES.size(),
              "one message for each reason");

// A file that is there but does not open: the reason (files::failure_text) first,
// so that a long data file name is what row 24 cuts.
constexpr auto CONFIGURATION_NOT_OPENED = dos::cp866("Файл конфигурации не открывается: %s");
// The first %s takes the reason and the second the file name; the arguments in command_load must
// keep that order.
constexpr auto DATA_FILE_NOT_OPENED = dos::cp866("Файл данных не открывается (%s): %s");

// The window is set before the cursor moves because cursor positions count from the current
// window. The cursor ends at column 1, so a caller can write at once.
void erase_prompt_line(term::Screen& screen) {
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
  screen.move_cursor(1, PROMPT_ROW);
  screen.erase_to_line_end();
}

// Shows the prompt and reads the key that names the file: its character, 0 for a
// key without one. A printable character is echoed.
int read_configuration_key(Console& console, std::string_view prompt) {
  term::Screen& screen = console.terminal.screen();
  erase_prompt_line(screen);
  screen.write(prompt);
  // The low byte holds the character; an extended key has 0 there, which later yields a name with
  // no key character.
  const int character = console.terminal.read_key_code() & 0xFF;
  // Codes 128 to 255 pass too, so CP866 letters are echoed, while ESC (27) and 0 are not.
  if (character >= 32 && character != 127) {
    const char echo = static_cast<char>(character);
    screen.write(std::string_view(&echo, 1));
  }
  return character;
}

void pause_with_message(Console& console, std::string_view message) {
  erase_prompt_line(console.terminal.screen());
  console.terminal.screen().write(message);
  console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
}

}  // namespace

// With base name DEMO, the key 3 gives DEMO3.cnf and code 0 gives DEMO.cnf.
std::string configuration_file_name(const std::string& base_name, int key_character) {
  std::string name = base_name;
  if (key_character != 0) name += static_cast<char>(key_character);
  name += ".cnf";
  return name;
}

bool write_configuration_file(const std::string& path, const sim::ConfigurationBytes& bytes) {
  files::ReplacedFile file;
  if (!file.open(path)) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  return file.commit();
}

LoadResult load_configuration_file(const std::string& path, sim::MachineState& state,
                                   sim::ConfigurationError& error, std::string& missing_name,
                                   files::FileFailure& failure) {
  // Parsing fills this local copy, so a refused file returns before the machine state is touched.
  sim::Configuration configuration;
  switch (sim::read_configuration_file(path, configuration, error, &failure)) {
    case sim::ConfigurationRead::NoFile: return LoadResult::NoFile;
    case sim::ConfigurationRead::Refused: return LoadResult::Refused;
    case sim::ConfigurationRead::Read: break;
  }
  // Both steps report through the same failure object; the result tells the caller which file it
  // describes.
  if (!sim::apply_configuration(configuration, state, missing_name, &failure)) return LoadResult::NoDataFile;
  sim::reset_machine(state);  // as ERA: memory, time and the pass counter
  return LoadResult::Loaded;
}

Reentry command_save(Console& console) {
  for (;;) {
    const int key = read_configuration_key(
        console, dos::cp866("Сохраняем конфигурацию под номером (0..9) :"));
    // Tested before the name is built, so ESC never becomes part of a file name.
    if (key == term::KEY_ESC) return Reentry::HeaderRefresh;
    const std::string path = configuration_file_name(console.base_name, key);
    const bool saved = write_configuration_file(path, sim::encode_configuration(console.state));
    // Cleared before the outcome is tested: success leaves no prompt behind, and the error text
    // starts on an empty row.
    erase_prompt_line(console.terminal.screen());
    if (saved) return Reentry::KeyLoop;
    console.terminal.screen().write(dos::cp866("Ошибка при открытии файла\a"));
    console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
  }
}

Reentry command_load(Console& console) {
  for (;;) {
    const int key = read_configuration_key(
        console, dos::cp866("Загружаем конфигурацию под номером (0..9) :"));
    if (key == term::KEY_ESC) return Reentry::HeaderRefresh;
    const std::string path = configuration_file_name(console.base_name, key);
    sim::ConfigurationError error = sim::ConfigurationError::None;
    std::string missing_name;
    files::FileFailure failure;
    switch (load_configuration_file(path, console.state, error, missing_name, failure)) {
      case LoadResult::Loaded: {
        term::Screen& screen = console.terminal.screen();
        // Clearing acts on the current window, so the work area is selected first and the whole
        // screen restored afterwards.
        screen.set_window(WORK_AREA);
        screen.set_attribute(term::ATTRIBUTE_NORMAL);
        screen.clear_window();
        screen.set_window(WHOLE_SCREEN);
        return Reentry::Entry;
      }
      case LoadResult::NoFile:
        // An absent file gets a fixed message, any other failure its reason. The bell is added
        // after the text is fitted to the row, so cutting a long text cannot drop it.
        if (failure.missing())
          pause_with_message(console, dos::cp866("Такой конфигурации нет\a"));
        else
          pause_with_message(console, prompt_row_text(dos::format(CONFIGURATION_NOT_OPENED.c_str(),
                                                                  files::failure_text(failure).c_str())) +
                                          "\a");
        // Leaves the switch but not the loop, so the prompt returns and another key can be tried.
        break;
      case LoadResult::Refused:
        pause_with_message(console, REFUSAL_MESSAGES[static_cast<size_t>(error)]);
        break;
      case LoadResult::NoDataFile: {
        // Written over the prompt without erasing it; the header refresh that follows
        // the pause rewrites row 24.
        term::Screen& screen = console.terminal.screen();
        screen.set_window(WHOLE_SCREEN);
        screen.set_attribute(term::ATTRIBUTE_NORMAL);
        screen.move_cursor(1, PROMPT_ROW);
        if (failure.missing())
          screen.write(dos::format(dos::cp866("Нет файла данных %s").c_str(), missing_name.c_str()));
        else
          screen.write(prompt_row_text(dos::format(DATA_FILE_NOT_OPENED.c_str(), files::failure_text(failure).c_str(),
                                                   missing_name.c_str())));
        console.terminal.wait_seconds(ERROR_PAUSE_SECONDS);
        // Unlike an absent or refused configuration, this ends the command instead of asking
        // again.
        return Reentry::HeaderRefresh;
      }
    }
  }
}

}  // namespace console
