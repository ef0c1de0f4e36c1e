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
#include "dos/console.h"
#include "sigrun/sigrun.h"
#include "sigsim/sigsim.h"
#include "symbolic/source_build.h"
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

// sigdesign's `source NAME.sgs` as the module has it: the symbolic source in the
// working folder into NAME.SGA and NAME.SGC beside it, by the very build that
// command runs, its diagnostics on `err` as the command writes them (status 1,
// nothing written). The page's folder is fresh for every run, so the command's
// care for files already there has nothing to do here; its other commands design
// filters on liquid-dsp, which the module does not hold. Gives -1 for anything
// but `source` and one file name.
int run_source(const std::vector<std::string>& args, std::FILE* err) {
  if (args.size() != 2 || args[0] != "source") return -1;
  const std::string& path = args[1];
  const size_t dot = path.rfind('.');
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  const std::string five_field = stem + ".SGA", code = stem + ".SGC";
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return -1;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  const symbolic::SourceBuild built = symbolic::build_source(text, path, five_field);
  if (!built.diagnostics.empty()) {
    dos::console_write(err, symbolic::diagnostics_text(path, built.diagnostics));
    return 1;
  }
  for (const auto& [name, bytes] : {std::pair{five_field, &built.five_field}, std::pair{code, &built.code}}) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return -1;
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
    if (std::fclose(file) != 0 || !written) return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

// Runs "sigasm", "sigdis", "sigrun" or "sigdesign" (its `source` alone) with
// `arguments` (one a line) in the working folder; standard output and standard
// error go to /out and /err. Gives the exit status, or -1 for another program or
// when /out or /err cannot be made.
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
    else if (name == "sigdesign") status = run_source(args, err);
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
