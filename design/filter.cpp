#include "design/filter.h"

#include <algorithm>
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
               "узкая полоса, которая получается: %s %.6g Гц");
constexpr auto POLE_TOO_CLOSE_NO_WIDTH =
    dos::cp866("полюс на радиусе %.8f слишком близок к единичной окружности для 24-разрядной арифметики");
constexpr auto TOO_LONG_FOR_RATE = dos::cp866(
    "программе нужно %d команд за проход, а частота %g Гц при тактовой %g кГц даёт проход из %d; "
    "подойдёт частота не выше %g Гц");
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

std::vector<double> frequency_grid(const Zeros& poles, const std::vector<double>& edges) {
  std::vector<double> grid;
  constexpr int UNIFORM = 1024;
  for (int i = 0; i < UNIFORM; ++i) grid.push_back(0.5 * (i + 0.5) / UNIFORM);
  // Log-spaced towards DC, where a low cut-off's detail is.
  for (double f = 1e-6; f < 0.5 / UNIFORM; f *= 1.2) grid.push_back(f);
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

enum class Structure { StateVariable, Direct, Leaky };

struct SectionCode {
  bool ok = false;
  std::string error;
  Structure structure = Structure::Direct;
  std::vector<Line> lines;
  std::vector<CoefficientNote> notes;
  std::vector<std::string> cells;
  int output = 0;      // the cell of the section's output
  int next_cell = 0;   // the first cell it left free
};

struct Builder {
  SectionCode code;
  int bits = 16;
  // How a combination orders its terms: bit 0 smallest first (else largest
  // first), bit 1 the target cleared and every term added; bit 2 is the
  // structure's (the state-variable loop's output with a term of its input).
  int variant = 0;
  std::string pending;  // a comment for the next instruction

  void comment(const std::string& text) { pending = text; }
  void emit(const std::vector<isa::Instruction>& instructions) {
    for (const isa::Instruction& in : instructions) {
      Line line{in, {}};
      if (!pending.empty()) {
        line.comments.push_back(pending);
        pending.clear();
      }
      code.lines.push_back(line);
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
    ChainResult c = synthesize_coefficient(r);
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
    if (!(variant & 2)) r = synthesize_combination(static_cast<uint16_t>(target), terms, TEMP_CELL);
    if (!r.ok) {
      // The first term alone may not fit the cell although the sum does (the terms
      // cancel where it is largest): the target is cleared and every term added, and
      // the model checks each sum.
      bool own = false;
      for (const Term& t : terms) own = own || t.source == target;
      if (own) return fail(r.error);
      std::vector<Term> with_zero = terms;
      with_zero.insert(with_zero.begin(), Term{0, static_cast<uint16_t>(target), precision(), 1});
      r = synthesize_combination(static_cast<uint16_t>(target), with_zero, TEMP_CELL);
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
//   L := L + f B;  H := g u - L - q B;  B := B + f H;  y := cH H + cB B + cL L,
// with f = |1 - p|, f q = 1 - |p|^2, and the outputs' weights that give the zeros.
SectionCode state_variable(const IdealSection& s, double g, int u, int first, int bits, const Peaks& peaks, int variant) {
  Builder b;
  b.variant = variant;
  b.bits = bits;
  const int L = first, B = first + 1, H = first + 2, y = first + 3;
  // f^2 = D(1) = 1 + a1 + a2 and f q = 1 - a2, for a conjugate pair or two real poles.
  const double f = std::sqrt(1 + s.a1 + s.a2), q = (1 - s.a2) / f;
  // The numerator n in terms of H = (1 - z^-1)^2 / D, B = f (1 - z^-1) / D and
  // L = f^2 z^-1 / D (per unit of g u); the section's gain k over g.
  const double scale = s.k / g;
  // With bit 2 of the variant the input gives n0 D directly and the states only the
  // rest, N - n0 D: for a notch or a band-stop, whose N is near D, the states' terms
  // are then small instead of large ones that cancel.
  const bool direct_term = (variant & 4) != 0;
  const double c_u = direct_term ? s.k * s.n0 : 0;
  const double r0 = direct_term ? 0 : s.n0, r1 = direct_term ? s.n1 - s.n0 * s.a1 : s.n1,
               r2 = direct_term ? s.n2 - s.n0 * s.a2 : s.n2;
  const double cH = scale * r2, cB = scale * (r0 - r2) / f, cL = scale * (r0 + r1 + r2) / (f * f);
  b.code.structure = Structure::StateVariable;
  b.comment(dos::format("L := L + f B, f = %.8f", f));
  if (!b.chain("f", f, B, L, ChainForm::Accumulate, peaks.at(B))) return b.code;
  b.comment(dos::format("H := g u - L - q B, g = %.8f, q = %.8f", g, q));
  if (!b.chain("g", g, u, H, ChainForm::Assign, peaks.input)) return b.code;
  b.emit({{isa::SUB, u16(H), u16(L), isa::NO_SHIFT, isa::NOP}});
  if (!b.chain("q", -q, B, H, ChainForm::Accumulate, peaks.at(B))) return b.code;
  b.comment("B := B + f H");
  if (!b.chain("f", f, H, B, ChainForm::Accumulate, peaks.at(H))) return b.code;
  b.comment(dos::format("y := %.8f u + %.8f H + %.8f B + %.8f L", c_u, cH, cB, cL));
  if (!b.combination({"cu", "cH", "cB", "cL"}, {c_u, cH, cB, cL}, {u, H, B, L},
                     {peaks.input, peaks.at(H), peaks.at(B), peaks.at(L)}, y))
    return b.code;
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
  b.comment(dos::format("y := %.8f d + %.8f w", c_d, c_w));
  if (!b.combination({"cd", "cw"}, {c_d, c_w}, {d, w}, {peaks.at(d), peaks.at(w)}, y)) return b.code;
  b.code.cells = {cell_text(d) + "  d", cell_text(w) + "  w", cell_text(y) + "  y"};
  b.code.output = y;
  b.code.next_cell = y + 1;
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
                        const std::vector<cd>& before, size_t output_from, Scaling scaling) {
  SectionAnalysis a;
  const std::vector<isa::Instruction> ins = instructions_of(code.lines);
  const PassModel model(ins, u, code.output);
  a.cell_peak.assign(isa::MEMORY_SIZE, 0.0);
  std::vector<cd> results, noise;
  std::vector<double> sum_squares(ins.size(), 0.0);
  for (size_t i = 0; i < grid.size(); ++i) {
    const cd h = model.responses(grid[i], results, noise);
    a.response.push_back(h);
    for (size_t k = 0; k < ins.size(); ++k) {
      const double m = std::abs(results[k] * before[i]);
      if (scaling == Scaling::L2) {
        sum_squares[k] += m * m;
        continue;
      }
      a.cell_peak[ins[k].b] = std::max(a.cell_peak[ins[k].b], m);
      if (k < output_from) a.internal_peak = std::max(a.internal_peak, m);
      else a.output_peak = std::max(a.output_peak, m);
    }
  }
  if (scaling == Scaling::L2) {
    for (size_t k = 0; k < ins.size(); ++k) {
      // The RMS over the band for a white input of full-scale RMS (Parseval); as a
      // peak, sqrt(2) of it.
      const double m = std::sqrt(2 * sum_squares[k] / static_cast<double>(grid.size()));
      a.cell_peak[ins[k].b] = std::max(a.cell_peak[ins[k].b], m);
      if (k < output_from) a.internal_peak = std::max(a.internal_peak, m);
      else a.output_peak = std::max(a.output_peak, m);
    }
  }
  return a;
}

// Where a section's output combination starts: the first line after its last
// state update (the combination is the code from the comment "y := ...").
size_t output_start(const SectionCode& code) {
  if (code.structure == Structure::Direct) return 0;  // every result scales with k
  for (size_t i = code.lines.size(); i-- > 0;)
    if (!code.lines[i].comments.empty() && code.lines[i].comments[0].rfind("y :=", 0) == 0) return i;
  return code.lines.size();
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

std::complex<double> ideal_response(const FilterDesign& design, double cycles) {
  return evaluate_zpk(design.zeros, design.poles, design.gain, cycles);
}

std::complex<double> realised_response(const FilterDesign& design, double cycles) {
  return PassModel(design.body, design.input_cell, design.output_cell).response(cycles);
}

namespace {

// The design at a given pass rate (the structures, scaling and precision), without
// the pass's length checks. `narrow`: set when a pole is too close to the unit circle.
FilterDesign design_at_rate(const FilterSpec& spec, double rate, bool& narrow, double& narrow_radius) {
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
  const double budget = spec.error / static_cast<double>(count);

  std::vector<Line> body;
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
      // scale on the way to an output that does not.
      const auto make = [&](int bits, int variant) {
        IdealSection half = s;
        const bool doubled = (variant & 8) != 0;
        if (doubled) half.k /= 2;
        SectionCode code;
        switch (structure) {
          case Structure::StateVariable:
            code = state_variable(half, g, u, next, bits, peaks, variant);
            break;
          case Structure::Leaky:
            code = leaky(half, g, u, next, bits, peaks, variant);
            break;
          case Structure::Direct:
            code = direct(half, u, next, bits, peaks, variant);
            break;
        }
        if (code.ok && doubled) {
          const uint16_t y = u16(code.output);
          code.lines.push_back({{isa::LDA, y, y, isa::left_shift_code(1), isa::NOP}, {"y := 2 y"}});
        }
        return code;
      };
      bool ok = true;
      for (int round = 0; round < 3 && ok; ++round) {
        const SectionCode trial = make(16, 0);
        if (!trial.ok) {
          ok = false;
          break;
        }
        const SectionAnalysis a = analyse(trial, u, grid, realised_before, output_start(trial), spec.scaling);
        peaks.node = a.cell_peak;
        if (structure != Structure::Direct && a.internal_peak > 0) {
          // The states scale with g; the output (and the temporary cell its terms
          // use) with the section's gain.
          const double wanted = std::min(g * HEADROOM / a.internal_peak, 4.0);
          for (size_t c = 0; c < peaks.node.size(); ++c)
            if (static_cast<int>(c) != trial.output && static_cast<int>(c) != TEMP_CELL) peaks.node[c] *= wanted / g;
          g = wanted;
        }
        if (a.output_peak > HEADROOM * 1.01 && k + 1 < count) {
          s.k *= HEADROOM / a.output_peak;
        } else if (structure == Structure::Direct && a.output_peak > 1.0) {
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
      };
      // The first order of the output's terms whose sums all stay inside the range.
      const auto trial = [&](int bits) {
        Trial t;
        for (int variant = 0; variant < 16; ++variant) {
          if (structure != Structure::StateVariable && (variant & 4)) continue;
          t = Trial{};
          t.code = make(bits, variant);
          if (!t.code.ok) continue;
          t.analysis = analyse(t.code, u, grid, realised_before, output_start(t.code), spec.scaling);
          for (size_t i = 0; i < grid.size(); ++i)
            t.error = std::max(t.error, std::abs(t.analysis.response[i] - s.response(grid[i])) * others[i]);
          // The output may reach full scale at the passband's peak (by its realised
          // error at most): the limiter then only clamps the last step.
          const bool limits = t.analysis.internal_peak > 1.0 + 1e-9 || t.analysis.output_peak > 1.0 + 2 * budget;
          if (limits) continue;
          t.ok = t.error <= budget;
          return t;
        }
        return t;
      };
      Trial top = trial(MAX_BITS);
      if (!top.ok) continue;
      int lo = 7, hi = MAX_BITS;
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        Trial t = trial(mid);
        if (t.ok) {
          hi = mid;
          top = t;
        } else {
          lo = mid;
        }
      }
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
  design.body = instructions_of(body);
  design.input_cell = INPUT_CELL;
  design.output_cell = u;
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

// The input sequence and the output around the body, the pass filled to `length`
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
  for (const Line& l : design.lines) lines.push_back(l);
  std::vector<Line> out = {
      {{isa::LDA, isa::DAR_CODE, u16(design.output_cell), isa::NO_SHIFT, isa::NOP},
       {"OUT0 records DAR, so y goes there one instruction earlier"}},
      {{isa::LDA, 0, 0, isa::NO_SHIFT, isa::OUT0}, {}}};
  design.lines = lines;
  const size_t output_from = design.lines.size();
  design.lines.insert(design.lines.end(), out.begin(), out.end());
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

constexpr int OUTPUT_LINES = 2;

double rate_for(double clock_khz, int length) { return clock_khz * 1000 / 4 / length; }

FilterDesign design_once(const FilterSpec& spec, bool& narrow, double& radius) {
  FilterDesign refused;
  refused.spec = spec;
  narrow = false;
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
    const int needed = PREFIX + static_cast<int>(d.lines.size()) + OUTPUT_LINES;
    if (needed > isa::PROGRAM_LENGTH) {
      d.ok = false;
      d.error = dos::format(TOO_LONG.c_str(), needed, isa::PROGRAM_LENGTH);
      return d;
    }
    if (!assemble_pass(d, length)) {
      d.ok = false;
      d.error = dos::format(TOO_LONG_FOR_RATE.c_str(), needed, spec.rate_hz, spec.clock_khz, length,
                            rate_for(spec.clock_khz, needed));
      return d;
    }
    d.pass_length = length;
    return d;
  }
  // The shortest pass: the rate follows the length, and the design the rate.
  int length = PREFIX + OUTPUT_LINES + 4;
  for (int round = 0; round < 16; ++round) {
    const double rate = rate_for(spec.clock_khz, length);
    for (const double e : band_edges(spec)) {
      if (e >= rate / 2) {
        refused.error = dos::format(EDGE_TOO_HIGH.c_str(), e, rate / 2);
        return refused;
      }
    }
    FilterDesign d = design_at_rate(spec, rate, narrow, radius);
    if (narrow && length < isa::PROGRAM_LENGTH) {
      // A slower rate puts the poles farther from the unit circle.
      length = std::min(isa::PROGRAM_LENGTH, 2 * length);
      continue;
    }
    if (!d.ok) return d;
    const int needed = PREFIX + static_cast<int>(d.lines.size()) + OUTPUT_LINES;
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
  double radius = 0;
  FilterDesign d = design_once(spec, narrow, radius);
  if (!narrow) return d;
  // Too narrow: the narrowest that works, by bisection on the width (the cut-off of
  // a low- or high-pass, the band's width about its centre otherwise).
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
    FilterSpec w = widened(factor);
    if (!(w.fc_hz > 0)) return false;
    bool n = false;
    double r = 0;
    return design_once(w, n, r).ok;
  };
  double lo = 1, hi = 2;
  bool found = false;
  for (int i = 0; i < 12 && !found; ++i) {
    if (works(hi)) found = true;
    else {
      lo = hi;
      hi *= 2;
    }
  }
  refused.error = dos::format(POLE_TOO_CLOSE_NO_WIDTH.c_str(), radius);
  if (!found) return refused;
  for (int i = 0; i < 14; ++i) {
    const double mid = std::sqrt(lo * hi);
    (works(mid) ? hi : lo) = mid;
  }
  const FilterSpec w = widened(hi);
  refused.error = dos::format(POLE_TOO_CLOSE.c_str(), radius, band ? WIDTH_BAND.c_str() : WIDTH_LOWEST.c_str(),
                              band ? w.fc2_hz - w.fc_hz : w.fc_hz);
  return refused;
}

}  // namespace design
