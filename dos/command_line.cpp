/*
 * Matches one argument against the help and version spellings and writes the answer through the
 * CP866 console writer, turning the stream's final state into an exit status.
 */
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
  // console_write returns nothing, so failure is read from the stream: the flush forces out
  // buffered bytes, and ferror catches a write that failed earlier.
  const bool flushed = std::fflush(out) == 0;
  return flushed && std::ferror(out) == 0 ? 0 : 1;
}

std::string standard_answer(StandardOption option, std::string_view program, std::string_view usage) {
  // None would also get the usage here, so answer_standard_option returns before this call.
  return option == StandardOption::Version ? version_line(program) : std::string(usage);
}

std::optional<int> answer_standard_option(std::string_view argument, std::string_view program, std::string_view usage,
                                          std::FILE* out) {
  const StandardOption option = standard_option(argument);
  if (option == StandardOption::None) return std::nullopt;
  return write_answer(out, standard_answer(option, program, usage));
}

}  // namespace dos
