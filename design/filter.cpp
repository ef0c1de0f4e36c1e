#include "design/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>

// liquid-dsp's prototypes and transforms (single precision).
#include <liquid/liquid.h>

#include "design/pass_model.h"
#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/scales.h"

namespace design {

namespace {

using cd = std::complex<double>;
using cf = std::complex<float>;
constexpr double PI = 3.14159265358979323846;

constexpr auto EDGE_TOO_HIGH = dos::cp866("граничная частота %g Гц не ниже половины частоты проходов (%g Гц)");
constexpr auto EDGES_OUT_OF_ORDER = dos::cp866("верхняя граница полосы (--fc2 %g Гц) должна быть выше нижней (--fc %g Гц)");
constexpr auto EDGE_NOT_POSITIVE = dos::cp866("граничная частота должна быть больше 0 Гц");
constexpr auto BAD_ORDER = dos::cp866("порядок фильтра %d вне пределов 1..%d");
constexpr auto PROTOTYPE_FAILED = dos::cp866("прототип фильтра не рассчитан (проверьте --ripple и --stopband)");
constexpr auto POLE_TOO_CLOSE =
    dos::cp866("полюс на радиусе %.8f слишком близок к единичной окружности для 24-разрядной арифметики; самая "
               "узкая полоса, которая получается: %s %.3g Гц");
constexpr auto POLE_TOO_CLOSE_NO_WIDTH =
    dos::cp866("полюс на радиусе %.8f слишком близок к единичной окружности для 24-разрядной арифметики");
constexpr auto TOO_LONG_FOR_RATE = dos::cp866(
    "программе нужно %d команд за проход, а частота %g Гц при тактовой %g кГц даёт проход из %d; "
    "подойдёт частота не выше %g Гц");
constexpr auto TOO_LONG_AT_RATE =
    dos::cp866("программе нужно %d команд за проход, а частота %g Гц при тактовой %g кГц даёт проход из %d");
constexpr auto TOO_LONG = dos::cp866("программе нужно %d команд за проход, больше %d");
constexpr auto RATE_NOT_EXACT = dos::cp866(
    "частота %g Гц не получается точно при тактовой %g кГц (проход должен быть целым числом команд); "
    "ближайшие: %g Гц (%d команд) и %g Гц (%d команд)");
constexpr auto TOO_MANY_CELLS = dos::cp866("фильтру нужно %d ячеек памяти, больше 39");
constexpr auto WIDTH_LOWEST = dos::cp866("--fc");
constexpr auto WIDTH_BAND = dos::cp866("ширина полосы");

constexpr const char* STRUCTURE_STATE_VARIABLE = "state-variable loop";
constexpr const char* STRUCTURE_DIRECT = "direct form";
constexpr const char* STRUCTURE_LEAKY = "leaky integrator";
constexpr const char* STRUCTURE_TRAPEZOID = "trapezoidal integrator";

// Every section's output and internal node stays below this share of full scale for
// a full-scale input: room for the conversion's offset (1/256), the truncations and
// the peaks between the frequencies looked at.
constexpr double HEADROOM = 0.9;
constexpr int FIRST_CELL = 3;  // M1 the input, M2 the temporary cell
constexpr int INPUT_CELL = 1;
constexpr int TEMP_CELL = 2;
constexpr int PREFIX = 12;  // clear DAR, IN0, CVTS, CVT7..CVT0, the copy into M1

// ---------------------------------------------------------------- the ideal design

struct Prototype {
  bool ok = false;
  Zeros zeros, poles;
  double gain = 1;
  double single_precision_error = 0;
};

cd evaluate_zpk(const Zeros& zeros, const Zeros& poles, double gain, double cycles) {
  const cd z = std::polar(1.0, 2 * PI * cycles);
  cd h = gain;
  // In z^-1 form: prod (1 - z_i z^-1) / prod (1 - p_i z^-1), the same as the roots'
  // form up to z^(m - n), which is 1 since there are as many zeros as poles.
  for (const cd& q : zeros) h *= (1.0 - q / z);
  for (const cd& q : poles) h /= (1.0 - q / z);
  return h;
}

// The frequencies the design looks at: UNIFORM_POINTS over the band (the midpoints
// of equal steps, which a mean over the band takes), and more where the detail is.
constexpr int UNIFORM_POINTS = 1024;

bool on_uniform_grid(double cycles) {
  const double i = cycles * 2 * UNIFORM_POINTS - 0.5;  // exact for the midpoints
  return i >= 0 && i < UNIFORM_POINTS && i == std::floor(i);
}

std::vector<double> frequency_grid(const Zeros& poles, const std::vector<double>& edges) {
  std::vector<double> grid;
  for (int i = 0; i < UNIFORM_POINTS; ++i) grid.push_back(0.5 * (i + 0.5) / UNIFORM_POINTS);
  // Log-spaced towards DC, where a low cut-off's detail is.
  for (double f = 1e-6; f < 0.5 / UNIFORM_POINTS; f *= 1.2) grid.push_back(f);
  for (const cd& p : poles) {
    const double angle = std::abs(std::arg(p)) / (2 * PI), width = std::max(1e-9, (1 - std::abs(p)) / (2 * PI));
    for (const double k : {-8.0, -4.0, -2.0, -1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0}) {
      const double f = angle + k * width;
      if (f > 0 && f < 0.5) grid.push_back(f);
    }
  }
  for (const double e : edges) grid.push_back(e);
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

// liquid-dsp's design in normalised frequencies (cycles a pass), its roots taken to
// double. Its rounding: every root it gives is within a few units of single
// precision's last place of its own exact value; PROTOTYPE_ULPS of them, moved the
// worst way at every frequency, bound how far that moves the response.
constexpr double PROTOTYPE_ULPS = 16;

Prototype prototype(const FilterSpec& spec, double f1, double f2) {
  Prototype out;
  const unsigned n = static_cast<unsigned>(spec.order);
  std::vector<cf> za(2 * n + 2), pa(2 * n + 2);
  cf ka;
  unsigned nza = 0;
  const auto zap = reinterpret_cast<liquid_float_complex*>(za.data());
  const auto pap = reinterpret_cast<liquid_float_complex*>(pa.data());
  const auto kap = reinterpret_cast<liquid_float_complex*>(&ka);
  const float ep = static_cast<float>(std::sqrt(std::pow(10.0, spec.ripple_db / 10) - 1));
  const float es = static_cast<float>(std::sqrt(std::pow(10.0, spec.stopband_db / 10) - 1));
  int status = 0;
  switch (spec.family) {
    case Family::Butterworth:
      status = butter_azpkf(n, zap, pap, kap);
      break;
    case Family::Chebyshev1:
      status = cheby1_azpkf(n, ep, zap, pap, kap);
      break;
    case Family::Chebyshev2:
      nza = 2 * (n / 2);
      status = cheby2_azpkf(n, static_cast<float>(std::pow(10.0, -spec.stopband_db / 20)), zap, pap, kap);
      break;
    case Family::Elliptic:
      nza = 2 * (n / 2);
      status = ellip_azpkf(n, ep, es, zap, pap, kap);
      break;
    case Family::Bessel:
      status = bessel_azpkf(n, zap, pap, kap);
      break;
  }
  if (status != 0) return out;
  // The band: liquid's band-pass and band-stop take the upper edge and the centre
  // whose cosine is cos(pi (f1 + f2)) / cos(pi (f2 - f1)).
  liquid_iirdes_bandtype type = LIQUID_IIRDES_LOWPASS;
  float fc = static_cast<float>(f1), f0 = 0;
  switch (spec.band) {
    case Band::Lowpass:
      break;
    case Band::Highpass:
      type = LIQUID_IIRDES_HIGHPASS;
      break;
    case Band::Bandpass:
    case Band::Bandstop:
      type = spec.band == Band::Bandpass ? LIQUID_IIRDES_BANDPASS : LIQUID_IIRDES_BANDSTOP;
      fc = static_cast<float>(f2);
      f0 = static_cast<float>(std::acos(std::cos(PI * (f1 + f2)) / std::cos(PI * (f2 - f1))) / (2 * PI));
      break;
  }
  const float m = iirdes_freqprewarp(type, fc, f0);
  std::vector<cf> zd(2 * n + 2), pd(2 * n + 2);
  cf kd;
  if (bilinear_zpkf(zap, nza, pap, n, *kap, m, reinterpret_cast<liquid_float_complex*>(zd.data()),
                    reinterpret_cast<liquid_float_complex*>(pd.data()), reinterpret_cast<liquid_float_complex*>(&kd)) != 0)
    return out;
  unsigned count = n;
  if (spec.band != Band::Lowpass && spec.band != Band::Bandpass) {
    std::vector<cf> zt(2 * n + 2), pt(2 * n + 2);
    iirdes_dzpk_lp2hp(reinterpret_cast<liquid_float_complex*>(zd.data()), reinterpret_cast<liquid_float_complex*>(pd.data()),
                      n, reinterpret_cast<liquid_float_complex*>(zt.data()), reinterpret_cast<liquid_float_complex*>(pt.data()));
    zd = zt;
    pd = pt;
  }
  if (spec.band == Band::Bandpass || spec.band == Band::Bandstop) {
    std::vector<cf> zt(2 * n + 2), pt(2 * n + 2);
    iirdes_dzpk_lp2bp(reinterpret_cast<liquid_float_complex*>(zd.data()), reinterpret_cast<liquid_float_complex*>(pd.data()),
                      n, f0, reinterpret_cast<liquid_float_complex*>(zt.data()), reinterpret_cast<liquid_float_complex*>(pt.data()));
    zd = zt;
    pd = pt;
    count = 2 * n;
  }
  for (unsigned i = 0; i < count; ++i) {
    out.zeros.push_back(cd(zd[i].real(), zd[i].imag()));
    out.poles.push_back(cd(pd[i].real(), pd[i].imag()));
  }
  for (const cd& p : out.poles)
    if (!(std::abs(p) < 1)) return out;
  // The gain: the passband's peak is 1 (DC for the low-pass shapes, the top of the
  // ripple for Chebyshev and elliptic designs).
  const std::vector<double> grid = frequency_grid(out.poles, {f1, f2});
  double peak = 0;
  for (const double f : grid) peak = std::max(peak, std::abs(evaluate_zpk(out.zeros, out.poles, 1, f)));
  if (!(peak > 0) || !std::isfinite(peak)) return out;
  out.gain = 1 / peak;
  // First order in each root: dH/dq = H / (z - q) for a pole, -H / (z - q) for a zero.
  const double ulp = PROTOTYPE_ULPS * std::ldexp(1.0, -24);
  for (const double f : grid) {
    const cd z = std::polar(1.0, 2 * PI * f);
    const double h = std::abs(evaluate_zpk(out.zeros, out.poles, out.gain, f));
    double moved = 0;
    for (const cd& q : out.poles) moved += h * ulp * std::max(std::abs(q), 1e-3) / std::abs(z - q);
    for (const cd& q : out.zeros) {
      const double d = std::abs(z - q);
      // A zero on the unit circle moves the response by at most the root's move there.
      moved += (d > 1e-12 ? h / d : out.gain) * ulp * std::max(std::abs(q), 1e-3);
    }
    out.single_precision_error = std::max(out.single_precision_error, moved);
  }
  out.ok = true;
  return out;
}

// ---------------------------------------------------------------- sections

// One section as the ideal design gives it: 1 + a1 z^-1 + a2 z^-2 below and the
// zeros' n0 + n1 z^-1 + n2 z^-2 above (n0 = 1), or first order (a2 = n2 = 0).
struct IdealSection {
  int order = 2;
  cd pole;  // upper (or the real one)
  Zeros poles, zeros;
  double a1 = 0, a2 = 0;
  double n0 = 1, n1 = 0, n2 = 0;
  double k = 1;  // its gain in the cascade (set by the scaling)
  cd response(double cycles) const {
    const cd zi = std::polar(1.0, -2 * PI * cycles);
    return k * (n0 + zi * (n1 + zi * n2)) / (1.0 + zi * (a1 + zi * a2));
  }
};

std::vector<IdealSection> sections_of(const Zeros& zeros, const Zeros& poles) {
  // Poles: conjugate pairs (one of each, upper half), reals by twos; zeros matched
  // to the nearest pole pair, conjugate pairs first.
  std::vector<cd> complex_poles, real_poles, complex_zeros, real_zeros;
  for (const cd& p : poles) {
    if (std::abs(p.imag()) > 1e-7) {
      if (p.imag() > 0) complex_poles.push_back(p);
    } else {
      real_poles.push_back(cd(p.real(), 0));
    }
  }
  for (const cd& z : zeros) {
    if (std::abs(z.imag()) > 1e-7) {
      if (z.imag() > 0) complex_zeros.push_back(z);
    } else {
      real_zeros.push_back(cd(z.real(), 0));
    }
  }
  std::vector<IdealSection> out;
  for (const cd& p : complex_poles) {
    IdealSection s;
    s.pole = p;
    s.poles = {p, std::conj(p)};
    s.a1 = -2 * p.real();
    s.a2 = std::norm(p);
    out.push_back(s);
  }
  std::sort(real_poles.begin(), real_poles.end(), [](const cd& x, const cd& y) { return x.real() > y.real(); });
  for (size_t i = 0; i < real_poles.size(); i += 2) {
    IdealSection s;
    s.pole = real_poles[i];
    if (i + 1 < real_poles.size()) {
      s.poles = {real_poles[i], real_poles[i + 1]};
      s.a1 = -(real_poles[i].real() + real_poles[i + 1].real());
      s.a2 = real_poles[i].real() * real_poles[i + 1].real();
    } else {
      s.order = 1;
      s.poles = {real_poles[i]};
      s.a1 = -real_poles[i].real();
    }
    out.push_back(s);
  }
  // Zeros: each conjugate pair to the second-order section whose pole is nearest.
  std::vector<int> zero_count(out.size(), 0);
  const auto nearest = [&](const cd& z, int room) {
    size_t best = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
      if (zero_count[i] + room > out[i].order) continue;
      if (best == out.size() || std::abs(out[i].pole - z) < std::abs(out[best].pole - z)) best = i;
    }
    return best;
  };
  for (const cd& z : complex_zeros) {
    const size_t i = nearest(z, 2);
    if (i == out.size()) continue;
    out[i].zeros = {z, std::conj(z)};
    zero_count[i] = 2;
  }
  for (const cd& z : real_zeros) {
    const size_t i = nearest(z, 1);
    if (i == out.size()) continue;
    out[i].zeros.push_back(z);
    ++zero_count[i];
  }
  for (IdealSection& s : out) {
    // prod (1 - z_i z^-1)
    double c[3] = {1, 0, 0};
    int degree = 0;
    for (const cd& z : s.zeros) {
      if (std::abs(z.imag()) > 1e-7 && z.imag() < 0) continue;
      if (std::abs(z.imag()) > 1e-7) {  // a conjugate pair: 1 - 2 Re z z^-1 + |z|^2 z^-2
        c[2] = std::norm(z);
        c[1] = -2 * z.real();
        degree = 2;
      } else {
        double next[3] = {c[0], c[1] - z.real() * c[0], c[2] - z.real() * c[1]};
        std::copy(next, next + 3, c);
        ++degree;
      }
    }
    (void)degree;
    s.n0 = c[0];
    s.n1 = c[1];
    s.n2 = c[2];
  }
  // Least peaked first: each section's gain then rises along the cascade, and the
  // truncations of the sharp sections pass through the fewest after them.
  std::stable_sort(out.begin(), out.end(),
                   [](const IdealSection& x, const IdealSection& y) { return std::abs(x.pole) < std::abs(y.pole); });
  return out;
}

// ---------------------------------------------------------------- structures

enum class Structure { StateVariable, Direct, Leaky, Trapezoid };

// Direct forms and the trapezoidal integrator make every result with the section's
// gain; the loops' states scale with their input's scale g instead.
bool scales_with_gain(Structure s) { return s == Structure::Direct || s == Structure::Trapezoid; }

struct SectionCode {
  bool ok = false;
  std::string error;
  Structure structure = Structure::Direct;
  std::vector<Line> lines;
  std::vector<bool> output_line;  // per line: it makes the output (else a state or node)
  // Lines that must run after the output is read (the last section's state
  // update, which the OUT's own instruction then carries).
  std::vector<Line> tail;
  std::vector<CoefficientNote> notes;
  std::vector<std::string> cells;
  int output = 0;      // the cell of the section's output
  int next_cell = 0;   // the first cell it left free
};

// A variant bit: every chain the canonical signed digits (csd_coefficient),
// whose search is quick: for the trials that only tell the peaks or whether the
// precision can be met at all, where the chains' lengths do not matter.
constexpr int BASELINE_CHAINS = 1 << 8;

// The combination `target = sum terms` as synthesize_combination makes it (the
// target's own term first, in place, the others added), or with the baseline chains.
CombinationResult combine(uint16_t target, const std::vector<Term>& terms, int temp, bool baseline) {
  if (!baseline) return synthesize_combination(target, terms, temp);
  CombinationResult r;
  std::vector<size_t> order(terms.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return terms[i].source == target; });
  bool first = true;
  for (const size_t i : order) {
    CoefficientRequest request;
    request.value = terms[i].coefficient;
    request.precision = terms[i].precision;
    request.in_place = terms[i].source == target;
    request.form = first ? ChainForm::Assign : ChainForm::Accumulate;
    request.input_bound = terms[i].input_bound;
    const ChainResult chain = csd_coefficient(request);
    if (!chain.ok) {
      r.error = chain.error;
      r.failed_term = i;
      return r;
    }
    const std::vector<isa::Instruction> lines =
        chain_instructions(chain.chain.steps, terms[i].source, target, static_cast<uint16_t>(temp));
    r.instructions.insert(r.instructions.end(), lines.begin(), lines.end());
    r.chains.push_back(chain.chain);
    r.order.push_back(i);
    r.truncation_bound += chain.chain.truncation_bound;
    first = false;
  }
  r.ok = true;
  return r;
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

uint16_t u16(int x) { return static_cast<uint16_t>(x); }

std::string cell_text(int cell) { return "M" + std::to_string(cell); }

// Peaks the structure needs to know: its input's and, for chains that read them,
// each state's (from the previous round of the scaling, else the input's).
struct Peaks {
  double input = 1;
  std::vector<double> node;  // by cell
  double at(int cell) const {
    return cell >= 0 && static_cast<size_t>(cell) < node.size() && node[static_cast<size_t>(cell)] > 0
               ? node[static_cast<size_t>(cell)]
               : 1.0;
  }
};

// The state-variable loop run on g u:
//   L := L + f B;  H := g u - L - q B;  B := B + f H;  y := the output's weights,
// with f = |1 - p|, f q = 1 - |p|^2. Per unit of g u, over D = 1 + a1 z^-1 + a2 z^-2,
// its signals have the numerators H = (1 - z^-1)^2, B = f (1 - z^-1), B as it was
// before this pass f (z^-1 - z^-2) and L = f^2 z^-1; the input itself has D (per
// unit of u). Any three of them that span the section's numerator give the zeros.
enum LoopSignal { SIGNAL_U, SIGNAL_H, SIGNAL_B, SIGNAL_B_OLD, SIGNAL_L, LOOP_SIGNALS };
constexpr const char* LOOP_SIGNAL_NAMES[LOOP_SIGNALS] = {"u", "H", "B", "B'", "L"};

// The output's weights per unit of the section's gain k at g = 1 (each but the
// input's is divided by g).
struct OutputForm {
  std::array<double, LOOP_SIGNALS> weight{};
};

// A rough cost of a coefficient: its canonical digits to 12 bits.
int digits_cost(double value) {
  CoefficientRequest r;
  r.value = value;
  r.precision = {12, 0};
  const ChainResult c = csd_coefficient(r);
  return c.ok ? static_cast<int>(c.chain.steps.size()) : 16;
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
    report.structure = best.code.structure == Structure::StateVariable ? STRUCTURE_STATE_VARIABLE
                       : best.code.structure == Structure::Leaky       ? STRUCTURE_LEAKY
                       : best.code.structure == Structure::Trapezoid   ? STRUCTURE_TRAPEZOID
                                                                       : STRUCTURE_DIRECT;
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

double rate_for(double clock_khz, int length) { return clock_khz * 1000 / 4 / length; }

// `narrow_rate`: where a pole was found too close, the rate it was at.
FilterDesign design_once(const FilterSpec& spec, bool& narrow, double& radius, double& narrow_rate) {
  FilterDesign refused;
  refused.spec = spec;
  narrow = false;
  narrow_rate = spec.rate_hz;
  const double clock_hz = spec.clock_khz * 1000;
  if (spec.rate_hz > 0) {
    const double exact = clock_hz / 4 / spec.rate_hz;
    const int length = static_cast<int>(std::llround(exact));
    if (std::abs(exact - length) > 1e-9 * exact || length < 1) {
      const int lo = std::max(1, static_cast<int>(std::floor(exact))), hi = static_cast<int>(std::ceil(exact));
      refused.error = dos::format(RATE_NOT_EXACT.c_str(), spec.rate_hz, spec.clock_khz, rate_for(spec.clock_khz, hi), hi,
                                  rate_for(spec.clock_khz, lo), lo);
      return refused;
    }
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
  // The shortest pass: the rate follows the length, and the design the rate.
  int length = PREFIX + OUTPUT_LINES + 4;
  bool tried_slowest = false;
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
      // A slower rate puts the poles farther from the unit circle: the slowest
      // first, which refuses at once what no pass can do, then the shorter passes.
      if (!tried_slowest) {
        tried_slowest = true;
        bool n = false;
        double r = 0;
        const double slowest = rate_for(spec.clock_khz, isa::PROGRAM_LENGTH);
        FilterDesign at_slowest = design_at_rate(spec, slowest, n, r, true);
        if (n) {
          narrow = true;
          radius = r;
          narrow_rate = slowest;
          return at_slowest;
        }
      }
      length = std::min(isa::PROGRAM_LENGTH, 2 * length);
      continue;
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
  refused.error = dos::format(POLE_TOO_CLOSE_NO_WIDTH.c_str(), radius);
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
