// Responses in time (--impulse, --step): the program run from its start state
// with one input fed a single sample of the amplitude at the first pass and zero
// after it (impulse), or the amplitude from the first pass on (step); the output's
// held value recorded pass by pass, and for a step its settling and overshoot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isa/instruction.h"
#include "sim/machine_state.h"
#include "workbench/program_facts.h"

namespace workbench {

enum class ResponseKind { Impulse, Step };

struct ResponseSetup {
  const isa::Program* program = nullptr;
  ProgramFacts facts;
  const sim::MachineState* start = nullptr;  // inputs, clock, overflow indication, --set applied
  ResponseKind kind = ResponseKind::Step;
  int input = 0, output = 0;
  int amplitude_mv = 1000;  // the input's sample: AMP / 2000 of full scale, truncated to its step
  long long passes = 1000;
};

struct ResponseRun {
  std::vector<double> time_ms;   // each completed pass's end
  std::vector<int16_t> samples;  // the output's held sample (q) after it
  long long overflows = 0;
  int16_t stop_code = sim::STOP_NONE;  // an error stop ended the run after the passes kept
  uint16_t stop_argument = 0;
};

ResponseRun run_response(const ResponseSetup& setup);

// The input's value in DataWord units for an amplitude in mV, as a generator at
// its peak gives it: AMP / 2000 x 2^23, truncated toward zero.
int32_t response_input_word(int amplitude_mv);

// A step's readouts from its output values (full-scale units) and their times:
// the final value is the last one; the response has settled at the first pass
// from which every value stays within SETTLE_BAND of the change from the first
// value to the final one (at least one output step); the overshoot is how far
// the farthest value beyond the final one lies, in percent of that change.
constexpr double SETTLE_BAND = 0.02;
struct StepReadouts {
  bool any = false;      // at least two values and a change
  double initial = 0, final_value = 0;
  double overshoot_percent = 0;
  bool settled = false;  // it entered the band for good within the first nine tenths of the run
  long long settling_pass = 0;  // the first pass in the band for good: as many passes before it
  double settling_ms = 0;       // the start of that pass (the end of the one before)
};
StepReadouts step_readouts(const std::vector<double>& values, const std::vector<double>& time_ms);

// The table: "pass,time_ms,OUTc,response", the output as q / 256 ("%.8f", exact)
// and over the input's value in full-scale units ("%.8f").
std::string response_table(const ResponseRun& run, int output, int amplitude_mv);

// The readouts in one line (UTF-8), for standard error and the plot.
std::string step_summary(const StepReadouts& readouts);

}  // namespace workbench
