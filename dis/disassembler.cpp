#include "dis/disassembler.h"

#include <sys/stat.h>

#include "dos/command_line.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "dos/text_file.h"
#include "isa/instruction.h"
#include "isa/instruction_text.h"

namespace sigdis {

namespace {

constexpr auto USAGE = dos::cp866(
    "Используйте: drive:[path]sigdis.exe name,\n"
    "name - имя файла с кодами 2920,\n");
constexpr auto CODE_FILE_NOT_FOUND = dos::cp866("Файл %s не найден\n");
constexpr auto OUTPUT_NOT_CREATED = dos::cp866("Ошибка при открытии выходного файла\n");
// Failures the program also reports, each leaving no file presented as good.
constexpr auto OUTPUT_IS_INPUT =
    dos::cp866("Выходной файл %s совпадает с файлом кодов, файл не изменен\n");
constexpr auto OUTPUT_NOT_WRITTEN = dos::cp866("Ошибка при записи выходного файла\n");
constexpr auto CODE_FILE_NOT_READ = dos::cp866("Ошибка при чтении файла %s\n");

constexpr std::string_view SOURCE_EXTENSION = ".SGA";
constexpr char END_OF_TEXT = 0x1A;  // the DOS end-of-text mark after the last line

// True when `name` exists and is the very file open as `file` (same device and inode).
bool names_open_file(const std::string& name, std::FILE* file) {
  struct stat named, opened;
  if (::stat(name.c_str(), &named) != 0 || ::fstat(fileno(file), &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool is_directory(std::FILE* file) {
  struct stat info;
  return ::fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string output_name(const std::string& argument) {
  return dos::base_name(argument) + std::string(SOURCE_EXTENSION);
}

int run_disassembler(const std::vector<std::string>& arguments, std::FILE* console) {
  if (arguments.empty()) {
    dos::console_write(console, USAGE);
    return EXIT_DONE;
  }
  switch (dos::standard_option(arguments[0])) {
    case dos::StandardOption::Help:
      return dos::write_answer(console, USAGE);
    case dos::StandardOption::Version:
      return dos::write_answer(console, dos::version_line("sigdis"));
    case dos::StandardOption::None:
      break;
  }
  const std::string& argument = arguments[0];
  const std::string out_name = output_name(argument);

  std::FILE* code = std::fopen(argument.c_str(), "rb");
  if (code != nullptr && is_directory(code)) {  // a folder opens, but is no code file
    std::fclose(code);
    code = nullptr;
  }
  if (code == nullptr) {
    dos::console_printf(console, CODE_FILE_NOT_FOUND.c_str(), dos::cp866_from_user(argument).c_str());
    return EXIT_DONE;
  }
  // Creating the output would empty the code file before it is read.
  if (names_open_file(out_name, code)) {
    std::fclose(code);
    dos::console_printf(console, OUTPUT_IS_INPUT.c_str(), dos::cp866_from_user(out_name).c_str());
    return EXIT_FAILED;
  }
  std::FILE* out = std::fopen(out_name.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(code);
    dos::console_write(console, OUTPUT_NOT_CREATED);
    return EXIT_DONE;
  }

  for (int k = 0; k < isa::PROGRAM_LENGTH; ++k) {
    const isa::Instruction in = isa::read_instruction(code, 8);
    dos::write_dos_line(out, isa::instruction_text(in, isa::TextStyle::Disassembler));
  }
  std::fputc(END_OF_TEXT, out);
  // Past the end of the file a byte reads as 255; a failing read must not pass for that.
  const bool read = std::ferror(code) == 0;
  std::fclose(code);

  const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
  const bool closed = std::fclose(out) == 0;
  if (!(read && written && closed)) {
    std::remove(out_name.c_str());
    if (read) {
      dos::console_write(console, OUTPUT_NOT_WRITTEN);
    } else {
      dos::console_printf(console, CODE_FILE_NOT_READ.c_str(), dos::cp866_from_user(argument).c_str());
    }
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

}  // namespace sigdis
