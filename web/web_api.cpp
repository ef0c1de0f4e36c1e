// What the page calls in the module. The batch programs run in-process on the
// module's memory file system with their own drivers, so what they write is what
// the native programs write; the console runs sigsim's driver on the web terminal.
// The symbolic form is a module of its own (web_symbolic.cpp), loaded only when a
// symbolic source is first translated.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "dis/disassembler.h"
#include "sigrun/sigrun.h"
#include "sigsim/sigsim.h"
#include "web/web_process.h"
#include "web/web_terminal.h"

extern "C" {

// Runs "sigasm", "sigdis" or "sigrun" with `arguments` (one a line) in the working
// folder; standard output and standard error go to /out and /err. Gives the exit
// status, or -1 for another program or when /out or /err cannot be made.
EMSCRIPTEN_KEEPALIVE int web_run(const char* program, const char* arguments) {
  const std::string_view name = program;
  if (name == "sigasm") return web::run_driver(arguments, sigasm::run_assembler);
  if (name == "sigdis")
    return web::run_driver(arguments, [](const std::vector<std::string>& args, std::FILE* out, std::FILE*) {
      return sigdis::run_disassembler(args, out);
    });
  if (name == "sigrun") return web::run_driver(arguments, sigrun::run_sigrun);
  return -1;
}

// Runs sigsim on `code_file` on the page's terminal until EXIT; what it writes
// before the terminal opens (a refused code file) goes to /out. Gives its status.
EMSCRIPTEN_KEEPALIVE int web_console(const char* code_file) {
  web::prepare();
  std::FILE* out = std::fopen(web::OUT_FILE, "wb");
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
