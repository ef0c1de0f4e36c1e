#include "sigrun/sigrun.h"

#include <cmath>
#include <memory>
#include <thread>

#include "sigrun/batch_host.h"
#include "sigrun/inputs.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sigrun/program_facts.h"
#include "sigrun/progress.h"
#include "sigrun/reports.h"
#include "sigrun/result_files.h"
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

// --sweep: the frequency response table (and plot) of a program from the start
// state `start`.
int run_sweep_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                      std::FILE* out, Messages& messages) {
  const SweepOption& sweep = *options.sweep;
  const ProgramFacts facts = program_facts(program);
  if (facts.first_sample[static_cast<size_t>(sweep.input)] < 0)
    return messages.fail(INPUT_NOT_READ.c_str(), sweep.input);
  if ((facts.used_outputs & (1u << sweep.output)) == 0) return messages.fail(OUTPUT_NOT_WRITTEN.c_str(), sweep.output);

  ResultFile table;
  const std::string table_name = options.csv_file.value_or("-");
  if (!table.open(table_name, out))
    return messages.fail(CANNOT_CREATE.c_str(), dos::cp866_from_user(table_name).c_str());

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
  int status = SIGRUN_OK;
  if (rows < points.size()) {
    write_stop_message(messages.stream(), points[rows].stop_code, points[rows].stop_argument);
    status = SIGRUN_ERROR_STOP;
  }
  if (!table.commit()) return messages.fail(WRITE_FAILED.c_str(), dos::cp866_from_user(table_name).c_str());
  return status;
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

  Output trace, csv;
  if (options.trace_file && !trace.open(*options.trace_file, out))
    return messages.fail(CANNOT_CREATE.c_str(), options.trace_file->c_str());
  if (options.csv_file) {
    if (!csv.open(*options.csv_file, out)) return messages.fail(CANNOT_CREATE.c_str(), options.csv_file->c_str());
    std::fwrite(CSV_HEADER.data(), 1, CSV_HEADER.size(), csv.file());
  }

  BatchHost host(options.passes.value_or(DEFAULT_PASSES), options.stop_on_overflow, trace.file(), csv.file());
  host.set_program(program);
  sim::run_engine(state, program, host);

  int status = SIGRUN_OK;
  if (host.ended_by() == sim::STOP_OVERFLOW) {
    status = SIGRUN_OVERFLOW_STOP;
  } else if (host.ended_by() != sim::STOP_NONE) {
    write_stop_message(err, host.ended_by(), host.argument());
    status = SIGRUN_ERROR_STOP;
  }
  // A trace or CSV on the standard output comes before the final state.
  const bool trace_ok = trace.close();
  const bool csv_ok = csv.close();
  if (!options.quiet) write_final_state(out, state, host.passes(), host.overflows());
  if (!trace_ok) status = messages.fail(WRITE_FAILED.c_str(), options.trace_file->c_str());
  if (!csv_ok) status = messages.fail(WRITE_FAILED.c_str(), options.csv_file->c_str());
  if (std::fflush(out) != 0 || std::ferror(out)) status = messages.fail(WRITE_FAILED.c_str(), "-");
  return status;
}

}  // namespace sigrun
