#include "dos/command_line.h"

#include "dos/console.h"
#include "sig2920/version.h"

namespace dos {

StandardOption standard_option(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return StandardOption::Help;
  if (argument == "--version" || argument == "-V") return StandardOption::Version;
  return StandardOption::None;
}

std::string version_line(std::string_view program) {
  return std::string(program) + " " + sig2920::VERSION + "\n";
}

int write_answer(std::FILE* out, std::string_view cp866_text) {
  console_write(out, cp866_text);
  const bool flushed = std::fflush(out) == 0;
  return flushed && std::ferror(out) == 0 ? 0 : 1;
}

}  // namespace dos
