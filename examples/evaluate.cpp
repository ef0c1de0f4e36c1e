#include "examples/evaluate.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "dos/cp866.h"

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

Evaluation evaluate(const Example& example, const std::string& source, const std::string& bin,
                    const std::string& folder) {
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
  // One run per distinct set of options, in the order the checks first name them.
  std::map<std::string, std::pair<std::string, Observation>> runs;
  for (const Check& check : example.checks) {
    auto known = runs.find(check.options);
    if (known == runs.end()) {
      const std::string csv = example.name + "-" + std::to_string(runs.size() + 1) + ".csv";
      const std::string command = "sigrun " + example.name + ".SGC " + check.options + " --csv " + csv;
      const Shell ran = run_shell(prefix + sigrun + " " + example.name + ".SGC " + check.options + " --csv " + csv +
                                  " 2>&1");
      Observation observation;
      std::string problem = ran.status == 0 ? read_final_state(ran.output, observation)
                                            : "exit status " + std::to_string(ran.status) + ": " + ran.output;
      if (problem.empty()) problem = read_csv(read_whole_file(folder + "/" + csv), observation);
      if (problem.empty() && observation.time_ms.empty()) problem = "no pass completed";
      if (problem.empty() && !example.overflows_expected && observation.overflows != 0)
        problem = std::to_string(observation.overflows) + " overflows in a program designed to have none";
      if (!problem.empty()) {
        result.error = command + ": " + problem;
        return result;
      }
      known = runs.emplace(check.options, std::make_pair(command, std::move(observation))).first;
    }
    const double measured = check.measure(known->second.second);
    result.verdicts.push_back({check.what, known->second.first, check.design, measured, within(check, measured)});
  }
  return result;
}

}  // namespace examples
