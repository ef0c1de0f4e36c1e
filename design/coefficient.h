// A coefficient as the chip computes it: a chain of LDA, ADD and SUB instructions
// whose shifted terms add up to `to = value x from` (or `to += value x from`).
//
// What each instruction does is the engine's rule (sim/engine_operations.h): a right
// shift divides by 2^k and truncates toward zero, so each one errs by at most
// (2^k - 1)/2^k of a step of 2^-23; a left shift and every ADD, SUB and LDA result
// pass the limiter, which saturates in the mode the filters run in. A chain is
// only offered when none of its results or shifted operands can reach the limiter
// for any source within its bound, and its truncation bound covers every right
// shift it makes.
//
// The search tries, besides the canonical signed digits (CSD, the baseline), the
// forms the chip gives for free: the target as its own operand A (`ADD t t R3`
// multiplies t by 1.125, `SUB t t L1` negates it, `LDA t t R7` scales it), so
// factored chains such as P (1 + 2^-a)(1 - 2^-b) + Q count; digits below 2^-13 are
// reached by scaling the target (or the temporary cell) down after they are added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isa/instruction.h"

namespace design {

// The cells a chain uses: the source x, the target t and the temporary cell.
enum class Cell : uint8_t { Source, Target, Temp };

// One instruction of a chain: its ALU code (isa::LDA, ADD or SUB), destination B,
// source A and shift count as isa::shift_count gives it (1..13 right, -1 and -2
// left, 0 none).
struct ChainStep {
  uint16_t alu = isa::LDA;
  Cell b = Cell::Target;
  Cell a = Cell::Source;
  int shift = 0;
  friend bool operator==(const ChainStep& x, const ChainStep& y) {
    return x.alu == y.alu && x.b == y.b && x.a == y.a && x.shift == y.shift;
  }
};

// to = value x from, or to += value x from.
enum class ChainForm : uint8_t { Assign, Accumulate };

// How close the realised coefficient must be: `error` when it is above 0, else half
// a step of 2^-bits (the value rounded to `bits` bits after the point).
struct Precision {
  int bits = 16;
  double error = 0;
};
constexpr int MIN_BITS = 1;
constexpr int MAX_BITS = 24;
constexpr double MIN_ERROR = 1.0 / (1 << 25);  // half a step of 2^-24
double allowed_error(const Precision& precision);

// The largest magnitude of a coefficient that a chain is made for.
constexpr double MAX_COEFFICIENT = 4;

struct CoefficientRequest {
  double value = 0;
  Precision precision;
  ChainForm form = ChainForm::Assign;
  bool in_place = false;   // the source is the target itself: t = value t (or t += value t)
  bool temp = true;        // the temporary cell may be used
  double input_bound = 0;  // |x| never exceeds this (1 is full scale); 0: default_input_bound
  // For an accumulation from another cell: every partial sum that the chain adds to
  // the target lies between 0 and the value, so that the target moves only between
  // its old value and its new one and meets the limiter only where that sum itself
  // does. Where the shortest chain's partials stray, the value's binary digits of
  // one sign, or its chain in the temporary cell added in one step, serve instead.
  bool monotone = false;
};

// Where no bound is given: full scale for |value| <= 1, else just below the input
// whose product reaches full scale, (1 - 2^-10) / |value|, which leaves the
// truncations room.
constexpr double INPUT_MARGIN = 1.0 / 1024;
double default_input_bound(double value);

struct Chain {
  std::vector<ChainStep> steps;
  double value = 0;  // the coefficient the steps realise (the nearest double of its exact value)
  double error = 0;  // value - the coefficient asked
  // |result on the chip - value x| is at most this many steps of 2^-23, for every x
  // within the bound (from the right shifts' truncations).
  double truncation_bound = 0;
  // After each step, the coefficient of x its destination holds; for an accumulation
  // into the target, what the chain has added to it so far.
  std::vector<double> partials;
  bool uses_temp() const;
};

// A chain, or why there is none: `error` (CP866) says what is wrong without a place,
// so that a caller can put it at a line of its own.
struct ChainResult {
  bool ok = false;
  Chain chain;
  std::string error;
};

// The shortest chain for the request (never longer than csd_coefficient's at the
// same precision, unless `monotone` rules that one out); among equally short ones
// the one with the smallest coefficient error, then the smallest truncation bound.
ChainResult synthesize_coefficient(const CoefficientRequest& request);

// True when every partial of the chain's steps into the target lies between 0 and
// `value` (within a billionth of it): what `monotone` asks of an accumulation.
bool adds_monotonically(const Chain& chain, double value);

// The baseline: the canonical signed digits of the value rounded to the precision's
// step (the coarsest step whose half is within the error), built by the same rules.
ChainResult csd_coefficient(const CoefficientRequest& request);

// The three cells of a chain as DataWord integers.
struct ChainCells {
  int32_t source = 0, target = 0, temp = 0;
};

// What the chip leaves in the cells after the chain, in saturation mode (the
// engine's rules written out for one chain; the tests hold them to the engine).
ChainCells run_chain(const std::vector<ChainStep>& steps, ChainCells cells);

// The chain's instructions on the given operand codes (the source is the target
// for an in-place chain), each with the analog code NOP.
std::vector<isa::Instruction> chain_instructions(const std::vector<ChainStep>& steps, uint16_t source,
                                                 uint16_t target, uint16_t temp);

// A linear combination `target = sum coefficient_i x source_i`, each term to its own
// precision: one chain per term, the term of the target itself first (in place),
// the others accumulated. The temporary cell (-1: none) serves the chains that
// need one; it must not be a source or the target.
struct Term {
  double coefficient = 0;
  uint16_t source = 0;
  Precision precision;
  double input_bound = 0;  // as in CoefficientRequest
};
struct CombinationResult {
  bool ok = false;
  std::vector<isa::Instruction> instructions;
  std::vector<Chain> chains;  // one per term, in the order they run
  std::vector<size_t> order;  // the index in `terms` of each chain
  double truncation_bound = 0;  // steps of 2^-23, all chains together
  std::string error;            // CP866, when not ok
  size_t failed_term = 0;       // the term the error is about
};
// `chain` makes each term's chain: the shortest (synthesize_coefficient), or the
// canonical digits (csd_coefficient), which are quick.
CombinationResult synthesize_combination(uint16_t target, const std::vector<Term>& terms, int temp,
                                         ChainResult (*chain)(const CoefficientRequest&) = synthesize_coefficient);

}  // namespace design
