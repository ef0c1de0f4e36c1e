// What the page calls in the module. The batch programs run in-process on the
// module's memory file system with their own drivers, so what they write is what
// the native programs write; the console runs sigsim's driver on the web terminal.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "dis/disassembler.h"
#include "sigrun/sigrun.h"
#include "sigsim/sigsim.h"
#include "web/web_terminal.h"

namespace {

// Where a batch program's standard output and standard error go.
constexpr const char* OUT_FILE = "/out";
constexpr const char* ERR_FILE = "/err";

// The module's process set-up, before every program: new files readable by the
// page (the memory file system starts with umask 0), and the programs' texts as
// CP866 bytes, which the page decodes with its table.
void prepare() {
  umask(022);
  setenv("SIG_CHARSET", "cp866", 1);
}

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

extern "C" {

// Runs "sigasm", "sigdis" or "sigrun" with `arguments` (one a line) in the working
// folder; standard output and standard error go to /out and /err. Gives the exit
// status, or -1 for another program or when /out or /err cannot be made.
EMSCRIPTEN_KEEPALIVE int web_run(const char* program, const char* arguments) {
  prepare();
  const std::vector<std::string> args = split_arguments(arguments);
  std::FILE* out = std::fopen(OUT_FILE, "wb");
  std::FILE* err = std::fopen(ERR_FILE, "wb");
  int status = -1;
  if (out != nullptr && err != nullptr) {
    const std::string_view name = program;
    if (name == "sigasm") status = sigasm::run_assembler(args, out, err);
    else if (name == "sigdis") status = sigdis::run_disassembler(args, out);
    else if (name == "sigrun") status = sigrun::run_sigrun(args, out, err);
  }
  if (out != nullptr) std::fclose(out);
  if (err != nullptr) std::fclose(err);
  return status;
}

// Runs sigsim on `code_file` on the page's terminal until EXIT; what it writes
// before the terminal opens (a refused code file) goes to /out. Gives its status.
EMSCRIPTEN_KEEPALIVE int web_console(const char* code_file) {
  prepare();
  std::FILE* out = std::fopen(OUT_FILE, "wb");
  if (out == nullptr) return -1;
  const int status = sigsim::run_sigsim({code_file}, out, [] { return std::make_unique<web::WebTerminal>(); });
  std::fclose(out);
  return status;
}

// The DOS keys of one chunk of typed text, for the tests: each key as its code,
// an extended one as 0 and its scan code, separated by blanks. Valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const char* web_decode_keys(const char* utf8) {
  static std::string text;
  std::deque<term::DosKey> keys;
  web::decode_chunk(utf8, keys);
  text.clear();
  for (const term::DosKey& key : keys) {
    if (!text.empty()) text += ' ';
    text += key.kind == term::DosKey::Extended ? "0 " + std::to_string(key.code) : std::to_string(key.code);
  }
  return text.c_str();
}

}  // extern "C"
