#include "asm/assembler.h"

#include <dirent.h>
#include <sys/stat.h>

#include "asm/diagnostics.h"
#include "asm/field_parsers.h"
#include "asm/listing.h"
#include "asm/source_scanner.h"
#include "dos/command_line.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "dos/text_file.h"
#include "isa/instruction.h"

namespace sigasm {

namespace {

constexpr auto TITLE = dos::cp866("Кросс ассемблер INTEL 2920\n");
constexpr auto USAGE = dos::cp866(
    "Используйте: drive:[path]sigasm.exe name [mod],\n"
    "name - имя исходного текста ассемблера 2920,\n"
    "[mod] - принимает значения:\n"
    "K - Вывод листинга на консоль\n"
    "F - Запись листинга в файл с расширением .LST\n"
    "При отсутствии [mod] листинг не выводится\n");
constexpr auto SOURCE_NOT_FOUND = dos::cp866("Файл %s не найден");
constexpr auto LISTING_NOT_CREATED = dos::cp866("\nОшибка при открытии файла .LST");
constexpr auto SOURCE_NOT_CLOSED = dos::cp866("\nОшибка при закрытии файла");
constexpr auto CODE_FILE_NOT_CREATED = dos::cp866("\nОшибка при откр. файла для записи\n");
constexpr auto ERROR_COUNT = dos::cp866("\nОшибок: %u");
constexpr auto INSTRUCTION_COUNT = dos::cp866("\nОбъем ППЗУ %u ячеек\n");
// Failures the program also reports, each with nothing presented as a good result.
constexpr auto PROGRAM_TOO_LONG =
    dos::cp866("\nПрограмма длиннее 192 команд, файл кодов не записан\n");
constexpr auto SOURCE_NOT_READ = dos::cp866("\nОшибка при чтении файла %s\n");
constexpr auto SOURCE_NOT_REOPENED = dos::cp866("\nОшибка при повторном открытии файла %s\n");
constexpr auto LISTING_NOT_WRITTEN = dos::cp866("\nОшибка при записи файла .LST\n");
constexpr auto CODE_FILE_NOT_WRITTEN = dos::cp866("\nОшибка при записи файла %s\n");

// --strict's texts for failures outside the source.
constexpr auto NO_SOURCE_NAMED = dos::cp866("не указан исходный текст");
constexpr auto STRICT_SOURCE_NOT_FOUND = dos::cp866("файл %s не найден");

constexpr std::string_view SOURCE_EXTENSION = ".SGA";
constexpr std::string_view LISTING_EXTENSION = ".lst";
constexpr std::string_view CODE_EXTENSION = ".SGC";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (size_t k = 0; k < x.size(); ++k) {
    if (ascii_lower(x[k]) != ascii_lower(y[k])) return false;
  }
  return true;
}

// The listing file while it is open; a listing that did not come out whole is removed.
struct ListingFile {
  std::string name;
  std::FILE* file = nullptr;

  void discard() {
    if (file == nullptr) return;
    std::fclose(file);
    file = nullptr;
    std::remove(name.c_str());
  }
  // False when something written did not reach the file.
  bool close() {
    if (file == nullptr) return true;
    const bool good = std::fflush(file) == 0 && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!(good && closed)) std::remove(name.c_str());
    return good && closed;
  }
};

// Writes the 1152 nibbles, one byte each. A file that could not be written whole is removed.
enum class CodeFileResult { Written, NotCreated, NotWritten };
CodeFileResult write_code_file(const std::string& name, const NibbleTable& nibbles) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return CodeFileResult::NotCreated;
  const bool written = std::fwrite(nibbles.data(), 1, nibbles.size(), file) == nibbles.size() &&
                       std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return CodeFileResult::Written;
  std::remove(name.c_str());
  return CodeFileResult::NotWritten;
}

bool is_directory(std::FILE* file) {
  struct stat info;
  return ::fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string find_source_file(const std::string& wanted) {
  struct stat info;
  if (::stat(wanted.c_str(), &info) == 0) return wanted;
  const size_t slash = wanted.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : wanted.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return wanted;
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!same_ignoring_case(name, leaf)) continue;
    if (found.empty() || name < found) found = std::string(name);
  }
  ::closedir(dir);
  return found.empty() ? wanted : folder + found;
}

int run_assembler(const std::vector<std::string>& given, std::FILE* console, std::FILE* errors) {
  bool strict = false;
  std::vector<std::string> arguments;
  for (const std::string& argument : given) {
    if (argument == STRICT_OPTION) {
      strict = true;
    } else {
      arguments.push_back(argument);
    }
  }
  // --strict: the diagnostics on `errors`, after what the console has so far.
  const auto report_failure = [&](const std::string& diagnostics) {
    if (!strict || diagnostics.empty()) return;
    std::fflush(console);
    dos::console_write(errors, diagnostics);
    std::fflush(errors);
  };

  if (!arguments.empty()) {
    switch (dos::standard_option(arguments[0])) {
      case dos::StandardOption::Help:
        return dos::write_answer(console, std::string(TITLE.view()) + std::string(USAGE.view()));
      case dos::StandardOption::Version:
        return dos::write_answer(console, dos::version_line("sigasm"));
      case dos::StandardOption::None:
        break;
    }
  }
  dos::console_write(console, TITLE);
  if (arguments.empty()) {
    dos::console_write(console, USAGE);
    report_failure(program_diagnostic(NO_SOURCE_NAMED));
    return strict ? EXIT_FAILED : EXIT_DONE;
  }

  const std::string& name = arguments[0];
  const std::string base = dos::base_name(name);
  const std::string source_name = find_source_file(base + std::string(SOURCE_EXTENSION));
  std::FILE* source = std::fopen(source_name.c_str(), "rb");
  if (source != nullptr && is_directory(source)) {  // a folder opens, but is no source
    std::fclose(source);
    source = nullptr;
  }
  if (source == nullptr) {
    dos::console_printf(console, SOURCE_NOT_FOUND.c_str(), dos::cp866_from_user(name).c_str());
    report_failure(program_diagnostic(dos::format(STRICT_SOURCE_NOT_FOUND.c_str(),
                                                  dos::cp866_from_user(source_name).c_str())));
    return strict ? EXIT_FAILED : EXIT_DONE;
  }

  const AssemblerMode mode = arguments.size() > 1 ? mode_from_argument(arguments[1]) : MODE_NONE;
  ListingFile listing;
  if (mode == MODE_FILE) {
    listing.name = base + std::string(LISTING_EXTENSION);
    listing.file = std::fopen(listing.name.c_str(), "wb");
    if (listing.file == nullptr) {
      std::fclose(source);
      dos::console_write(console, LISTING_NOT_CREATED);
      return EXIT_FAILED;
    }
  }

  isa::Program program{};
  StrictReport report;
  ParserState state;
  state.console = console;
  if (strict) state.report = &report;
  uint32_t fields = 0;
  {
    dos::DosTextReader reader(source);
    fields = first_pass(reader, mode, state, program);
  }
  if (std::ferror(source) != 0) {
    std::fclose(source);
    listing.discard();
    dos::console_printf(console, SOURCE_NOT_READ.c_str(), dos::cp866_from_user(source_name).c_str());
    return EXIT_FAILED;
  }

  const uint32_t instructions = fields / FIELDS_PER_INSTRUCTION;
  dos::console_printf(console, ERROR_COUNT.c_str(), state.error_count);
  dos::console_printf(console, INSTRUCTION_COUNT.c_str(), instructions);
  const bool too_long = instructions > static_cast<uint32_t>(isa::PROGRAM_LENGTH);
  report_failure(strict_diagnostics(dos::cp866_from_user(source_name), report, too_long));
  if (too_long) {
    std::fclose(source);
    listing.discard();
    dos::console_write(console, PROGRAM_TOO_LONG);
    return EXIT_FAILED;
  }

  for (uint32_t k = instructions; k < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++k) {
    program[k] = isa::FILLER_INSTRUCTION;
  }
  NibbleTable nibbles{};
  for (size_t k = 0; k < program.size(); ++k) {
    const isa::InstructionBytes bytes = isa::pack_instruction(program[k]);
    for (size_t j = 0; j < bytes.size(); ++j) nibbles[k * isa::INSTRUCTION_BYTES + j] = bytes[j];
  }

  if (mode == MODE_CONSOLE || mode == MODE_FILE) {
    if (std::fclose(source) != 0) {
      dos::console_write(console, SOURCE_NOT_CLOSED);
      listing.close();
      return strict ? EXIT_FAILED : EXIT_DONE;  // no code file: a failure to make
    }
    source = std::fopen(source_name.c_str(), "rb");
    if (source == nullptr) {
      listing.discard();
      dos::console_printf(console, SOURCE_NOT_REOPENED.c_str(), dos::cp866_from_user(source_name).c_str());
      return EXIT_FAILED;
    }
    dos::DosTextReader reader(source);
    listing_pass(reader, nibbles, instructions, mode == MODE_FILE, console, listing.file);
    if (std::ferror(source) != 0) {
      std::fclose(source);
      listing.discard();
      dos::console_printf(console, SOURCE_NOT_READ.c_str(), dos::cp866_from_user(source_name).c_str());
      return EXIT_FAILED;
    }
    if (!listing.close()) {
      std::fclose(source);
      dos::console_write(console, LISTING_NOT_WRITTEN);
      return EXIT_FAILED;
    }
  }
  std::fclose(source);
  if (strict && !report.bad_fields.empty()) return EXIT_FAILED;  // an old code file stays as it was

  const std::string code_name = base + std::string(CODE_EXTENSION);
  switch (write_code_file(code_name, nibbles)) {
    case CodeFileResult::Written:
      break;
    case CodeFileResult::NotCreated:
      dos::console_write(console, CODE_FILE_NOT_CREATED);
      return EXIT_FAILED;
    case CodeFileResult::NotWritten:
      dos::console_printf(console, CODE_FILE_NOT_WRITTEN.c_str(), dos::cp866_from_user(code_name).c_str());
      return EXIT_FAILED;
  }
  return EXIT_DONE;
}

}  // namespace sigasm
