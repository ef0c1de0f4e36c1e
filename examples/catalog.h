// The example programs of examples/ and, for each, the figures its design
// predicts and how each is measured through sigrun. One table serves the test
// (every figure within its tolerance; a changed key coefficient caught) and
// `make examples` (the README's table of design and measured figures).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "examples/measure.h"

namespace examples {

// How a figure is shown. Gain: an output amplitude, shown in dB relative to
// `Check::reference` (the input amplitude). Degrees: a phase, compared modulo 360.
// Share: the worst of several figures over what each is allowed (design 0,
// tolerance 1).
enum class Unit { Gain, Degrees, Hertz, Passes, FullScale, Instructions, Share };

// What sigrun makes of a run's options: a plain run (the CSV of the passes and the
// final state), a sweep (--sweep: its table) or a spectrum (--spectrum: its peaks
// and the final state).
enum class RunKind { Plain, Sweep, Spectrum, Response };
RunKind run_kind(const std::string& options);

struct Check {
  std::string what;     // what is measured, for people ("gain at 999 Hz")
  std::string options;  // sigrun's options for the run, besides the code file and --csv
  std::function<double(const Observation&)> measure;
  double design;     // the figure the design formula gives
  double tolerance;  // |measured - design| allowed, in the figure's own unit (amplitudes in full scale)
  Unit unit;
  double reference = 1;
};

// A change of one key coefficient by a power of two: `line` of the source, exactly
// as it stands once, becomes `replacement`.
struct Mutation {
  std::string line;
  std::string replacement;
};

// A picture of the program by sigrun's --plot: the run's options (a check's
// run when they are the same) and what the picture shows, for the README.
struct Plot {
  std::string file;  // NAME-....svg, in the folder of the runs
  std::string options;
  std::string caption;
  // When set, what the picture's own run printed, as the caption goes on to say it
  // (so the page quotes the figures its command gives, not figures of other runs).
  std::function<std::string(const Observation&)> printed = nullptr;
};

struct Example {
  std::string name;  // the source is examples/NAME.SGA
  std::string does;  // one line for the README
  int instructions;  // a pass, as the source states it
  bool overflows_expected;  // false: every run must end with OVERFLOWS 0
  std::vector<Check> checks;
  Mutation mutation;
  std::vector<Plot> plots;
};

// Every example, in the README's order.
const std::vector<Example>& catalog();

bool within(const Check& check, double measured);

// A figure as the README shows it ("-3.01 dB", "994.88 Hz", "151", "0.3183").
std::string shown(const Check& check, double value);

// The check's tolerance as the README shows it, in the unit its figure is shown in;
// a gain's as the dB above and below the design that its amplitudes allow
// ("+0.10/-0.11 dB"), "-inf" below where they reach down to no signal.
std::string shown_tolerance(const Check& check);

// The check's design figure as the README shows it: shown(check, check.design),
// but for a share of what is allowed, whose design is the formula at every point.
std::string shown_design(const Check& check);

}  // namespace examples
