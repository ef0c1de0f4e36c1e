// sigrun's command line: the options as a plain record that the run and its
// analyses read, and the table that reads them (one row per option).
//
// The table is read as getopt_long reads its options: a long option's value
// follows it as the next argument or after '=' ("--passes 5", "--passes=5"), a
// short option's value as the next argument or joined to it ("-n 5", "-n5"), and
// "--" ends the options (what follows is the code file). Options and the code
// file may come in any order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sigrun/messages.h"
#include "sim/machine_state.h"
#include "workbench/interpolation.h"
#include "workbench/windows.h"

namespace sigrun {

struct SineOption {
  int input;  // 0..3
  sim::SineGenerator generator;
};

// --audio IN:FILE[:CHANNEL]: input IN reads channel CHANNEL (from 0) of an audio file.
struct AudioInputOption {
  int input;  // 0..3
  std::string file;
  int channel = 0;
};

// --audio-out FILE[:RATE]: the used output channels as an audio file, resampled to
// RATE hertz when one is given.
struct AudioOutputOption {
  std::string file;
  std::optional<long> rate_hz;
};

// --sweep IN:OUT:F1:F2[:POINTS]: the frequency response from input IN to output OUT.
// OUT may be a list ("0,2"): each output fitted from the same runs.
struct SweepOption {
  int input;   // 0..3
  int output;  // 0..7, the first of `outputs`
  int f1_hz, f2_hz;  // SWEEP_FREQUENCY_MIN..SWEEP_FREQUENCY_MAX, f1 < f2
  int points;
  std::vector<int> outputs;  // in the order given, each once
};

// --impulse IN:OUT, --step IN:OUT: the response of output OUT to input IN.
struct ResponseOption {
  bool step = false;  // false: the impulse
  int input;   // 0..3
  int output;  // 0..7
};

// --distortion IN:OUT:FREQ: a sine of FREQ Hz on input IN, its distortion and noise at output OUT.
struct DistortionOption {
  int input;   // 0..3
  int output;  // 0..7
  int frequency_hz;  // 1..32767
};

// --noise IN:LEVEL[:SEED]: white Gaussian noise of LEVEL mV RMS on input IN.
struct NoiseOption {
  int input;  // 0..3
  double rms_mv;
  unsigned long long seed;
};

// --transfer IN:OUT: the H1 estimate from input IN (a noise or audio input) to output OUT.
struct TransferOption {
  int input;
  int output;
};

struct Options {
  std::string code_file;
  std::optional<long long> passes;  // -n; a run without it lasts DEFAULT_PASSES
  std::optional<long> clock_khz;
  std::vector<SineOption> sines;  // in the order given
  std::array<std::optional<std::string>, sim::INPUT_COUNT> tables;  // --table, by input
  std::optional<std::string> config_file;
  std::vector<std::pair<int, sim::DataWord>> sets;  // cell index, value; in the order given
  bool no_overflow = false;
  bool stop_on_overflow = false;
  std::optional<std::string> csv_file;    // "-": the standard output
  std::optional<std::string> trace_file;  // "-": the standard output
  // --vcd: the run as a waveform file (vcd.h), "-": the standard output; its cells
  // (0..40, 40 DAR) in the order given, none given: those the pass names.
  std::optional<std::string> vcd_file;
  std::optional<std::vector<int>> vcd_cells;
  bool vcd_every_instruction = false;  // the values after each instruction, not each pass end
  bool quiet = false;
  bool help = false;     // -h, --help: the usage on the standard output
  bool version = false;  // -V, --version: "sigrun VERSION"
  bool info = false;     // --info: what the program does each pass, nothing run (info.h)
  std::vector<std::string> given;  // the options used, as typed ("-n", "--csv"), in order

  // The signal workbench.
  std::vector<AudioInputOption> audio_inputs;  // at most one per input, in the order given
  std::optional<AudioOutputOption> audio_out;
  std::optional<SweepOption> sweep;
  std::optional<long> amplitude_mv;   // the sweep's generator
  std::optional<long long> settle;    // passes left out before a sweep's fit or a spectrum
  bool spectrum = false;
  std::optional<std::string> plot_file;
  std::optional<long> jobs;           // the sweep's worker threads
  std::optional<ResponseOption> response;  // --impulse or --step
  bool linear = false;                // the sweep's frequencies evenly spaced, not log-spaced
  bool group_delay = false;           // the sweep's group delay: a table column, a plot panel
  bool plot_residual = false;         // the sweep's residual as a plot panel of its own
  std::optional<std::string> plot_reference;  // a design's CSV drawn dashed over the Bode plot
  // The spectrum's settings.
  std::optional<workbench::Window> window;
  std::optional<int> segments;                       // Welch's segments
  std::optional<int> overlap_percent;                // of a segment
  std::optional<std::pair<double, double>> range_hz;  // F1 < F2
  bool log_frequency = false;
  bool density = false;  // levels per hertz
  std::optional<int> peaks;  // listed on standard error
  std::optional<DistortionOption> distortion;
  std::optional<int> harmonics;  // the highest counted
  std::vector<NoiseOption> noises;  // at most one per input
  std::optional<TransferOption> transfer;
  std::optional<workbench::Interpolation> interpolation;  // of the audio inputs
  // The noise input of `input`, or null.
  const NoiseOption* noise(int input) const;

  bool any_table() const;
  // The audio input of `input`, or null.
  const AudioInputOption* audio_input(int input) const;
};

// The bounds and defaults of the number options: their handlers check them and the
// refusals and the usage text are formatted from them.
constexpr long long DEFAULT_PASSES = 1;
constexpr long long PASSES_MIN = 1, PASSES_MAX = 1000000000;
constexpr long CLOCK_MIN_KHZ = 1, CLOCK_MAX_KHZ = 9999;
// Up to half the fastest pass rate: 9999 kHz, four clocks an instruction, a pass
// of four instructions (EOP first) is 624937.5 passes a second.
constexpr int SWEEP_FREQUENCY_MIN = 1, SWEEP_FREQUENCY_MAX = 312468;
constexpr int SWEEP_POINTS_DEFAULT = 100;
constexpr long long RESPONSE_PASSES_DEFAULT = 1000;  // --impulse and --step without -n
constexpr int SWEEP_POINTS_MIN = 2, SWEEP_POINTS_MAX = 10000;
constexpr long AMPLITUDE_DEFAULT_MV = 1000;  // half of full scale
constexpr long AMPLITUDE_MIN_MV = 1, AMPLITUDE_MAX_MV = 32767;
constexpr long long SETTLE_MAX = PASSES_MAX;
constexpr long long SPECTRUM_SETTLE_DEFAULT = 0;  // a sweep's is workbench::default_settle_passes()
constexpr long JOBS_MIN = 1, JOBS_MAX = 1024;
constexpr int SEGMENTS_DEFAULT = 1, SEGMENTS_MIN = 1, SEGMENTS_MAX = 4096;
constexpr int OVERLAP_DEFAULT_PERCENT = 50, OVERLAP_MAX_PERCENT = 90;
constexpr int PEAKS_DEFAULT = 1, PEAKS_MIN = 1, PEAKS_MAX = 100;
constexpr int TRANSFER_SEGMENTS_DEFAULT = 32;
constexpr double NOISE_MAX_MV = 32767;
constexpr unsigned long long NOISE_SEED_DEFAULT = 1, NOISE_SEED_MAX = 4294967295ULL;
constexpr int HARMONICS_DEFAULT = 10, HARMONICS_MIN = 2, HARMONICS_MAX = 100;
constexpr long long DISTORTION_PASSES_DEFAULT = 65536;  // analysed after the settle, without -n
constexpr double RANGE_MAX_HZ = 10000000;  // above any pass rate (the clock's 9999 kHz over 4)
constexpr long AUDIO_RATE_MIN_HZ = 1, AUDIO_RATE_MAX_HZ = 768000;
constexpr int AUDIO_CHANNEL_MAX = 1023;

// One use of an option on the command line.
struct OptionUse {
  std::string_view name;   // as typed, without a value: "-n", "--passes"
  std::string_view value;  // empty for an option without a value
};

// A handler's refusal: the whole message (CP866, ending in a line feed); none when
// the option was taken.
using Refusal = std::optional<std::string>;
// The usual refusal: BAD_VALUE with the value and the option as typed.
Refusal bad_value(const OptionUse& use);

// One row of the option table.
struct OptionRow {
  std::string_view long_name;  // "passes" for --passes
  char short_name;             // 'n' for -n; 0 for none
  bool takes_value;
  bool ends_reading;  // --help, --version: the rest of the command line is not read
  Refusal (*take)(const OptionUse& use, Options& options);
  std::string usage;  // its lines of the usage text, UTF-8
};

// The option table, in the order of the usage text.
const std::vector<OptionRow>& option_table();

// The usage text (CP866): a title line and the usage lines of the table's rows.
std::string usage_text();

// Reads the arguments (after the program name) into `options`. 0 when they are
// usable (or --help or --version was given); otherwise the exit status after the message.
int parse_options(const std::vector<std::string>& args, Options& options, Messages& messages);

// The checks of the --vcd options: --vcd-cells and --vcd-every-instruction only
// with --vcd, and no --vcd with a sweep. 0, or the exit status after the message.
int check_vcd(const Options& options, Messages& messages);

// The checks of the workbench options against each other and the rest, the last
// part of parse_options: one source per input, the options a sweep cannot take,
// the options that only a sweep or a spectrum takes. 0, or the exit status after
// the message.
int check_workbench(const Options& options, Messages& messages);

}  // namespace sigrun
