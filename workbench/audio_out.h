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
//
// A build without audio files (SIG_AUDIO_FILES off, as the browser's) has writers
// that start no file and say so (NoFile).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "workbench/pass_observer.h"

namespace workbench {

enum class AudioFormat { Unknown, Wav, Flac };

// By the name's extension, in any letter case.
AudioFormat audio_format_of(const std::string& name);

// True when a WAV of `frames` frames of `channels` 32-bit floats fits its 32-bit
// sizes (some 4 GB of samples). The writer of a build with audio files has it.
bool wav_holds(uint64_t frames, int channels);

class AudioWriter : public PassObserver {
 public:
  AudioWriter() = default;
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Starts the file on `stream` (open for writing, at its start; it stays the
  // caller's) for the channels of `mask` at `pass_rate_hz` passes a second,
  // resampled to `resample_hz` when given. On a failure error() holds the reason
  // (libsamplerate's or libsndfile's text).
  enum class Opened { Yes, NoResampler, NoFile };
  virtual Opened open(std::FILE* stream, AudioFormat format, uint8_t mask, double pass_rate_hz,
                      std::optional<long> resample_hz) = 0;
  // The file's rate in hertz.
  virtual long file_rate() const = 0;

  bool ok() const override { return error_.empty(); }

  // Writes what is left (the resampler's tail too) and completes the file's header.
  // False with the reason in error().
  virtual bool finish() = 0;
  const std::string& error() const { return error_; }
  // Lets go of the file without writing anything more, before its stream is
  // closed by its owner (a run that failed).
  virtual void drop() = 0;

 protected:
  std::string error_;
};

// A new audio writer, not yet started: libsndfile's and libsamplerate's, or in a
// build without audio files one that starts none.
std::unique_ptr<AudioWriter> new_audio_writer();

}  // namespace workbench
