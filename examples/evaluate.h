// Runs an example through the real programs: writes its source into a folder,
// assembles it with sigasm and makes each of its checks' runs with sigrun (each
// distinct set of options once), then measures every check.
#pragma once

#include <string>
#include <vector>

#include "examples/catalog.h"

namespace examples {

struct Verdict {
  std::string what;
  std::string command;  // the sigrun command line that gave the figure, run in the folder
  double design = 0;
  double measured = 0;
  bool ok = false;
};

struct Evaluation {
  std::string error;  // empty when the program assembled and every run ended normally
  std::vector<Verdict> verdicts;
};

// `bin` holds sigasm and sigrun; `folder` (which exists) receives NAME.SGA (the
// bytes of `source`), NAME.SGC, NAME.lst and one CSV per run, NAME-1.csv, NAME-2.csv ...
Evaluation evaluate(const Example& example, const std::string& source, const std::string& bin,
                    const std::string& folder);

// `source` with the example's mutation applied; empty when its line is not there
// exactly once.
std::string mutated(const Example& example, const std::string& source);

// The whole file, or an empty string when it cannot be read.
std::string read_whole_file(const std::string& path);

}  // namespace examples
