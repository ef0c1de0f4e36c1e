#include "sigrun/sigrun.h"

#include <memory>

#include "dos/command_line.h"
#include "sigrun/batch_host.h"
#include "sigrun/inputs.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sigrun/reports.h"
#include "sim/engine.h"
#include "sim/stop_messages.h"

namespace sigrun {

namespace {

// Closes the data table files of a state on every way out.
struct DataFiles {
  sim::MachineState& state;
  ~DataFiles() { sim::close_data_files(state); }
};

}  // namespace

int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (args.empty()) return messages.fail(usage_text());
  Options options;
  if (const int status = parse_options(args, options, messages); status != 0) return status;
  if (options.help || options.version) {
    const std::string answer = options.help ? usage_text() : dos::version_line("sigrun");
    if (dos::write_answer(out, answer) != 0) return messages.fail(WRITE_FAILED.c_str(), "-");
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
    dos::console_write(err, dos::format(sim::stop_message(host.ended_by()).data(), static_cast<unsigned>(host.argument())));
    dos::console_write(err, "\n");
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
