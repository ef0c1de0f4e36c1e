/*
 * Parses the text output of a run into an Observation and takes measurements from it. The read
 * functions for the CSV, the state and the sweep return an empty string on success and a message
 * otherwise, possibly after filling part of the Observation. read_csv keeps times and channels at
 * one length, so an index into either is a pass number, which the functions taking samples and
 * instructions_per_pass build on. Those return 0 or -1 where there is nothing to measure.
 */
#include "examples/measure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "sigrun/messages.h"

namespace examples {

namespace {

constexpr std::string_view CSV_HEADER = "pass,time_ms,OUT0,OUT1,OUT2,OUT3,OUT4,OUT5,OUT6,OUT7";
constexpr std::string_view SWEEP_CSV_HEADER = "freq_hz,gain_db,phase_deg,residual_db";
constexpr double PI = 3.14159265358979323846;

// The next line of `text` from `at` (without its line feed); advances `at` past it.
std::string_view next_line(std::string_view text, size_t& at) {
  // A last line without a line feed ends at the text's end, and `at` then becomes size + 1.
  // Callers must therefore test at < text.size() before the next call, as substr throws when it
  // starts beyond the end. Text that ends in a line feed yields no extra empty line.
  const size_t end = std::min(text.find('\n', at), text.size());
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

// A whole field as a number; false when it is not one.
bool to_number(std::string_view field, double& value) {
  if (field.empty()) return false;
  // strtod needs a terminating null, which a view into the middle of a line does not have.
  const std::string copy(field);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  // The number must use up the whole field: "12x" stops at the x and is refused.
  return end == copy.c_str() + copy.size();
}

// The comma-separated fields of a line.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t from = 0;;) {
    const size_t comma = line.find(',', from);
    // Empty fields are kept, so columns stay in place: "3,0.1,,5" gives four fields, the third
    // empty.
    fields.push_back(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return fields;
}

// sigrun's peak message as a scanf format: its conversions of the frequency and
// the level read back as doubles, the line end dropped.
std::string peak_scan_format() {
  std::string format = sigrun::SPECTRUM_PEAK.c_str();
  // The replacement "%lf" contains neither searched text, so the inner loop comes to an end.
  for (const std::string_view printed : {"%.3f", "%.2f"})
    for (size_t at; (at = format.find(printed)) != std::string::npos;) format.replace(at, printed.size(), "%lf");
  if (!format.empty() && format.back() == '\n') format.pop_back();
  return format;
}

}  // namespace

std::string read_csv(std::string_view text, Observation& into) {
  size_t at = 0;
  if (next_line(text, at) != CSV_HEADER) return "the CSV does not start with its header";
  into.time_ms.clear();
  for (auto& channel : into.outputs) channel.clear();
  while (at < text.size()) {
    const std::string_view line = next_line(text, at);
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() != 2 + OUTPUT_CHANNELS) return "a CSV row without ten fields: " + std::string(line);
    double pass = 0, time = 0;
    // The pass number must equal the count of rows already read: the first row is 0, and a gap or
    // a repeat is refused. This is what makes index k mean pass k.
    if (!to_number(fields[0], pass) || pass != static_cast<double>(into.time_ms.size()) ||
        !to_number(fields[1], time))
      return "a CSV row out of order: " + std::string(line);
    into.time_ms.push_back(time);
    for (int c = 0; c < OUTPUT_CHANNELS; ++c) {
      // An empty field leaves NaN in place, so each channel gets one sample per row even when the
      // pass had no output there.
      double value = std::numeric_limits<double>::quiet_NaN();
      const std::string_view field = fields[static_cast<size_t>(2 + c)];
      if (!field.empty() && !to_number(field, value)) return "a CSV value that is no number: " + std::string(line);
      into.outputs[static_cast<size_t>(c)].push_back(value);
    }
  }
  return "";
}

std::string read_final_state(std::string_view text, Observation& into) {
  std::array<bool, STATE_CELLS> seen{};
  bool overflows_seen = false;
  for (size_t at = 0; at < text.size();) {
    const std::string_view line = next_line(text, at);
    const size_t blank = line.find(' ');
    // Lines that are not a name, a blank and a number are skipped, so other text may stand around
    // the state.
    if (blank == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, blank);
    double value = 0;
    if (!to_number(line.substr(blank + 1), value)) continue;
    int cell = -1;
    // DAR takes the last index, 40, after the M cells; for those the two digits are the index, so
    // M27 gives 2 * 10 + 7 = 27.
    if (name == "DAR") cell = STATE_CELLS - 1;
    else if (name.size() == 3 && name[0] == 'M' && std::isdigit(static_cast<unsigned char>(name[1])) &&
             std::isdigit(static_cast<unsigned char>(name[2])))
      cell = (name[1] - '0') * 10 + (name[2] - '0');
    if (cell >= 0 && cell < STATE_CELLS) {
      into.cells[static_cast<size_t>(cell)] = static_cast<long long>(value);
      seen[static_cast<size_t>(cell)] = true;
    } else if (name == "OVERFLOWS") {
      into.overflows = static_cast<long long>(value);
      overflows_seen = true;
    }
  }
  if (!overflows_seen || std::find(seen.begin(), seen.end(), false) != seen.end())
    return "the final state lacks a cell or the overflow count";
  return "";
}

std::string read_sweep_csv(std::string_view text, Observation& into) {
  size_t at = 0;
  if (next_line(text, at) != SWEEP_CSV_HEADER) return "the sweep's table does not start with its header";
  into.sweep.clear();
  while (at < text.size()) {
    const std::string_view line = next_line(text, at);
    const std::vector<std::string_view> fields = fields_of(line);
    SweepRow row;
    // The frequency must be a whole number. A "nan" there is refused, since NaN differs from its
    // own floor; only the other three columns may hold it.
    double hz = 0;
    // strtod reads sigrun's "nan" as NaN: a frequency it could not fit.
    if (fields.size() != 4 || !to_number(fields[0], hz) || hz != std::floor(hz) || !to_number(fields[1], row.gain_db) ||
        !to_number(fields[2], row.phase_deg) || !to_number(fields[3], row.residual_db))
      return "a sweep row that is not four numbers: " + std::string(line);
    row.frequency_hz = static_cast<int>(hz);
    // Frequencies must strictly rise, so each appears once and sweep_row's first match is the only
    // one.
    if (!into.sweep.empty() && row.frequency_hz <= into.sweep.back().frequency_hz)
      return "a sweep row out of order: " + std::string(line);
    into.sweep.push_back(row);
  }
  return "";
}

int read_spectrum_peaks(std::string_view text, Observation& into) {
  // Built on the first call and kept for later ones.
  static const std::string format = peak_scan_format();
  int found = 0;
  for (size_t at = 0; at < text.size();) {
    const std::string line(next_line(text, at));
    int channel = -1;
    double hz = 0, db = 0;
    // All three conversions must succeed and the channel must be a valid index; other lines are
    // passed over without an error.
    if (std::sscanf(line.c_str(), format.c_str(), &channel, &hz, &db) != 3 || channel < 0 ||
        channel >= OUTPUT_CHANNELS)
      continue;
    // A second line for the same channel replaces the first, yet both count in `found`, which
    // counts lines rather than channels.
    into.peaks[static_cast<size_t>(channel)] = {true, hz, db};
    ++found;
  }
  return found;
}

const SweepRow* sweep_row(const Observation& run, int hz) {
  // The returned pointer points into run.sweep, so it holds only while that vector lives and is
  // not changed.
  for (const SweepRow& row : run.sweep)
    if (row.frequency_hz == hz) return &row;
  return nullptr;
}

double amplitude_at(const std::vector<double>& samples, size_t from, double cycles_per_pass) {
  if (from >= samples.size() || cycles_per_pass <= 0) return 0;
  const double available = static_cast<double>(samples.size() - from);
  // With 110 samples available and 0.03 cycles per pass, 3.3 periods fit; 3 are kept, which take 3
  // / 0.03 = 100 passes. The window is the last 100 samples, so the 10 earliest, nearest to any
  // settling, are left out.
  const double periods = std::floor(available * cycles_per_pass);
  const size_t count = static_cast<size_t>(std::llround(periods / cycles_per_pass));
  if (periods < 1 || count == 0 || count > samples.size() - from) return 0;
  const size_t start = samples.size() - count;
  // The mean comes from the same window as the sums. Rounding to whole passes can leave it
  // slightly off whole periods, and a constant offset would then leak into both sums.
  const double mean = mean_of(samples, start);
  const double w = 2 * PI * cycles_per_pass;
  double in_phase = 0, quadrature = 0;
  for (size_t k = 0; k < count; ++k) {
    const double v = samples[start + k] - mean;
    in_phase += v * std::cos(w * static_cast<double>(k));
    quadrature += v * std::sin(w * static_cast<double>(k));
  }
  // Over whole periods a sine of amplitude A sums to A * count / 2 against its own reference,
  // hence the factor 2 / count. Combining both sums with hypot makes the result independent of the
  // tone's phase.
  return 2 * std::hypot(in_phase, quadrature) / static_cast<double>(count);
}

double mean_of(const std::vector<double>& samples, size_t from) {
  // Also guards the division and the unsigned subtraction below. A single NaN among the samples
  // makes the mean NaN.
  if (from >= samples.size()) return 0;
  double sum = 0;
  for (size_t k = from; k < samples.size(); ++k) sum += samples[k];
  return sum / static_cast<double>(samples.size() - from);
}

double half_peak_to_peak(const std::vector<double>& samples, size_t from) {
  if (from >= samples.size()) return 0;
  // The samples from `from` on must be numbers, since NaN has no place in the ordering. Extremes
  // of -0.2 and 0.6 give 0.4.
  const auto [low, high] = std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
  return (*high - *low) / 2;
}

long long first_pass_above(const std::vector<double>& samples, double level) {
  // The comparison is strict, so a sample equal to the level does not count; NaN compares false,
  // so passes without an output are skipped.
  for (size_t k = 0; k < samples.size(); ++k)
    if (samples[k] > level) return static_cast<long long>(k);
  return -1;
}

long long first_pass_below(const std::vector<double>& samples, double level) {
  for (size_t k = 0; k < samples.size(); ++k)
    if (samples[k] < level) return static_cast<long long>(k);
  return -1;
}

double instructions_per_pass(const Observation& run, double clock_khz) {
  // Two times are needed for one interval; n rows span n - 1 passes. For example, 101 rows over 2
  // ms at 8000 kHz give 0.02 ms a pass, or 0.02 * 8000 / 4 = 40 instructions.
  if (run.time_ms.size() < 2) return 0;
  // An instruction takes 4 clock periods: 4 / clock_khz milliseconds. The times are
  // printed to 1 ns, so the span of all passes gives the length best.
  const double passes = static_cast<double>(run.time_ms.size() - 1);
  return (run.time_ms.back() - run.time_ms.front()) / passes * clock_khz / 4;
}

}  // namespace examples
