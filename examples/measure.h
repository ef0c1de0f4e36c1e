// What a run of an example program gives, as sigrun writes it: the CSV of its
// outputs and its final state (a plain run), the table of a sweep, the peaks of
// a spectrum; and the small measurements taken on a plain run's samples where
// sigrun's own analyses do not give the figure (a mean, a switch pass, a steady
// level, the amplitude of a tone that is not the input's).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace examples {

constexpr int OUTPUT_CHANNELS = 8;
constexpr int STATE_CELLS = 41;  // M00..M39, then DAR

// One row of a sweep's table (--sweep): gain in dB of the output's amplitude over
// the input's, phase in degrees of the output against the sampled input.
struct SweepRow {
  int frequency_hz = 0;
  double gain_db = 0, phase_deg = 0, residual_db = 0;  // NaN where sigrun could not fit
};

// The strongest peak of one output's spectrum (--spectrum), as sigrun says it on
// standard error: its frequency and its level in dB relative to a full-scale sine.
struct SpectrumPeak {
  bool found = false;
  double frequency_hz = 0, level_db = 0;
};

// What sigrun prints of each: the sweep's gain to 4 decimals of a dB and phase to
// 3 of a degree; a peak's frequency to 3 decimals of a hertz and level to 2 of a
// dB. Half the last digit is what the printing can take off a figure.
constexpr double SWEEP_GAIN_ROUNDING_DB = 0.00005;
constexpr double SWEEP_PHASE_ROUNDING_DEG = 0.0005;
constexpr double PEAK_FREQUENCY_ROUNDING_HZ = 0.0005;
constexpr double PEAK_LEVEL_ROUNDING_DB = 0.005;

// One completed run. `outputs[c][k]` is OUTc of pass k in full-scale units (q / 256);
// a pass without an OUT of that channel holds NaN. A plain run fills the outputs,
// a sweep the rows, a spectrum the peaks; both plain runs and spectra give the
// final state.
struct Observation {
  std::vector<double> time_ms;
  std::array<std::vector<double>, OUTPUT_CHANNELS> outputs;
  std::array<long long, STATE_CELLS> cells{};  // the final DataWord integers
  long long overflows = 0;
  std::vector<SweepRow> sweep;
  std::array<SpectrumPeak, OUTPUT_CHANNELS> peaks;
};

// Reads sigrun's CSV text (header, then `pass,time_ms,OUT0..OUT7` rows) into `into`;
// an empty string when it is well-formed, else what is wrong with it.
std::string read_csv(std::string_view text, Observation& into);

// Reads sigrun's final state (`M00 <int>` .. `DAR <int>`, `OVERFLOWS <n>`) into `into`;
// an empty string when every cell and the overflow count were found.
std::string read_final_state(std::string_view text, Observation& into);

// Reads a sweep's table (`freq_hz,gain_db,phase_deg,residual_db`, then a row a
// frequency) into `into.sweep`; an empty string when it is well-formed.
std::string read_sweep_csv(std::string_view text, Observation& into);

// Reads the peak lines that sigrun writes after a spectrum ("OUTn: ... F ... L ...",
// the message sigrun/messages.h holds) from `text` into `into.peaks`; the number found.
int read_spectrum_peaks(std::string_view text, Observation& into);

// The row of `hz` in a sweep, or null.
const SweepRow* sweep_row(const Observation& run, int hz);

// Amplitude of the sine of `cycles_per_pass` in samples[from..]: the projection
// on a cosine and a sine of that frequency, taken over the last whole number of
// periods (to the nearest pass), after removing their mean. 0 when not one
// period fits.
double amplitude_at(const std::vector<double>& samples, size_t from, double cycles_per_pass);

// Mean of samples[from..]; over whole periods of a periodic signal it is its DC value.
double mean_of(const std::vector<double>& samples, size_t from);

// Half the distance between the largest and the smallest of samples[from..].
double half_peak_to_peak(const std::vector<double>& samples, size_t from);

// Index of the first sample above `level` (or below it), or -1 when none is.
long long first_pass_above(const std::vector<double>& samples, double level);
long long first_pass_below(const std::vector<double>& samples, double level);

// The instructions a pass, from the times of the passes and the clock.
double instructions_per_pass(const Observation& run, double clock_khz);

}  // namespace examples
