#include "asm/assembler.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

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

// Folds only A-Z and ignores the locale, so bytes above 127 in a file name must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (size_t k = 0; k < x.size(); ++k) {
    if (ascii_lower(x[k]) != ascii_lower(y[k])) return false;
  }
  return true;
}


// The source, open for reading (only a regular file: a device could be read for
// ever, a FIFO could not be read a second time for the listing), and its one owner:
// it is closed on every way out.
class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile() { close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens `name`; the result says why it did not open.
  files::InputFile open(const std::string& name) {
    close();
    files::InputFile input = files::open_regular_file(name);
    stream_ = input.stream;
    return input;
  }
  std::FILE* stream() const { return stream_; }
  // False when the stream did not close cleanly.
  bool close() {
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    return stream == nullptr || std::fclose(stream) == 0;
  }

 private:
  std::FILE* stream_ = nullptr;
};

// The exit status of a step that ended the run; none when the run goes on.
using Ended = std::optional<int>;

// One assembly, step by step: each step either leaves the run to the next or ends
// it with its message and status.
class Assembly {
 public:
  Assembly(const std::vector<std::string>& given, std::FILE* console, std::FILE* errors)
      : console_(console), errors_(errors) {
    for (const std::string& argument : given) {
      if (argument == STRICT_OPTION) {
        strict_ = true;
      } else {
        arguments_.push_back(argument);
      }
    }
  }

  // --help and --version; then the title, and the usage when no name is given.
  Ended start() {
    if (!arguments_.empty()) {
      const std::string usage = std::string(TITLE.view()) + std::string(USAGE.view());
      if (const auto status = dos::answer_standard_option(arguments_[0], "sigasm", usage, console_)) return status;
    }
    dos::console_write(console_, TITLE);
    if (!arguments_.empty()) return {};
    dos::console_write(console_, USAGE);
    report_failure(program_diagnostic(NO_SOURCE_NAMED));
    return strict_ ? EXIT_FAILED : EXIT_DONE;
  }

  // The source NAME.SGA (found in any letter case) and the names of the outputs.
  Ended open_source() {
    const std::string& name = arguments_[0];
    const std::string base = dos::base_name(name);
    source_name_ = find_source_file(base + std::string(SOURCE_EXTENSION));
    mode_ = arguments_.size() > 1 ? mode_from_argument(arguments_[1]) : MODE_NONE;
    listing_name_ = base + std::string(LISTING_EXTENSION);
    code_name_ = base + std::string(CODE_EXTENSION);
    const files::InputFile input = source_.open(source_name_);
    if (input.stream != nullptr) return {};
    const std::string shown = dos::cp866_from_user(source_name_);
    if (input.failure().missing()) {
      dos::console_printf(console_, SOURCE_NOT_FOUND.c_str(), dos::cp866_from_user(name).c_str());
      report_failure(program_diagnostic(dos::format(STRICT_SOURCE_NOT_FOUND.c_str(), shown.c_str())));
      return EXIT_FAILED;
    }
    const std::string reason = files::failure_text(input.failure());
    dos::console_printf(console_, SOURCE_NOT_OPENED.c_str(), shown.c_str(), reason.c_str());
    report_failure(program_diagnostic(dos::format(STRICT_SOURCE_NOT_OPENED.c_str(), shown.c_str(), reason.c_str())));
    return EXIT_FAILED;
  }

  // The outputs must not lead to the source (through a link) nor to one file (a
  // device such as /dev/null may take both): writing one would replace the other.
  Ended check_outputs() const {
    std::vector<std::string> outputs = {code_name_};
    if (mode_ == MODE_FILE) outputs.insert(outputs.begin(), listing_name_);
    for (size_t k = 0; k < outputs.size(); ++k) {
      const char* refusal = nullptr;
      std::string other;
      if (files::names_open_file(outputs[k], source_.stream())) {
        refusal = OUTPUT_IS_SOURCE.c_str();
        other = source_name_;
      } else if (k + 1 < outputs.size() && files::same_file(outputs[k], outputs[k + 1]) &&
                 files::is_replaceable(outputs[k])) {
        refusal = OUTPUTS_SAME.c_str();
        other = outputs[k + 1];
      }
      if (refusal != nullptr) {
        dos::console_printf(console_, refusal, dos::cp866_from_user(outputs[k]).c_str(),
                            dos::cp866_from_user(other).c_str());
        return EXIT_FAILED;
      }
    }
    return {};
  }

  // The listing is written beside the old one, which stays until the new one is whole.
  Ended open_listing() {
    if (mode_ != MODE_FILE || listing_.open(listing_name_)) return {};
    dos::console_write(console_, LISTING_NOT_CREATED);
    return EXIT_FAILED;
  }

  // The fields read and coded, the counts, and the code file's bytes.
  Ended first_pass() {
    ParserState state;
    state.console = console_;
    if (strict_) state.report = &report_;
    uint32_t fields = 0;
    {
      dos::DosTextReader reader(source_.stream());
      fields = sigasm::first_pass(reader, mode_, state, program_);
    }
    if (std::ferror(source_.stream()) != 0) return source_not_read();
    instructions_ = fields / FIELDS_PER_INSTRUCTION;
    dos::console_printf(console_, ERROR_COUNT.c_str(), state.error_count);
    dos::console_printf(console_, INSTRUCTION_COUNT.c_str(), instructions_);
    const bool too_long = instructions_ > static_cast<uint32_t>(isa::PROGRAM_LENGTH);
    report_failure(strict_diagnostics(dos::cp866_from_user(source_name_), report_, too_long));
    if (too_long) {
      dos::console_write(console_, PROGRAM_TOO_LONG);
      return EXIT_FAILED;
    }
    for (uint32_t k = instructions_; k < static_cast<uint32_t>(isa::PROGRAM_LENGTH); ++k) {
      program_[k] = isa::FILLER_INSTRUCTION;
    }
    for (size_t k = 0; k < program_.size(); ++k) {
      const isa::InstructionBytes bytes = isa::pack_instruction(program_[k]);
      for (size_t j = 0; j < bytes.size(); ++j) nibbles_[k * isa::INSTRUCTION_BYTES + j] = bytes[j];
    }
    return {};
  }

  // Modes K and F: the source read again, beside the codes, onto the console or
  // into the listing.
  Ended listing_pass() {
    if (mode_ != MODE_CONSOLE && mode_ != MODE_FILE) return {};
    if (!source_.close()) {
      dos::console_write(console_, SOURCE_NOT_CLOSED);
      return strict_ ? EXIT_FAILED : EXIT_DONE;  // no code file: a failure to make
    }
    if (source_.open(source_name_).stream == nullptr) {
      dos::console_printf(console_, SOURCE_NOT_REOPENED.c_str(), dos::cp866_from_user(source_name_).c_str());
      return EXIT_FAILED;
    }
    dos::DosTextReader reader(source_.stream());
    sigasm::listing_pass(reader, nibbles_, instructions_, mode_ == MODE_FILE, console_, listing_.stream());
    if (std::ferror(source_.stream()) != 0) return source_not_read();
    if (mode_ == MODE_FILE && (std::fflush(listing_.stream()) != 0 || listing_.write_failed())) {
      dos::console_write(console_, LISTING_NOT_WRITTEN);
      return EXIT_FAILED;
    }
    return {};
  }

  // With --strict, a bad field holds the code file back (an old one stays); the
  // listing is still written.
  Ended hold_back_the_code_file() {
    source_.close();
    if (!strict_ || report_.bad_fields.empty()) return {};
    if (mode_ == MODE_FILE && !listing_.commit()) dos::console_write(console_, LISTING_NOT_WRITTEN);
    return EXIT_FAILED;
  }

  // The code file too is written beside the old one. Both replace their old files
  // only once both are whole, so a listing never stands beside an older code file.
  int write_code_file() {
    files::ReplacedFile code;
    if (!code.open(code_name_)) {
      dos::console_write(console_, CODE_FILE_NOT_CREATED);
      return EXIT_FAILED;
    }
    std::fwrite(nibbles_.data(), 1, nibbles_.size(), code.stream());
    if (!code.commit()) {
      dos::console_printf(console_, CODE_FILE_NOT_WRITTEN.c_str(), dos::cp866_from_user(code_name_).c_str());
      return EXIT_FAILED;
    }
    if (mode_ == MODE_FILE && !listing_.commit()) {
      dos::console_write(console_, LISTING_NOT_WRITTEN);
      return EXIT_FAILED;
    }
    return EXIT_DONE;
  }

 private:
  // --strict: the diagnostics on `errors`, after what the console has so far.
  void report_failure(const std::string& diagnostics) const {
    if (!strict_ || diagnostics.empty()) return;
    std::fflush(console_);
    dos::console_write(errors_, diagnostics);
    std::fflush(errors_);
  }
  int source_not_read() const {
    dos::console_printf(console_, SOURCE_NOT_READ.c_str(), dos::cp866_from_user(source_name_).c_str());
    return EXIT_FAILED;
  }

  std::FILE* const console_;
  std::FILE* const errors_;
  bool strict_ = false;
  std::vector<std::string> arguments_;
  AssemblerMode mode_ = MODE_NONE;
  std::string source_name_, listing_name_, code_name_;
  SourceFile source_;
  files::ReplacedFile listing_;
  isa::Program program_{};
  StrictReport report_;
  uint32_t instructions_ = 0;
  NibbleTable nibbles_{};
};

}  // namespace

std::string find_source_file(const std::string& wanted) {
  struct stat info;
  if (::stat(wanted.c_str(), &info) == 0) return wanted;
  const size_t slash = wanted.rfind('/');
  // The slash stays with the folder so that the result can be joined directly: "sub/x.SGA" splits
  // into "sub/" and "x.SGA".
  const std::string folder = slash == std::string::npos ? std::string() : wanted.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return wanted;
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!same_ignoring_case(name, leaf)) continue;
    // readdir gives no fixed order, so the smallest name is kept to make the choice repeatable. It
    // is copied because the next readdir may overwrite the entry.
    if (found.empty() || name < found) found = std::string(name);
  }
  ::closedir(dir);
  return found.empty() ? wanted : folder + found;
}

int run_assembler(const std::vector<std::string>& given, std::FILE* console, std::FILE* errors) {
  Assembly assembly(given, console, errors);
  if (const Ended ended = assembly.start()) return *ended;
  if (const Ended ended = assembly.open_source()) return *ended;
  if (const Ended ended = assembly.check_outputs()) return *ended;
  if (const Ended ended = assembly.open_listing()) return *ended;
  if (const Ended ended = assembly.first_pass()) return *ended;
  if (const Ended ended = assembly.listing_pass()) return *ended;
  if (const Ended ended = assembly.hold_back_the_code_file()) return *ended;
  return assembly.write_code_file();
}

}  // namespace sigasm
