/*
 * Builds a Markdown table and a picture section from the example catalog in one pass. Each
 * example's source goes to evaluate, whose verdicts become table rows and whose pictures become
 * captioned links. A failing example is reported on errors and turns the status to 1, but the loop
 * goes on, so one run reports on the whole catalog. Output is written only after the loop.
 */
#include "examples/figures.h"

#include <cctype>
#include <filesystem>
#include <utility>

#include "examples/catalog.h"
#include "examples/evaluate.h"

namespace examples {

int write_figures(const std::string& bin, const std::string& source_folder, const std::string& out_folder,
                  std::FILE* table, std::FILE* errors) {
  // With an error code passed, create_directories does not throw; a folder that could not be made
  // shows up when figures.md cannot be opened below.
  std::error_code made;
  std::filesystem::create_directories(out_folder, made);
  std::string text =
      "| program | what it does | figure | design | allowed | measured | command (in build/examples) |\n"
      "|---|---|---|---|---|---|---|\n";
  // The pictures, as the README shows them from examples/plots/.
  std::string pictures, names;
  int status = 0;
  for (const Example& example : catalog()) {
    const std::string source = read_whole_file(source_folder + "/" + example.name + ".SGA");
    // An empty string stands for a failed read, so a source file with nothing in it is reported
    // the same way.
    if (source.empty()) {
      std::fprintf(errors, "%s/%s.SGA: cannot be read\n", source_folder.c_str(), example.name.c_str());
      status = 1;
      continue;
    }
    const Evaluation evaluation = evaluate(example, source, bin, out_folder, true);
    if (!evaluation.error.empty()) {
      std::fprintf(errors, "%s: %s\n", example.name.c_str(), evaluation.error.c_str());
      status = 1;
      continue;
    }
    for (size_t k = 0; k < evaluation.verdicts.size(); ++k) {
      // Verdicts and checks are paired by index, so evaluate must give its verdicts in the order
      // of example.checks and no more of them.
      const Verdict& v = evaluation.verdicts[k];
      const Check& check = example.checks[k];
      if (!v.ok) {
        std::fprintf(errors, "%s: %s is %s, not %s\n", example.name.c_str(), v.what.c_str(),
                     shown(check, v.measured).c_str(), shown_design(check).c_str());
        status = 1;
      }
      text += "| " + (k == 0 ? "`" + example.name + ".SGA`" : std::string()) + " | " +
              (k == 0 ? example.does : std::string()) + " | " + v.what + " | " + shown_design(check) + " | " +
              shown_tolerance(check) + " | " +
              shown(check, v.measured) + (v.ok ? "" : " (outside)") + " | `" + v.command + "` |\n";
    }
    if (!evaluation.pictures.empty()) pictures += "### " + example.name + "\n\n";
    for (const Picture& picture : evaluation.pictures) {
      names += picture.file + "\n";
      std::string caption = picture.caption;
      if (!caption.empty()) caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
      pictures += caption + ".\n\n    " + picture.command + "\n\n![" + picture.file + "](plots/" + picture.file + ")\n\n";
    }
  }
  // The blank line ends the Markdown table before the first heading.
  text += "\n" + pictures;
  std::fputs(text.c_str(), table);
  for (const auto& [name, content] : {std::pair<std::string, const std::string&>{"figures.md", text},
                                      std::pair<std::string, const std::string&>{"plots.txt", names}}) {
    std::FILE* file = std::fopen((out_folder + "/" + name).c_str(), "w");
    const bool written = file != nullptr && std::fputs(content.c_str(), file) >= 0;
    // fclose stands before the test of written, so an opened file is closed even when fputs
    // failed, and a failure at the closing flush counts too.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
      std::fprintf(errors, "%s/%s: cannot be written\n", out_folder.c_str(), name.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace examples
