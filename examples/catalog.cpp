#include "examples/catalog.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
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

// A filter as the design gives it: OUTn over IN0 (the sweep's input), with the
// options every one of its runs takes besides the sweep (--set).
struct Filter {
  int instructions;
  Polynomial num, den;
  std::string extra = "";
  int channel = 0;
};

// The sweep's generator: 1000 mV, half of full scale, as the figures assume.
constexpr int SWEEP_MV = 1000;

// "--sweep 0:OUT:F1:F2:POINTS --amplitude MV" and the filter's other options. The
// default settle, 45424 passes, leaves of the slowest transient of any example
// (TUNED's at M20 = 1/16, poles of radius sqrt(1 - 1/128) = 0.9961) a factor
// 0.9961^45424 < 10^-76 of its start: nothing.
std::string sweep_run(const Filter& filter, int f1, int f2, int points) {
  return "--sweep 0:" + std::to_string(filter.channel) + ":" + std::to_string(f1) + ":" + std::to_string(f2) + ":" +
         std::to_string(points) + " --amplitude " + std::to_string(SWEEP_MV) + filter.extra;
}

// The output's amplitude at `hz` by the design, and what a sweep may make of it: the
// conversions' error (see amplitude_tolerance) and the printed gain's last digit.
struct Expected {
  double amplitude, tolerance, phase_deg, phase_tolerance;
  bool phase_known;  // false near a null, where the error may be half the amplitude or more
};

Expected expected_at(const Filter& filter, int hz) {
  const double cycles = generator_cycles_per_pass(hz, filter.instructions);
  const double g = gain(filter.num, filter.den, cycles);
  const double amplitude = fraction(SWEEP_MV) * g;
  const double tolerance = amplitude_tolerance(g) + amplitude * (std::pow(10, SWEEP_GAIN_ROUNDING_DB / 20) - 1);
  return {amplitude, tolerance, phase_degrees(filter.num, filter.den, cycles),
          phase_tolerance_degrees(amplitude, tolerance) + SWEEP_PHASE_ROUNDING_DEG, tolerance < amplitude / 2};
}

double amplitude_of(const SweepRow& row) { return fraction(SWEEP_MV) * std::pow(10, row.gain_db / 20); }

double phase_error(double measured, double design) { return std::remainder(measured - design, 360.0); }

// The gain and phase at each of `frequencies`, read from sweeps of two points: the
// frequencies in rising order, two to a sweep, the last two sharing one when
// their number is odd. The phase is left out where the design leaves too little
// signal for it to mean anything (a null).
void add_response_checks(std::vector<Check>& checks, const Filter& filter, std::vector<int> frequencies,
                         const std::string& label = "") {
  std::vector<int> sorted = frequencies;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  auto run_of = [&](int hz) {
    const size_t at = static_cast<size_t>(std::find(sorted.begin(), sorted.end(), hz) - sorted.begin());
    const size_t first = std::min(at / 2 * 2, sorted.size() - 2);
    return sweep_run(filter, sorted[first], sorted[first + 1], 2);
  };
  for (const int hz : frequencies) {
    const Expected e = expected_at(filter, hz);
    const std::string run = run_of(hz);
    checks.push_back({format("gain at %.0f Hz", hz) + label, run,
                      [hz](const Observation& r) {
                        const SweepRow* row = sweep_row(r, hz);
                        return row == nullptr ? NAN : amplitude_of(*row);
                      },
                      e.amplitude, e.tolerance, Unit::Gain, fraction(SWEEP_MV)});
    if (!e.phase_known) continue;
    checks.push_back({format("phase at %.0f Hz", hz) + label, run,
                      [hz](const Observation& r) {
                        const SweepRow* row = sweep_row(r, hz);
                        return row == nullptr ? NAN : row->phase_deg;
                      },
                      e.phase_deg, e.phase_tolerance, Unit::Degrees});
  }
}

// Every point of a sweep of `points` from f1 to f2 hertz against the design: the
// gain within its tolerance and, where it means something, the phase within its.
// The figure is the largest error over what it is allowed.
Check curve_check(const Filter& filter, int f1, int f2, int points, const std::string& label = "") {
  return {format("gain and phase at the %.0f points from %.0f to %.0f Hz", points, f1, f2) + label,
          sweep_run(filter, f1, f2, points),
          [filter](const Observation& r) {
            if (r.sweep.empty()) return static_cast<double>(NAN);
            double worst = 0;
            for (const SweepRow& row : r.sweep) {
              const Expected e = expected_at(filter, row.frequency_hz);
              double share = std::abs(amplitude_of(row) - e.amplitude) / e.tolerance;
              if (e.phase_known)
                share = std::max(share, std::abs(phase_error(row.phase_deg, e.phase_deg)) / e.phase_tolerance);
              if (!(share <= worst)) worst = share;  // NaN (a row not fitted) stays
            }
            return worst;
          },
          0, 1, Unit::Share};
}

// The plotted sweep: the curve's options with the picture's name.
Plot bode_plot(const std::string& file, const Check& curve, const std::string& caption) {
  return {file, curve.options, caption};
}

// A spectrum's run: 2^20 passes, an even number whose half has no prime factor
// above 5, so sigrun pads nothing and bin k lies at k / 2^20 cycles a pass.
constexpr long long SPECTRUM_PASSES = 1LL << 20;

// The frequency and the amplitude of the tone of `cycles` a pass on OUTn by the
// strongest peak of its spectrum, with `error` the most that anything else may
// put into a bin (see spectrum_peak_bounds). The printed last digits are added.
std::pair<Check, Check> peak_checks(const std::string& what, const std::string& options, int instructions,
                                    int channel, double cycles, double amplitude, double error) {
  const double position = cycles * static_cast<double>(SPECTRUM_PASSES);
  const PeakBounds bounds = spectrum_peak_bounds(amplitude, position - std::round(position), error);
  const double rate = pass_rate_hz(instructions), bin_hz = rate / static_cast<double>(SPECTRUM_PASSES);
  const auto c = static_cast<size_t>(channel);
  Check frequency{"frequency of " + what, options,
                  [c](const Observation& r) { return r.peaks[c].found ? r.peaks[c].frequency_hz : NAN; },
                  cycles * rate, bounds.bins * bin_hz + PEAK_FREQUENCY_ROUNDING_HZ, Unit::Hertz};
  Check level{"amplitude of " + what, options,
              [c](const Observation& r) { return r.peaks[c].found ? std::pow(10, r.peaks[c].level_db / 20) : NAN; },
              amplitude, bounds.amplitude + amplitude * (std::pow(10, PEAK_LEVEL_ROUNDING_DB / 20) - 1),
              Unit::FullScale};
  return {frequency, level};
}

// The value of OUTn in the last pass of a plain run.
Check last_value_check(const std::string& what, const std::string& options, int channel, double design,
                       double tolerance) {
  return {what, options,
          [=](const Observation& run) { return run.outputs[static_cast<size_t>(channel)].back(); },
          design, tolerance, Unit::FullScale};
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
             std::vector<Check> checks, Mutation mutation, std::vector<Plot> plots) {
  // The pass's length from the times of a plain run: the first check's that is
  // one, or a short run of its own with IN0 held at 0 (a program that reads an
  // input without a source for it stops).
  std::string plain = "-n 1000" + level(0, 0);
  for (const Check& check : checks)
    if (run_kind(check.options) == RunKind::Plain) {
      plain = check.options;
      break;
    }
  checks.insert(checks.begin(), pass_length_check(instructions, plain));
  return {std::move(name), std::move(does),     instructions,         overflows_expected,
          std::move(checks), std::move(mutation), std::move(plots)};
}

// ---------------------------------------------------------------- the examples

Example demo() {
  const Filter filter{20, {0.25}, {1, -0.75}};  // y += (x - y) / 4
  const int cut_off = crossing_hz(filter.num, filter.den, filter.instructions, std::sqrt(0.5), 1,
                                  pass_rate_hz(filter.instructions) / 2);
  std::vector<Check> checks;
  add_response_checks(checks, filter, {cut_off, 1000, 10000});
  checks.push_back(curve_check(filter, 10, 30000, 100));
  return make("DEMO", "first-order low-pass y += (x - y)/4", filter.instructions, false, checks,
              {"ADD M2 M1 R2 NOP", "ADD M2 M1 R3 NOP"},
              {bode_plot("DEMO-bode.svg", checks.back(), "the low-pass: -3 dB and -37 degrees at 3458 Hz; towards half "
                                                          "the pass rate its phase comes back to 0, as a sampled "
                                                          "first-order section's does")});
}

Example hipass() {
  const double a = 1.0 / 32;
  const Filter filter{25, {1 - a, -(1 - a)}, {1, -(1 - a)}};
  const int cut_off = crossing_hz(filter.num, filter.den, filter.instructions, std::sqrt(0.5), 1, 5000);
  std::vector<Check> checks;
  add_response_checks(checks, filter, {cut_off, 31, 3000});
  checks.push_back(curve_check(filter, 10, 25000, 100));
  return make("HIPASS", "first-order high-pass: x minus a low-pass of step 1/32", filter.instructions, false, checks,
              {"ADD M2 M1 R5 NOP", "ADD M2 M1 R6 NOP"},
              {bode_plot("HIPASS-bode.svg", checks.back(), "the high-pass: -3 dB and +44 degrees at 313 Hz")});
}

// The band output of the state-variable loop fed q*x: B/X = q f (1 - z^-1) / D.
Polynomial scaled_band_numerator(double f, double q) { return {q * f, -q * f}; }

Example reson() {
  const double f = 1.0 / 8, q = 1.0 / 8;
  const Filter filter{30, scaled_band_numerator(f, q), state_variable_denominator(f, q)};
  const int n = filter.instructions;
  const int peak = peak_hz(filter.num, filter.den, n);
  const double half_power = gain(filter.num, filter.den, generator_cycles_per_pass(peak, n)) * std::sqrt(0.5);
  const int low = crossing_hz(filter.num, filter.den, n, half_power, 1, peak);
  const int high = crossing_hz(filter.num, filter.den, n, half_power, peak, 5 * peak);
  std::vector<Check> checks;
  add_response_checks(checks, filter, {peak, low, high, peak / 2, peak * 2});
  // From a ninth of the peak to nine times it: the middle point is the peak itself.
  checks.push_back(curve_check(filter, peak / 9, peak * 9, 101));
  return make("RESON", "second-order band-pass (state-variable loop), f = q = 1/8", n, false, checks,
              {"ADD M2 M3 R3 NOP", "ADD M2 M3 R4 NOP"},
              {bode_plot("RESON-bode.svg", checks.back(),
                         "the resonator: 0 dB at 999 Hz (the middle point), 125 Hz between the -3 dB "
                         "points, the phase through 0 at the poles' 997 Hz")});
}

Example tuned() {
  const int n = 50;
  const double q = 1.0 / 8;
  const double settings[] = {1.0 / 16, 1.0 / 8, 1.0 / 4};
  std::vector<Check> checks;
  std::vector<Plot> plots;
  std::vector<int> peaks;
  for (const double f : settings)
    peaks.push_back(peak_hz(scaled_band_numerator(f, q), state_variable_denominator(f, q), n));
  // Each setting at every setting's peak: 0 dB at its own, well down at the others';
  // and every point of a sweep, which is the setting's picture.
  for (size_t k = 0; k < std::size(settings); ++k) {
    const double f = settings[k];
    const Filter filter{n, scaled_band_numerator(f, q), state_variable_denominator(f, q), format(" --set M20=%g", f)};
    add_response_checks(checks, filter, peaks, format(", M20 = %g", f));
    // The same decade either side of the middle setting's peak for all three, so
    // that the pictures show the centre move.
    checks.push_back(curve_check(filter, peaks[1] / 10, peaks[1] * 10, 201, format(", M20 = %g", f)));
    plots.push_back(bode_plot(format("TUNED-bode-%.0f.svg", static_cast<double>(k + 1)), checks.back(),
                              format("M20 = %g: the peak at %.0f Hz", f, peaks[k])));
  }
  // Untouched, the program takes f = 1/8 itself.
  const Filter untouched{n, scaled_band_numerator(1.0 / 8, q), state_variable_denominator(1.0 / 8, q)};
  add_response_checks(checks, untouched, {peaks[1], peaks[2]}, ", M20 not set (1/8)");
  return make("TUNED", "band-pass whose centre is the value in M20 (--set), Q 8", n, false, checks,
              {"SUB M4 M3 R3 NOP", "SUB M4 M3 R2 NOP"}, plots);
}

Example lowpass2() {
  const double b0 = 25.0 / 256, a1 = 241.0 / 256, a2 = 85.0 / 256;
  const Filter filter{50, {b0, 2 * b0, b0}, {1, -a1, a2}};
  const int cut_off = crossing_hz(filter.num, filter.den, filter.instructions, std::sqrt(0.5), 1,
                                  pass_rate_hz(filter.instructions) / 2);
  std::vector<Check> checks;
  add_response_checks(checks, filter, {500, cut_off, 2 * cut_off, 12000});
  checks.push_back(curve_check(filter, 50, 14000, 100));
  return make("LOWPASS2", "second-order low-pass biquad, Butterworth-like, a cut-off at 1/8 of the pass rate",
              filter.instructions, false, checks, {"SUB M5 M6 R4 NOP", "SUB M5 M6 R5 NOP"},
              {bode_plot("LOWPASS2-bode.svg", checks.back(),
                         "the biquad: -3 dB and -90 degrees at 3744 Hz, towards the double zero at 15 kHz"),
               {"LOWPASS2-step.svg", "--step 0:0 -n 60",
                "its step response, with the overshoot and the settling time the run reads off it"}});
}

Example notch() {
  const double f = 1.0 / 8, q = 1.0 / 4;
  const Filter filter{30, {1, -(2 - f * f), 1}, state_variable_denominator(f, q)};
  const int n = filter.instructions;
  const int null_hz = static_cast<int>(std::lround(
      std::acos(1 - f * f / 2) / (2 * PI) * pass_rate_hz(n) / generator_hz(1)));
  const int low = crossing_hz(filter.num, filter.den, n, std::sqrt(0.5), 1, null_hz);
  std::vector<Check> checks;
  add_response_checks(checks, filter, {null_hz, low, 300, 3000});
  // From a fifth of the null to five times it: the middle point is the null itself.
  checks.push_back(curve_check(filter, null_hz / 5, null_hz * 5, 101));
  return make("NOTCH", "notch: x less the band-pass of a state-variable loop, f = 1/8, Q 4", n, false, checks,
              {"ADD M2 M3 R3 NOP", "ADD M2 M3 R4 NOP"},
              {bode_plot("NOTCH-bode.svg", checks.back(),
                         "the notch: down to the conversion's noise at 995 Hz (the middle point), where the "
                         "phase turns over by 180 degrees")});
}

Example osc() {
  const int n = 15;
  const double f = 1.0 / 16;
  const double hz = 2 * std::asin(f / 2) / (2 * PI) * pass_rate_hz(n);
  const double amplitude = std::sqrt(0.25 / (1 - f * f / 4));  // K = 1/4 from c = 1/2, s = 0
  const std::string run = "-n " + std::to_string(SPECTRUM_PASSES) + " --spectrum";
  // Besides the sine a bin holds the output's flooring (within half a step of its
  // middle, at most 4/pi of that at one frequency) and the truncations' wobble.
  const auto [frequency, level] =
      peak_checks("OUT0", run, n, 0, hz / pass_rate_hz(n), amplitude, amplitude_tolerance(0));
  // The amplitude from the final cells c and s: sqrt(K / (1 - f*f/4)). The
  // truncations move the point off the ellipse by some hundreds of steps of 2^-23
  // along its closed orbit; 1/2048 (an eighth of an output step) is well above that.
  auto amplitude_from_state = [f](const Observation& r) {
    const double c = static_cast<double>(r.cells[1]) / isa::DATA_WORD_SCALE,
                 s = static_cast<double>(r.cells[2]) / isa::DATA_WORD_SCALE;
    return std::sqrt((c * c + s * s - f * c * s) / (1 - f * f / 4));
  };
  return make("OSC", "sine oscillator: two integrators in a loop, step 1/16", n, false,
              {frequency, level,
               {"amplitude after 2^20 passes (cells)", run, amplitude_from_state, amplitude, 1.0 / 2048,
                Unit::FullScale}},
              {"SUB M1 M2 R4 NOP", "SUB M1 M2 R5 NOP"},
              {{"OSC-spectrum.svg", "-n 2048 --spectrum",
                "the spectrum of 2048 passes: one line at 995 Hz over the output step's noise; OUT1 (the cosine) "
                "has the same spectrum and is drawn over OUT0. " +
                    format("The tone of amplitude %.4f (%.2f dB) lies between two bins of so short a run,",
                           amplitude, decibels(amplitude)) +
                    " where the parabola through three of them places its peak to some tenths of a dB (the table's "
                    "2^20 passes measure it to its tolerance)",
                [](const Observation& run) {
                  return format("; this command says OUT0: %.3f Hz, %.2f dB", run.peaks[0].frequency_hz,
                                run.peaks[0].level_db);
                }}});
}

// One-sided amplitude of the first harmonic of one period of `values`.
double fundamental(const std::vector<double>& values) {
  std::complex<double> sum = 0;
  const double count = static_cast<double>(values.size());
  for (size_t k = 0; k < values.size(); ++k) sum += values[k] * std::polar(1.0, -2 * PI * static_cast<double>(k) / count);
  return 2 * std::abs(sum) / count;
}

Example saw() {
  const int n = 25;
  const double step = 1.0 / 64;
  const int period = static_cast<int>(2 / step);  // passes
  // One period of each output: saw from -1 + step/2 up by step, tri = |saw| - 1/2;
  // both are whole multiples of the output step, so the output shows them exactly.
  std::vector<double> saw_values, tri_values;
  for (int k = 0; k < period; ++k) {
    saw_values.push_back(-1 + step / 2 + k * step);
    tri_values.push_back(std::abs(saw_values.back()) - 0.5);
  }
  const std::string spectrum = "-n " + std::to_string(SPECTRUM_PASSES) + " --no-overflow --spectrum";
  // The period divides 2^20, so each tone lies on a bin, and the values are exact:
  // nothing but the printing moves the peaks. Its harmonics lie a multiple of
  // 2^20 / 128 bins away, where the window's transform is 0.
  const auto [saw_frequency, saw_level] =
      peak_checks("the sawtooth (OUT0)", spectrum, n, 0, 1.0 / period, fundamental(saw_values), 0);
  const auto [tri_frequency, tri_level] =
      peak_checks("the triangle (OUT1)", spectrum, n, 1, 1.0 / period, fundamental(tri_values), 0);
  const std::string run = "-n 3000 --no-overflow";
  auto half_span = [](int channel) {
    return [channel](const Observation& r) { return half_peak_to_peak(r.outputs[static_cast<size_t>(channel)], 0); };
  };
  Check saw_fundamental = saw_level, tri_fundamental = tri_level;
  saw_fundamental.what = "amplitude of the sawtooth's fundamental (OUT0)";
  tri_fundamental.what = "amplitude of the triangle's fundamental (OUT1)";
  return make("SAW", "sawtooth and triangle from a phase accumulator in wrap-around mode", n, true,
              {saw_frequency, tri_frequency, saw_fundamental, tri_fundamental,
               {"half span of the sawtooth", run, half_span(0), 1 - step / 2, STEP, Unit::FullScale},
               {"half span of the triangle", run, half_span(1), 0.5 - step / 2, STEP, Unit::FullScale}},
              {"ADD M1 KP1 R3 NOP", "ADD M1 KP1 R4 NOP"},
              {{"SAW-spectrum.svg", "-n 2048 --no-overflow --spectrum",
                "the spectrum of 2048 passes: the sawtooth's harmonics at every multiple of 468.75 Hz, "
                "falling as 1/k, the triangle's at the odd ones, as 1/k^2"}});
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
  const double e = 32767.0 / isa::DATA_WORD_SCALE;
  const double k = std::floor(std::log((0.25 - e) / (0.5 - e)) / std::log(p)) + 1;
  checks.push_back({"release: first pass below 1/4 from m = 1/2", "-n 400 --set M3=0.5" + level(0, 0),
                    [](const Observation& r) { return static_cast<double>(first_pass_below(r.outputs[0], 0.25)); },
                    k - 1, 1, Unit::Passes});
  return make("ENVELOPE", "full-wave rectifier and smoothing: the mean of the rectified input, 2/pi of a sine's amplitude", n,
              false, checks, {"ADD M3 M2 R7 NOP", "ADD M3 M2 R8 NOP"},
              {{"ENVELOPE-waveform.svg", "-n 1500 --sine 0:500:500 --sine 0:500:540",
                "two tones of 500 mV at 500 and 540 Hz, whose sum swells and fades 40 times a second: the "
                "output follows 2/pi of its envelope, with the ripple at twice the tone"}});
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
              {"ADD M2 M1 R2 CND6", "ADD M2 M1 R3 CND6"},
              {{"MULT-waveform.svg", "-n 750 --sine 0:1200:1000 --sine 1:1200:50",
                "1200 mV at 1000 Hz times 1200 mV at 50 Hz: 2xy, a 1000 Hz tone whose envelope follows the "
                "50 Hz one, its phase turned over each time that goes through 0"}});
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
              checks, {"ADD M4 M3 R2 NOP", "ADD M4 M3 R1 NOP"},
              {{"CLIP-waveform.svg", "-n 1125 --no-overflow --sine 0:1800:50",
                "a sine of 1800 mV (0.9 of full scale) at 50 Hz: the compressor (OUT0) bends at +-1/4 to "
                "slope 1/4 and reaches 0.4125, the limiter (OUT1) stops at +-1/4"}});
}

Example tone() {
  const int n = 40;
  const double f = 1.0 / 8 + 1.0 / 32 + 1.0 / 128, q = 1.0 / 8;
  const Polynomial num = scaled_band_numerator(f, q), den = state_variable_denominator(f, q);
  const double a = 1.0 / 128, p = 1 - a, r = std::sqrt(1 - f * q), threshold = 1.0 / 8;
  const int centre = peak_hz(num, den, n);
  const double on = 255.0 / 256, off = -1;
  std::vector<Check> checks;
  add_response_checks(checks, {n, num, den}, {centre, centre / 2, centre * 2});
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
              {"ADD M6 M5 R7 NOP", "ADD M6 M5 R8 NOP"},
              {{"TONE-waveform.svg", "-n 1500 --sine 0:500:985 --sine 0:500:1010",
                "two tones of 500 mV at 985 and 1010 Hz, whose sum swells and fades 25 times a second: the "
                "band-pass (OUT0) passes both, and the detector (OUT1) is on while the smoothed envelope is "
                "above 1/8"}});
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
              n, true, checks, {"SUB M3 M2 R1 NOP", "SUB M3 M2 R2 NOP"},
              {{"DIVIDE-waveform.svg", "-n 1125 --no-overflow --sine 0:500:0 --sine 0:400:10 --sine 1:1200:0",
                "y = 500 mV plus a 400 mV sine of 10 Hz over x = 1200 mV, three quarters of its period: the "
                "restoring division (OUT0) follows y/x from 0.75 down to 0.08 and back, in steps of 1/256; the "
                "conditional subtract chain (OUT1) stays at 0"}});
}

}  // namespace

RunKind run_kind(const std::string& options) {
  // The catalog writes each option once, after a blank or at the start.
  const auto has = [&](const std::string& option) {
    const size_t at = options.find(option);
    return at != std::string::npos && (at == 0 || options[at - 1] == ' ');
  };
  if (has("--sweep")) return RunKind::Sweep;
  if (has("--spectrum")) return RunKind::Spectrum;
  if (has("--step") || has("--impulse")) return RunKind::Response;
  return RunKind::Plain;
}

const std::vector<Example>& catalog() {
  static const std::vector<Example> examples = {demo(),     hipass(), reson(), tuned(), lowpass2(), notch(), osc(),
                                                saw(),      envelope(), mult(), clip(), tone(),  divide()};
  return examples;
}

bool within(const Check& check, double measured) {
  const double error = check.unit == Unit::Degrees ? phase_error(measured, check.design) : measured - check.design;
  return std::abs(error) <= check.tolerance;
}

std::string shown(const Check& check, double value) {
  switch (check.unit) {
    case Unit::Gain:
      return value > 0 ? format("%.2f dB", decibels(value / check.reference)) : "no signal";
    case Unit::Degrees:
      return format("%.2f\u00B0", value);
    case Unit::Hertz:
      return format("%.3f Hz", value);
    case Unit::Passes:
    case Unit::Instructions:
      return format("%.0f", value);
    case Unit::FullScale:
      return format("%.4f", value);
    case Unit::Share:
      return format("worst %.2f of allowed", value);
  }
  return "";
}

std::string shown_design(const Check& check) {
  return check.unit == Unit::Share ? "the formula at each" : shown(check, check.design);
}

std::string shown_tolerance(const Check& check) {
  switch (check.unit) {
    case Unit::Gain: {
      const double up = decibels((check.design + check.tolerance) / check.design);
      if (check.design - check.tolerance <= 0) return format("+%.2f/-inf dB", up);
      const double down = -decibels((check.design - check.tolerance) / check.design);
      const std::string shown_up = format("%.2f", up), shown_down = format("%.2f", down);
      return shown_up == shown_down ? "+-" + shown_up + " dB" : "+" + shown_up + "/-" + shown_down + " dB";
    }
    case Unit::Degrees:
      return format("+-%.2f\u00B0", check.tolerance);
    case Unit::Hertz:
      return format("+-%.4f Hz", check.tolerance);
    case Unit::Passes:
      return format("+-%.0f", check.tolerance);
    case Unit::Instructions:
      return format("+-%.2f", check.tolerance);
    case Unit::FullScale:
      return check.tolerance < 1e-6 ? "exact" : format("+-%.4f", check.tolerance);
    case Unit::Share:
      return "each point's";
  }
  return "";
}

}  // namespace examples
