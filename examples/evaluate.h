// Runs an example through the real programs: writes its source into a folder,
// assembles it with sigasm and makes each of its checks' runs with sigrun (each
// distinct set of options once), then measures every check; and, when asked,
// draws its pictures with sigrun's --plot.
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

struct Picture {
  std::string file;     // in the folder
  std::string command;  // the sigrun command line that drew it, run in the folder
  std::string caption;
};

struct Evaluation {
  std::string error;  // empty when the program assembled and every run ended normally
  std::vector<Verdict> verdicts;
  std::vector<Picture> pictures;  // with `plots`, the example's, in its order
};

// `bin` holds sigasm and sigrun; `folder` (which exists) receives NAME.SGA (the
// bytes of `source`), NAME.SGC, NAME.lst and one CSV per run, NAME-1.csv, NAME-2.csv ...
// (a plain run's passes, a sweep's table or a spectrum's). With `plots`, each of
// the example's pictures is drawn there too: by the check's run whose options it
// shares (its command then names the picture), or by a run of its own whose CSV
// is named after the picture.
Evaluation evaluate(const Example& example, const std::string& source, const std::string& bin,
                    const std::string& folder, bool plots = false);

// `source` with the example's mutation applied; empty when its line is not there
// exactly once.
std::string mutated(const Example& example, const std::string& source);

// The whole file, or an empty string when it cannot be read.
std::string read_whole_file(const std::string& path);

}  // namespace examples
