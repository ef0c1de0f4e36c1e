// --audio IN:FILE[:CHANNEL]: an input that samples one channel of an audio file.
// At a sampling time t (ms) the input's value is the file's signal at t, time 0
// being its first sample, read between its samples through the windowed sinc of
// interpolation.h (or, when asked, linearly between the two neighbouring
// samples), scaled so that full scale 1.0 gives 8388608 (a 16-bit sample w gives
// exactly w x 256) and truncated toward zero. The last sample holds for half a
// sample period after it; a later sampling finds the file exhausted, or, in a run
// that the file's end ends, is never made: that run ends after its last whole pass.
// A file that ends before the frames its header gives (cut short, or cut while it
// is read) has failed to read. The file is read forward in blocks, so memory does
// not grow with its length; it is read by libsndfile (WAV in PCM, float or
// extensible form, AIFF, FLAC and the rest libsndfile knows).
//
// A build without audio files (SIG_AUDIO_FILES off, as the browser's) has inputs
// that open no file and say so (NotAudio).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "files/reasons.h"
#include "sim/engine_host.h"
#include "workbench/interpolation.h"
#include "workbench/program_facts.h"

namespace workbench {

class AudioInput : public sim::SampleSource {
 public:
  AudioInput() = default;
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  enum class Opened { Yes, NotOpened, NotAudio, NoChannel, Empty };
  // NotOpened: the file is missing, unreadable or no regular file (failure());
  // NotAudio: libsndfile does not read it (error() holds its text);
  // NoChannel: it has no channel `channel` (channels() says how many it has);
  // Empty: it has no frame.
  virtual Opened open(const std::string& path, int channel) = 0;
  const files::FileFailure& failure() const { return failure_; }
  const std::string& error() const { return error_; }
  virtual int channels() const = 0;
  // The whole passes of `pass_ms` that find the file's signal when the input samples
  // `offset_ms` after each pass's start, as the sampling itself decides them at
  // exact times (the engine's time, a sum of time steps, drifts from them by some
  // units of its last place a step, which may move the count of a long run); -1 when
  // the file's length is not known.
  virtual long long passes_within(double pass_ms, double offset_ms) const = 0;

  // sample() and ended() are sim::SampleSource's; ended() reads ahead as sample()
  // would.

  // How the signal is read between samples (before the run; the windowed sinc
  // unless told).
  void set_interpolation(Interpolation interpolation) { interpolation_ = interpolation; }

  // From now on the file's end ends the run (normally, after the last whole pass)
  // instead of exhausting the input.
  void end_the_run_at_its_end() { ends_run_ = true; }
  bool can_end() const override { return ends_run_; }
  // True once a read failed (not the end of the file): error() holds libsndfile's text.
  bool read_failed() const { return read_failed_; }

 protected:
  files::FileFailure failure_;
  std::string error_;
  bool read_failed_ = false;
  Interpolation interpolation_ = Interpolation::Sinc;

 private:
  bool ends_run_ = false;
};

// A new audio input, not yet open: libsndfile's, or in a build without audio
// files one that opens none.
std::unique_ptr<AudioInput> new_audio_input();

// The audio inputs of a run, by input (null: none).
using AudioInputs = std::array<std::unique_ptr<AudioInput>, sim::INPUT_COUNT>;

// The whole passes a run without -n lasts: the fewest that an audio input the
// program reads gives (each sampled at its first IN of a pass). -1 when the program
// reads none of them (such a run would not end); LLONG_MAX when no length is known.
long long audio_bound_passes(const AudioInputs& inputs, const ProgramFacts& facts, double time_step_ms);

}  // namespace workbench
