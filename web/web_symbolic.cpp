// The symbolic form's module: what the page calls to translate a symbolic source.
// A module of its own, apart from the programs' (web_api.cpp), so that the page
// loads the translator and the coefficient chains only when it first translates.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/console.h"
#include "symbolic/source_build.h"
#include "web/web_process.h"

namespace {

// sigdesign's `source NAME.sgs` as the module has it: the symbolic source in the
// working folder into NAME.SGA and NAME.SGC beside it, by the very build that
// command runs, its diagnostics on `err` as the command writes them (status 1,
// nothing written). The page's folder is fresh for every run, so the command's
// care for files already there has nothing to do here; its other commands design
// filters on liquid-dsp, which the module does not hold. Gives -1 for anything
// but `source` and one file name.
int run_source(const std::vector<std::string>& args, std::FILE*, std::FILE* err) {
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

// Runs "sigdesign" (its `source` command alone) with `arguments` (one a line) in
// the working folder, as web_api.cpp's web_run runs the other programs; /out stays
// empty. Gives the exit status, or -1 for another program or when the files
// cannot be read or made.
EMSCRIPTEN_KEEPALIVE int web_run(const char* program, const char* arguments) {
  if (std::string_view(program) != "sigdesign") return -1;
  return web::run_driver(arguments, run_source);
}

}  // extern "C"
