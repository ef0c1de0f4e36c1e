// example_figures BIN SOURCE OUT: the `make examples` table (see figures.h).
#include <cstdio>

#include "examples/figures.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: example_figures BIN_FOLDER EXAMPLES_FOLDER OUT_FOLDER\n", stderr);
    return 1;
  }
  return examples::write_figures(argv[1], argv[2], argv[3], stdout, stderr);
}
