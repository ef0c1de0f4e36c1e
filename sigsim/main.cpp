/*
 * Hands the arguments to run_sigsim, whose result becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "sigsim/sigsim.h"
#include "term/curses_terminal.h"

int main(int argc, char** argv) {
  // argc 0 gives an empty list.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return sigsim::run_sigsim(args, stdout, [] { return term::open_curses_terminal(); });
}
