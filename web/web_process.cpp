/*
 * Runs a batch driver in the module's own process, with its arguments split from one text and its
 * output captured in two files.
 */
#include "web/web_process.h"

#include <sys/stat.h>

#include <cstdlib>

namespace web {

void prepare() {
  umask(022);
  setenv("SIG_CHARSET", "cp866", 1);
}

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> out;
  // Empty text means no arguments, but a trailing newline adds an empty one: "a\n" gives "a" and
  // "".
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

int run_driver(const char* arguments, const Driver& driver) {
  prepare();
  const std::vector<std::string> args = split_arguments(arguments);
  std::FILE* out = std::fopen(OUT_FILE, "wb");
  std::FILE* err = std::fopen(ERR_FILE, "wb");
  int status = -1;
  // Without both files the driver is not run and the status stays -1.
  if (out != nullptr && err != nullptr) status = driver(args, out, err);
  if (out != nullptr) std::fclose(out);
  if (err != nullptr) std::fclose(err);
  return status;
}

}  // namespace web
