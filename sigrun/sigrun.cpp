#include "sigrun/sigrun.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "sigrun/audio_out.h"
#include "sigrun/batch_host.h"
#include "sigrun/inputs.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sigrun/pictures.h"
#include "sigrun/program_facts.h"
#include "sigrun/progress.h"
#include "sigrun/reports.h"
#include "sigrun/result_files.h"
#include "sigrun/spectrum.h"
#include "sigrun/sweep.h"
#include "sim/engine.h"
#include "sim/stop_messages.h"

namespace sigrun {

namespace {

// Closes the data table files of a state on every way out.
struct DataFiles {
  sim::MachineState& state;
  ~DataFiles() { sim::close_data_files(state); }
};

// The message of the stop that ended a run, with its line feed.
void write_stop_message(std::FILE* err, int16_t code, uint16_t argument) {
  dos::console_write(err, dos::format(sim::stop_message(code).data(), static_cast<unsigned>(argument)));
  dos::console_write(err, "\n");
}

int default_jobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

// The generator's frequency in hertz: a phase of 0.006283 f radians a millisecond.
double true_frequency_hz(int frequency_hz) { return frequency_hz * 0.006283 * 1000.0 / (2 * M_PI); }

long clock_of(const Options& options) { return options.clock_khz.value_or(6000); }

// Opens an output the workbench writes; false after CANNOT_CREATE.
bool open_result(ResultFile& file, const std::string& name, std::FILE* out, Messages& messages, int& status) {
  if (file.open(name, out)) return true;
  status = messages.fail(CANNOT_CREATE.c_str(), dos::cp866_from_user(name).c_str());
  return false;
}

// Puts a written output in place; false after WRITE_FAILED.
bool commit_result(ResultFile& file, const std::string& name, Messages& messages, int& status) {
  if (file.commit()) return true;
  status = messages.fail(WRITE_FAILED.c_str(), dos::cp866_from_user(name).c_str());
  return false;
}

void write_text(ResultFile& file, const std::string& text) { std::fwrite(text.data(), 1, text.size(), file.stream()); }

// --sweep: the frequency response table (and plot) of a program from the start
// state `start`.
int run_sweep_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                      std::FILE* out, Messages& messages) {
  const SweepOption& sweep = *options.sweep;
  const ProgramFacts facts = program_facts(program);
  if (facts.first_sample[static_cast<size_t>(sweep.input)] < 0)
    return messages.fail(INPUT_NOT_READ.c_str(), sweep.input);
  if ((facts.used_outputs & (1u << sweep.output)) == 0) return messages.fail(OUTPUT_NOT_WRITTEN.c_str(), sweep.output);

  int status = SIGRUN_OK;
  ResultFile table, plot;
  const std::string table_name = options.csv_file.value_or("-");
  if (!open_result(table, table_name, out, messages, status)) return status;
  if (options.plot_file && !open_result(plot, *options.plot_file, out, messages, status)) return status;

  SweepSetup setup;
  setup.program = &program;
  setup.facts = facts;
  setup.start = &start;
  setup.input = sweep.input;
  setup.output = sweep.output;
  setup.amplitude_mv = static_cast<int>(options.amplitude_mv.value_or(AMPLITUDE_DEFAULT_MV));
  setup.settle = options.settle.value_or(default_settle_passes());
  setup.frequencies = sweep_frequencies(sweep.f1_hz, sweep.f2_hz, sweep.points);
  setup.jobs = static_cast<int>(options.jobs.value_or(default_jobs()));

  const double nyquist = pass_rate_hz(facts, start.time_step) / 2;
  if (true_frequency_hz(setup.frequencies.back()) > nyquist)
    dos::console_write(messages.stream(), dos::format(ALIASING.c_str(), nyquist));

  Progress progress(messages.stream());
  setup.progress = [&](long long done, long long total) {
    progress.update(static_cast<double>(done), static_cast<double>(total));
  };
  std::vector<SweepPoint> points = run_sweep(setup);
  progress.finish();

  // The rows up to the first frequency an error stop ended, as a run keeps the
  // passes completed before its stop.
  size_t rows = 0;
  while (rows < points.size() && points[rows].stop_code == sim::STOP_NONE) ++rows;
  std::fputs(SWEEP_HEADER, table.stream());
  int overflowed = 0, first_overflowed = 0;
  for (size_t k = 0; k < rows; ++k) {
    const SweepPoint& p = points[k];
    std::fputs(sweep_row(p).c_str(), table.stream());
    if (p.overflows > 0 && overflowed++ == 0) first_overflowed = p.frequency_hz;
    if (!p.fitted) dos::console_write(messages.stream(), dos::format(SWEEP_UNFITTED.c_str(), p.frequency_hz));
  }
  if (overflowed > 0)
    dos::console_write(messages.stream(), dos::format(SWEEP_OVERFLOWS.c_str(), overflowed, static_cast<int>(rows),
                                                      first_overflowed));
  if (rows < points.size()) {
    write_stop_message(messages.stream(), points[rows].stop_code, points[rows].stop_argument);
    status = SIGRUN_ERROR_STOP;
  }
  if (plot.is_open()) {
    points.resize(rows);
    const std::string what = "\u0447\u0430\u0441\u0442\u043E\u0442\u043D\u0430\u044F \u0445\u0430\u0440\u0430\u043A\u0442\u0435\u0440\u0438\u0441\u0442\u0438\u043A\u0430 IN" +
                             std::to_string(sweep.input) + " \u2192 OUT" + std::to_string(sweep.output) + ", " +
                             std::to_string(setup.amplitude_mv) + " \u043C\u0412";  // "частотная характеристика IN → OUT, мВ"
    write_text(plot, svg_text(bode_figure(picture_title(options.code_file, clock_of(options), what), points)));
  }
  if (!commit_result(table, table_name, messages, status)) return status;
  if (plot.is_open() && !commit_result(plot, *options.plot_file, messages, status)) return status;
  return status;
}

// The analyses an ordinary run carries: its spectrum, the picture of its
// waveforms, its audio file.
struct RunAnalyses {
  std::unique_ptr<SpectrumRecorder> spectrum;
  std::unique_ptr<WaveformRecorder> waveform;
  std::unique_ptr<AudioWriter> audio;
  ResultFile spectrum_table, plot, audio_file;
  std::string spectrum_name;
};

// Opens --audio-out's file and starts it; 0, or the exit status after the message.
int start_audio_out(const Options& options, const ProgramFacts& facts, double time_step, std::FILE* out,
                    RunAnalyses& a, Messages& messages) {
  const AudioOutputOption& option = *options.audio_out;
  const std::string name = dos::cp866_from_user(option.file);
  const AudioFormat format = audio_format_of(option.file);
  if (format == AudioFormat::Unknown) return messages.fail(AUDIO_FORMAT.c_str(), name.c_str());
  int status = 0;
  if (!open_result(a.audio_file, option.file, out, messages, status)) return status;
  const double rate = pass_rate_hz(facts, time_step);
  a.audio = std::make_unique<AudioWriter>();
  switch (a.audio->open(a.audio_file.stream(), format, facts.used_outputs, rate, option.rate_hz)) {
    case AudioWriter::Opened::Yes: break;
    case AudioWriter::Opened::NoResampler:
      return messages.fail(RESAMPLE_FAILED.c_str(), name.c_str(), a.audio->error().c_str());
    case AudioWriter::Opened::NoFile:
      return messages.fail(AUDIO_CANNOT_CREATE.c_str(), name.c_str(), a.audio->error().c_str());
  }
  dos::console_write(messages.stream(), dos::format(PASS_RATE.c_str(), rate, name.c_str(), a.audio->file_rate()));
  return 0;
}

// The spectrum of each used output over the passes from the settle on: the table,
// the strongest peak of each on standard error, and the picture when asked for.
int finish_spectrum(const Options& options, const ProgramFacts& facts, double time_step, RunAnalyses& a,
                    Messages& messages) {
  const long long n = a.spectrum->passes();
  if (n < SPECTRUM_MIN_PASSES || n > SPECTRUM_MAX_PASSES)
    return messages.fail(SPECTRUM_LENGTH.c_str(), n, SPECTRUM_MIN_PASSES, SPECTRUM_MAX_PASSES);
  const double rate = pass_rate_hz(facts, time_step);
  std::vector<int> channels;
  std::vector<std::vector<double>> levels;
  for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c) {
    if (!(facts.used_outputs & (1u << c))) continue;
    channels.push_back(c);
    levels.push_back(spectrum_levels(a.spectrum->values(c)));
  }
  const double bin_hz = rate / static_cast<double>(spectrum_length(static_cast<size_t>(n)));
  std::vector<const std::vector<double>*> columns;
  for (const auto& l : levels) columns.push_back(&l);
  write_text(a.spectrum_table, spectrum_header(facts.used_outputs));
  for (size_t b = 0; b < levels[0].size(); ++b)
    write_text(a.spectrum_table, spectrum_row(static_cast<double>(b) * bin_hz, columns, b));
  for (size_t k = 0; k < channels.size(); ++k) {
    const SpectrumPeak peak = strongest_peak(levels[k]);
    dos::console_write(messages.stream(), dos::format(SPECTRUM_PEAK.c_str(), channels[k], peak.bin * bin_hz, peak.level_db));
  }
  if (a.plot.is_open()) {
    const long long settle = options.settle.value_or(0);
    // "спектр, окно Ханна, проходы FIRST..LAST"
    const std::string what = "\u0441\u043F\u0435\u043A\u0442\u0440, \u043E\u043A\u043D\u043E \u0425\u0430\u043D\u043D\u0430, "
                             "\u043F\u0440\u043E\u0445\u043E\u0434\u044B " +
                             std::to_string(settle) + ".." + std::to_string(settle + n - 1);
    write_text(a.plot, svg_text(spectrum_figure(picture_title(options.code_file, clock_of(options), what), bin_hz,
                                                channels, levels)));
  }
  return 0;
}

}  // namespace

int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (args.empty()) return messages.fail(usage_text());
  Options options;
  if (const int status = parse_options(args, options, messages); status != 0) return status;
  if (options.help) {
    dos::console_write(out, usage_text());
    return SIGRUN_OK;
  }

  isa::Program program{};
  const sim::LoadResult loaded = sim::load_program(options.code_file.c_str(), program);
  if (loaded.error != sim::LoadError::None) return messages.fail(sim::load_error_text(loaded, options.code_file.c_str()));

  // The state is large (the output history); it lives on the heap, once per run.
  auto state_holder = std::make_unique<sim::MachineState>();
  sim::MachineState& state = *state_holder;
  sim::start_state(state);
  DataFiles files{state};
  if (const int status = set_up_inputs(options, state, messages); status != 0) return status;
  if (options.clock_khz) state.time_step = sim::INSTRUCTION_CLOCKS / static_cast<double>(*options.clock_khz);
  if (options.no_overflow) state.overflow_indication = 0;
  for (const auto& [cell, word] : options.sets) state.cells[static_cast<size_t>(cell)] = word;
  if (options.sweep) return run_sweep_command(options, program, state, out, messages);

  // With --spectrum, --csv names the spectrum's table instead of the passes'.
  const ProgramFacts facts = program_facts(program);
  const bool analysed = options.spectrum || options.plot_file || options.audio_out;
  if (analysed && facts.used_outputs == 0) return messages.fail(NO_OUTPUTS);
  const long long passes = options.passes.value_or(DEFAULT_PASSES);
  const long long settle = options.settle.value_or(0);
  if (options.spectrum && (passes - settle < SPECTRUM_MIN_PASSES || passes - settle > SPECTRUM_MAX_PASSES))
    return messages.fail(SPECTRUM_LENGTH.c_str(), std::max(0LL, passes - settle), SPECTRUM_MIN_PASSES,
                         SPECTRUM_MAX_PASSES);
  const std::optional<std::string> pass_csv = options.spectrum ? std::nullopt : options.csv_file;

  Output trace, csv;
  if (options.trace_file && !trace.open(*options.trace_file, out))
    return messages.fail(CANNOT_CREATE.c_str(), options.trace_file->c_str());
  if (pass_csv) {
    if (!csv.open(*pass_csv, out)) return messages.fail(CANNOT_CREATE.c_str(), pass_csv->c_str());
    std::fwrite(CSV_HEADER.data(), 1, CSV_HEADER.size(), csv.file());
  }
  int status = SIGRUN_OK;
  RunAnalyses analyses;
  if (options.spectrum) {
    analyses.spectrum_name = options.csv_file.value_or("-");
    if (!open_result(analyses.spectrum_table, analyses.spectrum_name, out, messages, status)) return status;
    analyses.spectrum = std::make_unique<SpectrumRecorder>(facts.used_outputs, settle, passes);
  }
  if (options.plot_file) {
    if (!open_result(analyses.plot, *options.plot_file, out, messages, status)) return status;
    if (!options.spectrum) analyses.waveform = std::make_unique<WaveformRecorder>(facts.used_outputs);
  }
  if (options.audio_out)
    if (const int failed = start_audio_out(options, facts, state.time_step, out, analyses, messages); failed != 0)
      return failed;

  BatchHost host(passes, options.stop_on_overflow, trace.file(), csv.file());
  host.set_program(program);
  if (analyses.spectrum) host.observe(analyses.spectrum.get());
  if (analyses.waveform) host.observe(analyses.waveform.get());
  if (analyses.audio) host.observe(analyses.audio.get());
  {
    // A long run shows its progress on a terminal.
    struct Shown : PassObserver {
      Progress progress;
      double total;
      Shown(std::FILE* err, long long passes) : progress(err), total(static_cast<double>(passes)) {}
      void pass_done(long long pass, double, const HeldOutputs&) override {
        if ((pass & 4095) == 4095) progress.update(static_cast<double>(pass + 1), total);
      }
    } shown(err, passes);
    if (passes > 4096) host.observe(&shown);
    sim::run_engine(state, program, host);
  }

  if (host.ended_by() == sim::STOP_OVERFLOW) {
    status = SIGRUN_OVERFLOW_STOP;
  } else if (host.ended_by() != sim::STOP_NONE) {
    write_stop_message(err, host.ended_by(), host.argument());
    status = SIGRUN_ERROR_STOP;
  }
  // A trace or CSV on the standard output comes before the final state.
  const bool trace_ok = trace.close();
  const bool csv_ok = csv.close();
  if (analyses.spectrum) {
    if (const int failed = finish_spectrum(options, facts, state.time_step, analyses, messages); failed != 0) return failed;
    if (!commit_result(analyses.spectrum_table, analyses.spectrum_name, messages, status)) return status;
  }
  if (analyses.waveform) {
    const long long n = analyses.waveform->passes();
    // "выходы, проходов: N"
    const std::string what = "\u0432\u044B\u0445\u043E\u0434\u044B, \u043F\u0440\u043E\u0445\u043E\u0434\u043E\u0432: " + std::to_string(n);
    write_text(analyses.plot, svg_text(waveform_figure(picture_title(options.code_file, clock_of(options), what),
                                                       *analyses.waveform)));
  }
  if (analyses.plot.is_open() && !commit_result(analyses.plot, *options.plot_file, messages, status)) return status;
  if (analyses.audio) {
    const std::string name = dos::cp866_from_user(options.audio_out->file);
    if (!analyses.audio->finish()) {
      analyses.audio_file.abandon();
      return messages.fail(AUDIO_WRITE_FAILED.c_str(), name.c_str(), analyses.audio->error().c_str());
    }
    if (!analyses.audio_file.commit())
      return messages.fail(AUDIO_WRITE_FAILED.c_str(), name.c_str(), std::strerror(analyses.audio_file.error()));
  }
  if (!options.quiet) write_final_state(out, state, host.passes(), host.overflows());
  if (!trace_ok) status = messages.fail(WRITE_FAILED.c_str(), options.trace_file->c_str());
  if (!csv_ok) status = messages.fail(WRITE_FAILED.c_str(), options.csv_file->c_str());
  if (std::fflush(out) != 0 || std::ferror(out)) status = messages.fail(WRITE_FAILED.c_str(), "-");
  return status;
}

}  // namespace sigrun
