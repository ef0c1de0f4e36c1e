// Helpers that the tests of every folder may use: a scratch folder that is the
// working directory for one test, file contents as byte strings, a driver run with
// its console captured, and a program run with its standard output captured.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/cp866.h"
#include "isa/instruction.h"

namespace sigtest {

// A CP866 text from a UTF-8 literal, as a string: what the programs write.
template <size_t N>
std::string ru(const char (&utf8)[N]) {
  return std::string(dos::cp866(utf8).view());
}

// Makes a fresh folder (its name has no '.') and enters it; leaves and removes it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) previous_ = here;
    std::string pattern = (std::filesystem::temp_directory_path() / "sigtestXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (!path_.empty() && ::chdir(path_.c_str()) != 0) path_.clear();
  }
  ~ScratchFolder() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) return;
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool file_exists(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found;
}

// The names in a folder (the working one by default), sorted; a write that left a
// temporary file behind shows here.
inline std::vector<std::string> folder_entries(const std::string& folder = ".") {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The whole file, or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Run {
  int status = -1;
  std::string console;  // every byte the driver wrote to its console
};

// Runs a driver `int (const std::vector<std::string>&, std::FILE*)` with its console in memory.
template <typename Driver>
Run run_captured(Driver driver, const std::vector<std::string>& arguments) {
  ::setenv("SIG_CHARSET", "cp866", 1);  // the bytes as the files carry them, whatever the shell says
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* console = ::open_memstream(&buffer, &size);
  Run run;
  run.status = driver(arguments, console);
  std::fclose(console);
  run.console.assign(buffer, size);
  std::free(buffer);
  return run;
}

struct SplitRun {
  int status = -1;
  std::string out;  // the driver's standard output
  std::string err;  // its standard error
};

inline std::string read_back(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// Runs a driver `int (const std::vector<std::string>&, std::FILE* out, std::FILE* err)`
// with both streams captured.
template <typename Driver>
SplitRun run_split(Driver driver, const std::vector<std::string>& arguments) {
  ::setenv("SIG_CHARSET", "cp866", 1);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  SplitRun run;
  run.status = driver(arguments, out, err);
  run.out = read_back(out);
  run.err = read_back(err);
  return run;
}

struct CommandRun {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;  // everything it wrote on its standard output
};

// Runs `command` through sh -c and reads its standard output to the end.
inline CommandRun run_command(const std::string& command) {
  CommandRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The code file image of `head` followed by filler instructions up to 192.
inline std::string code_image(const std::vector<isa::Instruction>& head) {
  std::string bytes;
  for (int k = 0; k < isa::PROGRAM_LENGTH; ++k) {
    const isa::Instruction in = k < static_cast<int>(head.size()) ? head[static_cast<size_t>(k)]
                                                                  : isa::FILLER_INSTRUCTION;
    for (const uint8_t b : isa::pack_instruction(in)) bytes += static_cast<char>(b);
  }
  return bytes;
}

}  // namespace sigtest
