#include "design/structures.h"

#include <algorithm>
#include <cmath>

#include "design/coefficient.h"
#include "dos/console.h"

namespace design {

namespace {

// The combination `target = sum terms` with the shortest chains, or with the
// canonical digits' (quick, for the estimates of the refusals).
CombinationResult combine(uint16_t target, const std::vector<Term>& terms, int temp, bool baseline) {
  return synthesize_combination(target, terms, temp, baseline ? csd_coefficient : synthesize_coefficient);
}

struct Builder {
  SectionCode code;
  int bits = 16;
  // How a combination orders its terms: bit 0 smallest first (else largest
  // first), bit 1 the target cleared and every term added; the bits above are
  // the structure's, and BASELINE_CHAINS.
  int variant = 0;
  std::string pending;  // a comment for the next instruction
  bool output = false;  // the lines emitted now make the output

  void comment(const std::string& text) { pending = text; }
  void emit(const std::vector<isa::Instruction>& instructions) {
    for (const isa::Instruction& in : instructions) {
      Line line{in, {}};
      if (!pending.empty()) {
        line.comments.push_back(pending);
        pending.clear();
      }
      code.lines.push_back(line);
      code.output_line.push_back(output);
    }
  }
  bool fail(const std::string& error) {
    code.ok = false;
    code.error = error;
    return false;
  }
  Precision precision() const { return {bits, 0}; }

  // target (=|+=) value x source, `bound` the source's peak.
  bool chain(const std::string& name, double value, int source, int target, ChainForm form, double bound) {
    CoefficientRequest r;
    r.value = value;
    r.precision = precision();
    r.form = form;
    r.in_place = source == target;
    r.temp = true;
    r.input_bound = std::min(1.0, std::max(bound, 1e-6));
    ChainResult c = (variant & BASELINE_CHAINS) ? csd_coefficient(r) : synthesize_coefficient(r);
    if (!c.ok) return fail(c.error);
    code.notes.push_back({name, value, c.chain});
    emit(chain_instructions(c.chain.steps, static_cast<uint16_t>(source), static_cast<uint16_t>(target), TEMP_CELL));
    return true;
  }

  // target = sum c_i x source_i, the largest term (by |c_i| times its source's peak)
  // first, so that the sums after it stay near the result's size.
  bool combination(const std::vector<std::string>& names, const std::vector<double>& values,
                   const std::vector<int>& sources, const std::vector<double>& bounds, int target) {
    std::vector<Term> terms;
    std::vector<size_t> index, order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      const double a = std::abs(values[x]) * bounds[x], b = std::abs(values[y]) * bounds[y];
      return (variant & 1) ? a < b : a > b;
    });
    for (const size_t i : order) {
      if (values[i] == 0) continue;
      terms.push_back({values[i], static_cast<uint16_t>(sources[i]), precision(), std::min(1.0, std::max(bounds[i], 1e-6))});
      index.push_back(i);
    }
    if (terms.empty()) {
      emit({{isa::SUB, static_cast<uint16_t>(target), static_cast<uint16_t>(target), isa::NO_SHIFT, isa::NOP}});
      return true;
    }
    CombinationResult r;
    const bool baseline = (variant & BASELINE_CHAINS) != 0;
    if (!(variant & 2)) r = combine(static_cast<uint16_t>(target), terms, TEMP_CELL, baseline);
    if (!r.ok) {
      // The first term alone may not fit the cell although the sum does (the terms
      // cancel where it is largest): the target is cleared and every term added, and
      // the model checks each sum.
      bool own = false;
      for (const Term& t : terms) own = own || t.source == target;
      if (own) return fail(r.error);
      std::vector<Term> with_zero = terms;
      with_zero.insert(with_zero.begin(), Term{0, static_cast<uint16_t>(target), precision(), 1});
      r = combine(static_cast<uint16_t>(target), with_zero, TEMP_CELL, baseline);
      if (!r.ok) return fail(r.error);
      r.chains.erase(r.chains.begin());
      r.order.erase(r.order.begin());
      for (size_t& o : r.order) --o;
    }
    for (size_t k = 0; k < r.chains.size(); ++k) {
      const size_t i = index[r.order[k]];
      code.notes.push_back({names[i], values[i], r.chains[k]});
    }
    emit(r.instructions);
    return true;
  }
};

std::string cell_text(int cell) { return "M" + std::to_string(cell); }

// A rough cost of a coefficient: its canonical digits to 12 bits.
int digits_cost(double value) {
  CoefficientRequest r;
  r.value = value;
  r.precision = {12, 0};
  const ChainResult c = csd_coefficient(r);
  return c.ok ? static_cast<int>(c.chain.steps.size()) : 16;
}

}  // namespace

const char* structure_name(Structure s) {
  switch (s) {
    case Structure::StateVariable:
      return "state-variable loop";
    case Structure::Direct:
      return "direct form";
    case Structure::Leaky:
      return "leaky integrator";
    case Structure::Trapezoid:
      return "trapezoidal integrator";
  }
  return "";
}

// The sets of at most three signals that give the section's numerator exactly, the
// cheapest first (the largest weight other than the input's counted as one
// instruction: the scale g can make it a power of two), at most two of them.
std::vector<OutputForm> output_forms(const IdealSection& s) {
  const double f = std::sqrt(1 + s.a1 + s.a2);
  const double v[LOOP_SIGNALS][3] = {{1, s.a1, s.a2}, {1, -2, 1}, {f, -f, 0}, {0, f, -f}, {0, f * f, 0}};
  const double t[3] = {s.n0, s.n1, s.n2};  // per unit of the section's gain k
  const double size = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  std::vector<std::pair<int, OutputForm>> found;
  for (int mask = 1; mask < (1 << LOOP_SIGNALS); ++mask) {
    std::vector<int> used;
    for (int i = 0; i < LOOP_SIGNALS; ++i)
      if ((mask >> i) & 1) used.push_back(i);
    const size_t m = used.size();
    if (m > 3) continue;
    // Least squares by the normal equations, then the residual must vanish.
    double a[3][4] = {};
    for (size_t r = 0; r < m; ++r) {
      for (size_t c = 0; c < m; ++c)
        for (int j = 0; j < 3; ++j) a[r][c] += v[used[r]][j] * v[used[c]][j];
      for (int j = 0; j < 3; ++j) a[r][3] += v[used[r]][j] * t[j];
    }
    bool singular = false;
    for (size_t k = 0; k < m && !singular; ++k) {
      size_t pivot = k;
      for (size_t r = k + 1; r < m; ++r)
        if (std::abs(a[r][k]) > std::abs(a[pivot][k])) pivot = r;
      for (int c = 0; c < 4; ++c) std::swap(a[k][c], a[pivot][c]);
      if (std::abs(a[k][k]) < 1e-14) singular = true;
      for (size_t r = 0; r < m && !singular; ++r) {
        if (r == k) continue;
        const double q = a[r][k] / a[k][k];
        for (int c = 0; c < 4; ++c) a[r][c] -= q * a[k][c];
      }
    }
    if (singular) continue;
    OutputForm form;
    double heaviest = 0;
    for (size_t k = 0; k < m; ++k) {
      form.weight[static_cast<size_t>(used[k])] = a[k][3] / a[k][k];
      heaviest = std::max(heaviest, std::abs(a[k][3] / a[k][k]));
    }
    // A weight next to nothing is the rounding of a set that needs one signal less.
    bool usable = true;
    for (size_t k = 0; k < m; ++k) usable = usable && std::abs(a[k][3] / a[k][k]) > 1e-6 * heaviest;
    double residual = 0;
    for (int j = 0; j < 3; ++j) {
      double sum = -t[j];
      for (int i = 0; i < LOOP_SIGNALS; ++i) sum += form.weight[static_cast<size_t>(i)] * v[i][j];
      residual += sum * sum;
    }
    if (!usable || std::sqrt(residual) > 1e-9 * size) continue;
    size_t largest = LOOP_SIGNALS;
    for (size_t i = 1; i < LOOP_SIGNALS; ++i)
      if (form.weight[i] != 0 && (largest == LOOP_SIGNALS || std::abs(form.weight[i]) > std::abs(form.weight[largest])))
        largest = i;
    int cost = 0;
    for (size_t i = 0; i < LOOP_SIGNALS; ++i) {
      if (form.weight[i] == 0) continue;
      if (i == largest) cost += 1;
      else if (i == SIGNAL_U) cost += digits_cost(form.weight[i]);
      else cost += digits_cost(form.weight[i] / std::abs(form.weight[largest]));
    }
    found.push_back({cost, form});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<OutputForm> out;
  for (size_t i = 0; i < found.size() && i < 2; ++i) out.push_back(found[i].second);
  return out;
}

// The largest scale at most g for which the form's largest weight (the input's
// aside) is a power of two, for the section's gain k.
double power_of_two_scale(const OutputForm& form, double k, double g) {
  double largest = 0;
  for (size_t i = 1; i < LOOP_SIGNALS; ++i) largest = std::max(largest, std::abs(k * form.weight[i]));
  if (!(largest > 0)) return g;
  return largest / std::ldexp(1.0, static_cast<int>(std::ceil(std::log2(largest / g) - 1e-12)));
}

SectionCode state_variable(const IdealSection& s, double g, int u, int first, int bits, const Peaks& peaks, int variant,
                           const OutputForm& form) {
  Builder b;
  b.variant = variant;
  b.bits = bits;
  const int L = first, B = first + 1, H = first + 2, y = first + 3;
  // f^2 = D(1) = 1 + a1 + a2 and f q = 1 - a2, for a conjugate pair or two real poles.
  const double f = std::sqrt(1 + s.a1 + s.a2), q = (1 - s.a2) / f;
  std::array<double, LOOP_SIGNALS> c{};
  for (size_t i = 0; i < LOOP_SIGNALS; ++i) c[i] = s.k * (i == SIGNAL_U ? form.weight[i] : form.weight[i] / g);
  const int source[LOOP_SIGNALS] = {u, H, B, B, L};
  const double bound[LOOP_SIGNALS] = {peaks.input, peaks.at(H), peaks.at(B), peaks.at(B), peaks.at(L)};
  std::string weights;
  for (size_t i = 0; i < LOOP_SIGNALS; ++i)
    if (c[i] != 0) weights += dos::format("%s%.8f %s", weights.empty() ? "" : " + ", c[i], LOOP_SIGNAL_NAMES[i]);
  b.code.structure = Structure::StateVariable;
  b.comment(dos::format("L := L + f B, f = %.8f", f));
  if (!b.chain("f", f, B, L, ChainForm::Accumulate, peaks.at(B))) return b.code;
  b.comment(dos::format("H := g u - L - q B, g = %.8f, q = %.8f", g, q));
  if (!b.chain("g", g, u, H, ChainForm::Assign, peaks.input)) return b.code;
  b.emit({{isa::SUB, u16(H), u16(L), isa::NO_SHIFT, isa::NOP}});
  if (!b.chain("q", -q, B, H, ChainForm::Accumulate, peaks.at(B))) return b.code;
  // Every signal but the new B is ready before B's update: their combination goes
  // there (B' is B then), the new B's term after the update.
  std::vector<std::string> names;
  std::vector<double> values;
  std::vector<int> sources;
  std::vector<double> bounds;
  for (const size_t i : {SIGNAL_U, SIGNAL_H, SIGNAL_B_OLD, SIGNAL_L}) {
    if (c[i] == 0) continue;
    names.push_back(std::string("c") + LOOP_SIGNAL_NAMES[i]);
    values.push_back(c[i]);
    sources.push_back(source[i]);
    bounds.push_back(bound[i]);
  }
  const std::string y_comment = "y := " + weights + (c[SIGNAL_B_OLD] != 0 ? ", B' the B before this pass" : "");
  if (!values.empty()) {
    b.output = true;
    b.comment(y_comment);
    if (!b.combination(names, values, sources, bounds, y)) return b.code;
    b.output = false;
  }
  b.comment("B := B + f H");
  if (!b.chain("f", f, H, B, ChainForm::Accumulate, peaks.at(H))) return b.code;
  b.output = true;
  if (c[SIGNAL_B] != 0) {
    if (values.empty()) b.comment(y_comment);
    if (!b.chain("cB", c[SIGNAL_B], B, y, values.empty() ? ChainForm::Assign : ChainForm::Accumulate, peaks.at(B)))
      return b.code;
  }
  b.code.cells = {cell_text(L) + "  L", cell_text(B) + "  B", cell_text(H) + "  H", cell_text(y) + "  y"};
  b.code.output = y;
  b.code.next_cell = y + 1;
  b.code.ok = true;
  return b.code;
}

// The direct form: y := k (n0 u + n1 u1 + n2 u2) - a1 y1 - a2 y2, then the delays.
SectionCode direct(const IdealSection& s, int u, int first, int bits, const Peaks& peaks, int variant) {
  Builder b;
  b.variant = variant;
  b.bits = bits;
  b.code.structure = Structure::Direct;
  b.output = true;  // every result scales with the section's gain
  const bool second = s.order == 2;
  const int u1 = first, u2 = first + 1, y = first + 2, y1 = first + 3, y2 = first + 4;
  b.comment(second ? dos::format("y := k (u + %.8f u1 + %.8f u2) - %.8f y1 - %.8f y2, k = %.8f", s.n1 / s.n0,
                                 s.n2 / s.n0, s.a1, s.a2, s.k * s.n0)
                   : dos::format("y := k (u + %.8f u1) - %.8f y1, k = %.8f", s.n1 / s.n0, s.a1, s.k * s.n0));
  std::vector<std::string> names = {"b0", "b1", "a1"};
  std::vector<double> values = {s.k * s.n0, s.k * s.n1, -s.a1};
  std::vector<int> sources = {u, u1, y1};
  std::vector<double> bounds = {peaks.input, peaks.input, peaks.at(y)};
  if (second) {
    names = {"b0", "b1", "b2", "a1", "a2"};
    values = {s.k * s.n0, s.k * s.n1, s.k * s.n2, -s.a1, -s.a2};
    sources = {u, u1, u2, y1, y2};
    bounds = {peaks.input, peaks.input, peaks.input, peaks.at(y), peaks.at(y)};
  }
  if (!b.combination(names, values, sources, bounds, y)) return b.code;
  b.comment("the delays move on by one pass");
  if (second) b.emit({{isa::LDA, u16(u2), u16(u1), isa::NO_SHIFT, isa::NOP}});
  b.emit({{isa::LDA, u16(u1), u16(u), isa::NO_SHIFT, isa::NOP}});
  if (second) b.emit({{isa::LDA, u16(y2), u16(y1), isa::NO_SHIFT, isa::NOP}});
  b.emit({{isa::LDA, u16(y1), u16(y), isa::NO_SHIFT, isa::NOP}});
  b.code.cells = {cell_text(u1) + "  u1", cell_text(y) + "  y", cell_text(y1) + "  y1"};
  if (second) b.code.cells = {cell_text(u1) + "  u1", cell_text(u2) + "  u2", cell_text(y) + "  y",
                              cell_text(y1) + "  y1", cell_text(y2) + "  y2"};
  b.code.output = y;
  b.code.next_cell = second ? y2 + 1 : y1 + 1;
  b.code.ok = true;
  return b.code;
}

// The leaky integrator for a real pole p near 1: d := g u - w; w := w + (1 - p) d;
// y := cd d + cw w, where d / (g u) = (1 - z^-1) / (1 - p z^-1) and
// w / (g u) = (1 - p) / (1 - p z^-1).
SectionCode leaky(const IdealSection& s, double g, int u, int first, int bits, const Peaks& peaks, int variant) {
  Builder b;
  b.variant = variant;
  b.bits = bits;
  b.code.structure = Structure::Leaky;
  const int d = first, w = first + 1, y = first + 2;
  const double p = s.pole.real(), a = 1 - p;
  const double scale = s.k / g;
  const double c_d = scale * (-s.n1), c_w = scale * (s.n0 + s.n1) / a;
  b.comment(dos::format("d := g u - w, g = %.8f", g));
  if (!b.chain("g", g, u, d, ChainForm::Assign, peaks.input)) return b.code;
  b.emit({{isa::SUB, u16(d), u16(w), isa::NO_SHIFT, isa::NOP}});
  b.comment(dos::format("w := w + %.8f d", a));
  if (!b.chain("a", a, d, w, ChainForm::Accumulate, peaks.at(d))) return b.code;
  b.output = true;
  b.comment(dos::format("y := %.8f d + %.8f w", c_d, c_w));
  if (!b.combination({"cd", "cw"}, {c_d, c_w}, {d, w}, {peaks.at(d), peaks.at(w)}, y)) return b.code;
  b.code.cells = {cell_text(d) + "  d", cell_text(w) + "  w", cell_text(y) + "  y"};
  b.code.output = y;
  b.code.next_cell = y + 1;
  b.code.ok = true;
  return b.code;
}

// The trapezoidal integrator, for a first-order section whose zero is at z = -1 (a
// low-pass) or at z = 1 (a high-pass): e := c (G u - w), then w := w + e twice, with
// c = (1 - p) / 2. Between the two half steps w is the low-pass c G (1 + z^-1) / D
// and G u - w the high-pass (1 - c) G (1 - z^-1) / D, D = 1 - (1 - 2c) z^-1: the
// zero stays exact whatever c's chain realises, and only the pole moves with it.
// e is made as (G/2) u - w/2, then scaled by 2c in place, so that the difference
// (up to 2 / (1 + p) of the input) never reaches the limiter. In the last section
// the low-pass's second half step follows the output (`tail`).
bool trapezoid_fits(const IdealSection& s) {
  return s.order == 1 && s.n1 != 0 && std::abs(std::abs(s.n1) - std::abs(s.n0)) <= 1e-9 * std::abs(s.n0) &&
         s.pole.real() > -1 && s.pole.real() < 1;
}

SectionCode trapezoid(const IdealSection& s, int u, int first, int bits, const Peaks& peaks, int variant, bool last) {
  Builder b;
  b.variant = variant;
  b.bits = bits;
  b.code.structure = Structure::Trapezoid;
  b.output = true;  // every result scales with the section's gain
  const bool lowpass = (s.n1 > 0) == (s.n0 > 0);
  const int w = first, e = first + 1, y = first + 2;
  const double c = (1 - s.pole.real()) / 2;
  const double gain = lowpass ? s.k * s.n0 / c : s.k * s.n0 / (1 - c);
  b.comment(dos::format("e := c (G u - w), c = %.8f, G = %.8f: (G/2) u - w/2, then 2c times that", c, gain));
  if (!b.chain("G/2", gain / 2, u, e, ChainForm::Assign, peaks.input)) return b.code;
  b.emit({{isa::SUB, u16(e), u16(w), isa::right_shift_code(1), isa::NOP}});
  if (!b.chain("2c", 2 * c, e, e, ChainForm::Assign, peaks.at(e))) return b.code;
  b.comment(lowpass ? "w := w + e: half a step, the low-pass y" : "w := w + e: half a step");
  b.emit({{isa::ADD, u16(w), u16(e), isa::NO_SHIFT, isa::NOP}});
  const isa::Instruction second = {isa::ADD, u16(w), u16(e), isa::NO_SHIFT, isa::NOP};
  if (lowpass && last) {
    b.code.tail.push_back({second, {"w := w + e: the second half step, after the output"}});
    b.code.output = w;
    b.code.cells = {cell_text(w) + "  w, y", cell_text(e) + "  e"};
    b.code.next_cell = e + 1;
  } else {
    if (lowpass) {
      b.comment("y := w");
      b.emit({{isa::LDA, u16(y), u16(w), isa::NO_SHIFT, isa::NOP}});
    } else {
      b.comment("y := G u - w: the high-pass");
      if (!b.chain("G", gain, u, y, ChainForm::Assign, peaks.input)) return b.code;
      b.emit({{isa::SUB, u16(y), u16(w), isa::NO_SHIFT, isa::NOP}});
    }
    b.comment("w := w + e: the second half step");
    b.emit({second});
    b.code.output = y;
    b.code.cells = {cell_text(w) + "  w", cell_text(e) + "  e", cell_text(y) + "  y"};
    b.code.next_cell = y + 1;
  }
  b.code.ok = true;
  return b.code;
}

std::vector<isa::Instruction> instructions_of(const std::vector<Line>& lines) {
  std::vector<isa::Instruction> out;
  for (const Line& l : lines) out.push_back(l.instruction);
  return out;
}

}  // namespace design
