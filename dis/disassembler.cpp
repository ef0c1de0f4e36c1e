#include "dis/disassembler.h"

#include "dos/command_line.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "dos/text_file.h"
#include "files/file_identity.h"
#include "files/replaced_file.h"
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
constexpr auto CODE_FILE_NOT_OPENED = dos::cp866("Файл %s не открывается: %s\n");  // the file, why

constexpr std::string_view SOURCE_EXTENSION = ".SGA";
constexpr char END_OF_TEXT = 0x1A;  // the DOS end-of-text mark after the last line

}  // namespace

std::string output_name(const std::string& argument) {
  return dos::base_name(argument) + std::string(SOURCE_EXTENSION);
}

int run_disassembler(const std::vector<std::string>& arguments, std::FILE* console) {
  if (arguments.empty()) {
    dos::console_write(console, USAGE);
    return EXIT_DONE;
  }
  if (const auto status = dos::answer_standard_option(arguments[0], "sigdis", USAGE, console)) return *status;
  const std::string& argument = arguments[0];
  const std::string out_name = output_name(argument);

  // Only a regular file: a FIFO would wait for a writer.
  const files::InputFile input = files::open_regular_file(argument);
  std::FILE* code = input.stream;
  if (code == nullptr) {
    if (input.failure().missing()) {
      dos::console_printf(console, CODE_FILE_NOT_FOUND.c_str(), dos::cp866_from_user(argument).c_str());
      return EXIT_FAILED;
    }
    dos::console_printf(console, CODE_FILE_NOT_OPENED.c_str(), dos::cp866_from_user(argument).c_str(),
                        files::failure_text(input.failure()).c_str());
    return EXIT_FAILED;
  }
  // The output would replace the code file (by name, or through a link).
  if (files::names_open_file(out_name, code)) {
    std::fclose(code);
    dos::console_printf(console, OUTPUT_IS_INPUT.c_str(), dos::cp866_from_user(out_name).c_str());
    return EXIT_FAILED;
  }
  // Written beside the old source, which stays whole until the new one replaces it.
  files::ReplacedFile out;
  if (!out.open(out_name)) {
    std::fclose(code);
    dos::console_write(console, OUTPUT_NOT_CREATED);
    return EXIT_FAILED;
  }

  for (int k = 0; k < isa::PROGRAM_LENGTH; ++k) {
    const isa::Instruction in = isa::read_instruction(code, 8);
    dos::write_dos_line(out.stream(), isa::instruction_text(in, isa::TextStyle::Disassembler));
  }
  std::fputc(END_OF_TEXT, out.stream());
  // Past the end of the file a byte reads as 255; a failing read must not pass for that.
  const bool read = std::ferror(code) == 0;
  std::fclose(code);
  if (!read) {
    out.abandon();
    dos::console_printf(console, CODE_FILE_NOT_READ.c_str(), dos::cp866_from_user(argument).c_str());
    return EXIT_FAILED;
  }
  if (!out.commit()) {
    dos::console_write(console, OUTPUT_NOT_WRITTEN);
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

}  // namespace sigdis
