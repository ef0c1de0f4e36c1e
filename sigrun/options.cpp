/*
 * Turns sigrun's command line into an Options value and refuses, with one message, the first thing
 * found wrong. parse_options walks the arguments from left to right, finds each option in
 * option_table and hands its value to the row's take function, which stores it or gives a Refusal
 * text. The checks between options come after the last argument, so they do not depend on the
 * order typed: check_vcd first, then check_workbench, which picks the checks for the kind of run.
 * A status of 0 means accepted. The help text comes from the same table as the syntax.
 */
#include "sigrun/options.h"

#include <algorithm>
#include <cstdint>

#include "sigrun/numbers.h"
#include "sim/scales.h"
#include "workbench/sweep.h"

namespace sigrun {

namespace {

// UTF-8, unlike the message constants, which are CP866 already: usage_text joins it with the
// table's usage lines and converts the whole at once.
constexpr std::string_view USAGE_TITLE = "Используйте: sigrun ФАЙЛ.SGC [параметры]\n";

// A long long, so that it serves both as a bound of parse_integer and as the argument of a "%lld"
// in the usage and reason texts.
constexpr long long LAST_INPUT = sim::INPUT_COUNT - 1;

// An empty Refusal means that the value was accepted; otherwise it holds the finished message and
// nothing has been stored. The handlers of a single number below take the same steps: parse within
// the named bounds, refuse on null, then store.
Refusal take_passes(const OptionUse& use, Options& options) {
  const auto n = parse_integer(use.value, PASSES_MIN, PASSES_MAX);
  if (!n) return bad_value(use);
  options.passes = *n;
  return {};
}

Refusal take_clock(const OptionUse& use, Options& options) {
  const auto khz = parse_integer(use.value, CLOCK_MIN_KHZ, CLOCK_MAX_KHZ);
  if (!khz) return bad_value(use);
  // The range was checked as long long first, so the narrower type only has to hold
  // CLOCK_MIN_KHZ..CLOCK_MAX_KHZ.
  options.clock_khz = static_cast<long>(*khz);
  return {};
}

// IN:AMP:FREQ, the amplitude in mV and the frequency in Hz each a signed 16-bit number.
Refusal take_sine(const OptionUse& use, Options& options) {
  std::string_view input, rest, amplitude, frequency;
  // The first split takes IN off and the second cuts the rest: "0:1000:440" gives "0" and
  // "1000:440", then "1000" and "440". A fourth field would stay in the frequency text and fail
  // there as an integer.
  if (!split_at_colon(use.value, input, rest) || !split_at_colon(rest, amplitude, frequency)) return bad_value(use);
  const auto n = parse_integer(input, 0, LAST_INPUT);
  const auto a = parse_integer(amplitude, INT16_MIN, INT16_MAX);
  const auto f = parse_integer(frequency, INT16_MIN, INT16_MAX);
  if (!n || !a || !f) return bad_value(use);
  // Repeated uses add generators, also on the same input; how many one input may have is checked
  // by parse_options when all the arguments are read.
  options.sines.push_back({static_cast<int>(*n), {static_cast<int16_t>(*a), static_cast<int16_t>(*f)}});
  return {};
}

// IN:FILE, at most one file per input.
Refusal take_table(const OptionUse& use, Options& options) {
  std::string_view input, file;
  // Only the first ':' separates, so the file name may hold further colons.
  if (!split_at_colon(use.value, input, file) || file.empty()) return bad_value(use);
  const auto n = parse_integer(input, 0, LAST_INPUT);
  if (!n) return bad_value(use);
  // A reference to the input's own slot, so the assignment below fills it in options. A slot
  // already filled is refused, not replaced, unlike the names that take_file_name stores. The
  // range check above keeps the index inside the array.
  std::optional<std::string>& table = options.tables[static_cast<size_t>(*n)];
  if (table) return dos::format(TABLE_TWICE.c_str(), static_cast<int>(*n));
  table = std::string(file);
  return {};
}

// CELL=VALUE.
Refusal take_set(const OptionUse& use, Options& options) {
  const size_t equals = use.value.find('=');
  if (equals == std::string_view::npos) return bad_value(use);
  const auto cell = parse_cell_name(use.value.substr(0, equals));
  // The cell and the value are parsed apart but refused by one message, which quotes the whole
  // "CELL=VALUE".
  const auto word = parse_cell_value(std::string(use.value.substr(equals + 1)));
  if (!cell || !word) return bad_value(use);
  // Repeated uses are kept in the order given, and two for the same cell both stay in the list.
  options.sets.emplace_back(*cell, *word);
  return {};
}

// The reasons given with BAD_VALUE_BECAUSE, the bounds formatted in ("%lld..%lld").
constexpr auto WHY_SWEEP_FORM = dos::cp866("нужно IN:OUT:F1:F2 или IN:OUT:F1:F2:POINTS, OUT или список OUT,OUT");
// A reason with "%lld" in it is a format and needs long long arguments, which out_of_bounds
// supplies; the reasons without one go straight to bad_value_because.
constexpr auto WHY_SWEEP_RANGE = dos::cp866("частоты %lld..%lld Гц");
constexpr auto WHY_SWEEP_ORDER = dos::cp866("F1 должна быть меньше F2");
constexpr auto WHY_SWEEP_POINTS = dos::cp866("точек от %lld до %lld");
constexpr auto WHY_RESPONSE_FORM = dos::cp866("нужно IN:OUT, IN 0..3, OUT 0..7");
constexpr auto WHY_AMPLITUDE = dos::cp866("амплитуда %lld..%lld мВ");
constexpr auto WHY_SETTLE = dos::cp866("проходов %lld..%lld");
constexpr auto WHY_JOBS = dos::cp866("потоков %lld..%lld");
constexpr auto WHY_AUDIO_FORM = dos::cp866("нужно IN:FILE или IN:FILE:CHANNEL, IN %lld..%lld, CHANNEL %lld..%lld");
constexpr auto WHY_AUDIO_RATE = dos::cp866("частота %lld..%lld Гц");
constexpr auto WHY_DISTORTION = dos::cp866("нужно IN:OUT:FREQ, IN 0..3, OUT 0..7, FREQ 1..32767 Гц");
constexpr auto WHY_HARMONICS = dos::cp866("гармоники 2..%lld");
constexpr auto WHY_NOISE = dos::cp866("нужно IN:LEVEL или IN:LEVEL:SEED, IN 0..3, LEVEL до 32767 мВ, SEED 0..4294967295");
constexpr auto WHY_TRANSFER = dos::cp866("нужно IN:OUT, IN 0..3, OUT 0..7");
constexpr auto WHY_INTERPOLATION = dos::cp866("нужно sinc или linear");
constexpr auto WHY_WINDOW = dos::cp866("окна hann, blackman-harris, flat-top");
constexpr auto WHY_SEGMENTS = dos::cp866("отрезков %lld..%lld");
// The percent sign is doubled because this text passes through dos::format, which leaves a single
// one.
constexpr auto WHY_OVERLAP = dos::cp866("перекрытие %lld..%lld %%");
constexpr auto WHY_PEAKS = dos::cp866("пиков %lld..%lld");
constexpr auto WHY_RANGE = dos::cp866("нужно F1:F2 Гц, 0 <= F1 < F2 <= %lld");

// The copies give each text the null end that "%s" needs: use.name may be a view of the front of
// "--settle=5", and its bare data would print on into "=5". The reason goes in as an argument, so
// a '%' in it is not interpreted again.
Refusal bad_value_because(const OptionUse& use, std::string_view why) {
  return dos::format(BAD_VALUE_BECAUSE.c_str(), std::string(use.value).c_str(), std::string(use.name).c_str(),
                     std::string(why).c_str());
}

// BAD_VALUE_BECAUSE with the reason `why` and the bounds it names.
Refusal out_of_bounds(const OptionUse& use, std::string_view why, long long min, long long max) {
  // Two steps of formatting: the bounds go into the reason, then the reason into the message. The
  // long long parameters widen the int and long constants of the callers to what "%lld" reads.
  return bad_value_because(use, dos::format(std::string(why).c_str(), min, max));
}

// The reasons for a refused --vcd-cells list.
constexpr auto WHY_VCD_CELLS = dos::cp866("нужны ячейки M0..M39 или DAR через запятую");
constexpr auto WHY_VCD_CELL_TWICE = dos::cp866("ячейка %s названа дважды");

// CELL,CELL,...: at least one, each once.
Refusal take_vcd_cells(const OptionUse& use, Options& options) {
  // Collected apart from options, so a refused list changes nothing there, and a repeated
  // --vcd-cells replaces the earlier list as a whole.
  std::vector<int> cells;
  std::string_view rest = use.value;
  for (;;) {
    const size_t comma = rest.find(',');
    // For the last name comma is npos, and substr then takes all that is left. An empty name, as
    // in "M1,,M2" or after a trailing comma, is refused by parse_cell_name.
    const std::string_view name = rest.substr(0, comma);
    const auto cell = parse_cell_name(name);
    if (!cell) return bad_value_because(use, WHY_VCD_CELLS);
    // Indexes are compared, not spellings: in "M1,M01" both names give 1, so the second is
    // refused.
    for (const int before : cells)
      if (before == *cell) return bad_value_because(use, dos::format(WHY_VCD_CELL_TWICE.c_str(), std::string(name).c_str()));
    cells.push_back(*cell);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  options.vcd_cells = cells;
  return {};
}

// "head:N" with N a whole decimal number: splits off N. False (text unchanged)
// when the text has no ':' or what follows its last ':' is not all digits, so a
// file name may hold ':' as long as it does not end in ":digits".
bool split_trailing_number(std::string_view text, std::string_view& head, std::string_view& number) {
  // The search goes from the end: "take:2.wav:1" gives "take:2.wav" and "1", while "take:2.wav"
  // alone stays whole because "2.wav" is not all digits. A ':' with nothing after it splits
  // nothing off.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  // No sign is allowed, so "x.wav:-1" counts as a file name as a whole and not as a bad number.
  for (size_t k = colon + 1; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  head = text.substr(0, colon);
  number = text.substr(colon + 1);
  return true;
}

// IN:OUT:F1:F2[:POINTS].
Refusal take_sweep(const OptionUse& use, Options& options) {
  std::string_view fields[5];
  size_t count = 0;
  std::string_view rest = use.value;
  for (;;) {
    std::string_view head, tail;
    // The array has five places. Coming back here with all of them filled means that another field
    // follows, as in "0:1:100:900:50:7", and the refusal comes before a write past the end.
    if (count == 5) return bad_value_because(use, WHY_SWEEP_FORM);
    if (!split_at_colon(rest, head, tail)) {
      // The last field has no ':' after it: "0:1:100:900" ends here with a count of 4, the least
      // that is accepted.
      fields[count++] = rest;
      break;
    }
    fields[count++] = head;
    rest = tail;
  }
  if (count < 4) return bad_value_because(use, WHY_SWEEP_FORM);
  const auto input = parse_integer(fields[0], 0, LAST_INPUT);
  if (!input) return bad_value_because(use, WHY_SWEEP_FORM);
  // OUT, or a list of them: "0,2".
  std::vector<int> outputs;
  // Cut at commas as in take_vcd_cells: "0,2" gives 0, then 2, kept in that order. An empty piece
  // or a repeated output is refused. At least one output is stored before the loop can end, so
  // outputs.front() below has an element to give.
  for (std::string_view list = fields[1];;) {
    const size_t comma = list.find(',');
    const auto output = parse_integer(list.substr(0, comma), 0, sim::OUTPUT_CHANNELS - 1);
    if (!output || std::find(outputs.begin(), outputs.end(), *output) != outputs.end())
      return bad_value_because(use, WHY_SWEEP_FORM);
    outputs.push_back(static_cast<int>(*output));
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  const auto f1 = parse_integer(fields[2], SWEEP_FREQUENCY_MIN, SWEEP_FREQUENCY_MAX);
  const auto f2 = parse_integer(fields[3], SWEEP_FREQUENCY_MIN, SWEEP_FREQUENCY_MAX);
  // One message serves both frequencies, as it quotes the whole value and the range they share.
  if (!f1 || !f2) return out_of_bounds(use, WHY_SWEEP_RANGE, SWEEP_FREQUENCY_MIN, SWEEP_FREQUENCY_MAX);
  if (*f1 >= *f2) return bad_value_because(use, WHY_SWEEP_ORDER);
  // Starts as the default, so a null after the next line can only mean that a POINTS was given and
  // refused.
  std::optional<long long> points = SWEEP_POINTS_DEFAULT;
  if (count == 5) points = parse_integer(fields[4], SWEEP_POINTS_MIN, SWEEP_POINTS_MAX);
  if (!points) return out_of_bounds(use, WHY_SWEEP_POINTS, SWEEP_POINTS_MIN, SWEEP_POINTS_MAX);
  // The first output is stored on its own as well as in the full list, so the two must agree if
  // either is changed. A later --sweep replaces the whole setting.
  options.sweep = SweepOption{static_cast<int>(*input), outputs.front(), static_cast<int>(*f1), static_cast<int>(*f2),
                              static_cast<int>(*points), outputs};
  return {};
}

// IN:OUT, for --impulse (Step false) and --step.
template <bool Step>
Refusal take_response(const OptionUse& use, Options& options) {
  // Step is a template parameter, so each of the two options gets a function of the plain
  // signature the table holds, with one body to maintain.
  std::string_view input, output;
  if (!split_at_colon(use.value, input, output)) return bad_value_because(use, WHY_RESPONSE_FORM);
  const auto in = parse_integer(input, 0, LAST_INPUT);
  const auto out = parse_integer(output, 0, sim::OUTPUT_CHANNELS - 1);
  if (!in || !out) return bad_value_because(use, WHY_RESPONSE_FORM);
  // Both options write to options.response, so without this test the later one would silently
  // replace the earlier. The same option given twice passes, and the last one counts.
  if (options.response && options.response->step != Step)
    return dos::format(OPTIONS_CLASH.c_str(), "--impulse", "--step");
  options.response = ResponseOption{Step, static_cast<int>(*in), static_cast<int>(*out)};
  return {};
}

// Only the range is checked here. Whether the run has a use for an amplitude is asked in
// check_plain_run, when the kind of run is known.
Refusal take_amplitude(const OptionUse& use, Options& options) {
  const auto mv = parse_integer(use.value, AMPLITUDE_MIN_MV, AMPLITUDE_MAX_MV);
  if (!mv) return out_of_bounds(use, WHY_AMPLITUDE, AMPLITUDE_MIN_MV, AMPLITUDE_MAX_MV);
  options.amplitude_mv = static_cast<long>(*mv);
  return {};
}

Refusal take_settle(const OptionUse& use, Options& options) {
  // Zero is accepted and asks for no passes ahead of the evaluated ones.
  const auto n = parse_integer(use.value, 0, SETTLE_MAX);
  if (!n) return out_of_bounds(use, WHY_SETTLE, 0, SETTLE_MAX);
  options.settle = *n;
  return {};
}

Refusal take_jobs(const OptionUse& use, Options& options) {
  // A count for the sweep alone; check_response and check_plain_run refuse the option for the
  // other runs.
  const auto n = parse_integer(use.value, JOBS_MIN, JOBS_MAX);
  if (!n) return out_of_bounds(use, WHY_JOBS, JOBS_MIN, JOBS_MAX);
  options.jobs = static_cast<long>(*n);
  return {};
}

// IN:OUT:FREQ.
Refusal take_distortion(const OptionUse& use, Options& options) {
  std::string_view input, rest, output, frequency;
  if (!split_at_colon(use.value, input, rest) || !split_at_colon(rest, output, frequency))
    return bad_value_because(use, WHY_DISTORTION);
  const auto in = parse_integer(input, 0, LAST_INPUT);
  const auto out = parse_integer(output, 0, sim::OUTPUT_CHANNELS - 1);
  // The frequency has the limits of a sweep's. WHY_DISTORTION spells its ranges out in digits, so
  // its text has to be kept in step with these three bounds.
  const auto f = parse_integer(frequency, SWEEP_FREQUENCY_MIN, SWEEP_FREQUENCY_MAX);
  if (!in || !out || !f) return bad_value_because(use, WHY_DISTORTION);
  options.distortion = DistortionOption{static_cast<int>(*in), static_cast<int>(*out), static_cast<int>(*f)};
  return {};
}

Refusal take_harmonics(const OptionUse& use, Options& options) {
  const auto n = parse_integer(use.value, HARMONICS_MIN, HARMONICS_MAX);
  // The text has the lower limit, 2, written out and a single "%lld" for the upper one, so it is
  // formatted here and not by out_of_bounds, which passes two numbers.
  if (!n) return bad_value_because(use, dos::format(WHY_HARMONICS.c_str(), static_cast<long long>(HARMONICS_MAX)));
  options.harmonics = static_cast<int>(*n);
  return {};
}

// IN:LEVEL[:SEED], one noise per input.
Refusal take_noise(const OptionUse& use, Options& options) {
  std::string_view input, rest, level, seed;
  if (!split_at_colon(use.value, input, rest)) return bad_value_because(use, WHY_NOISE);
  // Set before the split, so a null later means that a SEED was given and refused. "0:50" has no
  // second ':' and gives level "50" with the default seed; "0:50:7" gives level "50" and seed 7.
  std::optional<long long> s = static_cast<long long>(NOISE_SEED_DEFAULT);
  if (split_at_colon(rest, level, seed))
    s = parse_integer(seed, 0, static_cast<long long>(NOISE_SEED_MAX));
  else
    level = rest;
  const auto in = parse_integer(input, 0, LAST_INPUT);
  const auto mv = parse_decimal(level, 0, NOISE_MAX_MV);
  // parse_decimal's lower bound lets 0 through, so a level of zero is refused by a test of its
  // own. The null test of mv has to stand before the one that reads *mv.
  if (!in || !mv || !(*mv > 0) || !s) return bad_value_because(use, WHY_NOISE);
  // Finds only a second noise on the same input. A clash with another kind of source waits for
  // check_sources, since that option may come later on the command line.
  if (options.noise(static_cast<int>(*in)) != nullptr) return dos::format(TWO_SOURCES.c_str(), static_cast<int>(*in));
  options.noises.push_back({static_cast<int>(*in), *mv, static_cast<unsigned long long>(*s)});
  return {};
}

// IN:OUT.
Refusal take_transfer(const OptionUse& use, Options& options) {
  std::string_view input, output;
  if (!split_at_colon(use.value, input, output)) return bad_value_because(use, WHY_TRANSFER);
  const auto in = parse_integer(input, 0, LAST_INPUT);
  const auto out = parse_integer(output, 0, sim::OUTPUT_CHANNELS - 1);
  if (!in || !out) return bad_value_because(use, WHY_TRANSFER);
  // Whether this input has a noise or an audio file is not asked yet, as either may still follow;
  // check_spectral asks when everything is read.
  options.transfer = TransferOption{static_cast<int>(*in), static_cast<int>(*out)};
  return {};
}

Refusal take_interpolation(const OptionUse& use, Options& options) {
  // The names are compared exactly, letter case included. A further way of interpolation has to be
  // added to this list and to the text of WHY_INTERPOLATION, or the option will not accept it.
  for (const auto way : {workbench::Interpolation::Sinc, workbench::Interpolation::Linear})
    if (use.value == workbench::interpolation_name(way)) {
      options.interpolation = way;
      return {};
    }
  return bad_value_because(use, WHY_INTERPOLATION);
}

Refusal take_window(const OptionUse& use, Options& options) {
  // The accepted names come from the workbench's own table, while WHY_WINDOW repeats them by hand,
  // so a new window needs a change of that text too.
  const workbench::WindowRow* row = workbench::find_window(use.value);
  if (row == nullptr) return bad_value_because(use, WHY_WINDOW);
  options.window = row->window;
  return {};
}

Refusal take_segments(const OptionUse& use, Options& options) {
  // Only the number of segments is checked; how many passes each one gets depends on the run's
  // length, which is not settled while the options are being read.
  const auto n = parse_integer(use.value, SEGMENTS_MIN, SEGMENTS_MAX);
  if (!n) return out_of_bounds(use, WHY_SEGMENTS, SEGMENTS_MIN, SEGMENTS_MAX);
  options.segments = static_cast<int>(*n);
  return {};
}

Refusal take_overlap(const OptionUse& use, Options& options) {
  // Zero is a valid choice: the segments then follow each other without sharing passes.
  const auto n = parse_integer(use.value, 0, OVERLAP_MAX_PERCENT);
  if (!n) return out_of_bounds(use, WHY_OVERLAP, 0, OVERLAP_MAX_PERCENT);
  options.overlap_percent = static_cast<int>(*n);
  return {};
}

Refusal take_peaks(const OptionUse& use, Options& options) {
  const auto n = parse_integer(use.value, PEAKS_MIN, PEAKS_MAX);
  if (!n) return out_of_bounds(use, WHY_PEAKS, PEAKS_MIN, PEAKS_MAX);
  options.peaks = static_cast<int>(*n);
  return {};
}

// F1:F2 in Hz, decimals.
Refusal take_range(const OptionUse& use, Options& options) {
  std::string_view low, high;
  // Both refusals below give this text. The limit is cast because a variable argument is not
  // converted to what "%lld" reads.
  const auto bad = [&] {
    return bad_value_because(use, dos::format(WHY_RANGE.c_str(), static_cast<long long>(RANGE_MAX_HZ)));
  };
  if (!split_at_colon(use.value, low, high)) return bad();
  const auto f1 = parse_decimal(low, 0, RANGE_MAX_HZ);
  const auto f2 = parse_decimal(high, 0, RANGE_MAX_HZ);
  // Equal ends are refused as well: "500:500" would be a band without width. The null tests stand
  // first, as the comparison reads both values.
  if (!f1 || !f2 || !(*f1 < *f2)) return bad();
  options.range_hz = std::make_pair(*f1, *f2);
  return {};
}

// IN:FILE[:CHANNEL], one audio file per input.
Refusal take_audio(const OptionUse& use, Options& options) {
  // The zeros are written 0LL because a plain 0 would be passed as an int where "%lld" expects a
  // long long.
  const auto bad_form = [&] {
    return bad_value_because(use, dos::format(WHY_AUDIO_FORM.c_str(), 0LL, LAST_INPUT, 0LL,
                                              static_cast<long long>(AUDIO_CHANNEL_MAX)));
  };
  std::string_view input, rest, file, channel;
  if (!split_at_colon(use.value, input, rest)) return bad_form();
  const auto n = parse_integer(input, 0, LAST_INPUT);
  if (!n) return bad_form();
  std::optional<long long> c = 0;
  // IN came off at the first ':' and the channel comes off at the last, so the name between may
  // hold colons: "0:a:b.wav:1" is channel 1 of "a:b.wav". A name that itself ends in ":2" needs
  // its channel written out: "0:take:2:0" reads channel 0 of "take:2".
  if (split_trailing_number(rest, file, channel))
    c = parse_integer(channel, 0, AUDIO_CHANNEL_MAX);
  else
    file = rest;
  // An empty name is possible even after a good split: "0::1" leaves nothing between the colons.
  if (!c || file.empty()) return bad_form();
  // One audio file per input, refused at once; sources of other kinds on this input are counted
  // later by check_sources.
  if (options.audio_input(static_cast<int>(*n)) != nullptr)
    return dos::format(TWO_SOURCES.c_str(), static_cast<int>(*n));
  options.audio_inputs.push_back({static_cast<int>(*n), std::string(file), static_cast<int>(*c)});
  return {};
}

// FILE[:RATE].
Refusal take_audio_out(const OptionUse& use, Options& options) {
  AudioOutputOption out;
  std::string_view file, rate;
  if (split_trailing_number(use.value, file, rate)) {
    const auto hz = parse_integer(rate, AUDIO_RATE_MIN_HZ, AUDIO_RATE_MAX_HZ);
    // Digits after the last ':' are taken as a rate, so one out of range is an error and is not
    // put back into the file name.
    if (!hz) return out_of_bounds(use, WHY_AUDIO_RATE, AUDIO_RATE_MIN_HZ, AUDIO_RATE_MAX_HZ);
    out.rate_hz = static_cast<long>(*hz);
  } else {
    file = use.value;
  }
  // rate_hz is assigned only when a RATE was given; otherwise it keeps the value AudioOutputOption
  // starts with.
  out.file = std::string(file);
  options.audio_out = out;
  return {};
}

// An option without a value: sets its flag.
template <bool Options::*flag>
Refusal take_flag(const OptionUse&, Options& options) {
  // The member is chosen by the template argument, so each use in the table is a plain function
  // with nothing to carry along. Giving a flag twice changes nothing.
  options.*flag = true;
  return {};
}

// A file name; the last one given counts.
template <std::optional<std::string> Options::*name>
Refusal take_file_name(const OptionUse& use, Options& options) {
  // Stored without a check: "-" stays as it is, and "--csv=" stores an empty name, which is still
  // a name given and not an absent one.
  options.*name = std::string(use.value);
  return {};
}

// True when `name` ends in `extension` (".svg"), in any letter case.
bool has_extension(const std::string& name, std::string_view extension) {
  // Keeps the subtraction below from wrapping around, as sizes are unsigned.
  if (name.size() < extension.size()) return false;
  for (size_t k = 0; k < extension.size(); ++k) {
    const char c = name[name.size() - extension.size() + k];
    // Only the letters of name are folded, so extension has to be passed in lower case: "A.SVG"
    // matches ".svg", but nothing with letters matches ".SVG".
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != extension[k]) return false;
  }
  return true;
}

// Names match as a whole, so "--pass" does not stand for "--passes". The null for an unknown name
// becomes the message of parse_options.
const OptionRow* find_long(std::string_view name) {
  for (const OptionRow& row : option_table())
    if (row.long_name == name) return &row;
  return nullptr;
}

// Rows without a short letter hold 0, and the first test keeps those from matching anything.
const OptionRow* find_short(char name) {
  for (const OptionRow& row : option_table())
    if (row.short_name != 0 && row.short_name == name) return &row;
  return nullptr;
}

}  // namespace

// The pointer leads into audio_inputs, and adding an entry may move the elements, so it should be
// used at once and not kept. take_audio asks here before it adds, which keeps one entry per input
// and makes the first match the only one.
const AudioInputOption* Options::audio_input(int input) const {
  for (const AudioInputOption& a : audio_inputs)
    if (a.input == input) return &a;
  return nullptr;
}

// Null means no noise on this input; the callers in this file use it as a yes or no question. As
// with audio_input, the pointer is good only until the list grows.
const NoiseOption* Options::noise(int input) const {
  for (const NoiseOption& n : noises)
    if (n.input == input) return &n;
  return nullptr;
}

// Asks about all the inputs together, because the clashes with --table concern the run as a whole
// and not one input.
bool Options::any_table() const {
  for (const auto& table : tables)
    if (table) return true;
  return false;
}

// The short refusal, for values whose form the help text explains well enough. The value goes
// before the name, in the order of the two "%s" of BAD_VALUE.
Refusal bad_value(const OptionUse& use) {
  return dos::format(BAD_VALUE.c_str(), std::string(use.value).c_str(), std::string(use.name).c_str());
}

// Built on the first call and kept until the program ends, so the row pointers given by find_long
// and find_short stay valid. The order of the rows is the order of the help text.
const std::vector<OptionRow>& option_table() {
  // A row holds the long name, the short letter or 0, whether a value follows, whether reading
  // ends with it, the take function and the usage lines in UTF-8. Usage that passes through
  // dos::format needs "%%" for a percent sign and arguments of the exact types its formats name;
  // the plain strings are shown as they stand.
  static const std::vector<OptionRow> table = {
      {"passes", 'n', true, false, take_passes,
       dos::format("  -n N, --passes N     число проходов (%lld..%lld, по умолчанию %lld)\n", PASSES_MIN, PASSES_MAX,
                   DEFAULT_PASSES)},
      {"clock", 0, true, false, take_clock,
       dos::format("  --clock KHZ          тактовая частота в кГц (%ld..%ld, по умолчанию %ld)\n", CLOCK_MIN_KHZ,
                   CLOCK_MAX_KHZ, sim::DEFAULT_CLOCK_KHZ)},
      {"sine", 0, true, false, take_sine,
       dos::format("  --sine IN:AMP:FREQ   генератор синуса на входе IN (0..%lld): амплитуда в мВ, частота в Гц\n",
                   LAST_INPUT)},
      {"table", 0, true, false, take_table,
       "  --table IN:FILE      вход IN читает файл данных TBL (16-битные отсчёты)\n"},
      {"config", 0, true, false, take_file_name<&Options::config_file>,
       "  --config FILE        входы и точки наблюдения из файла конфигурации (505 байт)\n"},
      {"set", 0, true, false, take_set,
       "  --set CELL=VALUE     до запуска записать в ячейку (M0..M39, DAR) число или 0x и 24 бита\n"},
      {"no-overflow", 0, false, false, take_flag<&Options::no_overflow>,
       "  --no-overflow        не останавливаться при переполнении (OVERFLOW 0)\n"},
      {"stop-on-overflow", 0, false, false, take_flag<&Options::stop_on_overflow>,
       "  --stop-on-overflow   закончить работу после первой команды с переполнением\n"},
      {"csv", 0, true, false, take_file_name<&Options::csv_file>,
       "  --csv FILE           выходные отсчёты по проходам (- : стандартный вывод)\n"},
      {"trace", 0, true, false, take_file_name<&Options::trace_file>,
       "  --trace FILE         строка на каждую выполненную команду (- : стандартный вывод)\n"},
      {"vcd", 0, true, false, take_file_name<&Options::vcd_file>,
       "  --vcd FILE           входы, ячейки и выходы в конце каждого прохода в файл VCD\n"
       "                       (- : стандартный вывод)\n"},
      {"vcd-cells", 0, true, false, take_vcd_cells,
       "  --vcd-cells LIST     ячейки для --vcd через запятую, например M1,M2,DAR\n"
       "                       (по умолчанию те, что названы в проходе)\n"},
      {"vcd-every-instruction", 0, false, false, take_flag<&Options::vcd_every_instruction>,
       "  --vcd-every-instruction\n"
       "                       значения для --vcd после каждой команды (для коротких прогонов)\n"},
      {"quiet", 0, false, false, take_flag<&Options::quiet>, "  --quiet              не выводить конечное состояние\n"},
      {"audio", 0, true, false, take_audio,
       "  --audio IN:FILE[:CH] вход IN читает канал CH (с 0) аудиофайла (WAV, AIFF, FLAC)\n"},
      {"interpolation", 0, true, false, take_interpolation,
       dos::format("  --interpolation NAME чтение --audio между отсчётами: sinc (по умолчанию, окно Кайзера,\n"
                   "                       %d отсчётов) или linear\n",
                   2 * workbench::SINC_HALF_TAPS)},
      {"audio-out", 0, true, false, take_audio_out,
       "  --audio-out FILE[:RATE]\n"
       "                       используемые выходы в аудиофайл .wav (float) или .flac (24 бита)\n"
       "                       с частотой проходов или RATE Гц\n"},
      {"sweep", 0, true, false, take_sweep,
       dos::format("  --sweep IN:OUT:F1:F2[:POINTS]\n"
                   "                       частотная характеристика от IN к OUT: POINTS частот (%d) от F1\n"
                   "                       до F2 Гц (%d..%d), таблица freq_hz,gain_db,phase_deg,\n"
                   "                       residual_db; OUT может быть списком (0,2): по кривой на выход\n",
                   SWEEP_POINTS_DEFAULT, SWEEP_FREQUENCY_MIN, SWEEP_FREQUENCY_MAX)},
      {"linear", 0, false, false, take_flag<&Options::linear>,
       "  --linear             частоты --sweep через равные промежутки, а не логарифмически\n"},
      {"group-delay", 0, false, false, take_flag<&Options::group_delay>,
       "  --group-delay        групповая задержка --sweep: столбец group_delay_ms, панель рисунка\n"},
      {"plot-residual", 0, false, false, take_flag<&Options::plot_residual>,
       "  --plot-residual      остаток подгонки --sweep отдельной панелью рисунка\n"},
      {"plot-reference", 0, true, false, take_file_name<&Options::plot_reference>,
       "  --plot-reference FILE.csv\n"
       "                       расчётная характеристика (NAME-design.csv от sigdesign) пунктиром\n"
       "                       поверх измеренной на рисунке --sweep\n"},
      {"impulse", 0, true, false, take_response<false>,
       dos::format("  --impulse IN:OUT     импульсная характеристика: на IN один отсчёт --amplitude в первом\n"
                   "                       проходе, затем 0; таблица pass,time_ms,OUTc,response (-n, по\n"
                   "                       умолчанию %lld проходов)\n",
                   RESPONSE_PASSES_DEFAULT)},
      {"step", 0, true, false, take_response<true>,
       "  --step IN:OUT        переходная характеристика: на IN --amplitude с первого прохода;\n"
       "                       установившееся значение, перерегулирование, время установления\n"},
      {"amplitude", 0, true, false, take_amplitude,
       dos::format("  --amplitude MV       амплитуда --sweep, --impulse, --step в мВ (по умолчанию %ld)\n",
                   AMPLITUDE_DEFAULT_MV)},
      {"settle", 0, true, false, take_settle,
       dos::format("  --settle PASSES      проходы до оценки: --sweep (по умолчанию %lld), --spectrum (%lld)\n",
                   workbench::default_settle_passes(), SPECTRUM_SETTLE_DEFAULT)},
      {"spectrum", 0, false, false, take_flag<&Options::spectrum>,
       "  --spectrum           спектр используемых выходов, дБ от полной шкалы\n"},
      {"window", 0, true, false, take_window,
       "  --window NAME        окно спектра: hann (по умолчанию), blackman-harris, flat-top (уровни)\n"},
      {"segments", 0, true, false, take_segments,
       dos::format("  --segments K         среднее Уэлча по K отрезкам (%d..%d, по умолчанию %d,\n"
                   "                       для --transfer %d)\n",
                   SEGMENTS_MIN, SEGMENTS_MAX, SEGMENTS_DEFAULT, TRANSFER_SEGMENTS_DEFAULT)},
      {"overlap", 0, true, false, take_overlap,
       dos::format("  --overlap PERCENT    перекрытие отрезков, %% (0..%d, по умолчанию %d)\n", OVERLAP_MAX_PERCENT,
                   OVERLAP_DEFAULT_PERCENT)},
      {"range", 0, true, false, take_range,
       "  --range F1:F2        полоса частот спектра в Гц: строки таблицы, рисунок, пики\n"},
      {"log-frequency", 0, false, false, take_flag<&Options::log_frequency>,
       "  --log-frequency      логарифмическая ось частот рисунка спектра\n"},
      {"density", 0, false, false, take_flag<&Options::density>,
       "  --density            спектр как плотность: дБ от полной шкалы на Гц (для шума)\n"},
      {"peaks", 0, true, false, take_peaks,
       dos::format("  --peaks N            сильнейшие пики каждого выхода (%d..%d, по умолчанию %d)\n", PEAKS_MIN,
                   PEAKS_MAX, PEAKS_DEFAULT)},
      {"distortion", 0, true, false, take_distortion,
       dos::format("  --distortion IN:OUT:FREQ\n"
                   "                       искажения и шум синуса FREQ Гц с IN на OUT: КНИ, КНИ+Ш, ОСШ,\n"
                   "                       SINAD, SFDR в дБ и ENOB (%lld проходов после --settle)\n",
                   DISTORTION_PASSES_DEFAULT)},
      {"harmonics", 0, true, false, take_harmonics,
       dos::format("  --harmonics H        гармоники --distortion: 2..H (по умолчанию %d)\n", HARMONICS_DEFAULT)},
      {"noise", 0, true, false, take_noise,
       dos::format("  --noise IN:LEVEL[:SEED]\n"
                   "                       белый гауссов шум LEVEL мВ (СКЗ) на входе IN, зерно SEED (%llu)\n",
                   NOISE_SEED_DEFAULT)},
      {"transfer", 0, true, false, take_transfer,
       "  --transfer IN:OUT    оценка H1 передаточной функции от IN (--noise, --audio) к OUT:\n"
       "                       таблица freq_hz,gain_db,phase_deg,coherence\n"},
      {"plot", 0, true, false, take_file_name<&Options::plot_file>,
       "  --plot FILE.svg      рисунок: выходы во времени, отклик, АЧХ и ФЧХ или спектр\n"},
      {"jobs", 0, true, false, take_jobs,
       "  --jobs N             потоков для --sweep (по умолчанию все ядра)\n"},
      {"info", 0, false, false, take_flag<&Options::info>,
       "  --info               ничего не запускать: команды программы, длина прохода и частота\n"
       "                       проходов (при --clock), входы, выходы и ячейки\n"},
      {"help", 'h', false, true, take_flag<&Options::help>, "  -h, --help           эта справка\n"},
      {"version", 'V', false, true, take_flag<&Options::version>, "  -V, --version        версия программы\n"},
  };
  return table;
}

std::string usage_text() {
  std::string utf8(USAGE_TITLE);
  for (const OptionRow& row : option_table()) utf8 += row.usage;
  // Converted in one go at the end, since the title and the rows are all UTF-8 until here.
  return dos::cp866_from_utf8(utf8);
}

// Gives 0 when the command line is accepted, and also after --help or --version, where the checks
// between options have not run and code_file may be empty, so those flags have to be looked at
// first. After a refusal, options holds whatever was read before it.
int parse_options(const std::vector<std::string>& args, Options& options, Messages& messages) {
  bool options_ended = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // What follows "--" is taken as a name, so a code file may begin with '-'. A second "--" is no
    // longer special and counts as a name too.
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || arg.size() < 2 || arg[0] != '-') {  // "-" alone is a name too
      // An empty code_file stands for "not given yet", so an empty argument counts as no file at
      // all.
      if (!options.code_file.empty()) return messages.fail(EXTRA_ARGUMENT.c_str(), arg.c_str());
      options.code_file = arg;
      continue;
    }

    // "--name", "--name=value", "-c", "-cvalue".
    const std::string_view text(arg);
    const bool is_long = text[1] == '-';
    // '=' separates only in a long option: "-n=5" has the value "=5", which then fails as a
    // number.
    const size_t equals = is_long ? text.find('=') : std::string_view::npos;
    const std::string_view name = is_long ? text.substr(0, equals) : text.substr(0, 2);
    // Kept apart from an empty text: "--csv=" has a joined value that is empty and must not take
    // the next argument in its place.
    std::optional<std::string_view> joined;
    if (equals != std::string_view::npos) joined = text.substr(equals + 1);
    if (!is_long && text.size() > 2) joined = text.substr(2);

    const OptionRow* row = is_long ? find_long(name.substr(2)) : find_short(text[1]);
    // A short option without a value has nothing joined to it; "-qx" is no option.
    if (row == nullptr || (!is_long && joined && !row->takes_value))
      return messages.fail(UNKNOWN_OPTION.c_str(), arg.c_str());
    // Recorded as typed, with its dashes and without a joined value, and before the value has been
    // checked.
    options.given.emplace_back(name);
    // Both members are views into args, so a take function has to copy any text it keeps, as those
    // above do with std::string.
    OptionUse use{name, {}};
    if (row->takes_value) {
      if (joined) {
        use.value = *joined;
      } else if (k + 1 < args.size()) {
        // The next argument is the value whatever it looks like: this lets "--csv -" name the
        // standard output and hands "-5" to the range check. It also means that "--csv --trace"
        // writes to a file called "--trace". Advancing k keeps the value from being read again as
        // an argument.
        use.value = args[++k];
      } else {
        return messages.fail(MISSING_VALUE.c_str(), std::string(name).c_str());
      }
    } else if (joined) {
      // "--quiet=x": refused as any value the option does not take.
      use.value = *joined;
      return messages.fail(*bad_value(use));
    }
    // The refusal is a finished text, so it goes to the fail without arguments, where a '%' typed
    // by the user is not taken as a format.
    if (const Refusal refusal = row->take(use, options)) return messages.fail(*refusal);
    // Arguments after --help or --version are not looked at, but a mistake before them has been
    // reported already.
    if (row->ends_reading) return 0;
  }

  if (options.code_file.empty()) return messages.fail(NO_CODE_FILE);
  // Refused for the whole run, even on different inputs: a sine on IN0 and a table on IN1 would
  // pass check_sources, which looks at one input at a time.
  if (!options.sines.empty() && options.any_table()) return messages.fail(SINE_AND_TABLE);
  if (options.config_file && (!options.sines.empty() || options.any_table())) return messages.fail(CONFIG_AND_INPUTS);
  // Counted per input, starting from zeros; take_sine has already limited the input number to the
  // array. The count goes up before the comparison, so the first generator beyond the limit is the
  // one refused. The message spells the limit out as 10, so its text must follow a change of
  // SINE_GENERATORS_MAX.
  std::array<int, sim::INPUT_COUNT> counts{};
  for (const SineOption& s : options.sines)
    if (++counts[static_cast<size_t>(s.input)] > sim::SINE_GENERATORS_MAX)
      return messages.fail(TOO_MANY_SINES.c_str(), s.input);
  if (const int status = check_vcd(options, messages); status != 0) return status;
  return check_workbench(options, messages);
}

// Without --vcd its two companion options have nothing to act on and are refused. With it, the
// kinds of run that write no waveforms are refused instead.
int check_vcd(const Options& options, Messages& messages) {
  if (!options.vcd_file) {
    if (options.vcd_cells) return messages.fail(ONLY_WITH.c_str(), "--vcd-cells", "--vcd");
    if (options.vcd_every_instruction) return messages.fail(ONLY_WITH.c_str(), "--vcd-every-instruction", "--vcd");
    return 0;
  }
  // A sweep is a run for each frequency; its waveforms would be many files.
  if (options.sweep) return messages.fail(OPTIONS_CLASH.c_str(), "--sweep", "--vcd");
  // An impulse or step response and a tone's distortion are runs of their own,
  // which keep no waveforms.
  if (options.response)
    return messages.fail(OPTIONS_CLASH.c_str(), options.response->step ? "--step" : "--impulse", "--vcd");
  if (options.distortion) return messages.fail(OPTIONS_CLASH.c_str(), "--distortion", "--vcd");
  return 0;
}

namespace {

// The refusals of the workbench's checks: two options that do not go together, and
// an option that needs another.
struct Refusals {
  // Both methods pass on the status of fail, so a check can write its message and return in one
  // statement.
  Messages& messages;
  int clash(const char* a, const char* b) const { return messages.fail(OPTIONS_CLASH.c_str(), a, b); }
  // The first name is the option that was given, the second what it needs; the second may be a
  // list in words, such as SETTLED.
  int only_with(const char* a, const char* b) const { return messages.fail(ONLY_WITH.c_str(), a, b); }
};

// Goes into the second "%s" of ONLY_WITH. It is CP866 because the Russian word in it lands in the
// middle of a CP866 message.
constexpr auto SETTLED = dos::cp866("--sweep, --spectrum, --distortion или --transfer");

// One source per input: a sine set, a data table, an audio file, a noise, or the
// generator of a sweep, a response or a distortion run.
int check_sources(const Options& options, Messages& messages) {
  for (int input = 0; input < sim::INPUT_COUNT; ++input) {
    // All the sines of one input together make one source, so several generators on IN0 add 1 to
    // the count, not one each.
    const bool sines = std::any_of(options.sines.begin(), options.sines.end(),
                                   [&](const SineOption& s) { return s.input == input; });
    // Each kind of source adds 0 or 1. A noise on IN0 and a --sweep from IN0 make 2 and are
    // refused; with a --step from IN1 instead, each input has 1 and passes.
    const int sources = (sines ? 1 : 0) + (options.tables[static_cast<size_t>(input)] ? 1 : 0) +
                        (options.audio_input(input) != nullptr ? 1 : 0) +
                        (options.sweep && options.sweep->input == input ? 1 : 0) +
                        (options.response && options.response->input == input ? 1 : 0) +
                        (options.distortion && options.distortion->input == input ? 1 : 0) +
                        (options.noise(input) != nullptr ? 1 : 0);
    if (sources > 1) return messages.fail(TWO_SOURCES.c_str(), input);
  }
  return 0;
}

// The options that only a sweep takes.
int check_sweep_only(const Options& options, const Refusals& r) {
  const std::pair<bool, const char*> sweep_only[] = {{options.linear, "--linear"},
                                                      {options.group_delay, "--group-delay"},
                                                      {options.plot_residual, "--plot-residual"},
                                                      {options.plot_reference.has_value(), "--plot-reference"}};
  // Called only when there is no sweep, so being given at all is enough for a refusal. The first
  // one in the array's order is named, whatever the order typed.
  for (const auto& [given, name] : sweep_only)
    if (given) return r.only_with(name, "--sweep");
  return 0;
}

// An impulse or step response: a run of its own from the start state, its input
// the impulse or the step.
int check_response(const Options& options, const Refusals& r) {
  // options.response must be set here; check_workbench sees to that. --passes is not among the
  // refusals, because it sets the length of the response, and sources on the other inputs pass as
  // well.
  const char* name = options.response->step ? "--step" : "--impulse";
  if (options.sweep) return r.clash(name, "--sweep");
  if (options.spectrum) return r.clash(name, "--spectrum");
  if (options.trace_file) return r.clash(name, "--trace");
  if (options.config_file) return r.clash(name, "--config");
  if (options.audio_out) return r.clash(name, "--audio-out");
  if (options.stop_on_overflow) return r.clash(name, "--stop-on-overflow");
  if (options.distortion) return r.clash(name, "--distortion");
  if (options.transfer) return r.clash(name, "--transfer");
  // A response is recorded from its first pass, so there is nothing to settle beforehand.
  if (options.settle) return r.only_with("--settle", SETTLED.c_str());
  if (options.jobs) return r.only_with("--jobs", "--sweep");
  return check_sweep_only(options, r);
}

// Each frequency runs from the start state with one generator on the swept input,
// for as long as the fit needs: a run length, a trace, data tables and audio (read
// once, from their start) have no place in it.
int check_sweep(const Options& options, const Refusals& r) {
  // Two clashes are left to others: a response given together with a sweep leads to
  // check_response, and a distortion is found by check_distortion afterwards.
  if (options.spectrum) return r.clash("--sweep", "--spectrum");
  if (options.passes) return r.clash("--sweep", "--passes");
  if (options.trace_file) return r.clash("--sweep", "--trace");
  if (options.any_table()) return r.clash("--sweep", "--table");
  if (options.config_file) return r.clash("--sweep", "--config");
  if (!options.audio_inputs.empty()) return r.clash("--sweep", "--audio");
  if (options.audio_out) return r.clash("--sweep", "--audio-out");
  if (options.stop_on_overflow) return r.clash("--sweep", "--stop-on-overflow");
  // Refused on any input, not just the swept one. Sines on the other inputs are not refused.
  if (!options.noises.empty()) return r.clash("--sweep", "--noise");
  if (options.transfer) return r.clash("--sweep", "--transfer");
  // These two options change only the picture, so without --plot they would do nothing.
  // --group-delay has no such test, since it adds a column to the table too.
  if (options.plot_reference && !options.plot_file) return r.only_with("--plot-reference", "--plot");
  if (options.plot_residual && !options.plot_file) return r.only_with("--plot-residual", "--plot");
  return 0;
}

// A plain run (perhaps with a spectrum, a distortion or a transfer estimate): the
// settings of a sweep and of a response have no place in it.
int check_plain_run(const Options& options, const Refusals& r) {
  if (const int status = check_sweep_only(options, r); status != 0) return status;
  static constexpr auto AMPLITUDE_USERS = dos::cp866("--sweep, --impulse, --step или --distortion");
  // A distortion run comes through here as a plain run, so it has to be let past this test and the
  // one for --settle.
  if (options.amplitude_mv && !options.distortion) return r.only_with("--amplitude", AMPLITUDE_USERS.c_str());
  if (options.jobs) return r.only_with("--jobs", "--sweep");
  // Passes are skipped only ahead of an estimate; a run that merely writes its outputs has none.
  if (options.settle && !options.spectrum && !options.distortion && !options.transfer)
    return r.only_with("--settle", SETTLED.c_str());
  return 0;
}

// A distortion run: one run from the start state with the tone on its input (sine
// mode for all the inputs): data tables, audio and a trace have no place in it.
int check_distortion(const Options& options, const Refusals& r) {
  // Called for every kind of run. Without --distortion only a stray --harmonics is left to refuse.
  // A response needs no test below, because check_response has already refused the pair.
  if (!options.distortion) return options.harmonics ? r.only_with("--harmonics", "--distortion") : 0;
  if (options.sweep) return r.clash("--sweep", "--distortion");
  if (options.spectrum) return r.clash("--distortion", "--spectrum");
  if (options.trace_file) return r.clash("--distortion", "--trace");
  if (options.any_table()) return r.clash("--distortion", "--table");
  if (options.config_file) return r.clash("--distortion", "--config");
  if (!options.audio_inputs.empty()) return r.clash("--distortion", "--audio");
  if (options.audio_out) return r.clash("--distortion", "--audio-out");
  if (options.stop_on_overflow) return r.clash("--distortion", "--stop-on-overflow");
  // Like the tables and audio above, a noise is refused even on an input that the tone does not
  // use.
  if (!options.noises.empty()) return r.clash("--distortion", "--noise");
  if (options.transfer) return r.clash("--distortion", "--transfer");
  return 0;
}

// The transfer estimate, the band, and the spectrum's settings (those of its
// segments a transfer estimate takes too).
int check_spectral(const Options& options, const Refusals& r) {
  // One audio input anywhere is enough, as the setting is not tied to an input.
  if (options.interpolation && options.audio_inputs.empty()) return r.only_with("--interpolation", "--audio");
  if (options.transfer) {
    if (options.spectrum) return r.clash("--spectrum", "--transfer");
    // H1 needs the input's own values: those a noise or an audio file gives.
    const int in = options.transfer->input;
    if (options.noise(in) == nullptr && options.audio_input(in) == nullptr)
      return r.messages.fail(TRANSFER_SOURCE.c_str(), in);
  }
  // The three estimates named here are the ones that look at a band of frequencies; a sweep has
  // its limits in F1 and F2.
  if (options.range_hz && !options.spectrum && !options.distortion && !options.transfer) {
    static constexpr auto BANDED = dos::cp866("--spectrum, --distortion или --transfer");
    return r.only_with("--range", BANDED.c_str());
  }
  static constexpr auto SEGMENTED = dos::cp866("--spectrum или --transfer");
  // One row per setting: whether it was given, its name, and whether a transfer estimate takes it
  // as well as a spectrum.
  const struct {
    bool given;
    const char* name;
    bool transfer_too;
  } settings[] = {{options.window.has_value(), "--window", true},
                  {options.segments.has_value(), "--segments", true},
                  {options.overlap_percent.has_value(), "--overlap", true},
                  {options.log_frequency, "--log-frequency", false},
                  {options.density, "--density", false},
                  {options.peaks.has_value(), "--peaks", false}};
  for (const auto& s : settings) {
    // Passes over what is absent or has its user. With --transfer alone, --window goes through,
    // while --peaks falls to the refusal below, which then names only --spectrum.
    if (!s.given || options.spectrum || (s.transfer_too && options.transfer)) continue;
    return r.only_with(s.name, s.transfer_too ? SEGMENTED.c_str() : "--spectrum");
  }
  return 0;
}

}  // namespace

// The sources are checked first, so a noise on the very input of a sweep is reported as a doubled
// source and not as a clash of --sweep with --noise.
int check_workbench(const Options& options, Messages& messages) {
  if (const int status = check_sources(options, messages); status != 0) return status;
  // A picture is SVG text: a name that says another kind (a .png) would hold it
  // under a false name. "-" (the standard output) and an empty name (refused with
  // the other outputs) are no such names.
  if (options.plot_file && !options.plot_file->empty() && *options.plot_file != "-" &&
      !has_extension(*options.plot_file, ".svg"))
    return messages.fail(PLOT_FORMAT.c_str(), dos::cp866_from_user(*options.plot_file).c_str());
  const Refusals r{messages};
  // Exactly one of the three runs. The response is tested first, so with --step and --sweep
  // together it is check_response that reports the clash; check_plain_run relies on neither being
  // set.
  const int status = options.response ? check_response(options, r)
                     : options.sweep  ? check_sweep(options, r)
                                      : check_plain_run(options, r);
  if (status != 0) return status;
  // These last two apply whichever branch was taken. check_distortion has to come before
  // check_spectral, which lets --range through with a distortion and leaves the pair of
  // --distortion and --transfer to it.
  if (const int distortion = check_distortion(options, r); distortion != 0) return distortion;
  return check_spectral(options, r);
}

}  // namespace sigrun
