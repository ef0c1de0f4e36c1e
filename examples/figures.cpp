#include "examples/figures.h"

#include <filesystem>

#include "examples/catalog.h"
#include "examples/evaluate.h"

namespace examples {

int write_figures(const std::string& bin, const std::string& source_folder, const std::string& out_folder,
                  std::FILE* table, std::FILE* errors) {
  std::error_code made;
  std::filesystem::create_directories(out_folder, made);
  std::string text =
      "| program | what it does | figure | design | allowed | measured | command (in build/examples) |\n"
      "|---|---|---|---|---|---|---|\n";
  int status = 0;
  for (const Example& example : catalog()) {
    const std::string source = read_whole_file(source_folder + "/" + example.name + ".SGA");
    if (source.empty()) {
      std::fprintf(errors, "%s/%s.SGA: cannot be read\n", source_folder.c_str(), example.name.c_str());
      status = 1;
      continue;
    }
    const Evaluation evaluation = evaluate(example, source, bin, out_folder);
    if (!evaluation.error.empty()) {
      std::fprintf(errors, "%s: %s\n", example.name.c_str(), evaluation.error.c_str());
      status = 1;
      continue;
    }
    for (size_t k = 0; k < evaluation.verdicts.size(); ++k) {
      const Verdict& v = evaluation.verdicts[k];
      const Check& check = example.checks[k];
      if (!v.ok) {
        std::fprintf(errors, "%s: %s is %s, not %s\n", example.name.c_str(), v.what.c_str(),
                     shown(check, v.measured).c_str(), shown(check, v.design).c_str());
        status = 1;
      }
      text += "| " + (k == 0 ? "`" + example.name + ".SGA`" : std::string()) + " | " +
              (k == 0 ? example.does : std::string()) + " | " + v.what + " | " + shown(check, v.design) + " | " +
              shown_tolerance(check) + " | " +
              shown(check, v.measured) + (v.ok ? "" : " (outside)") + " | `" + v.command + "` |\n";
    }
    // Plots: once sigrun draws with --plot, each of these commands gains
    // `--plot NAME-k.svg` here and the table a picture column. Nothing is drawn yet.
  }
  std::fputs(text.c_str(), table);
  std::FILE* file = std::fopen((out_folder + "/figures.md").c_str(), "w");
  if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0) {
    std::fprintf(errors, "%s/figures.md: cannot be written\n", out_folder.c_str());
    status = 1;
  }
  return status;
}

}  // namespace examples
