// The linear model of one pass of a straight-line program of LDA, ADD and SUB
// instructions on memory cells: every result is a linear function of the cells at
// the pass start, of the input cell's value in this pass and of the truncation of
// each right shift. From it come the program's own transfer function (the
// realised design's formula, without truncations), the frequency response of
// every instruction's result (for scaling: none may reach the limiter) and of each
// truncation to the output (for the noise and the measurement's tolerance).
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "isa/instruction.h"

namespace design {

class PassModel {
 public:
  // `code`: the pass's instructions after `input_cell` has been given the pass's
  // input (only LDA, ADD and SUB between memory cells and DAR are modelled; others
  // are taken as no operation). The output is `output_cell` at the end of the pass
  // (isa::DAR_CODE: DAR, which the OUT that ends `code` records).
  PassModel(const std::vector<isa::Instruction>& code, int input_cell, int output_cell);

  // The output's response to the input at `cycles` a pass (0..1/2).
  std::complex<double> response(double cycles) const;

  // The same, and each instruction's result's response to the input (`results`, one
  // per instruction), and the output's response to each truncation (`noise`, one per
  // right shift of a cell, in the order of the instructions).
  std::complex<double> responses(double cycles, std::vector<std::complex<double>>& results,
                                 std::vector<std::complex<double>>& noise) const;

  size_t noise_sources() const { return noise_count_; }
  // The instruction of each truncation.
  const std::vector<size_t>& noise_instructions() const { return noise_at_; }

 private:
  std::vector<std::complex<double>> solve(std::complex<double> delay, const std::vector<double>& right,
                                          bool transposed) const;

  size_t cells_ = 0;        // state variables (the cells that carry over), then the input, then the truncations
  size_t variables_ = 0;
  size_t noise_count_ = 0;
  std::vector<int> state_of_cell_;         // cell -> state index, -1 when not carried over
  std::vector<double> end_;                // the state cells at the pass end, cells_ x variables_
  std::vector<double> results_;            // each instruction's result, rows of variables_
  std::vector<double> output_;             // the output at the pass end, variables_
  std::vector<size_t> noise_at_;
};

}  // namespace design
