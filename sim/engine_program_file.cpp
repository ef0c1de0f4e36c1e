// Loading a program from its code file, and the messages for a refused file.
#include <cerrno>
#include <cstdio>

#include "dos/console.h"
#include "dos/cp866.h"
#include "files/file_identity.h"
#include "sim/engine.h"

namespace sim {

// Reads one code image from a regular file and decodes it into a program, or gives the reason for
// refusal, which load_error_text turns into a CP866 message. The caller's program is assigned only
// after a full image has been read, so a refused file leaves it unchanged. Bytes past the image
// size are not read, so a longer file is accepted.
LoadResult load_program(const char* path, isa::Program& program) {
  const files::InputFile input = files::open_regular_file(path);
  if (input.stream == nullptr) return {LoadError::CannotOpen, 0, input.failure()};
  std::array<uint8_t, isa::CODE_FILE_SIZE> image{};
  // fread need not set errno; clearing it keeps an older error out of the result, and EIO stands
  // in when none was set.
  errno = 0;
  const size_t size = std::fread(image.data(), 1, image.size(), input.stream);
  const bool read_failed = std::ferror(input.stream) != 0;
  const int read_error = errno != 0 ? errno : EIO;
  std::fclose(input.stream);
  // Tested before the size, since a read error also gives a short count and would otherwise be
  // reported as TooShort.
  if (read_failed) return {LoadError::CannotRead, static_cast<long>(size), {read_error, false}};
  if (size < image.size()) return {LoadError::TooShort, static_cast<long>(size), {}};
  program = decode_program(image.data(), image.size());
  return {LoadError::None, static_cast<long>(size), {}};
}

std::string load_error_text(const LoadResult& result, const char* path) {
  static constexpr auto MISSING = dos::cp866("Файла %s не существует\n");
  static constexpr auto SHORT = dos::cp866("Файл %s короче 1152 байт: в нём %ld байт\n");
  static constexpr auto NOT_OPENED = dos::cp866("Файл %s не открывается: %s\n");
  static constexpr auto NOT_READ = dos::cp866("Файл %s не читается: %s\n");
  switch (result.error) {
    case LoadError::None:
      break;
    case LoadError::CannotOpen:
      if (!result.failure.missing())
        return dos::format(NOT_OPENED.c_str(), dos::cp866_from_user(path).c_str(),
                           files::failure_text(result.failure).c_str());
      return dos::format(MISSING.c_str(), dos::cp866_from_user(path).c_str());
    case LoadError::CannotRead:
      return dos::format(NOT_READ.c_str(), dos::cp866_from_user(path).c_str(),
                         files::failure_text(result.failure).c_str());
    case LoadError::TooShort:
      return dos::format(SHORT.c_str(), dos::cp866_from_user(path).c_str(), result.size);
  }
  return {};
}

isa::Program decode_program(const uint8_t* image, size_t size) {
  isa::Program program{};
  // A null image goes on with size 0, whatever size the caller gave.
  for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
    program[static_cast<size_t>(i)] = isa::instruction_at(image, image == nullptr ? 0 : size, i, 16);
  return program;
}

}  // namespace sim
