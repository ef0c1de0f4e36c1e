#include "design/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <optional>
#include <functional>

#include "design/pass_model.h"
#include "design/pass_rate.h"
#include "design/prototype.h"
#include "design/sections.h"
#include "design/structures.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/scales.h"

namespace design {

namespace {

using cd = std::complex<double>;

constexpr auto EDGE_TOO_HIGH = dos::cp866("граничная частота %g Гц не ниже половины частоты проходов (%g Гц)");
constexpr auto EDGES_OUT_OF_ORDER = dos::cp866("верхняя граница полосы (--fc2 %g Гц) должна быть выше нижней (--fc %g Гц)");
constexpr auto EDGE_NOT_POSITIVE = dos::cp866("граничная частота должна быть больше 0 Гц");
constexpr auto BAD_ORDER = dos::cp866("порядок фильтра %d вне пределов 1..%d");
constexpr auto PROTOTYPE_FAILED = dos::cp866("прототип фильтра не рассчитан (проверьте --ripple и --stopband)");
constexpr auto POLE_TOO_CLOSE =
    dos::cp866("полюс на радиусе %.8f слишком близок к единичной окружности для 24-разрядной арифметики; самая "
               "узкая полоса, которая получается: %s %.3g Гц");
constexpr auto PRECISION_NOT_MET = dos::cp866(
    "24-разрядная арифметика не даёт этой точности при %g Гц: ошибка коэффициентов или шум округлений "
    "больше допуска %.3g (его задаёт --error)");
constexpr auto TOO_LONG_FOR_RATE = dos::cp866(
    "программе нужно %d команд за проход, а частота %g Гц при тактовой %g кГц даёт проход из %d; "
    "подойдёт частота не выше %g Гц");
constexpr auto TOO_LONG_AT_RATE =
    dos::cp866("программе нужно %d команд за проход, а частота %g Гц при тактовой %g кГц даёт проход из %d");
constexpr auto TOO_LONG = dos::cp866("программе нужно %d команд за проход, больше %d");
constexpr auto TOO_MANY_CELLS = dos::cp866("фильтру нужно %d ячеек памяти, больше 39");
constexpr auto WIDTH_LOWEST = dos::cp866("--fc");
constexpr auto WIDTH_BAND = dos::cp866("ширина полосы");


constexpr int PREFIX = 12;  // clear DAR, IN0, CVTS, CVT7..CVT0, the copy into M1

// What a section's code does, as its model tells: the largest result of its
// instructions for a full-scale sine at the cascade's input (`before`: the cascade's
// response up to the section's input), per cell, and its response.
struct SectionAnalysis {
  std::vector<double> cell_peak;  // by cell
  double internal_peak = 0;       // of the results before the output's combination
  double output_peak = 0;         // of the output combination's results
  std::vector<cd> response;       // on the grid
};

SectionAnalysis analyse(const SectionCode& code, int u, const std::vector<double>& grid,
                        const std::vector<cd>& before, Scaling scaling) {
  SectionAnalysis a;
  std::vector<isa::Instruction> ins = instructions_of(code.lines);
  std::vector<bool> output_line = code.output_line;
  int out = code.output;
  if (!code.tail.empty()) {
    // The output is read before the tail: into DAR, as the program's end does.
    ins.push_back({isa::LDA, isa::DAR_CODE, u16(out), isa::NO_SHIFT, isa::NOP});
    for (const Line& l : code.tail) ins.push_back(l.instruction);
    output_line.resize(ins.size(), true);
    out = isa::DAR_CODE;
  }
  const PassModel model(ins, u, out);
  a.cell_peak.assign(isa::DAR_CODE + 1, 0.0);
  std::vector<cd> results, noise;
  std::vector<double> sum_squares(ins.size(), 0.0);
  size_t uniform = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    const cd h = model.responses(grid[i], results, noise);
    a.response.push_back(h);
    const bool counted = on_uniform_grid(grid[i]);
    uniform += counted;
    // Squares here (no square root a point), their roots at the end.
    const double b = std::norm(before[i]);
    for (size_t k = 0; k < ins.size(); ++k) {
      const double m = std::norm(results[k]) * b;
      if (scaling == Scaling::L2) {
        if (counted) sum_squares[k] += m;
        continue;
      }
      a.cell_peak[ins[k].b] = std::max(a.cell_peak[ins[k].b], m);
      if (!output_line[k]) a.internal_peak = std::max(a.internal_peak, m);
      else a.output_peak = std::max(a.output_peak, m);
    }
  }
  if (scaling == Scaling::Peak) {
    for (double& p : a.cell_peak) p = std::sqrt(p);
    a.internal_peak = std::sqrt(a.internal_peak);
    a.output_peak = std::sqrt(a.output_peak);
  }
  if (scaling == Scaling::L2) {
    for (size_t k = 0; k < ins.size(); ++k) {
      // The RMS for a white input of full-scale RMS (Parseval, over the uniform
      // frequencies only); as a peak, sqrt(2) of it.
      const double m = std::sqrt(2 * sum_squares[k] / static_cast<double>(std::max<size_t>(uniform, 1)));
      a.cell_peak[ins[k].b] = std::max(a.cell_peak[ins[k].b], m);
      if (!output_line[k]) a.internal_peak = std::max(a.internal_peak, m);
      else a.output_peak = std::max(a.output_peak, m);
    }
  }
  return a;
}

struct Chosen {
  SectionCode code;
  IdealSection ideal;
  int bits = 0;
  double error = 0;
  SectionAnalysis analysis;
};

}  // namespace

const char* band_name(Band band) {
  switch (band) {
    case Band::Lowpass:
      return "lowpass";
    case Band::Highpass:
      return "highpass";
    case Band::Bandpass:
      return "bandpass";
    case Band::Bandstop:
      return "bandstop";
  }
  return "";
}

const char* family_name(Family family) {
  switch (family) {
    case Family::Butterworth:
      return "butterworth";
    case Family::Chebyshev1:
      return "chebyshev1";
    case Family::Chebyshev2:
      return "chebyshev2";
    case Family::Elliptic:
      return "elliptic";
    case Family::Bessel:
      return "bessel";
  }
  return "";
}

std::vector<double> band_edges(const FilterSpec& spec) {
  if (spec.band == Band::Bandpass || spec.band == Band::Bandstop) return {spec.fc_hz, spec.fc2_hz};
  return {spec.fc_hz};
}

bool ideal_design(const FilterSpec& spec, double rate_hz, Zeros& zeros, Zeros& poles, double& gain) {
  const Prototype p = prototype(spec, spec.fc_hz / rate_hz, spec.fc2_hz / rate_hz);
  zeros = p.zeros;
  poles = p.poles;
  gain = p.gain;
  return p.ok;
}

std::complex<double> ideal_response(const FilterDesign& design, double cycles) {
  return evaluate_zpk(design.zeros, design.poles, design.gain, cycles);
}

std::complex<double> realised_response(const FilterDesign& design, double cycles) {
  return PassModel(design.body, design.input_cell, design.output_cell).response(cycles);
}

namespace {

// One round of design_at_rate (below). `share`: the part of the error each section's budget is made of (the shares of
// the sections add up to about the whole).
// `feasible_only`: the baseline chains throughout, which tell quickly whether the
// design can be made at all, but not its shortest program.
FilterDesign design_sections(const FilterSpec& spec, double rate, double share, bool feasible_only, bool& narrow,
                             double& narrow_radius) {
  FilterDesign design;
  design.spec = spec;
  design.rate_hz = rate;
  narrow = false;
  const double f1 = spec.fc_hz / rate, f2 = spec.fc2_hz / rate;
  const Prototype proto = prototype(spec, f1, f2);
  if (!proto.ok) {
    design.error = PROTOTYPE_FAILED.c_str();
    return design;
  }
  design.zeros = proto.zeros;
  design.poles = proto.poles;
  design.gain = proto.gain;
  design.single_precision_error = proto.single_precision_error;
  std::vector<double> edges = {f1};
  if (spec.band == Band::Bandpass || spec.band == Band::Bandstop) edges.push_back(f2);
  const std::vector<double> grid = frequency_grid(proto.poles, edges);
  std::vector<IdealSection> sections = sections_of(proto.zeros, proto.poles);
  const size_t count = sections.size();
  // The ideal cascade's gains: each section's output peaks at HEADROOM for a
  // full-scale sine, the last gives the design's own gain.
  std::vector<cd> before(grid.size(), cd(1, 0));
  std::vector<std::vector<cd>> ideal_of(count);
  {
    std::vector<cd> cumulative(grid.size(), cd(1, 0));
    for (size_t k = 0; k < count; ++k) {
      IdealSection& s = sections[k];
      s.k = 1;
      double peak = 0;
      for (size_t i = 0; i < grid.size(); ++i) peak = std::max(peak, std::abs(cumulative[i] * s.response(grid[i])));
      s.k = (k + 1 < count ? HEADROOM : 1.0) / peak;
      for (size_t i = 0; i < grid.size(); ++i) cumulative[i] *= s.response(grid[i]);
    }
    // The last section's gain makes the whole the design's.
    double total_peak = 0;
    for (size_t i = 0; i < grid.size(); ++i) total_peak = std::max(total_peak, std::abs(cumulative[i]));
    (void)total_peak;
    for (size_t k = 0; k < count; ++k) {
      ideal_of[k].resize(grid.size());
      for (size_t i = 0; i < grid.size(); ++i) ideal_of[k][i] = sections[k].response(grid[i]);
    }
  }
  std::vector<cd> ideal_total(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) ideal_total[i] = evaluate_zpk(proto.zeros, proto.poles, proto.gain, grid[i]);
  const double budget = share * spec.error / static_cast<double>(count);

  std::vector<Line> body, tail;
  int u = INPUT_CELL, next = FIRST_CELL;
  std::vector<cd> realised_before(grid.size(), cd(1, 0));
  for (size_t k = 0; k < count; ++k) {
    IdealSection s = sections[k];
    // The rest of the cascade around this section, for its share of the error.
    std::vector<double> others(grid.size(), 1.0);
    for (size_t i = 0; i < grid.size(); ++i)
      for (size_t j = 0; j < count; ++j)
        if (j != k) others[i] *= std::abs(ideal_of[j][i]);
    std::vector<Structure> structures = s.order == 2 ? std::vector<Structure>{Structure::StateVariable, Structure::Direct}
                                                     : std::vector<Structure>{Structure::Leaky, Structure::Direct};
    if (trapezoid_fits(s)) structures.insert(structures.begin(), Structure::Trapezoid);
    const bool last = k + 1 == count;
    IdealSection unit = s;
    unit.k = 1;
    const std::vector<OutputForm> forms = s.order == 2 ? output_forms(unit) : std::vector<OutputForm>{};
    Chosen best;
    bool found = false;
    for (const Structure structure : structures) {
      // The scaling: a first round at 16 bits finds the peaks of the states, from
      // which the input's scale g follows; the precision then rises until the
      // section's share of the error is met.
      Peaks peaks;
      peaks.input = 1;
      double input_peak = 0;
      for (size_t i = 0; i < grid.size(); ++i) input_peak = std::max(input_peak, std::abs(realised_before[i]));
      peaks.input = std::max(input_peak, 1e-6);
      double g = 1;
      // Bit 3 of the variant: the section made at half its gain and its output then
      // doubled by a left shift (exact), when its sums would otherwise pass full
      // scale on the way to an output that does not. For the loop, bit 2: its scale
      // lowered until the output's largest weight is a power of two; the bits
      // from 4 up: which of its output forms.
      const int variants = structure == Structure::StateVariable ? 16 * static_cast<int>(forms.size()) : 16;
      const auto make = [&](int bits, int variant) {
        IdealSection half = s;
        const bool doubled = (variant & 8) != 0;
        if (doubled) half.k /= 2;
        SectionCode code;
        switch (structure) {
          case Structure::StateVariable: {
            const OutputForm& form = forms[static_cast<size_t>((variant & (BASELINE_CHAINS - 1)) >> 4)];
            const double scale = (variant & 4) ? power_of_two_scale(form, half.k, g) : g;
            code = state_variable(half, scale, u, next, bits, peaks, variant, form);
            break;
          }
          case Structure::Leaky:
            code = leaky(half, g, u, next, bits, peaks, variant);
            break;
          case Structure::Direct:
            code = direct(half, u, next, bits, peaks, variant);
            break;
          case Structure::Trapezoid:
            code = trapezoid(half, u, next, bits, peaks, variant, last);
            break;
        }
        if (code.ok && doubled) {
          const uint16_t y = u16(code.output);
          code.lines.push_back({{isa::LDA, y, y, isa::left_shift_code(1), isa::NOP}, {"y := 2 y"}});
          code.output_line.push_back(true);
        }
        return code;
      };
      if (structure == Structure::StateVariable && forms.empty()) continue;
      bool ok = true;
      for (int round = 0; round < 3 && ok; ++round) {
        // The first variant that can be made (the forms' chains differ in what they
        // take) tells the peaks.
        SectionCode trial;
        for (int variant = 0; variant < variants && !trial.ok; variant += 16)
          trial = make(16, variant | BASELINE_CHAINS);
        if (!trial.ok) {
          ok = false;
          break;
        }
        const SectionAnalysis a = analyse(trial, u, grid, realised_before, spec.scaling);
        peaks.node = a.cell_peak;
        if (!scales_with_gain(structure) && a.internal_peak > 0) {
          // The states scale with g; the output (and the temporary cell its terms
          // use) with the section's gain.
          const double wanted = std::min(g * HEADROOM / a.internal_peak, 4.0);
          for (size_t c = 0; c < peaks.node.size(); ++c)
            if (static_cast<int>(c) != trial.output && static_cast<int>(c) != TEMP_CELL) peaks.node[c] *= wanted / g;
          g = wanted;
        }
        if (a.output_peak > HEADROOM * 1.01 && k + 1 < count) {
          s.k *= HEADROOM / a.output_peak;
        } else if (scales_with_gain(structure) && a.output_peak > 1.0) {
          ok = false;  // the last section's sums would reach the limiter
        }
      }
      if (!ok) continue;
      // The least precision that meets the share (the error falls as the bits rise),
      // by bisection between 8 bits and the most a chain takes.
      struct Trial {
        bool ok = false;
        SectionCode code;
        SectionAnalysis analysis;
        double error = 0;
        int variant = 0;
      };
      // For each output form and scale, the first order of the output's terms whose
      // sums all stay inside the range; of those, the shortest that meets the share.
      const auto trial = [&](int bits, int baseline) {
        Trial best_trial, t;
        std::vector<bool> done(static_cast<size_t>(variants / 4 + 2), false);
        const auto group = [](int variant) { return static_cast<size_t>((variant >> 4) * 2 + ((variant >> 2) & 1)); };
        for (int variant = 0; variant < variants; ++variant) {
          if (structure != Structure::StateVariable && (variant & 4)) continue;
          if (structure == Structure::Trapezoid && (variant & 8)) continue;  // its output is a state
          if (done[group(variant)]) continue;
          t = Trial{};
          t.variant = variant;
          t.code = make(bits, variant | baseline);
          if (!t.code.ok) continue;
          t.analysis = analyse(t.code, u, grid, realised_before, spec.scaling);
          for (size_t i = 0; i < grid.size(); ++i)
            t.error = std::max(t.error, std::abs(t.analysis.response[i] - s.response(grid[i])) * others[i]);
          // The output may reach full scale at the passband's peak (by its realised
          // error at most): the limiter then only clamps the last step.
          const bool limits = t.analysis.internal_peak > 1.0 + 1e-9 || t.analysis.output_peak > 1.0 + 2 * budget;
          if (limits) continue;
          t.ok = t.error <= budget;
          const bool shorter = !best_trial.ok || t.code.lines.size() < best_trial.code.lines.size() ||
                               (t.code.lines.size() == best_trial.code.lines.size() && t.error < best_trial.error);
          if (t.ok && shorter) best_trial = t;
          // Either way the other orders of this form and scale are not needed: its
          // error does not depend on them.
          done[group(variant)] = true;
          if (!best_trial.ok) best_trial.error = t.error;
        }
        return best_trial;
      };
      // Whether the most precise chains meet the share at all: the baseline's tell.
      const Trial feasible = trial(MAX_BITS, BASELINE_CHAINS);
      if (!feasible.ok) continue;
      // The least precision, with the searched chains (or, to tell feasibility only,
      // the baseline's, whose truncations are much the same).
      const int chains = feasible_only ? BASELINE_CHAINS : 0;
      Trial top;
      int lo = 7, hi = MAX_BITS;
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        Trial t = trial(mid, chains);
        if (t.ok) {
          hi = mid;
          top = t;
        } else {
          lo = mid;
        }
      }
      if (!top.ok) top = feasible_only ? feasible : trial(MAX_BITS, 0);
      if (!top.ok) continue;
      const bool better = !found || top.code.lines.size() < best.code.lines.size() ||
                          (top.code.lines.size() == best.code.lines.size() && top.error < best.error);
      if (better) {
        best = {top.code, s, hi, top.error, top.analysis};
        found = true;
      }
    }
    if (!found) {
      narrow = true;
      narrow_radius = std::abs(s.pole);
      return design;
    }
    SectionReport report;
    report.structure = structure_name(best.code.structure);
    report.order = s.order;
    report.pole = s.pole;
    report.zeros = s.zeros;
    report.bits = best.bits;
    report.error = best.error;
    report.coefficients = best.code.notes;
    report.cells = best.code.cells;
    design.sections.push_back(report);
    body.insert(body.end(), best.code.lines.begin(), best.code.lines.end());
    tail = best.code.tail;  // only the last section's may have one
    for (size_t i = 0; i < grid.size(); ++i) realised_before[i] *= best.analysis.response[i];
    if (k + 1 < count) {
      // The next sections see the realised cascade; the ideal one keeps its gains,
      // and the last section restores the design's gain.
      double ratio = 0;
      for (size_t i = 0; i < grid.size(); ++i) ratio = std::max(ratio, std::abs(realised_before[i]));
      (void)ratio;
      // The sections after it were given gains for the ideal cascade before it;
      // when this one was scaled down, the next makes up for it.
      const double lost = best.ideal.k / sections[k].k;
      sections[k + 1].k /= lost;
      for (size_t i = 0; i < grid.size(); ++i) ideal_of[k + 1][i] = sections[k + 1].response(grid[i]);
    }
    u = best.code.output;
    next = best.code.next_cell;
    if (next > isa::MEMORY_SIZE) {
      design.error = dos::format(TOO_MANY_CELLS.c_str(), next - 1);
      return design;
    }
  }
  if (next > isa::MEMORY_SIZE) {
    design.error = dos::format(TOO_MANY_CELLS.c_str(), next - 1);
    return design;
  }
  // The output: y into DAR, which OUT0 records; a tail's first line is the OUT0's
  // own instruction.
  body.push_back({{isa::LDA, isa::DAR_CODE, u16(u), isa::NO_SHIFT, isa::NOP},
                  {"OUT0 records DAR, so y goes there one instruction earlier"}});
  Line out{{isa::LDA, 0, 0, isa::NO_SHIFT, isa::OUT0}, {}};
  if (!tail.empty()) {
    out = tail.front();
    out.instruction.analog = isa::OUT0;
    tail.erase(tail.begin());
  }
  body.push_back(out);
  body.insert(body.end(), tail.begin(), tail.end());
  design.body = instructions_of(body);
  design.input_cell = INPUT_CELL;
  design.output_cell = isa::DAR_CODE;
  design.lines = body;
  // The whole: distance from the ideal and the truncations' noise at the output.
  const PassModel model(design.body, design.input_cell, design.output_cell);
  std::vector<cd> results, noise;
  for (size_t i = 0; i < grid.size(); ++i) {
    const cd h = model.responses(grid[i], results, noise);
    design.realised_error = std::max(design.realised_error, std::abs(h - ideal_total[i]));
    double n = 0;
    for (const cd& x : noise) n += std::abs(x);
    design.noise_bound = std::max(design.noise_bound, 4 / PI * sim::CELL_STEP * n);
  }
  if (design.noise_bound > 1.0 / 512) {
    narrow = true;
    narrow_radius = 0;
    for (const cd& p : proto.poles) narrow_radius = std::max(narrow_radius, std::abs(p));
    return design;
  }
  design.ok = true;
  return design;
}

// The design at a given pass rate (the structures, scaling and precision), without
// the pass's length checks. `narrow`: set when a pole is too close to the unit
// circle. The sections' errors meet along the cascade: where their sum passes the
// error asked, the shares shrink by what it overshot.
FilterDesign design_at_rate(const FilterSpec& spec, double rate, bool& narrow, double& narrow_radius,
                            bool feasible_only = false) {
  double share = 1;
  FilterDesign d;
  for (int round = 0; round < 4; ++round) {
    d = design_sections(spec, rate, share, feasible_only, narrow, narrow_radius);
    if (!d.ok || d.realised_error <= spec.error) return d;
    share *= 0.9 * spec.error / d.realised_error;
  }
  // Not met in four rounds: the precision is what the arithmetic cannot give.
  d.ok = false;
  narrow = true;
  narrow_radius = 0;
  for (const std::complex<double>& p : d.poles) narrow_radius = std::max(narrow_radius, std::abs(p));
  return d;
}

// The input sequence before the body (which ends with the output), the pass filled to `length`
// instructions with its EOP; false when the body does not fit.
bool assemble_pass(FilterDesign& design, int length) {
  std::vector<Line> lines;
  const auto add = [&](isa::Instruction in, std::vector<std::string> comments = {}) {
    lines.push_back({in, comments});
  };
  add({isa::LDA, isa::DAR_CODE, isa::KP0_CODE, isa::NO_SHIFT, isa::NOP},
      {"instruction 0 runs before the console first comes up, ahead of any input", "set-up, so it only clears DAR"});
  add({isa::LDA, isa::DAR_CODE, isa::KP0_CODE, isa::NO_SHIFT, isa::IN0},
      {"take the sample of IN0 and convert it into DAR: CVTS for the sign, then",
       "CVT7 .. CVT0, each bit staying set while DAR is still below the sample"});
  add({isa::LDA, 0, 0, isa::NO_SHIFT, isa::CVTS});
  for (int bit = 7; bit >= 0; --bit) add({isa::LDA, 0, 0, isa::NO_SHIFT, static_cast<uint16_t>(isa::CVT0 + bit)});
  add({isa::LDA, INPUT_CELL, isa::DAR_CODE, isa::NO_SHIFT, isa::NOP},
      {"x: copying DAR reads its 15 low bits as ones (an offset below 1/256)"});
  // The output starts with the load of DAR before the OUT0.
  size_t output_from = lines.size();
  for (size_t i = 0; i < design.lines.size(); ++i)
    if (design.lines[i].instruction.analog == isa::OUT0 && i > 0) output_from = lines.size() + i - 1;
  lines.insert(lines.end(), design.lines.begin(), design.lines.end());
  design.lines = lines;
  return place_eop(design.lines, length, output_from);
}

}  // namespace

bool place_eop(std::vector<Line>& lines, int length, size_t output_from) {
  // The EOP goes on instruction length - 4 (the pass ends three after it): a line
  // of its own after spare NOPs, or an instruction without an analog part; where
  // an OUT stands there, a NOP before the output moves it on.
  for (;;) {
    const size_t total = lines.size();
    if (static_cast<int>(total) > length || length < 4) return false;
    const size_t eop = static_cast<size_t>(length - 4);
    if (eop >= total) {
      bool first = true;
      while (lines.size() < eop) {
        lines.push_back({{isa::LDA, 0, 0, isa::NO_SHIFT, isa::NOP},
                         first ? std::vector<std::string>{dos::format("spare instructions: with EOP at instruction %zu "
                                                                      "the pass has %d instructions", eop, length)}
                               : std::vector<std::string>{}});
        first = false;
      }
      lines.push_back({{isa::LDA, 0, 0, isa::NO_SHIFT, isa::EOP},
                       first ? std::vector<std::string>{dos::format("with EOP at instruction %zu the pass has %d "
                                                                    "instructions", eop, length)}
                             : std::vector<std::string>{}});
      return true;
    }
    if (lines[eop].instruction.analog == isa::NOP) {
      lines[eop].instruction.analog = isa::EOP;
      lines[eop].comments.push_back(dos::format("EOP here, at instruction %zu: the pass has %d instructions", eop, length));
      return true;
    }
    if (output_from > lines.size()) return false;
    lines.insert(lines.begin() + static_cast<long>(output_from), Line{{isa::LDA, 0, 0, isa::NO_SHIFT, isa::NOP}, {}});
  }
}

namespace {

constexpr int OUTPUT_LINES = 2;  // at least: y into DAR, the OUT0


// `narrow_rate`: where a pole was found too close, the rate it was at.
// The design at the rate asked: its pass the length that rate takes (refused where
// the rate is no whole pass, where a band edge reaches half of it, or where the
// design does not fit its pass, saying the rate that fits); spare instructions buy
// precision.
FilterDesign design_at_asked_rate(const FilterSpec& spec, bool& narrow, double& radius) {
  FilterDesign refused;
  refused.spec = spec;
  int length = 0;
  refused.error = pass_length_for(spec.rate_hz, spec.clock_khz, length);
  if (!refused.error.empty()) return refused;
  for (const double e : band_edges(spec)) {
    if (e >= spec.rate_hz / 2) {
      refused.error = dos::format(EDGE_TOO_HIGH.c_str(), e, spec.rate_hz / 2);
      return refused;
    }
  }
  FilterDesign d = design_at_rate(spec, spec.rate_hz, narrow, radius);
  if (!d.ok) return d;
  const int needed = PREFIX + static_cast<int>(d.lines.size());
  if (needed > isa::PROGRAM_LENGTH) {
    d.ok = false;
    d.error = dos::format(TOO_LONG.c_str(), needed, isa::PROGRAM_LENGTH);
    return d;
  }
  if (!assemble_pass(d, length)) {
    // The rate that fits: the pass of the length needed, where the design (whose
    // coefficients move with the rate) is made again until it fits its pass.
    int fits = needed;
    bool verified = false;
    for (int round = 0; round < 4 && fits <= isa::PROGRAM_LENGTH && !verified; ++round) {
      bool n = false;
      double r = 0;
      FilterDesign slower = design_at_rate(spec, rate_for(spec.clock_khz, fits), n, r);
      if (!slower.ok) break;
      const int again = PREFIX + static_cast<int>(slower.lines.size());
      verified = again <= fits && assemble_pass(slower, fits);
      if (!verified) fits = std::max(again, fits + 1);
    }
    d.ok = false;
    d.error = verified ? dos::format(TOO_LONG_FOR_RATE.c_str(), needed, spec.rate_hz, spec.clock_khz, length,
                                     rate_for(spec.clock_khz, fits))
                       : dos::format(TOO_LONG_AT_RATE.c_str(), needed, spec.rate_hz, spec.clock_khz, length);
    return d;
  }
  d.pass_length = length;
  // Spare instructions in the pass asked buy precision: the error halved while
  // the design still fits (twice at most).
  int used = needed;
  for (int round = 0; round < 2 && used < length; ++round) {
    FilterSpec finer = spec;
    finer.error = d.spec.error / 2;
    bool n = false;
    double r = 0;
    FilterDesign better = design_at_rate(finer, spec.rate_hz, n, r);
    if (!better.ok) break;
    used = PREFIX + static_cast<int>(better.lines.size());
    if (used > length || !assemble_pass(better, length)) break;
    better.pass_length = length;
    better.spec.error = spec.error / std::ldexp(1.0, round + 1);
    d = better;
  }
  d.spec = spec;
  return d;
}

FilterDesign design_once(const FilterSpec& spec, bool& narrow, double& radius, double& narrow_rate) {
  FilterDesign refused;
  refused.spec = spec;
  narrow = false;
  narrow_rate = spec.rate_hz;
  if (spec.rate_hz > 0) return design_at_asked_rate(spec, narrow, radius);
  // The shortest pass: the rate follows the length, and the design the rate.
  int length = PREFIX + OUTPUT_LINES + 4;
  bool tried_slowest = false;
  struct Refusal {
    FilterDesign design;
    double radius, rate;
  };
  std::optional<Refusal> slowest_refusal;
  for (int round = 0; round < 16; ++round) {
    const double rate = rate_for(spec.clock_khz, length);
    for (const double e : band_edges(spec)) {
      if (e >= rate / 2) {
        refused.error = dos::format(EDGE_TOO_HIGH.c_str(), e, rate / 2);
        return refused;
      }
    }
    FilterDesign d = design_at_rate(spec, rate, narrow, radius);
    narrow_rate = rate;
    if (narrow && length < isa::PROGRAM_LENGTH) {
      // A slower rate puts the poles farther from the unit circle, so the slowest
      // is tried first; where it fails too, the rates between are asked with the
      // quick chains, and only when none of them can be made is the design refused
      // at once (a slower rate is not always easier: the band's edges come nearer
      // half the rate, and a section may no longer fit its share).
      if (!tried_slowest) {
        tried_slowest = true;
        bool n = false;
        double r = 0;
        const double slowest = rate_for(spec.clock_khz, isa::PROGRAM_LENGTH);
        FilterDesign at_slowest = design_at_rate(spec, slowest, n, r, true);
        bool between = false;
        for (int l = 2 * length; n && !between && l < isa::PROGRAM_LENGTH; l *= 2) {
          bool nl = false;
          double rl = 0;
          between = design_at_rate(spec, rate_for(spec.clock_khz, l), nl, rl, true).ok && !nl;
        }
        if (n && !between) {
          narrow = true;
          radius = r;
          narrow_rate = slowest;
          return at_slowest;
        }
        // Should the rates between fail after all, the slowest's is the refusal.
        if (n) slowest_refusal = Refusal{at_slowest, r, slowest};
      }
      length = std::min(isa::PROGRAM_LENGTH, 2 * length);
      continue;
    }
    if (narrow && slowest_refusal) {
      radius = slowest_refusal->radius;
      narrow_rate = slowest_refusal->rate;
      return slowest_refusal->design;
    }
    if (!d.ok) return d;
    const int needed = PREFIX + static_cast<int>(d.lines.size());
    if (needed > isa::PROGRAM_LENGTH) {
      d.ok = false;
      d.error = dos::format(TOO_LONG.c_str(), needed, isa::PROGRAM_LENGTH);
      return d;
    }
    if (needed <= length && assemble_pass(d, length)) {
      d.pass_length = length;
      return d;
    }
    length = std::max(needed, length + 1);
  }
  refused.error = dos::format(TOO_LONG.c_str(), length, isa::PROGRAM_LENGTH);
  return refused;
}

}  // namespace

FilterDesign design_filter(const FilterSpec& spec) {
  FilterDesign refused;
  refused.spec = spec;
  if (spec.order < 1 || spec.order > MAX_ORDER) {
    refused.error = dos::format(BAD_ORDER.c_str(), spec.order, MAX_ORDER);
    return refused;
  }
  if (!(spec.fc_hz > 0)) {
    refused.error = EDGE_NOT_POSITIVE.c_str();
    return refused;
  }
  const bool band = spec.band == Band::Bandpass || spec.band == Band::Bandstop;
  if (band && !(spec.fc2_hz > spec.fc_hz)) {
    refused.error = dos::format(EDGES_OUT_OF_ORDER.c_str(), spec.fc2_hz, spec.fc_hz);
    return refused;
  }
  bool narrow = false;
  double radius = 0, rate = 0;
  FilterDesign d = design_once(spec, narrow, radius, rate);
  if (!narrow) return d;
  // Too narrow: the narrowest that works at the rate it failed at (the slowest the
  // pass allows, when the pass is free), by the width (the cut-off of a low- or
  // high-pass, the band's width about its centre otherwise): first a factor of 4
  // at a time, then by bisection to 5 %, reporting a width that works. Whether a
  // width works is told with the baseline chains (design_sections), which is quick
  // and errs, if at all, towards a wider band.
  const double centre = 0.5 * (spec.fc_hz + spec.fc2_hz), width = spec.fc2_hz - spec.fc_hz;
  const auto widened = [&](double factor) {
    FilterSpec w = spec;
    if (band) {
      w.fc_hz = centre - 0.5 * width * factor;
      w.fc2_hz = centre + 0.5 * width * factor;
    } else {
      w.fc_hz = spec.fc_hz * factor;
    }
    return w;
  };
  const auto works = [&](double factor) {
    const FilterSpec w = widened(factor);
    if (!(w.fc_hz > 0)) return false;
    for (const double e : band_edges(w))
      if (e >= rate / 2) return false;
    bool n = false;
    double r = 0;
    return design_at_rate(w, rate, n, r, true).ok && !n;
  };
  double lo = 1, hi = 4;
  bool found = false;
  for (int i = 0; i < 8 && !found; ++i) {
    if (works(hi)) found = true;
    else {
      lo = hi;
      hi *= 4;
    }
  }
  // Where no wider band can be made either, the pole is not what stands in the
  // way: the sections' error or noise is, whatever their poles.
  refused.error = dos::format(PRECISION_NOT_MET.c_str(), rate, spec.error);
  if (!found) return refused;
  while (hi / lo > 1.05) {
    const double mid = std::sqrt(lo * hi);
    (works(mid) ? hi : lo) = mid;
  }
  const FilterSpec w = widened(hi);
  refused.error = dos::format(POLE_TOO_CLOSE.c_str(), radius, band ? WIDTH_BAND.c_str() : WIDTH_LOWEST.c_str(),
                              band ? w.fc2_hz - w.fc_hz : w.fc_hz);
  return refused;
}

}  // namespace design
