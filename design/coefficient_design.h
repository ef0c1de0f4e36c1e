// What `sigdesign coef` makes of a coefficient: the chain for TO = VALUE x FROM (the
// shortest, beside the length of the canonical signed digits), its instructions on
// the cells given and the text the command writes (CP866: three comment lines, then
// the instructions as sigdis writes them, each line ending in a line feed).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "design/coefficient.h"
#include "isa/instruction.h"

namespace design {

struct CoefficientDesign {
  bool ok = false;
  std::string error;       // CP866: why there is no chain
  CoefficientRequest request;
  Chain chain;
  size_t csd_steps = 0;    // the baseline's length (0 when it has none)
  double allowed = 0;      // the error the precision allows
  double input_bound = 0;  // the |FROM| the truncation bound holds for (at most 1)
  std::vector<isa::Instruction> instructions;
  std::string text;
};

// The chain of `request` (its in_place set here, from from == to) on cells M`from`,
// M`to` and M`temp`, or why not (the temporary cell must be neither
// the source nor the target; then the synthesis's refusals).
CoefficientDesign design_coefficient(CoefficientRequest request, int from, int to, int temp);

}  // namespace design
