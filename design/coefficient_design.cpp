/*
 * Turns one coefficient request into a finished report: it refuses a clashing temporary cell, runs
 * the synthesis, measures the result against the canonical signed-digit chain, then renders the
 * chosen chain as instructions and text. A refusal returns early with ok still false and only the
 * fields set so far.
 */
#include "design/coefficient_design.h"

#include <algorithm>

#include "dos/console.h"
#include "dos/cp866.h"
#include "isa/instruction_text.h"

namespace design {

namespace {

constexpr auto SAME_CELLS = dos::cp866("ячейки --to, --from и --temp должны различаться (кроме --to = --from)");
constexpr auto COEF_HEAD = dos::cp866("; %s = %.10g x %s: %zu команд (CSD: %zu)\n");
constexpr auto COEF_VALUE = dos::cp866("; реализовано %.12g, ошибка %.3g (допуск %.3g)\n");
constexpr auto COEF_TRUNCATION = dos::cp866("; усечения сдвигов: не более %.3f шага 2^-23 при |%s| до %.6g\n");

}  // namespace

CoefficientDesign design_coefficient(CoefficientRequest request, int from, int to, int temp) {
  CoefficientDesign d;
  if (temp == from || temp == to) {
    d.error = SAME_CELLS.c_str();
    return d;
  }
  // Overwrites whatever the caller set, and comes before the copy so that d.request shows the form
  // really synthesized.
  request.in_place = from == to;
  d.request = request;
  const ChainResult best = synthesize_coefficient(request);
  if (!best.ok) {
    d.error = best.error;
    return d;
  }
  // Serves only as a yardstick: if it fails, the design still succeeds and the count stays 0.
  const ChainResult csd = csd_coefficient(request);
  d.ok = true;
  d.chain = best.chain;
  d.csd_steps = csd.ok ? csd.chain.steps.size() : 0;
  d.allowed = allowed_error(request.precision);
  // A bound of 0 or less means unset and takes the value's default; 0.25 stays 0.25, while 3
  // becomes 1.
  d.input_bound = std::min(request.input_bound > 0 ? request.input_bound : default_input_bound(request.value), 1.0);
  d.instructions = chain_instructions(best.chain.steps, static_cast<uint16_t>(from), static_cast<uint16_t>(to),
                                      static_cast<uint16_t>(temp));
  const std::string to_name = "M" + std::to_string(to), from_name = "M" + std::to_string(from);
  d.text = dos::format(COEF_HEAD.c_str(), to_name.c_str(), request.value, from_name.c_str(), best.chain.steps.size(),
                       d.csd_steps);
  d.text += dos::format(COEF_VALUE.c_str(), best.chain.value, best.chain.error, d.allowed);
  d.text += dos::format(COEF_TRUNCATION.c_str(), best.chain.truncation_bound, from_name.c_str(), d.input_bound);
  for (const isa::Instruction& in : d.instructions) d.text += isa::instruction_text(in, isa::TextStyle::Disassembler) + "\n";
  return d;
}

}  // namespace design
