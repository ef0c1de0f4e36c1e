// Helpers of the tests in dist/: where the built and the source files are, and
// commands run through sh.
#pragma once

#include <cstdlib>
#include <string>

#include "testing/test_support.h"

namespace dist_test {

// The build's programs (SIG_BIN, as ctest sets it; else the build's bin folder).
inline std::string bin() {
  const char* b = std::getenv("SIG_BIN");
  return b != nullptr ? b : std::string(SIG_BUILD_ROOT) + "/bin";
}

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `command` through sh with the user's view of the encoding: a UTF-8 locale, no
// SIG_CHARSET (the test binaries set it for themselves).
inline sigtest::CommandRun run_utf8(const std::string& command) {
  return sigtest::run_command("env -u SIG_CHARSET LC_ALL=C.UTF-8 sh -c " + shell_quoted(command));
}

inline bool have_program(const std::string& name) {
  return sigtest::run_command("command -v " + name + " >/dev/null 2>&1").status == 0;
}

}  // namespace dist_test
