// --audio-out: the output channels a program uses, written to an audio file as the
// passes complete, one frame a pass (each value the channel's held sample q / 256),
// in channel order. The extension sets the format: .wav holds 32-bit floats (every
// value exact), .flac 24-bit PCM (exact too: q / 256 is a multiple of 2^-8). The
// file's rate is the pass rate rounded to whole hertz, or, with a rate given, the
// frames are resampled to it by libsamplerate's best sinc converter: the file then
// holds the frames whose times fall within the run (frame j at j / rate), and the
// converter's filter, which reaches past the last pass, sees the outputs held as
// they stay after the run, not a fall to silence. Memory does not grow with the
// run: frames are written in blocks.
//
// The WAV is written here, not by libsndfile: its float WAV carries a PEAK chunk
// with the time of writing (the same run would give other bytes) and a format
// chunk without the extension that sox then warns of. This one is the plain form
// both read without a word: "RIFF", "WAVE", "fmt " of 18 bytes (IEEE float, the
// channels, the rate, 32 bits, cbSize 0), "fact" (the frames), "data"; 58 bytes
// before the samples, every field little-endian.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "workbench/pass_observer.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace workbench {

enum class AudioFormat { Unknown, Wav, Flac };

// A stdio stream as libsndfile's virtual I/O writes it, with the errno of the
// first write to it that failed.
struct AudioStream {
  std::FILE* file = nullptr;
  int error = 0;
};

// By the name's extension, in any letter case.
AudioFormat audio_format_of(const std::string& name);

// True when a WAV of `frames` frames of `channels` 32-bit floats fits its 32-bit
// sizes (some 4 GB of samples).
bool wav_holds(uint64_t frames, int channels);

class AudioWriter : public PassObserver {
 public:
  AudioWriter() = default;
  ~AudioWriter() override;
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Starts the file on `stream` (open for writing, at its start; it stays the
  // caller's) for the channels of `mask` at `pass_rate_hz` passes a second,
  // resampled to `resample_hz` when given. On a failure error() holds the reason
  // (libsamplerate's or libsndfile's text).
  enum class Opened { Yes, NoResampler, NoFile };
  Opened open(std::FILE* stream, AudioFormat format, uint8_t mask, double pass_rate_hz, std::optional<long> resample_hz);
  // The file's rate in hertz.
  long file_rate() const { return file_rate_; }

  void pass_done(long long pass, double sim_time, const HeldOutputs& held) override;
  bool ok() const override { return error_.empty(); }

  // Writes what is left (the resampler's tail too) and completes the file's header.
  // False with the reason in error().
  bool finish();
  const std::string& error() const { return error_; }
  // Lets go of the file without writing anything more, before its stream is
  // closed by its owner (a run that failed).
  void drop();

 private:
  static constexpr size_t BLOCK_FRAMES = 4096;
  void write_block(const float* frames, size_t count);
  // The WAV's header for the frames written so far, at the stream's position.
  bool write_wav_header();
  // libsndfile's text for what failed, with the system's reason when a write to
  // the stream failed.
  std::string failure_text(int sf_error) const;
  void resample_block(bool last);
  // The end of a resampled file: what is left, then the frames the run's duration gives.
  void finish_resampled();

  SNDFILE* file_ = nullptr;
  AudioStream stream_;
  AudioFormat format_ = AudioFormat::Unknown;
  uint8_t mask_ = 0;
  int channels_ = 0;
  long file_rate_ = 0;
  SRC_STATE* resampler_ = nullptr;
  double ratio_ = 1;
  std::vector<float> frames_;     // frames waiting to be written or resampled
  std::vector<float> resampled_;  // the resampler's output block
  std::vector<int> pcm_;          // a block as PCM for .flac
  std::vector<unsigned char> bytes_;  // a block as the bytes of .wav
  uint64_t frames_written_ = 0;
  uint64_t frame_limit_ = UINT64_MAX;  // the frames the file is to hold, once known
  uint64_t passes_ = 0;
  std::vector<float> last_frame_;      // the last frame given to the resampler
  std::string error_;
};

}  // namespace workbench
