/*
 * Turns a wanted frequency and level into a 2920 program whose two cells circle each other as
 * cosine and sine. For a given pass rate, the loop coefficient and the starting cosine are worked
 * out, realised as shift-and-add chains and written out as instructions; the finished lines are
 * then padded to the pass length. The coefficient depends on the rate, the program's length on the
 * coefficient, and the rate on the length, so without a requested rate the design is repeated at
 * growing lengths until it fits.
 */
#include "design/oscillator.h"

#include <algorithm>
#include <cmath>

#include "design/pass_rate.h"
#include "dos/console.h"
#include "dos/cp866.h"

namespace design {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr auto FREQ_TOO_HIGH = dos::cp866("частота %g Гц не ниже половины частоты проходов (%g Гц)");
constexpr auto FREQ_NOT_POSITIVE = dos::cp866("частота генератора должна быть больше 0 Гц");
constexpr auto LEVEL_OUT = dos::cp866("уровень %g вне пределов (0, %g]");
constexpr auto FREQ_NOT_MET =
    dos::cp866("частоту %g Гц не получить точнее %g Гц при 24-разрядной арифметике (ближе всего %.6f Гц)");
constexpr auto TOO_LONG_FOR_RATE = dos::cp866(
    "программе нужно %d команд за проход, а частота %g Гц при тактовой %g кГц даёт проход из %d; "
    "подойдёт частота не выше %g Гц");

// Cells: the cosine, the sine, the start flag, the start value, the temporary cell.
constexpr uint16_t COSINE = 1, SINE = 2, FLAG = 3, START = 4, TEMP = 5;
constexpr uint16_t KP4 = isa::KP0_CODE + 4;
constexpr uint16_t KP7 = isa::KP0_CODE + 7;
constexpr uint16_t KM1 = 63;


// Inverse of the f formula in at_rate: a pass turns the state by 2 asin(f / 2) radians. At 10000
// passes a second f = 0.618034 gives 0.628319 rad, which is 1000 Hz.
double loop_hz(double f, double rate) { return rate * 2 * std::asin(f / 2) / (2 * PI); }

std::vector<Line> code_for(const OscillatorDesign& d) {
  std::vector<Line> lines;
  const auto add = [&](isa::Instruction in, std::vector<std::string> comments = {}) { lines.push_back({in, comments}); };
  add({isa::LDA, isa::DAR_CODE, FLAG, isa::NO_SHIFT, isa::NOP},
      {"start-up: DAR := flag - 1/8 is negative only in the first pass, and then", "CNDS lets the three loads happen"});
  // The CNDS loads below test this sign, so nothing in between may write DAR.
  add({isa::ADD, isa::DAR_CODE, KM1, isa::NO_SHIFT, isa::NOP});
  bool first = true;
  for (const isa::Instruction& in : chain_instructions(d.start_chain.steps, KP4, START, TEMP)) {
    add(in, first ? std::vector<std::string>{dos::format("M4 := %.8f, the start of c (from KP4 = 0.5)", d.start_chain.value * 0.5)}
                  : std::vector<std::string>{});
    first = false;
  }
  add({isa::LDA, COSINE, START, isa::NO_SHIFT, isa::CNDS});
  add({isa::LDA, SINE, isa::KP0_CODE, isa::NO_SHIFT, isa::CNDS});
  // With 7/8 in the flag, later passes compute 7/8 - 1/8 = 3/4, and the loads stay off.
  add({isa::LDA, FLAG, KP7, isa::NO_SHIFT, isa::CNDS});
  // c := c - f s, then s := s + f c: each chain adds to its cell a function of the other.
  Chain minus = d.f_chain;
  // Reusing the +f chain gives both updates exactly the same f, which loop_hz and the level
  // formula assume.
  std::vector<isa::Instruction> down = chain_instructions(minus.steps, SINE, COSINE, TEMP);
  for (isa::Instruction& in : down) {
    // The chain for +f adds its terms to the target: for -f each ADD into the cosine
    // becomes SUB and each SUB an ADD (terms into the temporary cell stay as they are).
    if (in.b == COSINE) in.alu = in.alu == isa::ADD ? uint16_t{isa::SUB} : in.alu == isa::SUB ? uint16_t{isa::ADD} : in.alu;
  }
  first = true;
  for (const isa::Instruction& in : down) {
    add(in, first ? std::vector<std::string>{dos::format("c := c - f s, f = %.8f", d.f_chain.value)} : std::vector<std::string>{});
    first = false;
  }
  first = true;
  // Must follow the cosine's update: with the old c, each pass would multiply the amplitude by
  // sqrt(1 + f^2), about 1.118 for f = 0.5.
  for (const isa::Instruction& in : chain_instructions(d.f_chain.steps, COSINE, SINE, TEMP)) {
    add(in, first ? std::vector<std::string>{"s := s + f c (with the c just computed)"} : std::vector<std::string>{});
    first = false;
  }
  add({isa::LDA, isa::DAR_CODE, SINE, isa::NO_SHIFT, isa::NOP},
      {"OUT0 and OUT1 record DAR, so each value goes there one instruction earlier"});
  add({isa::LDA, 0, 0, isa::NO_SHIFT, isa::OUT0});
  add({isa::LDA, isa::DAR_CODE, COSINE, isa::NO_SHIFT, isa::NOP});
  add({isa::LDA, 0, 0, isa::NO_SHIFT, isa::OUT0 + 1});
  return lines;
}

// The design at a rate: f to the precision the frequency asks.
OscillatorDesign at_rate(const OscillatorSpec& spec, double rate) {
  OscillatorDesign d;
  d.spec = spec;
  d.rate_hz = rate;
  // At half the rate f would reach 2, and the 1 - f^2 / 4 that the level is divided by would be
  // zero.
  if (spec.freq_hz >= rate / 2) {
    d.error = dos::format(FREQ_TOO_HIGH.c_str(), spec.freq_hz, rate / 2);
    return d;
  }
  d.f = 2 * std::sin(PI * spec.freq_hz / rate);
  const double allowed = spec.freq_error_hz > 0 ? spec.freq_error_hz : 1e-4 * spec.freq_hz;
  bool met = false;
  // Stops at the coarsest precision whose realised frequency, not its coefficient, is within
  // tolerance.
  for (int bits = 8; bits <= MAX_BITS && !met; ++bits) {
    CoefficientRequest r;
    r.value = d.f;
    r.precision.bits = bits;
    // The product is added to what the cell already holds; code_for's swap of ADD and SUB relies
    // on this too.
    r.form = ChainForm::Accumulate;
    r.input_bound = 1;
    const ChainResult c = synthesize_coefficient(r);
    if (!c.ok) continue;
    d.f_chain = c.chain;
    d.realised_hz = loop_hz(c.chain.value, rate);
    met = std::abs(d.realised_hz - spec.freq_hz) <= allowed;
  }
  if (!met) {
    d.error = dos::format(FREQ_NOT_MET.c_str(), spec.freq_hz, allowed, d.realised_hz);
    return d;
  }
  // c starts at A0 with s = 0: the invariant c^2 + s^2 - f c s keeps A0^2, and both
  // swing by sqrt(A0^2 / (1 - f^2 / 4)); A0 is the level times sqrt(1 - f^2 / 4).
  const double fr = d.f_chain.value;
  // Uses the realised f, since that is what the loop runs with. Level 0.5 and f = 0.618034 give
  // 0.475528, so the chain from KP4 must multiply by 0.951057.
  d.start = spec.level * std::sqrt(1 - fr * fr / 4);
  CoefficientRequest r;
  r.value = d.start / 0.5;
  r.precision.bits = 16;
  r.input_bound = 0.5;
  const ChainResult start = synthesize_coefficient(r);
  if (!start.ok) {
    d.error = start.error;
    return d;
  }
  d.start_chain = start.chain;
  const double a0 = start.chain.value * 0.5;
  d.realised_level = a0 / std::sqrt(1 - fr * fr / 4);
  d.lines = code_for(d);
  d.ok = true;
  return d;
}

}  // namespace

OscillatorDesign design_oscillator(const OscillatorSpec& spec) {
  OscillatorDesign refused;
  refused.spec = spec;
  // Written as a negation so that NaN is refused too.
  if (!(spec.freq_hz > 0)) {
    refused.error = FREQ_NOT_POSITIVE.c_str();
    return refused;
  }
  if (!(spec.level > 0 && spec.level <= MAX_LEVEL)) {
    refused.error = dos::format(LEVEL_OUT.c_str(), spec.level, MAX_LEVEL);
    return refused;
  }
  if (spec.rate_hz > 0) {
    int length = 0;
    refused.error = pass_length_for(spec.rate_hz, spec.clock_khz, length);
    if (!refused.error.empty()) return refused;
    OscillatorDesign d = at_rate(spec, spec.rate_hz);
    if (!d.ok) return d;
    const int needed = static_cast<int>(d.lines.size());
    // The output is the last four lines, so size - 4 is its first; code_for must keep it that way.
    if (needed > isa::PROGRAM_LENGTH || !place_eop(d.lines, length, d.lines.size() - 4)) {
      d.ok = false;
      d.error = dos::format(TOO_LONG_FOR_RATE.c_str(), needed, spec.rate_hz, spec.clock_khz, length,
                            rate_for(spec.clock_khz, needed));
      return d;
    }
    d.pass_length = length;
    return d;
  }
  int length = 16;
  for (int round = 0; round < 16; ++round) {
    OscillatorDesign d = at_rate(spec, rate_for(spec.clock_khz, length));
    if (!d.ok) return d;
    const int needed = static_cast<int>(d.lines.size());
    if (needed <= length && place_eop(d.lines, length, d.lines.size() - 4)) {
      d.pass_length = length;
      return d;
    }
    // Jumps to the length just needed, but grows by at least one so that a failed place_eop is not
    // retried unchanged: 22 lines at length 16 lead to 22, and a failure there to 23.
    length = std::max(needed, length + 1);
  }
  refused.error = dos::format(TOO_LONG_FOR_RATE.c_str(), length, 0.0, spec.clock_khz, length, 0.0);
  return refused;
}

}  // namespace design
