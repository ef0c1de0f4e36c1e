// The audio files of a build without them (SIG_AUDIO_FILES off): none. An audio
// input opens no file and an audio writer starts none, each with the reason below,
// which sigrun's messages for a file that does not open carry. The browser build is
// such a build: its page reads a dropped audio file with the browser's decoder and
// gives it to the engine as a data table, and makes its WAV files itself.
#include "dos/cp866.h"
#include "workbench/audio_in.h"
#include "workbench/audio_out.h"

namespace workbench {

namespace {

constexpr auto NO_AUDIO_FILES = dos::cp866("в этой сборке аудиофайлы открывает страница");

class NoAudioInput final : public AudioInput {
 public:
  Opened open(const std::string&, int) override {
    error_ = std::string(NO_AUDIO_FILES.view());
    return Opened::NotAudio;
  }
  int channels() const override { return 0; }
  long long passes_within(double, double) const override { return 0; }
  bool sample(double, int32_t&) override { return false; }
  bool ended(double) override { return true; }
};

class NoAudioWriter final : public AudioWriter {
 public:
  Opened open(std::FILE*, AudioFormat, uint8_t, double, std::optional<long>) override {
    error_ = std::string(NO_AUDIO_FILES.view());
    return Opened::NoFile;
  }
  long file_rate() const override { return 0; }
  void pass_done(long long, double, const HeldOutputs&) override {}
  bool finish() override { return error_.empty(); }
  void drop() override {}
};

}  // namespace

std::unique_ptr<AudioInput> new_audio_input() { return std::make_unique<NoAudioInput>(); }

std::unique_ptr<AudioWriter> new_audio_writer() { return std::make_unique<NoAudioWriter>(); }

}  // namespace workbench
