#include "sigrun/sigrun.h"

#include <climits>
#include <memory>

#include "dos/command_line.h"
#include "sigrun/analyses.h"
#include "sigrun/measures.h"
#include "sigrun/batch_host.h"
#include "sigrun/info.h"
#include "sigrun/inputs.h"
#include "sigrun/messages.h"
#include "workbench/noise.h"
#include "sigrun/options.h"
#include "sigrun/outputs.h"
#include "sigrun/reports.h"
#include "sigrun/vcd.h"
#include "sim/engine.h"
#include "sim/scales.h"
#include "workbench/audio_in.h"
#include "workbench/program_facts.h"
#include "workbench/progress.h"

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

// The run's time step: --clock's, or the start state's.
double time_step_of(const Options& options) {
  return options.clock_khz ? sim::time_step_ms(static_cast<double>(*options.clock_khz)) : sim::DEFAULT_TIME_STEP;
}

// The machine of the run from its start state: the inputs, the clock, the overflow
// indication and --set. 0, or the exit status after the message.
int set_up_state(const Options& options, sim::MachineState& state, Messages& messages) {
  sim::start_state(state);
  if (const int status = set_up_inputs(options, state, messages); status != 0) return status;
  state.time_step = time_step_of(options);
  if (options.no_overflow) state.overflow_indication = 0;
  for (const auto& [cell, word] : options.sets) state.cells[static_cast<size_t>(cell)] = word;
  return 0;
}

// The status of a run that ended as `host` says, with the message of its error stop.
int stop_status(const BatchHost& host, std::FILE* err) {
  if (host.ended_by() == sim::STOP_OVERFLOW) return SIGRUN_OVERFLOW_STOP;
  if (host.ended_by() == sim::STOP_NONE) return SIGRUN_OK;
  write_stop_message(err, host.ended_by(), host.argument());
  return SIGRUN_ERROR_STOP;
}

// After the engine: a failed audio input or output write ends the run with its
// message and every new file dropped; otherwise the analyses, the final state and
// the outputs are written. The analyses write what the run's passes give; the rows
// completed before a stop are kept too. A trace or CSV on the standard output comes
// before the final state, and all that the standard output takes is written before
// the files are put in place, so that its failure too leaves every old file.
int finish_run(const Options& options, const sim::MachineState& state, const BatchHost& host,
               const workbench::AudioInputs& audio, RunAnalyses& analyses, Outputs& outputs, std::FILE* out,
               std::FILE* err, Messages& messages) {
  if (const int failed = audio_read_failure(options, audio, messages); failed != 0) {
    analyses.abandon();
    outputs.abandon();
    return failed;
  }
  if (host.failed_output() != Outputs::NONE) {
    if (host.failed_output() == analyses.audio_output()) return analyses.fail_audio(outputs, messages);
    analyses.abandon();
    return outputs.fail_write(host.failed_output(), messages);
  }
  const int status = stop_status(host, err);
  if (const int failed = analyses.finish(outputs, messages); failed != 0) {
    analyses.abandon();
    return failed;
  }
  if (!options.quiet) write_final_state(out, state, host.passes(), host.overflows());
  if (const int failed = finish_standard_output(out, status, messages); failed != status) {
    outputs.abandon();
    return failed;
  }
  if (const int failed = outputs.commit(messages); failed != 0) return failed;
  return status;
}

// What --vcd shows of `program`: the inputs it samples, the cells asked for (or
// those the pass names) and the outputs it writes.
VcdSetup vcd_setup(const Options& options, const isa::Program& program, const sim::MachineState& state) {
  const workbench::ProgramFacts facts = workbench::program_facts(program);
  VcdSetup setup;
  setup.code_file = options.code_file;
  setup.clock_khz = sim::clock_khz_of(state.time_step);
  for (int n = 0; n < sim::INPUT_COUNT; ++n)
    if (facts.first_sample[static_cast<size_t>(n)] >= 0) setup.inputs.push_back(n);
  setup.cells = options.vcd_cells ? *options.vcd_cells : named_cells(program);
  setup.outputs = facts.used_outputs;
  setup.every_instruction = options.vcd_every_instruction;
  return setup;
}

// An ordinary run (no sweep) of the machine `state`, set up, with its audio inputs.
int run_passes(const Options& options, const isa::Program& program, sim::MachineState& state,
               workbench::AudioInputs& audio, std::FILE* out, std::FILE* err, Messages& messages) {
  // Without -n, a run with audio inputs lasts as long as the shortest of those the
  // program reads; one that reads none of them would not end.
  const bool audio_bounded = !options.passes && !options.audio_inputs.empty();
  const long long audio_passes =
      audio_bounded ? workbench::audio_bound_passes(audio, workbench::program_facts(program), state.time_step) : 0;
  if (audio_bounded && audio_passes < 0) return messages.fail(INPUT_NOT_READ.c_str(), options.audio_inputs[0].input);

  // Every output is checked against the others and against the inputs, and opened,
  // before any is written; each output option is one add().
  Outputs outputs(out);
  RunAnalyses analyses;
  const Outputs::Id trace = outputs.add("--trace", options.trace_file);
  const Outputs::Id vcd = outputs.add("--vcd", options.vcd_file);
  const std::optional<long long> bound = audio_bounded ? std::optional<long long>(audio_passes) : std::nullopt;
  if (const int status = analyses.prepare(options, program, state, bound, outputs, messages); status != 0) return status;
  const Outputs::Id csv = outputs.add("--csv", analyses.takes_csv() ? std::nullopt : options.csv_file);
  for (const std::string& input : input_files(options, state)) outputs.add_input(input);
  for (const AudioInputOption& a : options.audio_inputs) outputs.add_input(a.file);
  if (const int status = outputs.open(messages); status != 0) return status;
  if (csv != Outputs::NONE) std::fwrite(CSV_HEADER.data(), 1, CSV_HEADER.size(), outputs.stream(csv));

  const long long passes = audio_bounded ? LLONG_MAX : options.passes.value_or(DEFAULT_PASSES);
  BatchHost host(passes, options.stop_on_overflow, outputs.stream(trace), outputs.stream(csv));
  host.set_program(program);
  host.stop_on_failed_write(outputs);
  std::unique_ptr<VcdWriter> waveforms;
  if (vcd != Outputs::NONE) {
    waveforms = std::make_unique<VcdWriter>(outputs.stream(vcd), vcd_setup(options, program, state), program, state);
    host.record_waveforms(waveforms.get());
  }
  for (int input = 0; input < sim::INPUT_COUNT; ++input) host.set_source(input, audio[static_cast<size_t>(input)].get());
  std::array<std::unique_ptr<workbench::NoiseSource>, sim::INPUT_COUNT> noises;
  for (const NoiseOption& n : options.noises) {
    auto& source = noises[static_cast<size_t>(n.input)];
    source = std::make_unique<workbench::NoiseSource>(n.rms_mv, n.seed);
    host.set_source(n.input, source.get());
  }
  // The engine ends such a run after its last whole pass: the final state, the CSV
  // and the trace end there.
  if (audio_bounded)
    for (const auto& input : audio)
      if (input) input->end_the_run_at_its_end();
  if (const int status = analyses.start(outputs, host, messages); status != 0) return status;
  // A run of many passes shows its progress on a terminal.
  const long long expected = audio_bounded ? audio_passes : passes;
  workbench::Progress progress(err);
  if (expected > BatchHost::PROGRESS_PASSES) host.show_progress(&progress, expected);
  sim::run_engine(state, program, host);
  progress.finish();
  if (waveforms) waveforms->finish(state.sim_time);
  return finish_run(options, state, host, audio, analyses, outputs, out, err, messages);
}

}  // namespace

int run_sigrun(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (args.empty()) return messages.fail(usage_text());
  Options options;
  if (const int status = parse_options(args, options, messages); status != 0) return status;
  if (options.help || options.version) {
    const dos::StandardOption asked = options.help ? dos::StandardOption::Help : dos::StandardOption::Version;
    dos::console_write(out, dos::standard_answer(asked, "sigrun", usage_text()));
    return finish_standard_output(out, SIGRUN_OK, messages);
  }

  if (options.info) {
    if (const int status = check_info(options, messages); status != 0) return status;
  }

  isa::Program program{};
  const sim::LoadResult loaded = sim::load_program(options.code_file.c_str(), program);
  if (loaded.error != sim::LoadError::None) return messages.fail(sim::load_error_text(loaded, options.code_file.c_str()));
  if (options.info) {
    dos::console_write(out, info_text(program, time_step_of(options)));
    return finish_standard_output(out, SIGRUN_OK, messages);
  }

  // The state is large (the output history); it lives on the heap, once per run.
  auto state_holder = std::make_unique<sim::MachineState>();
  sim::MachineState& state = *state_holder;
  DataFiles files{state};
  if (const int status = set_up_state(options, state, messages); status != 0) return status;
  workbench::AudioInputs audio;
  if (const int status = open_audio_inputs(options, audio, messages); status != 0) return status;
  if (options.sweep) return run_sweep_command(options, program, state, input_files(options, state), out, messages);
  if (options.response)
    return run_response_command(options, program, state, input_files(options, state), out, messages);
  if (options.distortion)
    return run_distortion_command(options, program, state, input_files(options, state), out, messages);
  return run_passes(options, program, state, audio, out, err, messages);
}

}  // namespace sigrun
