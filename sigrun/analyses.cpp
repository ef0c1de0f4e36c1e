/*
 * Measures a simulated program and writes the results as tables, pictures and audio. The sweep and
 * the response each have one function that checks the request, opens the outputs, runs the
 * measurement, writes the results and commits them. The spectrum, transfer function, waveform and
 * audio file are instead gathered during a batch run by RunAnalyses. Its prepare goes first and
 * registers output names, start needs those outputs open and attaches the recorders to the host,
 * and finish turns the recordings into text. The three share the recorders, program facts and
 * output ids, where a null recorder or Outputs::NONE marks a result not asked for.
 */
#include "sigrun/analyses.h"

#include <cerrno>
#include <climits>
#include <cmath>

#include "files/file_identity.h"
#include "files/reasons.h"
#include "sigrun/reports.h"
#include "sim/scales.h"
#include "workbench/bode.h"
#include "workbench/progress.h"
#include "workbench/sweep.h"
#include "workbench/threads.h"
#include "workbench/time_response.h"

namespace sigrun {

namespace {

long clock_of(const Options& options) { return options.clock_khz.value_or(sim::DEFAULT_CLOCK_KHZ); }

// The amplitude of a sine at the input's full scale.
constexpr int SINE_FULL_SCALE_MV = static_cast<int>(sim::INPUT_FULL_SCALE_MV);

// Writes by length, not as a format string, so the percent sign in a title such as "50 %" goes out
// as it stands.
void write_text(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// What the pictures' titles say, after the code file and the clock (UTF-8).
std::string sweep_what(int input, const std::string& outputs, int amplitude_mv) {
  return "\u0447\u0430\u0441\u0442\u043E\u0442\u043D\u0430\u044F \u0445\u0430\u0440\u0430\u043A\u0442\u0435\u0440\u0438\u0441"
         "\u0442\u0438\u043A\u0430 IN" +  // "частотная характеристика IN"
         std::to_string(input) + " \u2192 OUT" + outputs + ", " + std::to_string(amplitude_mv) +
         " \u043C\u0412";  // "мВ"
}
// "спектр, окно Ханна, проходы 0..19999", with Welch's segments "..., 8 отрезков с перекрытием 50 %, ...".
std::string spectrum_what(const workbench::WelchSettings& settings, long long first, long long last) {
  std::string what = "\u0441\u043F\u0435\u043A\u0442\u0440, " + std::string(workbench::window_row(settings.window).title);
  // A single segment has nothing to overlap, so the segment count and overlap are left out of the
  // title. The overlap is held as a fraction and must be rounded, not truncated: 29 % is stored as
  // 0.29, and 0.29 * 100 falls just below 29 in binary floating point.
  if (settings.segments > 1)
    what += ", " + std::to_string(settings.segments) +
            " \u043E\u0442\u0440\u0435\u0437\u043A\u043E\u0432 \u0441 \u043F\u0435\u0440\u0435\u043A\u0440\u044B\u0442\u0438"
            "\u0435\u043C " +
            std::to_string(std::lround(settings.overlap * 100)) + " %";
  return what + ", \u043F\u0440\u043E\u0445\u043E\u0434\u044B " + std::to_string(first) + ".." + std::to_string(last);
}

// Both the early checks in prepare and the final calculations take their settings from here, so
// they cut the run into segments the same way. The transfer function passes its own default
// segment count; a caller that checks with one default and calculates with another would accept or
// refuse the wrong lengths.
workbench::WelchSettings welch_settings(const Options& options, int default_segments = SEGMENTS_DEFAULT) {
  workbench::WelchSettings settings;
  settings.window = options.window.value_or(workbench::Window::Hann);
  settings.segments = options.segments.value_or(default_segments);
  // The option is a percentage while the workbench settings hold a fraction: 50 becomes 0.5.
  settings.overlap = options.overlap_percent.value_or(OVERLAP_DEFAULT_PERCENT) / 100.0;
  return settings;
}
std::string waveform_what(long long passes) {
  return "\u0432\u044B\u0445\u043E\u0434\u044B, \u043F\u0440\u043E\u0445\u043E\u0434\u043E\u0432: " +  // "выходы, проходов: "
         std::to_string(passes);
}

}  // namespace

namespace {

// The second line of a picture's title: the pass rate and what --set put in the cells.
std::string settings_line(const Options& options, double pass_rate_hz) {
  // "проходы 75000 Гц"
  std::string line = "\u043F\u0440\u043E\u0445\u043E\u0434\u044B " + workbench::readout_hz(pass_rate_hz) + " \u0413\u0446";
  // The --set values are kept as integer data words, so each is divided by DATA_WORD_SCALE to show
  // the number it represents; a word of half that scale reads 0.5. DAR shares the index space with
  // the cells and is told apart by its index, so it is printed by name, not as an M number.
  for (const auto& [cell, word] : options.sets) {
    char value[48];
    std::snprintf(value, sizeof value, "%.6g", static_cast<double>(word) / isa::DATA_WORD_SCALE);
    line += " \u00B7 " + std::string(cell == sim::DAR_INDEX ? "DAR" : "M" + std::to_string(cell)) + "=" + value;
  }
  return line;
}

// Reads --plot-reference's file. 0, or the exit status after the message.
int read_reference_file(const std::string& name, workbench::ReferenceResponse& reference, Messages& messages) {
  // The name is converted to CP866 for the messages only; the file itself is opened by the name as
  // the user gave it.
  const std::string shown = dos::cp866_from_user(name);
  const files::InputFile in = files::open_regular_file(name);
  if (in.stream == nullptr) return messages.fail(REFERENCE_NOT_OPENED.c_str(), shown.c_str(), files::failure_text(in.failure()).c_str());
  std::string text;
  char block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, in.stream)) > 0;) text.append(block, got);
  // The read loop ends on a zero count, which fread gives both at the end of the file and on an
  // error. Only ferror tells them apart, and it has to be asked before fclose ends the stream's
  // life. Without it a partly read reference would be parsed as if it were whole.
  const bool failed = std::ferror(in.stream) != 0;
  std::fclose(in.stream);
  // The fclose above may have changed errno, so the message gives the general I/O reason instead
  // of reading errno here.
  if (failed) return messages.fail(REFERENCE_NOT_OPENED.c_str(), shown.c_str(), files::reason_text(EIO).c_str());
  const std::string why = workbench::read_reference(text, reference);
  if (!why.empty()) return messages.fail(REFERENCE_BAD.c_str(), shown.c_str(), dos::cp866_from_utf8(why).c_str());
  return 0;
}

}  // namespace

// Gives 0 only for a sweep that ran to its end and was committed. A refused request returns the
// status of its message before any output is opened. An error stop in the simulated program still
// leaves the rows before it written and committed, and gives SIGRUN_ERROR_STOP.
int run_sweep_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                      const std::vector<std::string>& inputs, std::FILE* out, Messages& messages) {
  const SweepOption& sweep = *options.sweep;
  const workbench::ProgramFacts facts = workbench::program_facts(program);
  // A negative first_sample means the program does not sample this input, so a sine fed to it
  // could not reach the outputs.
  if (facts.first_sample[static_cast<size_t>(sweep.input)] < 0)
    return messages.fail(INPUT_NOT_READ.c_str(), sweep.input);
  // used_outputs has one bit for each output: a mask of 5 means OUT0 and OUT2, so asking for OUT1
  // tests bit 2 and is refused. The first output that fails ends the command.
  for (const int output : sweep.outputs)
    if ((facts.used_outputs & (1u << output)) == 0) return messages.fail(OUTPUT_NOT_WRITTEN.c_str(), output);

  // Read before the outputs are opened, so a bad reference file stops the command without touching
  // them. The object is declared at function level because the picture's options later hold a
  // pointer to it.
  workbench::ReferenceResponse reference;
  if (options.plot_reference)
    if (const int status = read_reference_file(*options.plot_reference, reference, messages); status != 0) return status;

  Outputs outputs(out);
  // The table falls back to the name "-" and so is always produced, while the picture's name may
  // be absent. In that case its id is Outputs::NONE, which is tested before the drawing. Names
  // have to be added before open is called.
  const Outputs::Id table = outputs.add("--csv", options.csv_file.value_or("-"));
  const Outputs::Id plot = outputs.add("--plot", options.plot_file);
  for (const std::string& input : inputs) outputs.add_input(input);
  if (options.plot_reference) outputs.add_input(*options.plot_reference);
  if (const int status = outputs.open(messages); status != 0) return status;

  workbench::SweepSetup setup;
  // The setup holds plain pointers to the program and the start state, so both must stay alive and
  // unchanged until the sweep returns.
  setup.program = &program;
  setup.facts = facts;
  setup.start = &start;
  setup.input = sweep.input;
  setup.output = sweep.output;
  setup.outputs = sweep.outputs;
  setup.amplitude_mv = static_cast<int>(options.amplitude_mv.value_or(AMPLITUDE_DEFAULT_MV));
  setup.settle = options.settle.value_or(workbench::default_settle_passes());
  setup.frequencies = workbench::sweep_frequencies(sweep.f1_hz, sweep.f2_hz, sweep.points, options.linear);
  setup.jobs = static_cast<int>(options.jobs.value_or(workbench::available_cores()));

  if (setup.amplitude_mv > SINE_FULL_SCALE_MV)
    dos::console_write(messages.stream(), dos::format(SWEEP_CLIPPED.c_str(), setup.amplitude_mv, SINE_FULL_SCALE_MV));
  const double pass_rate = workbench::pass_rate_hz(facts, start.time_step);
  const double nyquist = pass_rate / 2;
  // Only the last frequency is compared, which covers the whole list as long as it ascends. At
  // 75000 passes a second the limit is 37500 Hz. This is a warning: the sweep goes on.
  if (sim::generator_hz(setup.frequencies.back()) > nyquist)
    dos::console_write(messages.stream(), dos::format(ALIASING.c_str(), nyquist));

  // The callback captures this object by reference, so it must outlive run_sweep_outputs. It
  // shares its stream with the warnings, which is why finish is called before the first of them is
  // written.
  workbench::Progress progress(messages.stream());
  setup.progress = [&](long long done, long long total) {
    progress.update(static_cast<double>(done), static_cast<double>(total));
  };
  std::vector<std::vector<workbench::SweepPoint>> tables = workbench::run_sweep_outputs(setup);
  progress.finish();

  // The rows up to the first frequency an error stop ended, as a run keeps the
  // passes completed before its stop (a stop ends the frequency's run for every output).
  const std::vector<workbench::SweepPoint>& points = tables.front();
  // With ten frequencies and an error stop at the fourth, rows becomes 3, and the table, warnings
  // and curves all keep to those three. The first output's table is enough to find the stop, since
  // it ends the frequency for every output.
  size_t rows = 0;
  while (rows < points.size() && points[rows].stop_code == sim::STOP_NONE) ++rows;
  write_text(outputs.stream(table), workbench::sweep_table(sweep.outputs, tables, rows, options.group_delay));
  int overflowed = 0, first_overflowed = 0;
  for (size_t k = 0; k < rows; ++k) {
    const workbench::SweepPoint& p = points[k];
    // A frequency is reported once even if the fit failed on several outputs. The overflow count
    // works differently: it is gathered over the rows and reported after the loop with the first
    // frequency concerned, so overflows at 200 and 500 Hz give a count of 2 and the frequency 200.
    bool all_fitted = true;
    for (const auto& t : tables) all_fitted = all_fitted && t[k].fitted;
    if (p.overflows > 0 && overflowed++ == 0) first_overflowed = p.frequency_hz;
    if (!all_fitted) dos::console_write(messages.stream(), dos::format(SWEEP_UNFITTED.c_str(), p.frequency_hz));
  }
  if (overflowed > 0)
    dos::console_write(messages.stream(), dos::format(SWEEP_OVERFLOWS.c_str(), overflowed, static_cast<int>(rows),
                                                      first_overflowed));
  // An output that never moved, said of each output (named when there are several).
  for (size_t o = 0; o < tables.size(); ++o) {
    // The post-increment both counts the row and detects the first one, so first_still keeps the
    // earliest frequency at which this output stood still.
    int still = 0, first_still = 0;
    for (size_t k = 0; k < rows; ++k)
      if (tables[o][k].still && still++ == 0) first_still = tables[o][k].frequency_hz;
    if (still == 0) continue;
    if (tables.size() == 1)
      dos::console_write(messages.stream(), dos::format(SWEEP_STILL.c_str(), still, static_cast<int>(rows), first_still));
    else
      dos::console_write(messages.stream(), dos::format(SWEEP_STILL_OUTPUT.c_str(), sweep.outputs[o], still,
                                                        static_cast<int>(rows), first_still));
  }
  int status = SIGRUN_OK;
  // This must come before the tables are cut to rows below. The name points refers to the first of
  // them, so after the cut its size would equal rows, the stop would go unnoticed and the entry
  // holding its code would be gone.
  if (rows < points.size()) {
    write_stop_message(messages.stream(), points[rows].stop_code, points[rows].stop_argument);
    status = SIGRUN_ERROR_STOP;
  }
  std::vector<workbench::BodeCurve> curves;
  for (size_t o = 0; o < tables.size(); ++o) {
    // Entries from the stop onward are dropped so that neither the readouts nor the picture use
    // them.
    tables[o].resize(rows);
    curves.push_back({sweep.outputs[o], tables[o]});
  }
  // The readouts of each output, after the warnings.
  for (const workbench::BodeCurve& c : curves)
    if (const workbench::BodeReadouts ro = workbench::bode_readouts(c.points); ro.any)
      dos::console_write(messages.stream(), dos::format(BODE_READOUTS.c_str(), c.output,
                                                        dos::cp866_from_utf8(workbench::bode_summary(ro)).c_str()));
  if (plot != Outputs::NONE) {
    std::string outs;
    for (const int o : sweep.outputs) outs += (outs.empty() ? "" : ",") + std::to_string(o);
    const std::string title =
        workbench::picture_title(options.code_file, clock_of(options), sweep_what(sweep.input, outs, setup.amplitude_mv));
    workbench::BodeOptions bode;
    bode.subtitle = settings_line(options, pass_rate);
    bode.nyquist_hz = nyquist;
    bode.group_delay = options.group_delay;
    bode.residual = options.plot_residual;
    bode.linear = options.linear;
    bode.reference = options.plot_reference ? &reference : nullptr;
    write_text(outputs.stream(plot), svg::svg_text(workbench::bode_figure(title, curves, bode)));
  }
  // The commit comes after the last write, and its failure takes precedence over an error stop:
  // outputs that could not be put in place are reported by their own status. With a good commit
  // the caller still sees the stop.
  if (const int failed = outputs.commit(messages); failed != 0) return failed;
  return status;
}

// Follows the same course as the sweep for one input and one output: refuse before opening, run,
// write, then commit. A run ended by an error stop still has its samples written and drawn, and
// only the exit status differs.
int run_response_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                         const std::vector<std::string>& inputs, std::FILE* out, Messages& messages) {
  const ResponseOption& response = *options.response;
  const workbench::ProgramFacts facts = workbench::program_facts(program);
  if (facts.first_sample[static_cast<size_t>(response.input)] < 0)
    return messages.fail(INPUT_NOT_READ.c_str(), response.input);
  if ((facts.used_outputs & (1u << response.output)) == 0) return messages.fail(OUTPUT_NOT_WRITTEN.c_str(), response.output);

  Outputs outputs(out);
  const Outputs::Id table = outputs.add("--csv", options.csv_file.value_or("-"));
  const Outputs::Id plot = outputs.add("--plot", options.plot_file);
  for (const std::string& input : inputs) outputs.add_input(input);
  if (const int status = outputs.open(messages); status != 0) return status;

  workbench::ResponseSetup setup;
  setup.program = &program;
  setup.facts = facts;
  setup.start = &start;
  setup.kind = response.step ? workbench::ResponseKind::Step : workbench::ResponseKind::Impulse;
  setup.input = response.input;
  setup.output = response.output;
  setup.amplitude_mv = static_cast<int>(options.amplitude_mv.value_or(AMPLITUDE_DEFAULT_MV));
  setup.passes = options.passes.value_or(RESPONSE_PASSES_DEFAULT);
  if (setup.amplitude_mv > SINE_FULL_SCALE_MV)
    dos::console_write(messages.stream(), dos::format(RESPONSE_CLIPPED.c_str(), setup.amplitude_mv, SINE_FULL_SCALE_MV));
  const workbench::ResponseRun run = workbench::run_response(setup);

  write_text(outputs.stream(table), workbench::response_table(run, response.output, setup.amplitude_mv));
  if (run.overflows > 0) dos::console_write(messages.stream(), dos::format(RESPONSE_OVERFLOWS.c_str(), run.overflows));
  int status = SIGRUN_OK;
  if (run.stop_code != sim::STOP_NONE) {
    write_stop_message(messages.stream(), run.stop_code, run.stop_argument);
    status = SIGRUN_ERROR_STOP;
  }
  // Step readouts describe how a level is reached, so an impulse response skips them. The samples
  // are stored as 16-bit output codes and converted to output values first. Nothing is printed
  // when the readouts found nothing to report.
  if (setup.kind == workbench::ResponseKind::Step) {
    std::vector<double> values;
    for (const int16_t q : run.samples) values.push_back(sim::output_value(q));
    if (const workbench::StepReadouts r = workbench::step_readouts(values, run.time_ms); r.any)
      dos::console_write(messages.stream(), dos::format(STEP_READOUTS.c_str(), response.output,
                                                        dos::cp866_from_utf8(workbench::step_summary(r)).c_str()));
  }
  if (plot != Outputs::NONE) {
    // "импульсная характеристика IN0 → OUT0, 1000 мВ", "переходная ..."
    const std::string what = std::string(response.step ? "\u043F\u0435\u0440\u0435\u0445\u043E\u0434\u043D\u0430\u044F"
                                                       : "\u0438\u043C\u043F\u0443\u043B\u044C\u0441\u043D\u0430\u044F") +
                             " \u0445\u0430\u0440\u0430\u043A\u0442\u0435\u0440\u0438\u0441\u0442\u0438\u043A\u0430 IN" +
                             std::to_string(response.input) + " \u2192 OUT" + std::to_string(response.output) + ", " +
                             std::to_string(setup.amplitude_mv) + " \u043C\u0412";
    const std::string title = workbench::picture_title(options.code_file, clock_of(options), what);
    const std::string subtitle = settings_line(options, workbench::pass_rate_hz(facts, start.time_step));
    write_text(outputs.stream(plot), svg::svg_text(workbench::response_figure(title, subtitle, run, setup)));
  }
  if (const int failed = outputs.commit(messages); failed != 0) return failed;
  return status;
}

// Checks what can be checked before the run and registers the output names, so it has to be called
// before the outputs are opened. It keeps a pointer to the options, which must outlive this
// object. audio_bound is the pass count given by the audio inputs, empty when they do not bound
// the run and LLONG_MAX when their length is unknown.
int RunAnalyses::prepare(const Options& options, const isa::Program& program, const sim::MachineState& state,
                         std::optional<long long> audio_bound, Outputs& outputs, Messages& messages) {
  options_ = &options;
  facts_ = workbench::program_facts(program);
  time_step_ = state.time_step;
  if (!options.spectrum && !options.plot_file && !options.audio_out && !options.transfer) return 0;
  if (facts_.used_outputs == 0) return messages.fail(NO_OUTPUTS);
  if (options.spectrum) {
    // A run that its audio inputs bound lasts the passes their frames give, as the
    // sampling decides them, save the drift of the engine's time (a sum of time
    // steps): relative to the time at most the additions times 2^-53, so that the
    // count moves by less than passes^2 x 192 x 2^-53, under one pass up to the
    // spectrum's longest run. One pass more or less is left to the check at the
    // end; a count far outside is said as the frames give it (a 1-hour file at 75 kHz
    // passes: 269999932, where the run reaches 269999963).
    const long long settle = options.settle.value_or(SPECTRUM_SETTLE_DEFAULT);
    const long long passes = audio_bound ? *audio_bound : options.passes.value_or(DEFAULT_PASSES);
    // LLONG_MAX is a mark for an unknown length, not a count, so the settle is not subtracted from
    // it. The length is then left for finish_spectrum to judge from the passes really recorded.
    const long long kept = passes == LLONG_MAX ? LLONG_MAX : passes - settle;
    const long long slack = audio_bound ? 1 : 0;
    const bool known = passes != LLONG_MAX;  // an audio length libsndfile does not know
    // With an audio bound, a count one below the minimum or one above the maximum is let through
    // here; without one it is refused. A settle longer than the run makes kept negative, and the
    // message shows that as 0.
    if (known && (kept + slack < workbench::SPECTRUM_MIN_PASSES || kept - slack > workbench::SPECTRUM_MAX_PASSES))
      return messages.fail(SPECTRUM_LENGTH.c_str(), std::max(0LL, kept), workbench::SPECTRUM_MIN_PASSES, workbench::SPECTRUM_MAX_PASSES);
    // Splitting shortens what each transform sees, so a run long enough as a whole can still give
    // segments below the minimum. Testing it now spares the user a long run that finish_spectrum
    // would refuse.
    if (known && kept <= workbench::SPECTRUM_MAX_PASSES && options.segments.value_or(SEGMENTS_DEFAULT) > 1) {
      const workbench::WelchSettings settings = welch_settings(options);
      const workbench::Segmenting cut = workbench::segmenting(static_cast<size_t>(std::max(0LL, kept)), settings);
      if (static_cast<long long>(cut.segment) < workbench::SPECTRUM_MIN_PASSES)
        return messages.fail(SPECTRUM_SEGMENT.c_str(), settings.segments, static_cast<long long>(cut.segment),
                             workbench::SPECTRUM_MIN_PASSES);
    }
    spectrum_ = std::make_unique<workbench::SpectrumRecorder>(facts_.used_outputs, options.settle.value_or(SPECTRUM_SETTLE_DEFAULT), passes);
    table_id_ = outputs.add("--csv", options.csv_file.value_or("-"));
  }
  if (options.transfer) {
    const TransferOption& t = *options.transfer;
    if (facts_.first_sample[static_cast<size_t>(t.input)] < 0) return messages.fail(INPUT_NOT_READ.c_str(), t.input);
    if ((facts_.used_outputs & (1u << t.output)) == 0) return messages.fail(OUTPUT_NOT_WRITTEN.c_str(), t.output);
    const long long settle = options.settle.value_or(SPECTRUM_SETTLE_DEFAULT);
    const long long passes = audio_bound ? *audio_bound : options.passes.value_or(DEFAULT_PASSES);
    // An unknown audio length skips this test, and finish_transfer then checks the segment by the
    // recorded samples. The clamp to 0 matters because the difference is converted to an unsigned
    // size: a settle longer than the run would otherwise turn into an enormous length.
    if (passes != LLONG_MAX) {
      const workbench::Segmenting cut = workbench::segmenting(
          static_cast<size_t>(std::max(0LL, passes - settle)), welch_settings(options, TRANSFER_SEGMENTS_DEFAULT));
      const long long segment = static_cast<long long>(cut.segment);
      if (segment < workbench::SPECTRUM_MIN_PASSES || passes - settle > workbench::SPECTRUM_MAX_PASSES)
        return messages.fail(TRANSFER_LENGTH.c_str(), segment, workbench::SPECTRUM_MIN_PASSES,
                             workbench::SPECTRUM_MAX_PASSES);
    }
    // Unlike the spectrum's recorder, which takes every used output, this one gets a mask with a
    // single bit: OUT3 gives 8.
    transfer_output_ = std::make_unique<workbench::SpectrumRecorder>(static_cast<uint8_t>(1u << t.output), settle, passes);
    table_id_ = outputs.add("--csv", options.csv_file.value_or("-"));
  }
  if (options.plot_file) {
    plot_id_ = outputs.add("--plot", options.plot_file);
    // There is one picture, and a spectrum or transfer function claims it. The waveform is
    // recorded only when --plot is given without either, so other runs do not pay for storing it.
    if (!options.spectrum && !options.transfer) waveform_ = std::make_unique<workbench::WaveformRecorder>(facts_.used_outputs);
  }
  if (options.audio_out) {
    audio_format_ = workbench::audio_format_of(options.audio_out->file);
    // The format is chosen from the file's name, and one that is not recognised is refused here,
    // before the run starts and before the file is registered.
    if (audio_format_ == workbench::AudioFormat::Unknown)
      return messages.fail(AUDIO_FORMAT.c_str(), dos::cp866_from_user(options.audio_out->file).c_str());
    audio_id_ = outputs.add("--audio-out", options.audio_out->file);
  }
  return 0;
}

// Call this after the outputs are open and before the first pass. The host receives raw pointers
// to recorders owned by this object, so it must not run passes once they are gone.
int RunAnalyses::start(const Outputs& outputs, BatchHost& host, Messages& messages) {
  if (spectrum_) host.observe(spectrum_.get());
  if (transfer_output_) {
    // The input's values as the program samples them, from the settle on.
    const int in = options_->transfer->input;
    // The recorder wraps the source the host already has for this input and then takes its place,
    // so the program's samples pass through it. The real source must therefore be set before start
    // is called: wrapping happens once, and a source set later would replace the recorder.
    transfer_input_ = std::make_unique<workbench::RecordedInput>(*host.sample_source(in),
                                                                 options_->settle.value_or(SPECTRUM_SETTLE_DEFAULT));
    host.set_source(in, transfer_input_.get());
    host.observe(transfer_output_.get());
  }
  if (waveform_) host.observe(waveform_.get());
  if (audio_id_ == Outputs::NONE) return 0;
  const AudioOutputOption& option = *options_->audio_out;
  const std::string name = dos::cp866_from_user(option.file);
  const double rate = workbench::pass_rate_hz(facts_, time_step_);
  audio_ = workbench::new_audio_writer();
  // The writer takes samples at the pass rate and is told the file rate asked for, if there is
  // one. Its two failures get separate messages, since one concerns the rate conversion and the
  // other the file.
  switch (audio_->open(outputs.stream(audio_id_), audio_format_, facts_.used_outputs, rate, option.rate_hz)) {
    case workbench::AudioWriter::Opened::Yes:
      break;
    case workbench::AudioWriter::Opened::NoResampler:
      return messages.fail(RESAMPLE_FAILED.c_str(), name.c_str(), audio_->error().c_str());
    case workbench::AudioWriter::Opened::NoFile:
      return messages.fail(AUDIO_CANNOT_CREATE.c_str(), name.c_str(), audio_->error().c_str());
  }
  // Printed only after a successful open, because the file's rate is asked of the writer. The
  // writer joins the host's observers last, so a failed open leaves it unattached.
  dos::console_write(messages.stream(), dos::format(PASS_RATE.c_str(), rate, name.c_str(), audio_->file_rate()));
  host.observe(audio_.get());
  return 0;
}

// Ends the run when the audio file cannot be written: the outputs are abandoned, not committed,
// and the message's status is returned. The reason is copied into a string before abandon is
// called, so the message does not depend on the writer still existing.
int RunAnalyses::fail_audio(Outputs& outputs, Messages& messages) {
  audio_->finish();  // says why, if it had not yet
  const std::string why = audio_->error().empty() ? files::reason_text(EIO) : audio_->error();
  abandon();
  outputs.abandon();
  return messages.fail(AUDIO_WRITE_FAILED.c_str(), dos::cp866_from_user(options_->audio_out->file).c_str(), why.c_str());
}

// Runs after the last pass and leaves the commit to the caller, who should skip it when this
// returns nonzero. Audio is closed first, so a failure there ends the work before any table or
// picture is calculated.
int RunAnalyses::finish(const Outputs& outputs, Messages& messages) {
  if (audio_ && !audio_->finish())
    return messages.fail(AUDIO_WRITE_FAILED.c_str(), dos::cp866_from_user(options_->audio_out->file).c_str(),
                         audio_->error().c_str());
  if (spectrum_)
    if (const int failed = finish_spectrum(outputs, messages); failed != 0) return failed;
  if (transfer_output_)
    if (const int failed = finish_transfer(outputs, messages); failed != 0) return failed;
  if (waveform_) {
    const std::string title = workbench::picture_title(options_->code_file, clock_of(*options_), waveform_what(waveform_->passes()));
    write_text(outputs.stream(plot_id_), svg::svg_text(workbench::waveform_figure(title, *waveform_)));
  }
  return 0;
}

// The spectrum of each used output over the passes from the settle on: the table,
// the strongest peaks of each on standard error, and the picture when asked for.
int RunAnalyses::finish_spectrum(const Outputs& outputs, Messages& messages) {
  // This is the count really recorded after the settle. The limits are tested again because
  // prepare worked from an estimate for audio inputs, or had no length at all.
  const long long n = spectrum_->passes();
  if (n < workbench::SPECTRUM_MIN_PASSES || n > workbench::SPECTRUM_MAX_PASSES)
    return messages.fail(SPECTRUM_LENGTH.c_str(), n, workbench::SPECTRUM_MIN_PASSES, workbench::SPECTRUM_MAX_PASSES);
  const Options& o = *options_;
  const workbench::WelchSettings settings = welch_settings(o);
  const workbench::Segmenting cut = workbench::segmenting(static_cast<size_t>(n), settings);
  if (static_cast<long long>(cut.segment) < workbench::SPECTRUM_MIN_PASSES)
    return messages.fail(SPECTRUM_SEGMENT.c_str(), settings.segments, static_cast<long long>(cut.segment),
                         workbench::SPECTRUM_MIN_PASSES);
  const double rate = workbench::pass_rate_hz(facts_, time_step_);
  workbench::SpectrumPicture picture;
  // The picture's channels, levels and peaks are parallel lists holding used outputs only. With
  // OUT0 and OUT2 in use, channels is {0, 2} and levels[1] belongs to OUT2, so later loops go by
  // position and look the output number up. prepare refused a program without outputs, so
  // levels[0] exists.
  for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c) {
    if (!(facts_.used_outputs & (1u << c))) continue;
    picture.channels.push_back(c);
    const workbench::Periodogram p = workbench::welch_periodogram(spectrum_->values(c), settings);
    picture.levels.push_back(o.density ? workbench::density_levels(p, rate) : workbench::tone_levels(p));
  }
  const double length = static_cast<double>(workbench::spectrum_length(cut.segment));
  // With a transform of 4096 points at 75000 passes a second a bin is about 18.31 Hz, and bin 2048
  // lies at 37500 Hz.
  const double bin_hz = rate / length;
  // The frequencies asked for: the table's rows, the peaks and the picture.
  const double last_hz = static_cast<double>(picture.levels[0].size() - 1) * bin_hz;
  double low_hz = o.range_hz ? o.range_hz->first : 0, high_hz = o.range_hz ? o.range_hz->second : last_hz;
  if (o.log_frequency && !(low_hz > 0)) low_hz = bin_hz;  // a log axis starts at the first bin
  // Both ends of the range are included, and without a range every bin passes. It tests the range
  // as the user gave it, so moving low_hz for a logarithmic axis does not remove the DC row from
  // the table.
  const auto within = [&](size_t b) {
    const double f = static_cast<double>(b) * bin_hz;
    return !o.range_hz || (f >= o.range_hz->first && f <= o.range_hz->second);
  };
  std::vector<const std::vector<double>*> columns;
  for (const auto& l : picture.levels) columns.push_back(&l);
  std::FILE* table = outputs.stream(table_id_);
  write_text(table, workbench::spectrum_header(facts_.used_outputs, o.density));
  for (size_t b = 0; b < picture.levels[0].size(); ++b)
    if (within(b)) write_text(table, workbench::spectrum_row(static_cast<double>(b) * bin_hz, columns, b));

  // The lobe's width is needed in transform bins, to keep a peak's own skirt from counting as
  // another peak. For a window lobe of 2 bins, a segment of 3000 and a transform of 4096, it is 2
  // * 4096 / 3000, about 2.73 bins.
  const workbench::WindowRow& window = workbench::window_row(settings.window);
  // A bin of the transform is length / segment of the window's own bins.
  const double lobe = window.lobe_bins * length / static_cast<double>(cut.segment);
  const int count = o.peaks.value_or(PEAKS_DEFAULT);
  for (size_t k = 0; k < picture.channels.size(); ++k) {
    // The search works on a copy, so the picture keeps its full levels. Bins outside the range are
    // lowered to the floor, not erased, because a bin's index is what gives its frequency.
    std::vector<double> searched = picture.levels[k];
    for (size_t b = 0; b < searched.size(); ++b)
      if (!within(b)) searched[b] = workbench::SPECTRUM_FLOOR_DB;
    // The strongest first, as it always was (DC when the top lies in its lobe),
    // then the next strongest outside its lobe and each other's.
    workbench::SpectrumPeak first = workbench::strongest_peak(searched, lobe);
    // The flat-top window's level is its top bin's, on whichever side of the
    // refined position that lies.
    if (window.flat)
      first.level_db = std::max(searched[static_cast<size_t>(std::floor(first.bin))],
                                searched[static_cast<size_t>(std::ceil(first.bin))]);
    // The strongest peak is kept in front, and candidates within one lobe of it are dropped as the
    // same peak. With the first at bin 100, a lobe of 4 and candidates at 102, 250 and 400, the
    // list becomes 100, 250, 400. It can end up shorter than the count asked for.
    std::vector<workbench::SpectrumPeak> peaks = {first};
    if (count > 1)
      for (const workbench::SpectrumPeak& p : workbench::strongest_peaks(searched, count, lobe, lobe, window.flat))
        if (static_cast<int>(peaks.size()) < count && std::fabs(p.bin - first.bin) > lobe) peaks.push_back(p);
    for (const workbench::SpectrumPeak& p : peaks)
      dos::console_write(messages.stream(), dos::format(o.density ? SPECTRUM_PEAK_DENSITY.c_str() : SPECTRUM_PEAK.c_str(),
                                                        picture.channels[k], p.bin * bin_hz, p.level_db));
    picture.peaks.push_back(std::move(peaks));
  }
  if (plot_id_ != Outputs::NONE) {
    // Passes are numbered from the start of the run, so the title's range is shifted by the
    // settle: a settle of 1000 with 20000 recorded passes reads 1000..20999.
    const long long settle = o.settle.value_or(SPECTRUM_SETTLE_DEFAULT);
    const std::string title =
        workbench::picture_title(o.code_file, clock_of(o), spectrum_what(settings, settle, settle + n - 1));
    picture.bin_hz = bin_hz;
    picture.min_hz = low_hz;
    // A range reaching past the last bin is cut there, so the axis does not extend over
    // frequencies that have no levels.
    picture.max_hz = std::min(high_hz, last_hz);
    picture.log_frequency = o.log_frequency;
    picture.density = o.density;
    write_text(outputs.stream(plot_id_), svg::svg_text(workbench::spectrum_figure(title, picture)));
  }
  return 0;
}

// --transfer: H1 from the input's recorded values to the output's, the table and
// the picture when asked for.
int RunAnalyses::finish_transfer(const Outputs& outputs, Messages& messages) {
  const Options& o = *options_;
  const TransferOption& t = *o.transfer;
  // Both recordings begin after the same settle, so equal positions belong to the same pass. The
  // input may hold more values than the output, and the surplus is cut: 20001 against 20000 leaves
  // 20000. The segments are then worked out from the input's length.
  const std::vector<double> y = transfer_output_->values(t.output);
  std::vector<double> x = transfer_input_->values();
  x.resize(std::min(x.size(), y.size()));
  const workbench::WelchSettings settings = welch_settings(o, TRANSFER_SEGMENTS_DEFAULT);
  const workbench::Segmenting cut = workbench::segmenting(x.size(), settings);
  if (static_cast<long long>(cut.segment) < workbench::SPECTRUM_MIN_PASSES)
    return messages.fail(TRANSFER_LENGTH.c_str(), static_cast<long long>(cut.segment), workbench::SPECTRUM_MIN_PASSES,
                         workbench::SPECTRUM_MAX_PASSES);
  const double rate = workbench::pass_rate_hz(facts_, time_step_);
  const std::vector<workbench::TransferPoint> points = workbench::transfer_estimate(x, y, settings, rate);
  std::FILE* table = outputs.stream(table_id_);
  std::fputs(workbench::TRANSFER_HEADER, table);
  for (const workbench::TransferPoint& p : points)
    if (!o.range_hz || (p.frequency_hz >= o.range_hz->first && p.frequency_hz <= o.range_hz->second))
      write_text(table, workbench::transfer_row(p));
  if (plot_id_ != Outputs::NONE) {
    // The second point's frequency serves as the lowest one drawn when the range gives no positive
    // start, which keeps 0 Hz off the axis. The value 1 only stands in when there is a single
    // point. The upper end is held to the last point, as for the spectrum.
    const double bin = points.size() > 1 ? points[1].frequency_hz : 1;
    const double low = o.range_hz && o.range_hz->first > 0 ? o.range_hz->first : bin;
    const double high = o.range_hz ? std::min(o.range_hz->second, points.back().frequency_hz) : points.back().frequency_hz;
    // "H1 IN0 → OUT0, 32 отрезков, окно Ханна"
    const std::string what = "H1 IN" + std::to_string(t.input) + " \u2192 OUT" + std::to_string(t.output) + ", " +
                             std::to_string(settings.segments) +
                             " \u043E\u0442\u0440\u0435\u0437\u043A\u043E\u0432, " +
                             std::string(workbench::window_row(settings.window).title);
    const std::string title = workbench::picture_title(o.code_file, clock_of(o), what);
    write_text(outputs.stream(plot_id_), svg::svg_text(workbench::transfer_figure(title, points, low, high)));
  }
  return 0;
}

}  // namespace sigrun
