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
#include "files/file_identity.h"
#include "files/replaced_file.h"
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
constexpr auto SOURCE_NOT_FOUND = dos::cp866("Файл %s не найден\n");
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
constexpr auto SOURCE_NOT_OPENED = dos::cp866("Файл %s не открывается: %s\n");  // the file, why
constexpr auto OUTPUT_IS_SOURCE = dos::cp866("\nФайл %s совпадает с исходным текстом %s, файлы не изменены\n");
constexpr auto OUTPUTS_SAME = dos::cp866("\nФайлы %s и %s - один и тот же файл, файлы не изменены\n");

// --strict's texts for failures outside the source.
constexpr auto NO_SOURCE_NAMED = dos::cp866("не указан исходный текст");
constexpr auto STRICT_SOURCE_NOT_FOUND = dos::cp866("файл %s не найден");
constexpr auto STRICT_SOURCE_NOT_OPENED = dos::cp866("файл %s не открывается: %s");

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

// Opens the source for reading (only a regular file: a device could be read for
// ever, a FIFO could not be read a second time for the listing).
files::InputFile open_source(const std::string& source_name) { return files::open_regular_file(source_name); }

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
    const std::string usage = std::string(TITLE.view()) + std::string(USAGE.view());
    if (const auto status = dos::answer_standard_option(arguments[0], "sigasm", usage, console)) return *status;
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
  files::InputFile input = open_source(source_name);
  if (input.stream == nullptr) {
    if (input.failure().missing()) {
      dos::console_printf(console, SOURCE_NOT_FOUND.c_str(), dos::cp866_from_user(name).c_str());
      report_failure(program_diagnostic(dos::format(STRICT_SOURCE_NOT_FOUND.c_str(),
                                                    dos::cp866_from_user(source_name).c_str())));
      return EXIT_FAILED;
    }
    const std::string reason = files::failure_text(input.failure());
    dos::console_printf(console, SOURCE_NOT_OPENED.c_str(), dos::cp866_from_user(source_name).c_str(),
                        reason.c_str());
    report_failure(program_diagnostic(dos::format(STRICT_SOURCE_NOT_OPENED.c_str(),
                                                  dos::cp866_from_user(source_name).c_str(), reason.c_str())));
    return EXIT_FAILED;
  }
  std::FILE* source = input.stream;

  // The outputs must not lead to the source (through a link) nor to one file (a
  // device such as /dev/null may take both): writing one would replace the other.
  const AssemblerMode mode = arguments.size() > 1 ? mode_from_argument(arguments[1]) : MODE_NONE;
  const std::string listing_name = base + std::string(LISTING_EXTENSION);
  const std::string code_name = base + std::string(CODE_EXTENSION);
  std::vector<std::string> outputs = {code_name};
  if (mode == MODE_FILE) outputs.insert(outputs.begin(), listing_name);
  for (size_t k = 0; k < outputs.size(); ++k) {
    const char* refusal = nullptr;
    std::string other;
    if (files::names_open_file(outputs[k], source)) {
      refusal = OUTPUT_IS_SOURCE.c_str();
      other = source_name;
    } else if (k + 1 < outputs.size() && files::same_file(outputs[k], outputs[k + 1]) &&
               files::is_replaceable(outputs[k])) {
      refusal = OUTPUTS_SAME.c_str();
      other = outputs[k + 1];
    }
    if (refusal != nullptr) {
      std::fclose(source);
      dos::console_printf(console, refusal, dos::cp866_from_user(outputs[k]).c_str(),
                          dos::cp866_from_user(other).c_str());
      return EXIT_FAILED;
    }
  }

  // The listing is written beside the old one, which stays until the new one is whole.
  files::ReplacedFile listing;
  if (mode == MODE_FILE && !listing.open(listing_name)) {
    std::fclose(source);
    dos::console_write(console, LISTING_NOT_CREATED);
    return EXIT_FAILED;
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
      return strict ? EXIT_FAILED : EXIT_DONE;  // no code file: a failure to make
    }
    input = open_source(source_name);
    source = input.stream;
    if (source == nullptr) {
      dos::console_printf(console, SOURCE_NOT_REOPENED.c_str(), dos::cp866_from_user(source_name).c_str());
      return EXIT_FAILED;
    }
    dos::DosTextReader reader(source);
    listing_pass(reader, nibbles, instructions, mode == MODE_FILE, console, listing.stream());
    if (std::ferror(source) != 0) {
      std::fclose(source);
      dos::console_printf(console, SOURCE_NOT_READ.c_str(), dos::cp866_from_user(source_name).c_str());
      return EXIT_FAILED;
    }
    if (mode == MODE_FILE && (std::fflush(listing.stream()) != 0 || listing.write_failed())) {
      std::fclose(source);
      dos::console_write(console, LISTING_NOT_WRITTEN);
      return EXIT_FAILED;
    }
  }
  std::fclose(source);
  if (strict && !report.bad_fields.empty()) {
    // The listing is still written; only the code file is held back (an old one stays).
    if (mode == MODE_FILE && !listing.commit()) {
      dos::console_write(console, LISTING_NOT_WRITTEN);
    }
    return EXIT_FAILED;
  }

  // The code file too is written beside the old one. Both replace their old files
  // only once both are whole, so a listing never stands beside an older code file.
  files::ReplacedFile code;
  if (!code.open(code_name)) {
    dos::console_write(console, CODE_FILE_NOT_CREATED);
    return EXIT_FAILED;
  }
  std::fwrite(nibbles.data(), 1, nibbles.size(), code.stream());
  if (!code.commit()) {
    dos::console_printf(console, CODE_FILE_NOT_WRITTEN.c_str(), dos::cp866_from_user(code_name).c_str());
    return EXIT_FAILED;
  }
  if (mode == MODE_FILE && !listing.commit()) {
    dos::console_write(console, LISTING_NOT_WRITTEN);
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

}  // namespace sigasm
