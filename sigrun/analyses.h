// The signal workbench's part of a sigrun run: the sweep, which is a run of its
// own, and the analyses an ordinary run carries (its spectrum, the picture of its
// waveforms, its audio file), between the options, the outputs and the messages.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "isa/instruction.h"
#include "sigrun/batch_host.h"
#include "sigrun/messages.h"
#include "sigrun/options.h"
#include "sigrun/outputs.h"
#include "sim/machine_state.h"
#include "workbench/audio_out.h"
#include "workbench/pictures.h"
#include "workbench/program_facts.h"
#include "workbench/spectrum.h"
#include "workbench/transfer.h"

namespace sigrun {

// --sweep: the frequency response of the program from the machine `start` (its
// inputs, clock and cells set up) to its table (--csv, or the standard output)
// and its picture (--plot). `inputs` are the files the run reads. Gives the exit
// status.
int run_sweep_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                      const std::vector<std::string>& inputs, std::FILE* out, Messages& messages);

// --impulse or --step: the response from the machine `start` to its table (--csv,
// or the standard output) and its picture (--plot), a step's readouts on standard
// error. Gives the exit status.
int run_response_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                         const std::vector<std::string>& inputs, std::FILE* out, Messages& messages);

class RunAnalyses {
 public:
  // Checks what the options ask of the program (the outputs it writes, the length
  // of a spectrum) and adds the analyses' files to `outputs`. `audio_bound`: the
  // passes a run without -n lasts by its audio inputs (audio_bound_passes), if
  // it is one. 0, or the exit status after the message.
  int prepare(const Options& options, const isa::Program& program, const sim::MachineState& state,
              std::optional<long long> audio_bound, Outputs& outputs, Messages& messages);
  // With --spectrum or --transfer, --csv names their table instead of the passes' CSV.
  bool takes_csv() const { return spectrum_ != nullptr || transfer_output_ != nullptr; }
  // Once `outputs` are open: starts the audio file and has `host` report the passes
  // to the analyses. 0, or the exit status after the message.
  int start(const Outputs& outputs, BatchHost& host, Messages& messages);
  // The audio file's output, whose failed write has a message of its own.
  Outputs::Id audio_output() const { return audio_id_; }
  // A run that failed: the audio file lets go of its stream before the outputs
  // are dropped.
  void abandon() {
    if (audio_) audio_->drop();
  }
  // The message of the audio file's failed write, every output dropped; the exit status.
  int fail_audio(Outputs& outputs, Messages& messages);
  // After the run: the spectrum's table and peaks, the picture, the audio file's
  // end, all before `outputs` are committed. 0, or the exit status after the message.
  int finish(const Outputs& outputs, Messages& messages);

 private:
  int finish_spectrum(const Outputs& outputs, Messages& messages);
  int finish_transfer(const Outputs& outputs, Messages& messages);

  const Options* options_ = nullptr;
  workbench::ProgramFacts facts_;
  double time_step_ = 0;
  std::unique_ptr<workbench::SpectrumRecorder> spectrum_;
  std::unique_ptr<workbench::WaveformRecorder> waveform_;
  std::unique_ptr<workbench::SpectrumRecorder> transfer_output_;  // --transfer's output
  std::unique_ptr<workbench::RecordedInput> transfer_input_;      // and its input
  std::unique_ptr<workbench::AudioWriter> audio_;
  workbench::AudioFormat audio_format_ = workbench::AudioFormat::Unknown;
  Outputs::Id table_id_ = Outputs::NONE, plot_id_ = Outputs::NONE, audio_id_ = Outputs::NONE;
};

}  // namespace sigrun
