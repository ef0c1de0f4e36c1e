#include "examples/evaluate.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "dos/cp866.h"
#include "sigrun/messages.h"

namespace examples {

namespace {

constexpr auto NO_ERRORS = dos::cp866("Ошибок: 0");

// 'text' for the shell; false when the text holds a quote of its own.
bool quoted(const std::string& text, std::string& into) {
  if (text.find('\'') != std::string::npos) return false;
  into = "'" + text + "'";
  return true;
}

struct Shell {
  int status = -1;
  std::string output;
};

// Runs `command` with /bin/sh, its standard output captured.
Shell run_shell(const std::string& command) {
  Shell shell;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return shell;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) shell.output.append(buffer, n);
  const int wait_status = ::pclose(pipe);
  shell.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return shell;
}

bool write_whole_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string mutated(const Example& example, const std::string& source) {
  const std::string& line = example.mutation.line;
  // The line as a whole line of the source, whatever its line end.
  size_t found = std::string::npos;
  int count = 0;
  for (size_t at = source.find(line); at != std::string::npos; at = source.find(line, at + 1)) {
    const bool starts = at == 0 || source[at - 1] == '\n';
    const size_t end = at + line.size();
    const bool ends = end == source.size() || source[end] == '\r' || source[end] == '\n';
    if (starts && ends) found = at, ++count;
  }
  if (count != 1) return "";
  return source.substr(0, found) + example.mutation.replacement + source.substr(found + line.size());
}

namespace {

// The prefix of a printf-format message up to its first conversion.
std::string message_start(std::string_view message) { return std::string(message.substr(0, message.find('%'))); }

// One sigrun run of `example` in the folder (`prefix` changes into it): its
// options, its CSV file and the picture it draws, if any. Gives what went wrong,
// or an empty string with `observation` filled.
std::string run_sigrun(const Example& example, const std::string& prefix, const std::string& sigrun,
                       const std::string& folder, const std::string& arguments, RunKind kind, const std::string& csv,
                       Observation& observation) {
  const Shell ran = run_shell(prefix + sigrun + " " + arguments + " 2>&1");
  if (ran.status != 0) return "exit status " + std::to_string(ran.status) + ": " + ran.output;
  std::string problem;
  if (kind == RunKind::Sweep) {
    problem = read_sweep_csv(read_whole_file(folder + "/" + csv), observation);
    if (problem.empty() && observation.sweep.empty()) problem = "no row in the sweep";
    // A sweep says its overflows in a warning, a run in its final state.
    if (ran.output.find(message_start(sigrun::SWEEP_OVERFLOWS.c_str())) != std::string::npos) observation.overflows = 1;
  } else if (kind == RunKind::Response) {
    // A response's table: a header and a row a pass.
    const std::string table = read_whole_file(folder + "/" + csv);
    if (std::count(table.begin(), table.end(), '\n') < 2) problem = "no pass in the response's table";
  } else {
    problem = read_final_state(ran.output, observation);
  }
  if (problem.empty() && kind == RunKind::Plain) {
    problem = read_csv(read_whole_file(folder + "/" + csv), observation);
    if (problem.empty() && observation.time_ms.empty()) problem = "no pass completed";
  }
  if (problem.empty() && kind == RunKind::Spectrum && read_spectrum_peaks(ran.output, observation) == 0)
    problem = "no peak in what sigrun said: " + ran.output;
  if (problem.empty() && !example.overflows_expected && observation.overflows != 0)
    problem = std::to_string(observation.overflows) + " overflows in a program designed to have none";
  return problem;
}

}  // namespace

Evaluation evaluate(const Example& example, const std::string& source, const std::string& bin,
                    const std::string& folder, bool plots) {
  Evaluation result;
  std::string in_folder, sigasm, sigrun;
  if (!quoted(folder, in_folder) || !quoted(bin + "/sigasm", sigasm) || !quoted(bin + "/sigrun", sigrun)) {
    result.error = "a path holds a quote: " + folder + ", " + bin;
    return result;
  }
  if (!write_whole_file(folder + "/" + example.name + ".SGA", source)) {
    result.error = "cannot write " + example.name + ".SGA in " + folder;
    return result;
  }
  const std::string prefix = "cd " + in_folder + " && SIG_CHARSET=cp866 ";
  const Shell assembled = run_shell(prefix + sigasm + " " + example.name + " F");
  if (assembled.status != 0 || assembled.output.find(NO_ERRORS.c_str()) == std::string::npos) {
    result.error = "sigasm " + example.name + " did not assemble it without errors:\n" + assembled.output;
    return result;
  }
  // The picture that each set of options draws, and the command that drew each.
  std::map<std::string, const Plot*> plot_of;
  if (plots)
    for (const Plot& plot : example.plots) plot_of.emplace(plot.options, &plot);
  std::map<std::string, std::string> drawn;
  const auto arguments_for = [&](const std::string& options, const std::string& csv) {
    std::string arguments = example.name + ".SGC " + options + " --csv " + csv;
    const auto plot = plot_of.find(options);
    if (plot != plot_of.end()) arguments += " --plot " + plot->second->file;
    return arguments;
  };
  const auto note_picture = [&](const std::string& options, const std::string& command) {
    const auto plot = plot_of.find(options);
    if (plot != plot_of.end()) drawn[plot->second->file] = command;
  };

  // One run per distinct set of options, in the order the checks first name them.
  std::map<std::string, std::pair<std::string, Observation>> runs;
  // What the picture's run printed, for its caption.
  const auto caption_of = [](const Plot& plot, const Observation& observation) {
    return plot.printed ? plot.caption + plot.printed(observation) : plot.caption;
  };
  for (const Check& check : example.checks) {
    auto known = runs.find(check.options);
    if (known == runs.end()) {
      const std::string csv = example.name + "-" + std::to_string(runs.size() + 1) + ".csv";
      const std::string arguments = arguments_for(check.options, csv);
      Observation observation;
      const std::string problem = run_sigrun(example, prefix, sigrun, folder, arguments, run_kind(check.options), csv,
                                             observation);
      if (!problem.empty()) {
        result.error = "sigrun " + arguments + ": " + problem;
        return result;
      }
      note_picture(check.options, "sigrun " + arguments);
      known = runs.emplace(check.options, std::make_pair("sigrun " + arguments, std::move(observation))).first;
    }
    const double measured = check.measure(known->second.second);
    result.verdicts.push_back({check.what, known->second.first, check.design, measured, within(check, measured)});
  }
  // The pictures that no check's run drew, each by a run of its own.
  for (const Plot& plot : example.plots) {
    if (!plots) break;
    const auto check_run = runs.find(plot.options);
    if (check_run != runs.end()) {
      result.pictures.push_back({plot.file, drawn[plot.file], caption_of(plot, check_run->second.second)});
      continue;
    }
    const std::string csv = plot.file.substr(0, plot.file.rfind('.')) + ".csv";
    const std::string arguments = arguments_for(plot.options, csv);
    Observation observation;
    const std::string problem =
        run_sigrun(example, prefix, sigrun, folder, arguments, run_kind(plot.options), csv, observation);
    if (!problem.empty()) {
      result.error = "sigrun " + arguments + ": " + problem;
      return result;
    }
    result.pictures.push_back({plot.file, "sigrun " + arguments, caption_of(plot, observation)});
  }
  return result;
}

}  // namespace examples
