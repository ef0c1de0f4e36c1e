// Loading a program from its code file, and the messages for a refused file.
#include <cstdio>

#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/engine.h"

namespace sim {

LoadResult load_program(const char* path, isa::Program& program) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return {LoadError::CannotOpen, 0};
  std::array<uint8_t, isa::CODE_FILE_SIZE> image{};
  const size_t size = std::fread(image.data(), 1, image.size(), file);
  std::fclose(file);
  if (size < image.size()) return {LoadError::TooShort, static_cast<long>(size)};
  program = decode_program(image.data(), image.size());
  return {LoadError::None, static_cast<long>(size)};
}

std::string load_error_text(const LoadResult& result, const char* path) {
  static constexpr auto MISSING = dos::cp866("Файла %s не существует\n");
  static constexpr auto SHORT = dos::cp866("Файл %s короче 1152 байт: в нём %ld байт\n");
  switch (result.error) {
    case LoadError::None:
      break;
    case LoadError::CannotOpen:
      return dos::format(MISSING.c_str(), dos::cp866_from_user(path).c_str());
    case LoadError::TooShort:
      return dos::format(SHORT.c_str(), dos::cp866_from_user(path).c_str(), result.size);
  }
  return {};
}

isa::Program decode_program(const uint8_t* image, size_t size) {
  isa::Program program{};
  for (int i = 0; i < isa::PROGRAM_LENGTH; ++i)
    program[static_cast<size_t>(i)] = isa::instruction_at(image, image == nullptr ? 0 : size, i, 16);
  return program;
}

}  // namespace sim
