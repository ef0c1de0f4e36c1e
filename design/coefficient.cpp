#include "design/coefficient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/scales.h"

namespace design {

namespace {

constexpr auto TOO_LARGE = dos::cp866("коэффициент %g вне пределов -%g..%g");
constexpr auto NOT_A_NUMBER = dos::cp866("коэффициент не является числом");
constexpr auto WOULD_SATURATE =
    dos::cp866("цепочка для коэффициента %g переполнила бы ячейку при |x| до %g; уменьшите предел входа");
constexpr auto NEEDS_TEMP = dos::cp866("коэффициенту %g нужна временная ячейка, а её нет");
constexpr auto TEMP_CONFLICT = dos::cp866("временная ячейка M%d совпадает с источником или результатом");
constexpr auto NO_TERMS = dos::cp866("в сумме нет ни одного слагаемого");

// Exact coefficients: integers over 2^EXACT_BITS. A chain's shifts of at most 13 a
// step, over a dozen steps, stay far inside them.
using Exact = __int128;
constexpr int EXACT_BITS = 96;
constexpr double STEP = sim::CELL_STEP;
constexpr int MAX_RIGHT = isa::MAX_RIGHT_SHIFT;
constexpr int MAX_LEFT = isa::MAX_LEFT_SHIFT;

Exact exact_power(int exponent) {  // 2^exponent, exponent >= -EXACT_BITS
  return static_cast<Exact>(1) << (EXACT_BITS + exponent);
}
double to_double(Exact x) { return std::ldexp(static_cast<double>(x), -EXACT_BITS); }

struct Digit {
  int exp;   // the digit is sign x 2^exp
  int sign;  // +1 or -1
};

// The non-adjacent form (the canonical signed digits) of n x 2^-grid.
void naf_digits(int64_t n, int grid, std::vector<Digit>& out) {
  const int sign = n < 0 ? -1 : 1;
  const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const uint64_t half = m >> 1, three_halves = m + half, changed = half ^ three_halves;
  const uint64_t plus = three_halves & changed, minus = half & changed;
  for (int bit = 63; bit >= 0; --bit) {
    if ((plus >> bit) & 1) out.push_back({bit - grid, sign});
    if ((minus >> bit) & 1) out.push_back({bit - grid, -sign});
  }
}

struct NafShape {
  int weight = 0;
  int top = 0;  // exponent of the largest digit
  int low = 0;  // of the smallest
  bool any_positive = false;
};

NafShape naf_shape(int64_t n, int grid) {
  const bool negative = n < 0;
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const uint64_t half = m >> 1, three_halves = m + half, changed = half ^ three_halves;
  const uint64_t plus = three_halves & changed, minus = half & changed, all = plus | minus;
  NafShape s;
  if (all == 0) return s;
  s.weight = __builtin_popcountll(all);
  s.top = 63 - __builtin_clzll(all) - grid;
  s.low = __builtin_ctzll(all) - grid;
  s.any_positive = negative ? minus != 0 : plus != 0;
  return s;
}

// Digits of n x 2^-grid whose largest exponent is at most `top_limit`: the canonical
// digits, or, where those start above the limit, binary digits at the limit first.
bool limited_digits(int64_t n, int grid, int top_limit, std::vector<Digit>& out) {
  out.clear();
  for (int guard = 0; guard < 8; ++guard) {
    const size_t first = out.size();
    naf_digits(n, grid, out);
    if (out.size() == first || out[first].exp <= top_limit) return true;
    out.resize(first);
    if (top_limit + grid < 0 || top_limit + grid > 62) return false;
    const int64_t digit = static_cast<int64_t>(1) << (top_limit + grid);
    const int sign = n < 0 ? -1 : 1;
    out.push_back({top_limit, sign});
    n -= sign * digit;
  }
  return false;
}

// Instructions a block of digits costs beyond one per digit: a start without a
// positive digit zeroes the register first, and digits below 2^-13 take one scaling
// (or, accumulated, a temporary cell and its term) per 13 bits.
int extra_cost(int low, bool start, bool any_positive) {
  int extra = 0;
  if (start && !any_positive) extra += 1;
  if (low < -MAX_RIGHT) extra += (-MAX_RIGHT - low + MAX_RIGHT - 1) / MAX_RIGHT;
  return extra;
}

// The cheapest digits for any value within `tolerance` of `u`, their largest
// exponent at most `top_limit`: weight plus extra_cost, and the integer n at `grid`.
struct BlockChoice {
  int cost = 1 << 20;
  int64_t n = 0;
  int grid = 0;
};

int grid_for(double tolerance) {
  // The coarsest step 2^-g of which the interval of +-tolerance holds at least one
  // point; one step finer gives the interval two or more to choose from.
  const int g = static_cast<int>(std::ceil(-std::log2(tolerance)));
  return std::clamp(g, 0, 58);
}

// naf_shape of the digits limited_digits gives, without making them.
bool limited_shape(int64_t n, int grid, int top_limit, NafShape& shape) {
  NafShape s = naf_shape(n, grid);
  int extra = 0;
  bool positive = false;
  while (s.weight > 0 && s.top > top_limit) {
    if (top_limit + grid < 0 || top_limit + grid > 62 || extra >= 8) return false;
    const int sign = n < 0 ? -1 : 1;
    positive = positive || sign > 0;
    n -= sign * (static_cast<int64_t>(1) << (top_limit + grid));
    ++extra;
    s = naf_shape(n, grid);
  }
  if (extra > 0) {
    if (s.weight == 0) s.low = top_limit;
    s.weight += extra;
    s.top = top_limit;
    s.any_positive = s.any_positive || positive;
  }
  shape = s;
  return true;
}

// `grid` is grid_for(tolerance), which callers with one tolerance for many values
// work out once.
BlockChoice cheapest_block(double u, double tolerance, int grid, int top_limit, bool start) {
  BlockChoice best;
  if (!(std::abs(u) < 16) || !(tolerance > 0)) return best;
  const double scale = std::ldexp(1.0, grid);
  const int64_t lo = static_cast<int64_t>(std::ceil((u - tolerance) * scale));
  const int64_t hi = static_cast<int64_t>(std::floor((u + tolerance) * scale));
  double best_distance = 0;
  for (int64_t n = lo; n <= hi && n - lo < 16; ++n) {
    NafShape s;
    if (!limited_shape(n, grid, top_limit, s)) continue;
    const int cost = s.weight + extra_cost(s.weight > 0 ? s.low : 0, start, s.any_positive);
    const double distance = std::abs(static_cast<double>(n) / scale - u);
    if (cost < best.cost || (cost == best.cost && distance < best_distance)) {
      best = {cost, n, grid};
      best_distance = distance;
    }
  }
  return best;
}

// A factor the target applies to itself: t := t + sign t 2^j (ADD or SUB t t with
// the shift -j), j = 2, 1, 0, -1 .. -13.
struct Factor {
  int j = 0;
  int sign = 1;
  double value() const { return 1 + sign * std::ldexp(1.0, j); }
};

const std::vector<Factor>& factors() {
  static const std::vector<Factor> all = [] {
    std::vector<Factor> f;
    for (int j = MAX_LEFT; j >= -MAX_RIGHT; --j)
      for (const int sign : {1, -1})
        if (!(j == 0 && sign < 0)) f.push_back({j, sign});  // t - t is no factor
    return f;
  }();
  return all;
}

// A chain's shape: t := P x; t := t F1; [t += Q x, when q_after_first]; t := t F2;
// [t += Q x]. P is a block of digits; Q one digit or none.
struct Plan {
  int cost = 1 << 20;
  BlockChoice p;
  Factor factor[2];
  int factor_count = 0;
  bool has_q = false;
  Digit q{0, 1};
  bool q_after_first = false;  // Q between F1 and F2
};

// ---------------------------------------------------------------- building and checking

// The digits in the order that leaves each partial sum (from `partial` on) the
// smallest, so that the sums stay near the value's size (1 + 1 - 1/8 would pass 2
// on its way to 1.875); `partial` ends as their sum.
std::vector<Digit> smallest_sums_first(std::vector<Digit> digits, double& partial) {
  std::vector<Digit> out;
  while (!digits.empty()) {
    size_t pick = 0;
    double least = 1e300;
    for (size_t j = 0; j < digits.size(); ++j) {
      const double next = std::abs(partial + digits[j].sign * std::ldexp(1.0, digits[j].exp));
      if (next < least) {
        least = next;
        pick = j;
      }
    }
    partial += digits[pick].sign * std::ldexp(1.0, digits[pick].exp);
    out.push_back(digits[pick]);
    digits.erase(digits.begin() + static_cast<long>(pick));
  }
  return out;
}

struct Builder {
  std::vector<ChainStep> steps;
  bool ok = true;

  void add(uint16_t alu, Cell b, Cell a, int shift) { steps.push_back({alu, b, a, shift}); }

  // shift count for a term 2^exp of the operand: right for negative exp, left for positive.
  static int shift_of(int exp) { return -exp; }

  // The digits (exponents within reach once scaled) into `dest` from `source`: with
  // `start` the register's old value is dropped, else the digits are added to it.
  // Digits below 2^-13 are added to the register while it holds the value times
  // 2^m and then scaled down (start), or through the temporary cell (accumulate).
  void block(std::vector<Digit> digits, Cell dest, Cell source, bool start, int top_limit, bool temp_allowed) {
    std::sort(digits.begin(), digits.end(), [](const Digit& x, const Digit& y) { return x.exp > y.exp; });
    if (digits.empty()) {
      if (start) add(isa::SUB, dest, dest, 0);  // t - t: zero
      return;
    }
    const int low = digits.back().exp;
    if (!start && low < -MAX_RIGHT) {
      // Accumulate: the low digits, times 2^13, into the temporary cell, then one term.
      if (!temp_allowed || dest == Cell::Temp) {
        ok = false;
        return;
      }
      std::vector<Digit> high, lowpart;
      for (const Digit& d : digits) (d.exp >= -MAX_RIGHT ? high : lowpart).push_back(d);
      for (Digit& d : lowpart) d.exp += MAX_RIGHT;
      block(lowpart, Cell::Temp, source, true, top_limit, false);
      add(isa::ADD, dest, Cell::Temp, MAX_RIGHT);
      double partial = 0;
      for (const Digit& d : smallest_sums_first(high, partial))
        add(d.sign > 0 ? isa::ADD : isa::SUB, dest, source, shift_of(d.exp));
      return;
    }
    int m = low < -MAX_RIGHT ? -MAX_RIGHT - low : 0;  // the register holds the value times 2^m
    std::vector<bool> taken(digits.size(), false);
    bool empty = start;
    for (;;) {
      // The digits that cannot wait for the next scaling (all of them at the last
      // scale): each is added as late as it can be, so the register stays small.
      const int next = m - std::min(MAX_RIGHT, m);
      std::vector<size_t> now;
      for (size_t i = 0; i < digits.size(); ++i) {
        if (taken[i] || !(m == 0 || digits[i].exp + next < -MAX_RIGHT)) continue;
        if (digits[i].exp + m > top_limit) {
          ok = false;
          return;
        }
        now.push_back(i);
      }
      if (empty && !now.empty()) {
        auto positive = std::find_if(now.begin(), now.end(), [&](size_t i) { return digits[i].sign > 0; });
        if (positive == now.end()) {
          add(isa::SUB, dest, dest, 0);  // t - t: zero, then the digits subtract
          empty = false;
        } else {
          std::rotate(now.begin(), positive, positive + 1);
        }
      }
      // Then each time the digit that leaves the partial sum smallest, so that the
      // sums stay near the value's size (1 + 1 - 1/8 would pass 2 on its way to 1.875).
      double partial = 0;
      while (!now.empty()) {
        size_t pick = 0;
        if (!empty) {
          double least = 1e300;
          for (size_t j = 0; j < now.size(); ++j) {
            const double next = std::abs(partial + digits[now[j]].sign * std::ldexp(1.0, digits[now[j]].exp));
            if (next < least) {
              least = next;
              pick = j;
            }
          }
        }
        const size_t i = now[pick];
        now.erase(now.begin() + static_cast<long>(pick));
        taken[i] = true;
        const uint16_t alu = empty ? isa::LDA : digits[i].sign > 0 ? isa::ADD : isa::SUB;
        add(alu, dest, source, shift_of(digits[i].exp + m));
        partial += digits[i].sign * std::ldexp(1.0, digits[i].exp);
        empty = false;
      }
      if (m == 0) break;
      if (empty) {
        ok = false;
        return;
      }
      add(isa::LDA, dest, dest, m - next);
      m = next;
    }
    for (const bool t : taken) ok = ok && t;
  }

  void factor(const Factor& f, Cell dest) { add(f.sign > 0 ? isa::ADD : isa::SUB, dest, dest, -f.j); }
};

// The range of x and the checks of every step: exact coefficients and truncation
// bounds per cell, the limiter never reached.
struct Checked {
  bool ok = false;
  Exact value = 0;  // of the destination of the last step (target), as a coefficient of x
  double truncation = 0;
  std::vector<double> partials;
};

// x lies in [x_low, x_high]: the full range of a cell when the bound is 1, else +-bound.
struct InputRange {
  double low, high;
};
InputRange input_range(double bound) {
  if (bound >= 1) return {-1.0, 1.0 - STEP};
  return {-bound, bound};
}

// A value c x + e (|e| <= error steps) stays within the DataWord range for every x.
bool inside(double coefficient, double error_steps, const InputRange& x) {
  const double a = coefficient * x.low, b = coefficient * x.high;
  const double most = std::max(a, b) + error_steps * STEP, least = std::min(a, b) - error_steps * STEP;
  return most <= 1.0 - STEP + 1e-15 && least >= -1.0 - 1e-15;
}

// An in-place chain's target starts as x itself, any other's at 0. When the chain
// adds to the target (`accumulate`), the target holds the caller's value besides
// what the chain added, so only the caller can tell whether its sums stay inside
// the range; the temporary cell and every shifted operand are checked here.
Checked check_steps(const std::vector<ChainStep>& steps, const InputRange& x, bool in_place, bool accumulate) {
  Checked c;
  Exact coef[3] = {exact_power(0), in_place ? exact_power(0) : 0, 0};
  double err[3] = {0, 0, 0};
  for (const ChainStep& s : steps) {
    const size_t a = static_cast<size_t>(s.a), b = static_cast<size_t>(s.b);
    // The operand through the shifter.
    Exact op = coef[a];
    double op_err = err[a];
    if (s.shift > 0) {
      const Exact mask = (static_cast<Exact>(1) << s.shift) - 1;
      if ((op & mask) != 0) return c;  // beyond the exact range: not offered
      op >>= s.shift;
      op_err = op_err / std::ldexp(1.0, s.shift) + (1 - std::ldexp(1.0, -s.shift));
    } else if (s.shift < 0) {
      op *= static_cast<Exact>(1) << -s.shift;  // a left shift of a negative value is undefined
      op_err *= std::ldexp(1.0, -s.shift);
      if (!inside(to_double(op), op_err, x)) return c;  // the shifter would limit it
    }
    Exact result = 0;
    double result_err = 0;
    if (s.alu == isa::LDA) {
      result = op;
      result_err = op_err;
    } else {
      const bool add = s.alu == isa::ADD;
      result = add ? coef[b] + op : coef[b] - op;
      if (a == b) {
        // t +- shifted t: the error of t moves with it; only the shift's truncation adds.
        const double factor = std::abs(1 + (add ? 1 : -1) * std::ldexp(1.0, -s.shift));
        const double own = s.shift > 0 ? 1 - std::ldexp(1.0, -s.shift) : 0;
        result_err = err[b] * factor + own;
      } else {
        result_err = err[b] + op_err;
      }
    }
    coef[b] = result;
    err[b] = result_err;
    if (!(accumulate && s.b == Cell::Target) && !inside(to_double(result), result_err, x)) return c;
    c.partials.push_back(to_double(result));
  }
  c.ok = true;
  c.value = coef[static_cast<size_t>(Cell::Target)];
  c.truncation = err[static_cast<size_t>(Cell::Target)];
  return c;
}

struct Context {
  CoefficientRequest request;
  double target = 0;     // the coefficient the chain realises in its target
  bool accumulate = false;
  bool in_place = false;
  InputRange x{};
  int top_limit = MAX_LEFT;  // the largest exponent of a term of x that the shifter passes
  double tolerance = 0;
};

int top_limit_for(double bound) {
  // 2^e x must stay within the range for |x| <= bound: e <= log2(1 / bound).
  int e = MAX_LEFT;
  while (e > -MAX_RIGHT && std::ldexp(bound, e) > 1.0) --e;
  return e;
}

std::vector<Digit> digits_of(const BlockChoice& choice, int top_limit) {
  std::vector<Digit> d;
  limited_digits(choice.n, choice.grid, top_limit, d);
  return d;
}

// The plan as steps (empty when it cannot be built).
std::vector<ChainStep> build(const Context& ctx, const Plan& plan) {
  Builder b;
  const std::vector<Digit> p = digits_of(plan.p, ctx.top_limit);
  const bool temp = ctx.request.temp;
  if (ctx.in_place) {
    // Only the target's own value is at hand: P must be one positive digit (LDA t t),
    // unless the temporary cell takes a copy first.
    const bool single = p.size() == 1 && p[0].sign > 0 && p[0].exp <= MAX_LEFT && p[0].exp >= -MAX_RIGHT;
    if (single && !plan.has_q) {
      // LDA t t R00 would only copy t onto itself: the factors start from t as it is.
      if (p[0].exp != 0 || plan.factor_count == 0) b.add(isa::LDA, Cell::Target, Cell::Target, -p[0].exp);
      for (int i = 0; i < plan.factor_count; ++i) b.factor(plan.factor[i], Cell::Target);
      return b.steps;
    }
    if (!temp) return {};
    b.add(isa::LDA, Cell::Temp, Cell::Target, 0);
    b.block(p, Cell::Target, Cell::Temp, true, ctx.top_limit, false);
    for (int i = 0; i < plan.factor_count; ++i) {
      b.factor(plan.factor[i], Cell::Target);
      if (plan.has_q && plan.q_after_first && i == 0)
        b.add(plan.q.sign > 0 ? isa::ADD : isa::SUB, Cell::Target, Cell::Temp, -plan.q.exp);
    }
    if (plan.has_q && !plan.q_after_first)
      b.add(plan.q.sign > 0 ? isa::ADD : isa::SUB, Cell::Target, Cell::Temp, -plan.q.exp);
    return b.ok ? b.steps : std::vector<ChainStep>{};
  }
  if (ctx.accumulate && plan.factor_count == 0 && !plan.has_q) {
    b.block(p, Cell::Target, Cell::Source, false, ctx.top_limit, temp);
    return b.ok ? b.steps : std::vector<ChainStep>{};
  }
  // A factored chain in the target (assign) or in the temporary cell, whose result
  // is then added to the target (accumulate).
  const Cell dest = ctx.accumulate ? Cell::Temp : Cell::Target;
  if (ctx.accumulate && !temp) return {};
  b.block(p, dest, Cell::Source, true, ctx.top_limit, temp && dest == Cell::Target);
  for (int i = 0; i < plan.factor_count; ++i) {
    b.factor(plan.factor[i], dest);
    if (plan.has_q && plan.q_after_first && i == 0)
      b.add(plan.q.sign > 0 ? isa::ADD : isa::SUB, dest, Cell::Source, -plan.q.exp);
  }
  if (plan.has_q && !plan.q_after_first)
    b.add(plan.q.sign > 0 ? isa::ADD : isa::SUB, dest, Cell::Source, -plan.q.exp);
  if (ctx.accumulate) b.add(isa::ADD, Cell::Target, Cell::Temp, 0);
  return b.ok ? b.steps : std::vector<ChainStep>{};
}

// The plans worth building, cheapest first by their estimated cost: those within
// one instruction of the cheapest estimate.
std::vector<Plan> plans(const Context& ctx) {
  std::vector<Plan> out;
  int least = 1 << 20;
  const double v = ctx.target, e = ctx.tolerance;
  const bool start = !ctx.accumulate;
  const auto consider = [&](const Plan& shape, double p_value, double p_tolerance, int grid, int fixed) {
    if (fixed + 1 > least + 1) return;  // P costs at least one instruction
    Plan plan = shape;
    plan.p = cheapest_block(p_value, p_tolerance, grid, ctx.top_limit, start || plan.factor_count > 0 || plan.has_q);
    if (plan.p.cost >= (1 << 20)) return;
    plan.cost = plan.p.cost + fixed;
    if (plan.cost > least + 1) return;
    least = std::min(least, plan.cost);
    out.push_back(plan);
  };
  consider(Plan{}, v, e, grid_for(e), 0);
  const std::vector<Factor>& fs = factors();
  std::vector<Digit> qs;
  for (int exp = ctx.top_limit; exp >= -MAX_RIGHT; --exp)
    for (const int sign : {1, -1}) qs.push_back({exp, sign});
  const int accumulate_term = ctx.accumulate ? 1 : 0;  // the temporary cell's result added
  for (size_t i = 0; i < fs.size(); ++i) {
    const double f1 = fs[i].value();
    Plan one;
    one.factor[0] = fs[i];
    one.factor_count = 1;
    const double e1 = e / std::abs(f1);
    const int g1 = grid_for(e1);
    consider(one, v / f1, e1, g1, 1 + accumulate_term);
    for (const Digit& q : qs) {
      Plan withq = one;
      withq.has_q = true;
      withq.q = q;
      consider(withq, (v - q.sign * std::ldexp(1.0, q.exp)) / f1, e1, g1, 2 + accumulate_term);
    }
    for (size_t k = i; k < fs.size(); ++k) {
      const double f2 = fs[k].value();
      Plan two;
      two.factor[0] = fs[i];
      two.factor[1] = fs[k];
      two.factor_count = 2;
      const double e2 = e / std::abs(f1 * f2);
      const int g2 = grid_for(e2);
      consider(two, v / (f1 * f2), e2, g2, 2 + accumulate_term);
      for (const Digit& q : qs) {
        const double qv = q.sign * std::ldexp(1.0, q.exp);
        Plan tail = two;
        tail.has_q = true;
        tail.q = q;
        consider(tail, (v - qv) / (f1 * f2), e2, g2, 3 + accumulate_term);
        // Q between the factors, in both orders of the two.
        for (const bool swap : {false, true}) {
          Plan mid = tail;
          mid.q_after_first = true;
          if (swap) std::swap(mid.factor[0], mid.factor[1]);
          const double first = mid.factor[0].value(), second = mid.factor[1].value();
          consider(mid, (v / second - qv) / first, e2, g2, 3 + accumulate_term);
          if (i == k) break;
        }
      }
    }
  }
  out.erase(std::remove_if(out.begin(), out.end(), [&](const Plan& p) { return p.cost > least + 1; }), out.end());
  std::stable_sort(out.begin(), out.end(), [](const Plan& x, const Plan& y) { return x.cost < y.cost; });
  return out;
}

Context context_for(const CoefficientRequest& request) {
  Context ctx;
  ctx.request = request;
  ctx.in_place = request.in_place;
  ctx.accumulate = request.form == ChainForm::Accumulate;
  ctx.target = request.value;
  if (ctx.in_place && ctx.accumulate) {  // t += v t is t = (1 + v) t
    ctx.target = 1 + request.value;
    ctx.accumulate = false;
  }
  double bound = request.input_bound;
  if (!(bound > 0)) bound = default_input_bound(ctx.target);
  bound = std::min(bound, 1.0);
  ctx.x = input_range(bound);
  ctx.top_limit = top_limit_for(bound);
  ctx.tolerance = std::max(allowed_error(request.precision), MIN_ERROR);
  return ctx;
}

ChainResult refusal_for_value(const CoefficientRequest& request) {
  ChainResult r;
  if (!std::isfinite(request.value))
    r.error = NOT_A_NUMBER.c_str();
  else if (std::abs(request.value) > MAX_COEFFICIENT)
    r.error = dos::format(TOO_LARGE.c_str(), request.value, MAX_COEFFICIENT, MAX_COEFFICIENT);
  return r;
}

// The best of the plans, built and checked, in order of their estimates: the first
// whose steps stay inside the range at the least length, then error and truncation.
ChainResult best_of(const Context& ctx, const std::vector<Plan>& candidates, size_t limit) {
  ChainResult best;
  bool temp_missing = false;
  size_t built = 0;
  for (const Plan& plan : candidates) {
    if (best.ok && plan.cost > static_cast<int>(best.chain.steps.size()) + 1) break;
    if (built >= limit && best.ok) break;
    std::vector<ChainStep> steps = build(ctx, plan);
    if (steps.empty()) {
      temp_missing = temp_missing || !ctx.request.temp;
      continue;
    }
    ++built;
    const Checked checked = check_steps(steps, ctx.x, ctx.in_place, ctx.accumulate);
    if (!checked.ok) continue;
    const double value = ctx.in_place && ctx.request.form == ChainForm::Accumulate ? to_double(checked.value) - 1
                                                                                    : to_double(checked.value);
    const double error = value - ctx.request.value;
    if (!(std::abs(error) <= ctx.tolerance * (1 + 1e-12))) continue;
    Chain chain{steps, value, error, checked.truncation, checked.partials};
    const auto key = [](const Chain& c) {
      return std::make_tuple(c.steps.size(), std::abs(c.error), c.truncation_bound);
    };
    if (!best.ok || key(chain) < key(best.chain)) {
      best.ok = true;
      best.chain = chain;
    }
  }
  if (!best.ok) {
    const double bound = ctx.x.high >= 1 - STEP ? 1.0 : ctx.x.high;
    best.error = temp_missing ? dos::format(NEEDS_TEMP.c_str(), ctx.request.value)
                              : dos::format(WOULD_SATURATE.c_str(), ctx.request.value, bound);
  }
  return best;
}

// An accumulation whose partials all lie between 0 and the value: the fewest binary
// digits of one sign within the tolerance, added straight to the target, or the
// value's chain in the temporary cell and one addition of that cell.
ChainResult monotone_accumulation(const CoefficientRequest& request, const Context& ctx) {
  std::vector<Chain> found;
  const auto consider = [&](const std::vector<ChainStep>& steps) {
    if (steps.empty()) return;
    const Checked checked = check_steps(steps, ctx.x, false, true);
    if (!checked.ok) return;
    const double value = to_double(checked.value);
    const double error = value - request.value;
    if (!(std::abs(error) <= ctx.tolerance * (1 + 1e-12))) return;
    Chain chain{steps, value, error, checked.truncation, checked.partials};
    if (adds_monotonically(chain, value)) found.push_back(chain);
  };
  const int sign = request.value < 0 ? -1 : 1;
  const double u = std::abs(request.value);
  int64_t best_n = -1;
  int best_grid = 0, best_bits = 1 << 20;
  for (int grid = grid_for(ctx.tolerance); grid <= std::min(58, grid_for(ctx.tolerance) + 2); ++grid) {
    const double scale = std::ldexp(1.0, grid);
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil((u - ctx.tolerance) * scale)));
    const int64_t hi = static_cast<int64_t>(std::floor((u + ctx.tolerance) * scale));
    for (int64_t n = lo; n <= hi && n - lo < 16; ++n) {
      const int bits = __builtin_popcountll(static_cast<uint64_t>(n));
      if (n > 0 && bits < best_bits) best_n = n, best_grid = grid, best_bits = bits;
    }
  }
  if (best_n > 0) {
    std::vector<Digit> digits;
    for (int bit = 62; bit >= 0; --bit)
      if ((best_n >> bit) & 1) digits.push_back({bit - best_grid, sign});
    Builder b;
    b.block(digits, Cell::Target, Cell::Source, false, ctx.top_limit, request.temp);
    if (b.ok) consider(b.steps);
  }
  if (request.temp) {
    CoefficientRequest alone = request;
    alone.form = ChainForm::Assign;
    alone.temp = false;
    alone.monotone = false;
    const ChainResult in_temp = synthesize_coefficient(alone);
    if (in_temp.ok) {
      std::vector<ChainStep> steps;
      for (ChainStep s : in_temp.chain.steps) {
        if (s.b == Cell::Target) s.b = Cell::Temp;
        if (s.a == Cell::Target) s.a = Cell::Temp;
        steps.push_back(s);
      }
      steps.push_back({isa::ADD, Cell::Target, Cell::Temp, 0});
      consider(steps);
    }
  }
  ChainResult r;
  const auto key = [](const Chain& c) { return std::make_tuple(c.steps.size(), std::abs(c.error), c.truncation_bound); };
  for (const Chain& c : found)
    if (!r.ok || key(c) < key(r.chain)) r.ok = true, r.chain = c;
  if (!r.ok) {
    const double bound = ctx.x.high >= 1 - STEP ? 1.0 : ctx.x.high;
    r.error = !request.temp ? dos::format(NEEDS_TEMP.c_str(), request.value)
                            : dos::format(WOULD_SATURATE.c_str(), request.value, bound);
  }
  return r;
}

}  // namespace

bool adds_monotonically(const Chain& chain, double value) {
  const double low = std::min(0.0, value), high = std::max(0.0, value), slack = 1e-9 * std::abs(value);
  for (size_t i = 0; i < chain.steps.size() && i < chain.partials.size(); ++i) {
    if (chain.steps[i].b != Cell::Target) continue;
    if (chain.partials[i] < low - slack || chain.partials[i] > high + slack) return false;
  }
  return true;
}

double default_input_bound(double value) {
  return std::abs(value) > 1 ? (1 - INPUT_MARGIN) / std::abs(value) : 1;
}

double allowed_error(const Precision& precision) {
  if (precision.error > 0) return precision.error;
  return std::ldexp(1.0, -std::clamp(precision.bits, MIN_BITS, MAX_BITS) - 1);
}

bool Chain::uses_temp() const {
  return std::any_of(steps.begin(), steps.end(),
                     [](const ChainStep& s) { return s.a == Cell::Temp || s.b == Cell::Temp; });
}

namespace {

ChainResult search_coefficient(const CoefficientRequest& request);

// The search is a pure function of the request, and a filter's design asks for the
// same coefficients again and again (each order of a sum's terms, each structure,
// each precision tried): its answers are kept, per thread, up to a bound.
using RequestKey = std::tuple<double, int, double, int, bool, bool, double, bool>;
constexpr size_t MEMO_LIMIT = 1 << 14;

}  // namespace

ChainResult synthesize_coefficient(const CoefficientRequest& request) {
  thread_local std::map<RequestKey, ChainResult> memo;
  const RequestKey key{request.value,          request.precision.bits, request.precision.error,
                       static_cast<int>(request.form), request.in_place, request.temp,
                       request.input_bound,    request.monotone};
  if (const auto found = memo.find(key); found != memo.end()) return found->second;
  if (memo.size() >= MEMO_LIMIT) memo.clear();
  return memo.emplace(key, search_coefficient(request)).first->second;
}

namespace {

ChainResult search_coefficient(const CoefficientRequest& request) {
  if (ChainResult refused = refusal_for_value(request); !refused.error.empty()) return refused;
  const Context ctx = context_for(request);
  if (std::abs(request.value) <= ctx.tolerance && request.form == ChainForm::Accumulate) {
    ChainResult r;  // adding nothing
    r.ok = true;
    r.chain.error = -request.value;
    return r;
  }
  if (std::abs(ctx.target) <= ctx.tolerance && !ctx.accumulate) {
    ChainResult r;  // t - t: the target cleared, in one step
    r.ok = true;
    r.chain.steps = {{isa::SUB, Cell::Target, Cell::Target, 0}};
    r.chain.partials = {0};
    // In place, t += v t clears t for v = -1.
    r.chain.value = ctx.in_place && request.form == ChainForm::Accumulate ? -1 : 0;
    r.chain.error = r.chain.value - request.value;
    return r;
  }
  ChainResult best = best_of(ctx, plans(ctx), 24);
  // The baseline is always among the candidates, so the search is never longer.
  const ChainResult csd = csd_coefficient(request);
  if (csd.ok && (!best.ok || csd.chain.steps.size() < best.chain.steps.size())) best = csd;
  if (request.monotone && ctx.accumulate && best.ok) {
    // The binary digits may also be shorter where the canonical ones would pass the limiter.
    const ChainResult m = monotone_accumulation(request, ctx);
    const auto key = [](const Chain& c) { return std::make_tuple(c.steps.size(), std::abs(c.error), c.truncation_bound); };
    if (!adds_monotonically(best.chain, best.chain.value) || (m.ok && key(m.chain) < key(best.chain))) best = m;
  }
  return best;
}

}  // namespace

ChainResult csd_coefficient(const CoefficientRequest& request) {
  if (ChainResult refused = refusal_for_value(request); !refused.error.empty()) return refused;
  const Context ctx = context_for(request);
  // The coarsest step whose half is within the error; the value rounded to it.
  int grid = 0;
  while (grid < 58 && std::ldexp(1.0, -grid - 1) > ctx.tolerance) ++grid;
  Plan plan;
  plan.p.grid = grid;
  plan.p.n = static_cast<int64_t>(std::llround(ctx.target * std::ldexp(1.0, grid)));
  return best_of(ctx, {plan}, 1);
}

ChainCells run_chain(const std::vector<ChainStep>& steps, ChainCells cells) {
  const auto limit = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, isa::DATA_WORD_MIN, isa::DATA_WORD_MAX));
  };
  const auto cell = [&](Cell c) -> int32_t& {
    return c == Cell::Source ? cells.source : c == Cell::Target ? cells.target : cells.temp;
  };
  for (const ChainStep& s : steps) {
    int64_t a = cell(s.a);
    if (s.shift > 0) {
      a /= (int64_t{1} << s.shift);  // truncated toward zero, as the shifter does
    } else if (s.shift < 0) {
      a = limit(a * (int64_t{1} << -s.shift));
    }
    int32_t& b = cell(s.b);
    b = s.alu == isa::LDA ? limit(a) : s.alu == isa::ADD ? limit(b + a) : limit(b - a);
  }
  return cells;
}

std::vector<isa::Instruction> chain_instructions(const std::vector<ChainStep>& steps, uint16_t source,
                                                 uint16_t target, uint16_t temp) {
  std::vector<isa::Instruction> out;
  const auto code = [&](Cell c) { return c == Cell::Source ? source : c == Cell::Target ? target : temp; };
  for (const ChainStep& s : steps) {
    const uint16_t shift = s.shift >= 0 ? isa::right_shift_code(s.shift) : isa::left_shift_code(-s.shift);
    out.push_back({s.alu, code(s.b), code(s.a), shift, isa::NOP});
  }
  return out;
}

CombinationResult synthesize_combination(uint16_t target, const std::vector<Term>& terms, int temp,
                                         ChainResult (*make_chain)(const CoefficientRequest&)) {
  CombinationResult r;
  if (terms.empty()) {
    r.error = NO_TERMS.c_str();
    return r;
  }
  for (size_t i = 0; i < terms.size(); ++i) {
    if (temp >= 0 && (terms[i].source == temp || target == temp)) {
      r.error = dos::format(TEMP_CONFLICT.c_str(), temp);
      r.failed_term = i;
      return r;
    }
  }
  // The target's own term first (it needs the target's old value), then the others.
  std::vector<size_t> order(terms.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return terms[i].source == target; });
  bool first = true;
  for (const size_t i : order) {
    const Term& term = terms[i];
    CoefficientRequest request;
    request.value = term.coefficient;
    request.precision = term.precision;
    request.in_place = term.source == target;
    // The target's own term comes first; a second one of it adds to what is there.
    request.form = first ? ChainForm::Assign : ChainForm::Accumulate;
    request.temp = temp >= 0;
    request.input_bound = term.input_bound;
    const ChainResult chain = make_chain(request);
    if (!chain.ok) {
      r.error = chain.error;
      r.failed_term = i;
      r.instructions.clear();
      return r;
    }
    const std::vector<isa::Instruction> lines =
        chain_instructions(chain.chain.steps, term.source, target, static_cast<uint16_t>(temp < 0 ? 0 : temp));
    r.instructions.insert(r.instructions.end(), lines.begin(), lines.end());
    r.chains.push_back(chain.chain);
    r.order.push_back(i);
    r.truncation_bound += chain.chain.truncation_bound;
    first = false;
  }
  r.ok = true;
  return r;
}

}  // namespace design
