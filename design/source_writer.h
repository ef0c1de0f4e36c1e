// What sigdesign writes: the five-field source (CP866 text with CR LF line ends,
// as the examples are; sigasm assembles it unchanged) with the design in its
// comments, and the realised and ideal response as a CSV table.
#pragma once

#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "design/filter.h"
#include "design/oscillator.h"

namespace design {

// The source of a filter design; `name` is the file's name as the first comment line says it.
std::string filter_source(const FilterDesign& design, std::string_view name);

// The source of an oscillator design.
std::string oscillator_source(const OscillatorDesign& design, std::string_view name);

// The responses: "freq_hz,realised_db,realised_deg,ideal_db,ideal_deg", then one
// row a frequency (log-spaced from 1/10000 of the rate to just below half of it),
// frequencies "%.3f", levels "%.4f" dB, phases "%.3f" degrees (-300 dB where a
// response is 0). Line ends are LF: the table is for programs.
constexpr const char* RESPONSE_HEADER = "freq_hz,realised_db,realised_deg,ideal_db,ideal_deg\n";
std::string response_csv(const FilterDesign& design, int points = 400);

// The table's frequencies and the responses there, unrounded.
struct ResponsePoint {
  double freq_hz = 0;
  std::complex<double> realised, ideal;
};
std::vector<ResponsePoint> response_points(const FilterDesign& design, int points = 400);

// A coefficient's chain as the comments show it: "0.59321400 -> 0.59320068 (5
// instructions, truncations within 3.36 steps of 2^-23)".
std::string chain_note(double ideal, const Chain& chain);

// The lines of a program, comments first (";" and the text), each line ending in CR LF.
std::string program_text(const std::vector<Line>& lines);

}  // namespace design
