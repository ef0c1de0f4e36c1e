/*
 * Serves the console's help and about screens. The help path runs from the running executable's
 * location to a data folder, then to a choice between a local and an installed help file, which
 * the page viewer shows. The about text is kept XORed with a key and decoded on each request, then
 * drawn over the work area until a key is pressed. Both screens leave the whole-screen window set
 * on return.
 */
#include "console/help_about.h"

#include <unistd.h>

#include "console/page_viewer.h"
#include "console/status.h"
#include "dos/cp866.h"
#include "sig2920/version.h"

namespace console {

namespace {

template <size_t N>
constexpr std::array<uint8_t, ABOUT_SIZE> scramble(const dos::Cp866Text<N>& text) {
  std::array<uint8_t, ABOUT_SIZE> out{};
  // Stops at the shorter of the two sizes; a shorter text would leave zero bytes at the end.
  for (size_t k = 0; k < ABOUT_SIZE && k < text.size; ++k)
    out[k] = static_cast<uint8_t>(static_cast<uint8_t>(text.data[k]) ^ ABOUT_KEY);
  return out;
}

// The plain text exists only while compiling; lines are at most 58 characters so
// that none wraps in the 60-column work area, and the last has no line feed so the
// work area never scrolls.
constexpr auto ABOUT_PLAIN = dos::cp866(
    "                 SIGSIM  версия 1.0\n"
    "\n"
    " Программный симулятор сигнального процессора 2920.\n"
    "\n"
    " Выполняет программу из 192 команд такт за тактом,\n"
    " проход за проходом, с модельным временем. Входы\n"
    " IN0..IN3 - суммы синусоид или таблицы отсчетов,\n"
    " выходы OUT0..OUT7 записываются в таблицу по проходам.\n"
    "\n"
    " Комплект программ:\n"
    "   sigasm - кросс-ассемблер: .SGA -> .SGC и листинг\n"
    "   sigdis - дизассемблер: .SGC -> текст для sigasm\n"
    "   sigsim - этот симулятор\n"
    "   sigrun - пакетный прогон без экрана\n"
    "\n"
    " F1 - помощь (файл sgh.hlp), ESC - уровни меню\n"
    "\n"
    "            Нажмите любую клавишу"
    );
// An edit that changes the byte count must change ABOUT_SIZE too; without this check scramble
// would silently cut a longer text.
static_assert(ABOUT_PLAIN.size == ABOUT_SIZE, "the about text is 566 bytes");

}  // namespace

const std::array<uint8_t, ABOUT_SIZE> ABOUT_STORED = scramble(ABOUT_PLAIN);

std::string about_text() {
  const std::array<uint8_t, ABOUT_SIZE> copy = ABOUT_STORED;
  std::string text(ABOUT_SIZE, ' ');
  // XOR with the same key a second time gives back the original byte.
  for (size_t k = 0; k < ABOUT_SIZE; ++k) text[k] = static_cast<char>(copy[k] ^ ABOUT_KEY);
  return text;
}

std::string help_file_path(const std::string& installed_folder) {
  // A help file in the current directory wins over the installed one. If neither exists the bare
  // name is returned, so the result is never empty.
  if (::access(HELP_FILE_NAME, F_OK) == 0 || installed_folder.empty()) return HELP_FILE_NAME;
  const std::string installed = installed_folder + "/" + HELP_FILE_NAME;
  return ::access(installed.c_str(), F_OK) == 0 ? installed : HELP_FILE_NAME;
}

std::string installed_data_folder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator and cuts long paths silently, so a completely filled buffer counts
  // as failure.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  const std::string executable(path, static_cast<size_t>(length));
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return "";
  return executable.substr(0, slash + 1) + sig2920::DATA_FROM_PROGRAMS;
}

void show_help(Console& console) {
  const Reentry reentry = page_viewer(console, help_file_path(installed_data_folder()), console.ui.help_page,
                                      dos::cp866("Нет файла помощи"),
                                      dos::cp866("Файл помощи не открывается: %s").c_str());
  term::Screen& screen = console.terminal.screen();
  screen.set_window(WHOLE_SCREEN);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
  if (reentry == Reentry::PromptRefresh) {
    screen.move_cursor(1, PROMPT_ROW);
    screen.erase_to_line_end();
    screen.write(PROMPT_LEVEL_0);
  }
}

Reentry command_about(Console& console) {
  term::Screen& screen = console.terminal.screen();
  const std::string text = about_text();
  const term::SavedRect saved = screen.save_rect(WORK_AREA);
  screen.set_window(WORK_AREA);
  screen.set_attribute(term::ATTRIBUTE_NORMAL);
  screen.clear_window();
  screen.write_keep_attributes(text);
  // An extended key arrives as 0 and then a scan code; the second read consumes that code so it is
  // not taken for the next key.
  if (console.terminal.read_key() == 0) console.terminal.read_key();
  screen.restore_rect(saved);
  screen.set_window(WHOLE_SCREEN);
  return Reentry::PromptRefresh;
}

}  // namespace console
