#include "sigrun/sigrun.h"

#include <memory>

#include "dos/command_line.h"
#include "sigrun/batch_host.h"
#include "sigrun/inputs.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sigrun/outputs.h"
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

// The exit status once everything meant for the standard output is written: a
// standard output that lost data (a full disk, a closed pipe) fails the run.
int finish_standard_output(std::FILE* out, int status, Messages& messages) {
  if (std::fflush(out) != 0 || std::ferror(out) != 0) return messages.fail(WRITE_FAILED.c_str(), "-");
  return status;
}

}  // namespace

int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (args.empty()) return messages.fail(usage_text());
  Options options;
  if (const int status = parse_options(args, options, messages); status != 0) return status;
  if (options.help || options.version) {
    dos::console_write(out, options.help ? usage_text() : dos::version_line("sigrun"));
    return finish_standard_output(out, SIGRUN_OK, messages);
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

  // Every output is checked against the others and against the inputs, and opened,
  // before any is written; each output option is one add().
  Outputs outputs(out);
  const Outputs::Id trace = outputs.add("--trace", options.trace_file);
  const Outputs::Id csv = outputs.add("--csv", options.csv_file);
  for (const std::string& input : input_files(options, state)) outputs.add_input(input);
  if (const int status = outputs.open(messages); status != 0) return status;
  if (csv != Outputs::NONE) std::fwrite(CSV_HEADER.data(), 1, CSV_HEADER.size(), outputs.stream(csv));

  BatchHost host(options.passes.value_or(DEFAULT_PASSES), options.stop_on_overflow, outputs.stream(trace),
                 outputs.stream(csv));
  host.set_program(program);
  host.stop_on_failed_write(outputs);
  sim::run_engine(state, program, host);
  if (host.failed_output() != Outputs::NONE) return outputs.fail_write(host.failed_output(), messages);

  int status = SIGRUN_OK;
  if (host.ended_by() == sim::STOP_OVERFLOW) {
    status = SIGRUN_OVERFLOW_STOP;
  } else if (host.ended_by() != sim::STOP_NONE) {
    dos::console_write(err, dos::format(sim::stop_message(host.ended_by()).data(), static_cast<unsigned>(host.argument())));
    dos::console_write(err, "\n");
    status = SIGRUN_ERROR_STOP;
  }
  // The rows completed before a stop are kept too. A trace or CSV on the standard
  // output comes before the final state.
  if (const int failed = outputs.commit(messages); failed != 0) return failed;
  if (!options.quiet) write_final_state(out, state, host.passes(), host.overflows());
  return finish_standard_output(out, status, messages);
}

}  // namespace sigrun
