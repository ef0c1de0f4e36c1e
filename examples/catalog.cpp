#include "examples/catalog.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "examples/design.h"

namespace examples {

namespace {

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// "-n N --sine IN:MV:HZ".
std::string sine_run(long long passes, int input, int mv, int hz) {
  return "-n " + std::to_string(passes) + " --sine " + std::to_string(input) + ":" + std::to_string(mv) + ":" +
         std::to_string(hz);
}

// A steady level on an input: a generator of 0 Hz holds its amplitude.
std::string level(int input, int mv) { return " --sine " + std::to_string(input) + ":" + std::to_string(mv) + ":0"; }

double fraction(int mv) { return mv / FULL_SCALE_MV; }

// The sine of `hz` at the output of a program that passes IN0 through num/den to
// OUTn, measured over the second half of `passes` passes (the first half lets it settle).
Check gain_check(int instructions, int hz, int mv, const Polynomial& num, const Polynomial& den, long long passes,
                 const std::string& extra = "", int channel = 0) {
  const double cycles = generator_cycles_per_pass(hz, instructions);
  const double g = gain(num, den, cycles);
  const size_t from = static_cast<size_t>(passes / 2);
  return {format("gain at %.0f Hz", hz), sine_run(passes, 0, mv, hz) + extra,
          [=](const Observation& run) { return amplitude_at(run.outputs[static_cast<size_t>(channel)], from, cycles); },
          fraction(mv) * g, amplitude_tolerance(g), Unit::Gain, fraction(mv)};
}

// The value of OUTn in the last pass of a run.
Check last_value_check(const std::string& what, const std::string& options, int channel, double design,
                       double tolerance) {
  return {what, options,
          [=](const Observation& run) { return run.outputs[static_cast<size_t>(channel)].back(); },
          design, tolerance, Unit::FullScale};
}

// The frequency in hertz of OUTn from its rising zero crossings. The crossings are
// placed to within a pass each, so over a span of `passes` the rate errs by at most
// 2 / passes of itself.
Check crossing_check(const std::string& what, const std::string& options, long long passes, int instructions,
                     int channel, double design_hz) {
  const double rate = pass_rate_hz(instructions);
  return {what, options,
          [=](const Observation& run) {
            return rising_crossing_rate(run.outputs[static_cast<size_t>(channel)], 0) * rate;
          },
          design_hz, design_hz * 2 / static_cast<double>(passes), Unit::Hertz};
}

// The whole hertz at which |num/den| is largest.
int peak_hz(const Polynomial& num, const Polynomial& den, int instructions) {
  int best = 1;
  double best_gain = 0;
  for (int hz = 1; hz < pass_rate_hz(instructions) / 2; ++hz) {
    const double g = gain(num, den, generator_cycles_per_pass(hz, instructions));
    if (g > best_gain) best_gain = g, best = hz;
  }
  return best;
}

// The whole hertz nearest to where |num/den| falls to `level`, searched in [low, high]
// where it runs from above `level` to below it or the other way.
int crossing_hz(const Polynomial& num, const Polynomial& den, int instructions, double level, double low,
                double high) {
  auto above = [&](double hz) { return gain(num, den, generator_cycles_per_pass(hz, instructions)) > level; };
  const bool low_above = above(low);
  for (int k = 0; k < 60; ++k) {
    const double mid = (low + high) / 2;
    (above(mid) == low_above ? low : high) = mid;
  }
  return static_cast<int>(std::lround((low + high) / 2));
}

Check pass_length_check(int instructions, const std::string& options) {
  return {"instructions a pass", options,
          [](const Observation& run) { return instructions_per_pass(run, DEFAULT_CLOCK_KHZ); },
          static_cast<double>(instructions), 0.01, Unit::Instructions};
}

Example make(std::string name, std::string does, int instructions, bool overflows_expected,
             std::vector<Check> checks, Mutation mutation) {
  checks.insert(checks.begin(), pass_length_check(instructions, checks.front().options));
  return {std::move(name), std::move(does), instructions, overflows_expected, std::move(checks), std::move(mutation)};
}

// ---------------------------------------------------------------- the examples

Example demo() {
  const int n = 20;
  const Polynomial num = {0.25}, den = {1, -0.75};  // y += (x - y) / 4
  const int cut_off = crossing_hz(num, den, n, std::sqrt(0.5), 1, pass_rate_hz(n) / 2);
  return make("DEMO", "first-order low-pass y += (x - y)/4", n, false,
              {gain_check(n, cut_off, 1000, num, den, 20000), gain_check(n, 1000, 1000, num, den, 20000),
               gain_check(n, 10000, 1000, num, den, 20000)},
              {"ADD M2 M1 R2 NOP", "ADD M2 M1 R3 NOP"});
}

Example hipass() {
  const int n = 25;
  const double a = 1.0 / 32;
  const Polynomial num = {1 - a, -(1 - a)}, den = {1, -(1 - a)};
  const int cut_off = crossing_hz(num, den, n, std::sqrt(0.5), 1, 5000);
  return make("HIPASS", "first-order high-pass: x minus a low-pass of step 1/32", n, false,
              {gain_check(n, cut_off, 1000, num, den, 60000), gain_check(n, 31, 1000, num, den, 60000),
               gain_check(n, 3000, 1000, num, den, 60000)},
              {"ADD M2 M1 R5 NOP", "ADD M2 M1 R6 NOP"});
}

// The band output of the state-variable loop fed q*x: B/X = q f (1 - z^-1) / D.
Polynomial scaled_band_numerator(double f, double q) { return {q * f, -q * f}; }

Example reson() {
  const int n = 30;
  const double f = 1.0 / 8, q = 1.0 / 8;
  const Polynomial num = scaled_band_numerator(f, q), den = state_variable_denominator(f, q);
  const int peak = peak_hz(num, den, n);
  const double half_power = gain(num, den, generator_cycles_per_pass(peak, n)) * std::sqrt(0.5);
  const int low = crossing_hz(num, den, n, half_power, 1, peak);
  const int high = crossing_hz(num, den, n, half_power, peak, 5 * peak);
  std::vector<Check> checks;
  for (const int hz : {peak, low, high, peak / 2, peak * 2}) checks.push_back(gain_check(n, hz, 1000, num, den, 20000));
  return make("RESON", "second-order band-pass (state-variable loop), f = q = 1/8", n, false, checks,
              {"ADD M2 M3 R3 NOP", "ADD M2 M3 R4 NOP"});
}

Example tuned() {
  const int n = 50;
  const double q = 1.0 / 8;
  const double settings[] = {1.0 / 16, 1.0 / 8, 1.0 / 4};
  std::vector<Check> checks;
  std::vector<int> peaks;
  for (const double f : settings)
    peaks.push_back(peak_hz(scaled_band_numerator(f, q), state_variable_denominator(f, q), n));
  // Each setting at every setting's peak: 0 dB at its own, well down at the others'.
  for (const double f : settings) {
    const std::string set = format(" --set M20=%g", f);
    for (const int hz : peaks) {
      Check check = gain_check(n, hz, 1000, scaled_band_numerator(f, q), state_variable_denominator(f, q), 30000, set);
      check.what += format(", M20 = %g", f);
      checks.push_back(std::move(check));
    }
  }
  // Untouched, the program takes f = 1/8 itself.
  Check untouched = gain_check(n, peaks[1], 1000, scaled_band_numerator(1.0 / 8, q),
                               state_variable_denominator(1.0 / 8, q), 30000);
  untouched.what += ", M20 not set (1/8)";
  checks.push_back(std::move(untouched));
  return make("TUNED", "band-pass whose centre is the value in M20 (--set), Q 8", n, false, checks,
              {"SUB M4 M3 R3 NOP", "SUB M4 M3 R2 NOP"});
}

Example lowpass2() {
  const int n = 50;
  const double b0 = 25.0 / 256, a1 = 241.0 / 256, a2 = 85.0 / 256;
  const Polynomial num = {b0, 2 * b0, b0}, den = {1, -a1, a2};
  const int cut_off = crossing_hz(num, den, n, std::sqrt(0.5), 1, pass_rate_hz(n) / 2);
  std::vector<Check> checks;
  for (const int hz : {500, cut_off, 2 * cut_off, 12000}) checks.push_back(gain_check(n, hz, 1000, num, den, 20000));
  return make("LOWPASS2", "second-order low-pass biquad, Butterworth-like, a cut-off at 1/8 of the pass rate", n,
              false, checks, {"SUB M5 M6 R4 NOP", "SUB M5 M6 R5 NOP"});
}

Example notch() {
  const int n = 30;
  const double f = 1.0 / 8, q = 1.0 / 4;
  const Polynomial num = {1, -(2 - f * f), 1}, den = state_variable_denominator(f, q);
  const int null_hz = static_cast<int>(std::lround(
      std::acos(1 - f * f / 2) / (2 * PI) * pass_rate_hz(n) / generator_hz(1)));
  const int low = crossing_hz(num, den, n, std::sqrt(0.5), 1, null_hz);
  std::vector<Check> checks;
  for (const int hz : {null_hz, low, 300, 3000}) checks.push_back(gain_check(n, hz, 1000, num, den, 20000));
  return make("NOTCH", "notch: x less the band-pass of a state-variable loop, f = 1/8, Q 4", n, false, checks,
              {"ADD M2 M3 R3 NOP", "ADD M2 M3 R4 NOP"});
}

Example osc() {
  const int n = 15;
  const double f = 1.0 / 16;
  const double hz = 2 * std::asin(f / 2) / (2 * PI) * pass_rate_hz(n);
  const double amplitude = std::sqrt(0.25 / (1 - f * f / 4));  // K = 1/4 from c = 1/2, s = 0
  const long long passes = 20000;
  const std::string run = "-n " + std::to_string(passes);
  const double cycles = hz / pass_rate_hz(n);
  // The output floors (up to one step) and the peak falls between two passes (up
  // to half a pass of phase).
  const double peak_tolerance = STEP + amplitude * (1 - std::cos(PI * cycles));
  // The amplitude from the final cells c and s: sqrt(K / (1 - f*f/4)). The
  // truncations move the point off the ellipse by some hundreds of steps of 2^-23
  // along its closed orbit; 1/2048 (an eighth of an output step) is well above that.
  auto amplitude_from_state = [f](const Observation& r) {
    const double c = static_cast<double>(r.cells[1]) / 8388608, s = static_cast<double>(r.cells[2]) / 8388608;
    return std::sqrt((c * c + s * s - f * c * s) / (1 - f * f / 4));
  };
  return make("OSC", "sine oscillator: two integrators in a loop, step 1/16", n, false,
              {crossing_check("frequency of OUT0", run, passes, n, 0, hz),
               {"amplitude of OUT0", run, [](const Observation& r) { return half_peak_to_peak(r.outputs[0], 0); },
                amplitude, peak_tolerance, Unit::FullScale},
               {"amplitude after 10^6 passes (cells)", "-n 1000000", amplitude_from_state, amplitude, 1.0 / 2048,
                Unit::FullScale}},
              {"SUB M1 M2 R4 NOP", "SUB M1 M2 R5 NOP"});
}

Example saw() {
  const int n = 25;
  const double step = 1.0 / 64;
  const double hz = pass_rate_hz(n) * step / 2;
  const long long passes = 3000;
  const std::string run = "-n " + std::to_string(passes) + " --no-overflow";
  auto half_span = [](int channel) {
    return [channel](const Observation& r) { return half_peak_to_peak(r.outputs[static_cast<size_t>(channel)], 0); };
  };
  return make("SAW", "sawtooth and triangle from a phase accumulator in wrap-around mode", n, true,
              {crossing_check("frequency of the sawtooth (OUT0)", run, passes, n, 0, hz),
               crossing_check("frequency of the triangle (OUT1)", run, passes, n, 1, hz),
               {"half span of the sawtooth", run, half_span(0), 1 - step / 2, STEP, Unit::FullScale},
               {"half span of the triangle", run, half_span(1), 0.5 - step / 2, STEP, Unit::FullScale}},
              {"ADD M1 KP1 R3 NOP", "ADD M1 KP1 R4 NOP"});
}

Example envelope() {
  const int n = 25;
  const double a = 1.0 / 128, p = 1 - a;
  const long long passes = 30000;
  const size_t from = passes / 2;
  std::vector<Check> checks;
  // The mean: the input conversion errs by less than a step either way once
  // rectified, the output floors by less than a step.
  for (const int mv : {1000, 500})
    checks.push_back({format("mean for %.0f mV at 500 Hz", mv), sine_run(passes, 0, mv, 500),
                      [from](const Observation& r) { return mean_of(r.outputs[0], from); },
                      2 / PI * fraction(mv), 2 * STEP, Unit::FullScale});
  // The ripple at twice the input: the rectified sine's component there, 4A/(3 pi),
  // through the smoothing low-pass.
  const double ripple_cycles = 2 * generator_cycles_per_pass(500, n);
  const double smoothing = gain({a}, {1, -p}, ripple_cycles);
  checks.push_back({"ripple at 1000 Hz for 1000 mV", sine_run(passes, 0, 1000, 500),
                    [=](const Observation& r) { return amplitude_at(r.outputs[0], from, ripple_cycles); },
                    4 / (3 * PI) * fraction(1000) * smoothing, amplitude_tolerance(smoothing), Unit::FullScale});
  // Released from m = 1/2 with no input: m = e + (1/2 - e) p^k after k passes, e
  // the conversion's offset for a zero sample; the first k below 1/4 is in CSV row
  // k - 1. The output floors, so it is below 1/4 exactly when m is; the 24-bit
  // truncations move m by far less than one pass's change.
  const double e = 32767.0 / 8388608;
  const double k = std::floor(std::log((0.25 - e) / (0.5 - e)) / std::log(p)) + 1;
  checks.push_back({"release: first pass below 1/4 from m = 1/2", "-n 400 --set M3=0.5" + level(0, 0),
                    [](const Observation& r) { return static_cast<double>(first_pass_below(r.outputs[0], 0.25)); },
                    k - 1, 1, Unit::Passes});
  return make("ENVELOPE", "full-wave rectifier and smoothing: the mean of the rectified input, 2/pi of a sine's amplitude", n,
              false, checks, {"ADD M3 M2 R7 NOP", "ADD M3 M2 R8 NOP"});
}

Example mult() {
  const int n = 40;
  const int mv = 1200, f1 = 1000, f2 = 300;
  const long long passes = 30000;
  const size_t from = passes / 2;
  const double a = fraction(mv), b = fraction(mv);
  // The output is 2 x y. Each conversion errs by less than a step (its mean
  // included, which turns into a tone at the other input's frequency), so the
  // error of 2 x y is below 2 (a + b) steps, and the output's own within half a
  // step of its mean; a single frequency carries at most 4/pi of that.
  const double tolerance = 4 / PI * (2 * (a + b) * STEP + 2 * STEP * STEP + STEP / 2);
  const std::string run = sine_run(passes, 0, mv, f1) + " --sine 1:" + std::to_string(mv) + ":" + std::to_string(f2);
  std::vector<Check> checks;
  const std::pair<int, double> lines[] = {{f1 + f2, a * b}, {f1 - f2, a * b}, {f1, 0}, {f2, 0}};
  for (const auto& [hz, design] : lines) {
    const double cycles = generator_cycles_per_pass(hz, n);
    checks.push_back({format("amplitude at %.0f Hz", hz), run,
                      [=](const Observation& r) { return amplitude_at(r.outputs[0], from, cycles); }, design,
                      tolerance, Unit::FullScale});
  }
  const std::pair<int, int> quadrants[] = {{1200, 800}, {1200, -800}, {-1200, 800}, {-1200, -800}};
  for (const auto& [x, y] : quadrants)
    checks.push_back(last_value_check(format("2xy for x = %.0f mV, y = %.0f mV", x, y),
                                      "-n 3" + level(0, x) + level(1, y), 0, 2 * fraction(x) * fraction(y),
                                      2 * (std::abs(fraction(x)) + std::abs(fraction(y))) * STEP + STEP));
  return make("MULT", "four-quadrant multiplier 2xy of IN0 and IN1 by CND n on the bits of y", n, false, checks,
              {"ADD M2 M1 R2 CND6", "ADD M2 M1 R3 CND6"});
}

double compressed(double x) {
  const double c = std::abs(x) < 0.25 ? std::abs(x) : 0.25 + (std::abs(x) - 0.25) / 4;
  return x < 0 ? -c : c;
}

Example clip() {
  const int n = 40;
  std::vector<Check> checks;
  // The input conversion errs by less than a step and the slope is at most 1; the
  // output floors by less than a step.
  for (const int mv : {-1800, -600, -200, 0, 200, 400, 600, 1000, 1800}) {
    const std::string run = "-n 3 --no-overflow" + level(0, mv);
    const double x = fraction(mv);
    checks.push_back(last_value_check(format("compressor at %.0f mV", mv), run, 0, compressed(x), 2 * STEP));
    checks.push_back(last_value_check(format("limiter at %.0f mV", mv), run, 1, std::max(-0.25, std::min(0.25, x)),
                                      2 * STEP));
  }
  return make("CLIP", "piecewise-linear compressor (slope 1, then 1/4) and a limiter at +-1/4 by saturation", n, true,
              checks, {"ADD M4 M3 R2 NOP", "ADD M4 M3 R1 NOP"});
}

Example tone() {
  const int n = 40;
  const double f = 1.0 / 8 + 1.0 / 32 + 1.0 / 128, q = 1.0 / 8;
  const Polynomial num = scaled_band_numerator(f, q), den = state_variable_denominator(f, q);
  const double a = 1.0 / 128, p = 1 - a, r = std::sqrt(1 - f * q), threshold = 1.0 / 8;
  const int centre = peak_hz(num, den, n);
  const double on = 255.0 / 256, off = -1;
  std::vector<Check> checks;
  checks.push_back(gain_check(n, centre, 1000, num, den, 20000));
  // Steady state: on when the smoothed mean (2/pi) G A reaches the threshold.
  const std::pair<int, int> tones[] = {{1000, centre}, {500, centre}, {350, centre}, {1000, centre / 2},
                                       {1000, centre * 2}};
  for (const auto& [mv, hz] : tones) {
    const double mean = 2 / PI * gain(num, den, generator_cycles_per_pass(hz, n)) * fraction(mv);
    checks.push_back(last_value_check(format("OUT1 after 0.16 s of %.0f mV at %.0f Hz", mv, hz),
                                      sine_run(6000, 0, mv, hz), 1, mean >= threshold ? on : off, 0.001));
  }
  // The switch: m(k) = E ((1 - p^(k+1)) - a (r^(k+1) - p^(k+1)) / (r - p)) after the
  // tone starts, E = (2/pi) G A. The ripple of m at twice the tone, (4/(3 pi)) G A
  // through the smoothing, can move the crossing by ripple / (m's rise a pass).
  for (const int mv : {1000, 500}) {
    const double g = gain(num, den, generator_cycles_per_pass(centre, n));
    const double e = 2 / PI * g * fraction(mv);
    auto m = [&](double k) {
      return e * ((1 - std::pow(p, k + 1)) - a * (std::pow(r, k + 1) - std::pow(p, k + 1)) / (r - p));
    };
    double k = 0;
    while (m(k) < threshold) ++k;
    const double ripple = 4 / (3 * PI) * g * fraction(mv) * gain({a}, {1, -p}, 2 * generator_cycles_per_pass(centre, n));
    checks.push_back({format("switch-on pass for %.0f mV at %.0f Hz", mv, centre), sine_run(2000, 0, mv, centre),
                      [](const Observation& run) { return static_cast<double>(first_pass_above(run.outputs[1], 0)); },
                      k, std::ceil(ripple / (m(k) - m(k - 1))) + 1, Unit::Passes});
  }
  return make("TONE", "tone detector: band-pass, rectifier, smoothing, threshold (LIM) on OUT1", n, false, checks,
              {"ADD M6 M5 R7 NOP", "ADD M6 M5 R8 NOP"});
}

Example divide() {
  const int n = 100;
  std::vector<Check> checks;
  const std::pair<int, int> pairs[] = {{500, 1500}, {300, 1200}, {700, 800}, {100, 1900}, {1000, 1900}, {1200, 1300}};
  for (const auto& [y_mv, x_mv] : pairs) {
    const std::string run = "-n 3" + level(0, y_mv) + level(1, x_mv);
    const double y = fraction(y_mv), x = fraction(x_mv);
    // The quotient is cut to 1/256; the conversions err by less than a step each,
    // which moves y/x by less than (1/x + y/x^2) steps. q is a whole number of steps,
    // so the output shows it exactly.
    checks.push_back(last_value_check(format("restoring y/x for %.0f / %.0f mV", y_mv, x_mv), run, 0, y / x,
                                      STEP * (1 + 1 / x + y / (x * x))));
    // The conditional subtract chain under the sign-change rule only adds: no bit.
    checks.push_back(last_value_check(format("conditional subtract chain for %.0f / %.0f mV", y_mv, x_mv), run, 1, 0,
                                      1e-9));
  }
  return make("DIVIDE", "divide: a restoring division that works here, and the conditional subtract chain that does not",
              n, true, checks, {"SUB M3 M2 R1 NOP", "SUB M3 M2 R2 NOP"});
}

}  // namespace

const std::vector<Example>& catalog() {
  static const std::vector<Example> examples = {demo(),     hipass(), reson(), tuned(), lowpass2(), notch(), osc(),
                                                saw(),      envelope(), mult(), clip(), tone(),  divide()};
  return examples;
}

bool within(const Check& check, double measured) { return std::abs(measured - check.design) <= check.tolerance; }

std::string shown(const Check& check, double value) {
  switch (check.unit) {
    case Unit::Gain:
      return value > 0 ? format("%.2f dB", decibels(value / check.reference)) : "no signal";
    case Unit::Hertz:
      return format("%.2f Hz", value);
    case Unit::Passes:
    case Unit::Instructions:
      return format("%.0f", value);
    case Unit::FullScale:
      return format("%.4f", value);
  }
  return "";
}

std::string shown_tolerance(const Check& check) {
  switch (check.unit) {
    case Unit::Gain:
      return format("+-%.4f FS", check.tolerance);
    case Unit::Hertz:
      return format("+-%.2f Hz", check.tolerance);
    case Unit::Passes:
      return format("+-%.0f", check.tolerance);
    case Unit::Instructions:
      return format("+-%.2f", check.tolerance);
    case Unit::FullScale:
      return check.tolerance < 1e-6 ? "exact" : format("+-%.4f", check.tolerance);
  }
  return "";
}

}  // namespace examples
