#include "design/coefficient.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isa/instruction_text.h"
#include "sim/engine.h"
#include "sim/scales.h"

namespace design {
namespace {

constexpr uint16_t SOURCE = 1, TARGET = 2, TEMP = 3;
constexpr double STEP = sim::CELL_STEP;

// One pass of the chain on the engine, from the cells given; the overflows it counted.
class OnePass : public sim::HeadlessHost {
 public:
  bool console_run(sim::MachineState& state) override {
    state.stop_code = sim::STOP_NONE;
    return true;
  }
  bool counts_overflows() const override { return true; }
  void overflows_counted(long long count) override { overflows += count; }
  bool pass_ended(sim::MachineState&, const sim::PassOutputs&) override { return false; }
  long long overflows = 0;
};

struct EngineResult {
  ChainCells cells;
  long long overflows = 0;
};

EngineResult run_on_engine(const std::vector<isa::Instruction>& code, ChainCells in, bool in_place) {
  isa::Program program;
  program.fill(isa::FILLER_INSTRUCTION);
  for (size_t i = 0; i < code.size(); ++i) program[i] = code[i];
  program[code.size()] = {isa::LDA, 0, 0, isa::NO_SHIFT, isa::EOP};
  static sim::MachineState state;
  sim::start_state(state);
  state.cells[SOURCE] = in.source;
  state.cells[TARGET] = in_place ? in.source : in.target;
  state.cells[TEMP] = in.temp;
  OnePass host;
  sim::run_engine(state, program, host);
  return {{state.cells[SOURCE], state.cells[TARGET], state.cells[TEMP]}, host.overflows};
}

struct Case {
  double value;
  int bits;
  ChainForm form = ChainForm::Assign;
  bool in_place = false;
  double input_bound = 0;
};

std::string describe(const Case& c, const Chain& chain) {
  std::string text = "value " + std::to_string(c.value) + " bits " + std::to_string(c.bits) +
                     (c.form == ChainForm::Accumulate ? " +=" : " =") + (c.in_place ? " in place" : "") + ":";
  for (const isa::Instruction& in : chain_instructions(chain.steps, c.in_place ? TARGET : SOURCE, TARGET, TEMP))
    text += "\n  " + isa::instruction_text(in, isa::TextStyle::Disassembler);
  return text;
}

// The inputs a chain is tried on: both ends of its range, the steps around 0 and
// around the ends, and seeded random values within the range.
std::vector<int32_t> inputs_for(double bound, std::mt19937& random) {
  const int32_t high = bound >= 1 ? isa::DATA_WORD_MAX : static_cast<int32_t>(std::floor(bound / STEP));
  const int32_t low = bound >= 1 ? isa::DATA_WORD_MIN : -high;
  std::vector<int32_t> xs;
  for (int32_t d = 0; d < 64; ++d) {
    xs.push_back(low + d);
    xs.push_back(high - d);
    xs.push_back(d);
    xs.push_back(-d);
  }
  for (int k = 0; k < 23; ++k) {
    for (const int32_t p : {1 << k, (1 << k) - 1, (1 << k) + 1}) {
      if (p <= high) xs.push_back(p);
      if (-p >= low) xs.push_back(-p);
    }
  }
  std::uniform_int_distribution<int32_t> any(low, high);
  for (int i = 0; i < 400; ++i) xs.push_back(any(random));
  return xs;
}

// Every chain against the engine: the cells it leaves are those run_chain says,
// nothing overflows, the target is value x x within the stated truncation bound
// (plus, for an accumulation, what it held), the temporary cell is the only other
// cell touched, and the value is within the precision asked.
void check_on_engine(const Case& c, const ChainResult& result, std::mt19937& random) {
  ASSERT_TRUE(result.ok) << c.value << ": " << result.error;
  const Chain& chain = result.chain;
  CoefficientRequest request;
  request.precision.bits = c.bits;
  EXPECT_LE(std::abs(chain.value - c.value), allowed_error(request.precision) * (1 + 1e-9)) << describe(c, chain);
  EXPECT_DOUBLE_EQ(chain.error, chain.value - c.value);
  const double bound = c.input_bound > 0 ? c.input_bound
                      : default_input_bound(c.in_place && c.form == ChainForm::Accumulate ? 1 + c.value : c.value);
  const std::vector<isa::Instruction> code =
      chain_instructions(chain.steps, c.in_place ? TARGET : SOURCE, TARGET, TEMP);
  int failures = 0;
  for (const int32_t x : inputs_for(bound, random)) {
    for (const int32_t before : {0, 12345, -54321}) {
      if (c.in_place && before != 0) continue;
      if (c.form == ChainForm::Assign && before != 0) continue;
      const ChainCells in{x, before, 777};
      const EngineResult engine = run_on_engine(code, in, c.in_place);
      const ChainCells model = run_chain(chain.steps, c.in_place ? ChainCells{x, x, 777} : in);
      const double start = c.in_place ? (c.form == ChainForm::Accumulate ? x : 0) : before;
      const double exact = start + chain.value * x;
      const double off = std::abs(engine.cells.target - exact);
      const bool good = engine.overflows == 0 && engine.cells.target == model.target &&
                        engine.cells.temp == model.temp && off <= chain.truncation_bound + 1e-6 &&
                        engine.cells.source == x &&
                        (chain.uses_temp() || engine.cells.temp == 777);
      if (!good && ++failures <= 3)
        ADD_FAILURE() << describe(c, chain) << "\n  x " << x << " before " << before << ": engine "
                      << engine.cells.target << " model " << model.target << " exact " << exact << " bound "
                      << chain.truncation_bound << " overflows " << engine.overflows;
    }
  }
}

ChainResult synthesize(const Case& c, bool csd = false) {
  CoefficientRequest request;
  request.value = c.value;
  request.precision.bits = c.bits;
  request.form = c.form;
  request.in_place = c.in_place;
  request.input_bound = c.input_bound;
  return csd ? csd_coefficient(request) : synthesize_coefficient(request);
}

TEST(Coefficient, EdgeValuesRunOnTheEngineAsStated) {
  const Case cases[] = {
      {0.593214, 16},
      {0.5, 16},
      {-0.25, 16},
      {0.999, 12},
      {-0.999, 20},
      {1.5, 16},
      {1.75, 16},
      {-1.999, 20},
      {1.9999, 12},
      {3.7, 16},
      {std::ldexp(1.0, -20), 24},
      {3e-5, 24},
      {-7.3e-6, 24},
      {1.0 / 3, 20},
      {0.0, 16},
      {1.125, 16, ChainForm::Assign, true},
      {0.3, 16, ChainForm::Assign, true},
      {-0.7, 16, ChainForm::Assign, true},
      {0.593214, 16, ChainForm::Accumulate},
      {-0.1234, 20, ChainForm::Accumulate},
      {2e-5, 24, ChainForm::Accumulate},
      {1.6, 16, ChainForm::Accumulate, false, 0.25},
      {0.25, 16, ChainForm::Accumulate, true},
      {0.75, 12, ChainForm::Assign, false, 0.125},
      {1e-9, 16, ChainForm::Assign, true},
      {-1, 16, ChainForm::Accumulate, true},
      {-1 + 1e-9, 16, ChainForm::Accumulate, true},
  };
  std::mt19937 random(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    check_on_engine(c, synthesize(c), random);
    check_on_engine(c, synthesize(c, true), random);
  }
}

TEST(Coefficient, RandomValuesRunOnTheEngineAndAreNeverLongerThanCsd) {
  std::mt19937 random(2920);
  std::uniform_real_distribution<double> value(-2, 2);
  for (const int bits : {12, 16, 20}) {
    for (int i = 0; i < 60; ++i) {
      const Case c{value(random), bits};
      const ChainResult best = synthesize(c), csd = synthesize(c, true);
      ASSERT_TRUE(csd.ok) << c.value << " " << csd.error;
      check_on_engine(c, best, random);
      EXPECT_LE(best.chain.steps.size(), csd.chain.steps.size()) << describe(c, best.chain);
    }
  }
}

// A target scaled in place by one factor 1 +- 2^-k is that one instruction: no copy
// of the target onto itself ahead of it.
TEST(Coefficient, InPlaceFactorsAreOneInstruction) {
  // A coefficient within the precision of 0 (or t += -t) clears the target in one step.
  for (const Case& zero : {Case{1e-9, 16, ChainForm::Assign, true}, Case{-1, 16, ChainForm::Accumulate, true},
                           Case{3e-6, 16, ChainForm::Assign, false}}) {
    const ChainResult r = synthesize(zero);
    ASSERT_TRUE(r.ok) << zero.value;
    EXPECT_EQ(r.chain.steps, (std::vector<ChainStep>{{isa::SUB, Cell::Target, Cell::Target, 0}})) << zero.value;
  }
  const struct {
    double value;
    const char* instruction;
  } cases[] = {{0.96875, "SUB M2 M2 R5 NOP"}, {1.125, "ADD M2 M2 R3 NOP"}, {0.75, "SUB M2 M2 R2 NOP"},
               {0.5, "LDA M2 M2 R1 NOP"}};
  std::mt19937 random(5);
  for (const auto& c : cases) {
    const Case request{c.value, 16, ChainForm::Assign, true, 0.8};
    const ChainResult r = synthesize(request);
    ASSERT_TRUE(r.ok) << c.value << ": " << r.error;
    const std::vector<isa::Instruction> code = chain_instructions(r.chain.steps, TARGET, TARGET, TEMP);
    ASSERT_EQ(code.size(), 1u) << describe(request, r.chain);
    EXPECT_EQ(isa::instruction_text(code[0], isa::TextStyle::Disassembler), c.instruction);
    check_on_engine(request, r, random);
  }
}

// A monotone accumulation moves the target only between its old value and its new
// one: on the engine it lands at the very ends of the range, from every source
// within the bound, without an overflow, where the shortest chain of some of these
// values (0.75 x as x - x/4, 0.9375 x as x - x/16) passes beyond the end on its way.
TEST(Coefficient, MonotoneAccumulationsStayBetweenTheOldAndTheNewValue) {
  struct Monotone {
    double value;
    int bits;
    double bound;
    size_t longest;  // instructions at most
  };
  const Monotone cases[] = {{0.75, 16, 1, 2},    {-0.75, 16, 1, 2},     {0.9375, 16, 1, 3},
                            {241.0 / 256, 24, 1, 4}, {0.1640625, 24, 1, 3}, {-0.593214, 16, 1, 6},
                            {1.5, 16, 0.5, 2},   {3e-5, 24, 1, 5},      {0.33203125, 24, 1, 4}};
  std::mt19937 random(21);
  int strayed = 0;
  for (const Monotone& m : cases) {
    SCOPED_TRACE(m.value);
    CoefficientRequest request;
    request.value = m.value;
    request.precision.bits = m.bits;
    request.form = ChainForm::Accumulate;
    request.input_bound = m.bound;
    if (!adds_monotonically(synthesize_coefficient(request).chain, synthesize_coefficient(request).chain.value))
      ++strayed;
    request.monotone = true;
    const ChainResult r = synthesize_coefficient(request);
    ASSERT_TRUE(r.ok) << r.error;
    const Case c{m.value, m.bits, ChainForm::Accumulate, false, m.bound};
    EXPECT_TRUE(adds_monotonically(r.chain, r.chain.value)) << describe(c, r.chain);
    EXPECT_LE(r.chain.steps.size(), m.longest) << describe(c, r.chain);
    check_on_engine(c, r, random);
    const std::vector<isa::Instruction> code = chain_instructions(r.chain.steps, SOURCE, TARGET, TEMP);
    const double margin = r.chain.truncation_bound + 2;
    int failures = 0;
    for (const int32_t x : inputs_for(m.bound, random)) {
      const double added = r.chain.value * x;
      if (std::abs(added) < 1) continue;
      const double end = added > 0 ? isa::DATA_WORD_MAX - margin : isa::DATA_WORD_MIN + margin;
      const double before = std::round(end - added);
      if (before > isa::DATA_WORD_MAX || before < isa::DATA_WORD_MIN) continue;
      const EngineResult engine = run_on_engine(code, {x, static_cast<int32_t>(before), 777}, false);
      const bool good = engine.overflows == 0 && std::abs(engine.cells.target - (before + added)) <=
                                                     r.chain.truncation_bound + 1e-6;
      if (!good && ++failures <= 3)
        ADD_FAILURE() << describe(c, r.chain) << "\n  x " << x << " before " << before << ": engine "
                      << engine.cells.target << " overflows " << engine.overflows;
    }
  }
  EXPECT_GE(strayed, 2);  // the cases hold chains that the rule mends
}

}  // namespace
}  // namespace design
