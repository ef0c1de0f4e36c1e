#include <cstdio>
#include <string>
#include <vector>

#include "sigrun/sigrun.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sigrun::run_sigrun(args, stdout, stderr);
}
