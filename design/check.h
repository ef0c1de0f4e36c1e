// --check: a design assembled through the assembler's own scanner and measured
// through the workbench as library calls (its sweep for a filter, its spectrum
// for an oscillator), then held to the realised design's formula within
// the arithmetic's tolerance that examples/README.md derives: the conversions'
// error at one frequency, (4/pi)(1/512)(1 + |H|), plus the truncations', (4/pi) 2^-23
// times the sum of their gains to the output there (where the examples' simpler
// programs take 2^-16 for them), plus the printed last digit.
#pragma once

#include <string>
#include <vector>

#include "design/filter.h"
#include "design/oscillator.h"
#include "isa/instruction.h"

namespace design {

// The program of a source text as sigasm assembles it; false (and `error`, CP866)
// when the assembler marks a field or the source is longer than 192 instructions.
bool assemble_source(const std::string& source, isa::Program& program, std::string& error);

struct CheckPoint {
  int frequency_hz = 0;
  double measured = 0, formula = 0, ideal = 0;  // amplitudes of the output for the sweep's 1000 mV (full scale)
  double tolerance = 0;
  double measured_deg = 0, formula_deg = 0, phase_tolerance = 0;
  bool phase_checked = false;
  bool ok = false;
};

struct CheckResult {
  bool ok = false;         // every point within its tolerance
  std::string error;       // CP866: the program could not be assembled or run
  std::vector<CheckPoint> points;
  double worst_share = 0;  // the largest |measured - formula| over what its point allows
  double ideal_distance = 0;  // the largest |formula - ideal| (the coefficients' rounding), full scale
};

// The sweep of the filter's program from IN0 to OUT0 at `points` log-spaced
// frequencies, on `jobs` threads.
CheckResult check_filter(const FilterDesign& design, const isa::Program& program, int points, int jobs);

struct OscillatorCheck {
  bool ok = false;
  std::string error;
  double measured_hz = 0, measured_level = 0;
  double hz_tolerance = 0, level_tolerance = 0;
};

// The spectrum of OUT0 over 2^20 passes: the strongest peak's frequency and level
// against the design's.
OscillatorCheck check_oscillator(const OscillatorDesign& design, const isa::Program& program);

}  // namespace design
