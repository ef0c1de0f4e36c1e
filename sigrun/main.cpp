/*
 * Hands the command-line arguments and the standard streams to run_sigrun.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "files/replaced_file.h"
#include "sigrun/sigrun.h"

int main(int argc, char** argv) {
  files::remove_new_files_on_signals();
  // With argc 0 there is no program name to skip.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return sigrun::run_sigrun(args, stdout, stderr);
}
