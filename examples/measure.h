// What a run of an example program gives (the CSV of its outputs and its final
// state, as sigrun writes them) and the small measurements taken on it. Each
// measurement is one plain function over the samples of one output channel, so
// that it can later be replaced by an analysis of sigrun's own.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace examples {

constexpr int OUTPUT_CHANNELS = 8;
constexpr int STATE_CELLS = 41;  // M00..M39, then DAR

// One completed run. `outputs[c][k]` is OUTc of pass k in full-scale units (q / 256);
// a pass without an OUT of that channel holds NaN.
struct Observation {
  std::vector<double> time_ms;
  std::array<std::vector<double>, OUTPUT_CHANNELS> outputs;
  std::array<long long, STATE_CELLS> cells{};  // the final DataWord integers
  long long overflows = 0;
};

// Reads sigrun's CSV text (header, then `pass,time_ms,OUT0..OUT7` rows) into `into`;
// an empty string when it is well-formed, else what is wrong with it.
std::string read_csv(std::string_view text, Observation& into);

// Reads sigrun's final state (`M00 <int>` .. `DAR <int>`, `OVERFLOWS <n>`) into `into`;
// an empty string when every cell and the overflow count were found.
std::string read_final_state(std::string_view text, Observation& into);

// Amplitude of the sine of `cycles_per_pass` in samples[from..]: the projection
// on a cosine and a sine of that frequency, taken over the last whole number of
// periods (to the nearest pass), after removing their mean. 0 when not one
// period fits.
double amplitude_at(const std::vector<double>& samples, size_t from, double cycles_per_pass);

// Mean of samples[from..]; over whole periods of a periodic signal it is its DC value.
double mean_of(const std::vector<double>& samples, size_t from);

// Half the distance between the largest and the smallest of samples[from..].
double half_peak_to_peak(const std::vector<double>& samples, size_t from);

// Frequency in cycles a pass from the rising zero crossings (a sample below 0
// followed by one at or above 0) in samples[from..]: the number of crossings
// less one over the passes between the first and the last, each crossing placed
// by linear interpolation between its two samples. 0 with fewer than two.
double rising_crossing_rate(const std::vector<double>& samples, size_t from);

// Index of the first sample above `level` (or below it), or -1 when none is.
long long first_pass_above(const std::vector<double>& samples, double level);
long long first_pass_below(const std::vector<double>& samples, double level);

// The instructions a pass, from the times of the passes and the clock.
double instructions_per_pass(const Observation& run, double clock_khz);

}  // namespace examples
