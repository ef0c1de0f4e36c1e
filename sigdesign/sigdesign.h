// The sigdesign program: a coefficient into an instruction chain, a filter or an
// oscillator into a checked five-field source.
//
//   sigdesign coef VALUE [--bits N | --error E] [--from CELL] [--to CELL] [--temp CELL] [--bound X]
//   sigdesign filter BAND FAMILY ORDER --fc HZ [--fc2 HZ] [--ripple DB] [--stopband DB]
//             [--rate HZ | --clock KHZ] [--error E] [--scale peak|l2] [-o NAME.SGA] [--check]
//   sigdesign oscillator --freq HZ [--level L] [--rate HZ | --clock KHZ] [-o NAME.SGA] [--check]
//   sigdesign source NAME.sgs [-o NAME.SGA]
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sigdesign {

enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_FAILED = 1,  // a usage error, a refused design, a file not written, a check outside its tolerance
};

// Runs one command; `arguments` are those after the program name. Messages go to
// `out` (what was made) and `err` (what went wrong), through the console writer.
// Gives the exit status.
int run_sigdesign(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace sigdesign
