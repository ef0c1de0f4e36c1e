/*
 * Hands the process's arguments, without the program name, to run_sigdesign and returns what
 * finish_console makes of its status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "dos/console.h"
#include "files/replaced_file.h"
#include "sigdesign/sigdesign.h"

int main(int argc, char** argv) {
  files::remove_new_files_on_signals();
  // With argc 0 there is no name to skip and the range stays empty.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = sigdesign::run_sigdesign(arguments, stdout, stderr);
  return dos::finish_console(stdout, status, stderr);
}
