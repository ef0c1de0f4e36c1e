// A sine oscillator: two integrators in a loop, c := c - f s; s := s + f c, each
// step adding to one cell a function of the other only, so that in 24-bit
// arithmetic the step maps the integer pairs one to one and the state runs round a
// closed orbit: the amplitude cannot drift however long it runs. The frequency is
// 2 asin(f / 2) radians a pass; f is a chain (design/coefficient.h) to the
// precision the frequency asks.
#pragma once

#include <string>
#include <vector>

#include "design/coefficient.h"
#include "design/filter.h"

namespace design {

struct OscillatorSpec {
  double freq_hz = 0;
  double level = 0.5;  // the amplitude of the sine, full scale 1
  double rate_hz = 0;  // 0: the shortest pass at the clock
  double clock_khz = DEFAULT_CLOCK_KHZ;
  double freq_error_hz = 0;  // the realised frequency's distance allowed; 0: 1e-4 of it
};

constexpr double MAX_LEVEL = HEADROOM;  // the sine's peak, as a filter's nodes

struct OscillatorDesign {
  bool ok = false;
  std::string error;  // CP866
  OscillatorSpec spec;
  int pass_length = 0;
  double rate_hz = 0;
  double f = 0;         // the ideal loop coefficient
  Chain f_chain;        // its chain
  double start = 0;     // c at the start (the ideal), for the level asked
  Chain start_chain;    // its chain from KP4 (0.5)
  double realised_hz = 0, realised_level = 0;
  std::vector<Line> lines;
};

OscillatorDesign design_oscillator(const OscillatorSpec& spec);

}  // namespace design
