// `make examples`: every example assembled into one folder and its measuring runs
// made there, with the table of design and measured figures that the README shows.
#pragma once

#include <cstdio>
#include <string>

namespace examples {

// Assembles and runs every example of the catalog from `source_folder` (the
// project's examples/) in `out_folder` with the programs in `bin`, draws its
// pictures there (NAME-....svg), writes the table and the pictures' part of the
// README (linked as examples/plots/ holds them) to `table` and to
// out_folder/figures.md, and the pictures' names to out_folder/plots.txt (for
// `make example-plots`). 0 when every figure is within its tolerance, 1 when one
// is not or a program could not be run (the reason on `errors`).
int write_figures(const std::string& bin, const std::string& source_folder, const std::string& out_folder,
                  std::FILE* table, std::FILE* errors);

}  // namespace examples
