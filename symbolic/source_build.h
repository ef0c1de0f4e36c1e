// A symbolic source made into the five-field source and assembled in the same go,
// as `sigdesign source` does it: the translator's diagnostics and the assembler's
// (those of sigasm --strict, whose lines the translator wrote) are all given at the
// line and column of the symbolic source the user wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "symbolic/translator.h"

namespace symbolic {

struct SourceBuild {
  std::vector<Diagnostic> diagnostics;  // in source order; empty when the program was made
  std::string five_field;               // the five-field source: CP866, CR LF line ends, END last
  std::string code;                     // the code file, 1152 bytes
  Translation translation;              // its instructions and pass
};

// `source_name` and `output_name` as in translate().
SourceBuild build_source(std::string_view text, std::string_view source_name, std::string_view output_name);

// The diagnostics as sigasm --strict writes its own, one line each:
// "NAME:LINE:COLUMN: ошибка: WHAT\n".
std::string diagnostics_text(std::string_view source_name, const std::vector<Diagnostic>& diagnostics);

}  // namespace symbolic
