// sigrun's audio files in the browser build: none. --audio and --audio-out are
// answered with sigrun's own messages and the reason below; the page reads a
// dropped audio file with the browser's decoder and gives it to the engine as a
// data table, and makes its WAV files itself.
#include <algorithm>
#include <cctype>

#include "dos/cp866.h"
#include "workbench/audio_in.h"
#include "workbench/audio_out.h"

namespace workbench {

namespace {

constexpr auto NO_AUDIO_FILES = dos::cp866("в этой сборке аудиофайлы открывает страница");

bool ends_with(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [](char e, char t) { return e == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

AudioInput::~AudioInput() = default;

AudioInput::Opened AudioInput::open(const std::string&, int) {
  error_ = std::string(NO_AUDIO_FILES.view());
  return Opened::NotAudio;
}

double AudioInput::last_time_ms() const { return 0; }

bool AudioInput::sample(double, int32_t&) { return false; }

bool AudioInput::ended(double) { return true; }

long long audio_bound_passes(const AudioInputs&, const ProgramFacts&, double) { return 0; }

AudioFormat audio_format_of(const std::string& name) {
  if (ends_with(name, ".wav")) return AudioFormat::Wav;
  if (ends_with(name, ".flac")) return AudioFormat::Flac;
  return AudioFormat::Unknown;
}

AudioWriter::~AudioWriter() = default;

AudioWriter::Opened AudioWriter::open(std::FILE*, AudioFormat, uint8_t, double, std::optional<long>) {
  error_ = std::string(NO_AUDIO_FILES.view());
  return Opened::NoFile;
}

void AudioWriter::pass_done(long long, double, const HeldOutputs&) {}

bool AudioWriter::finish() { return error_.empty(); }

void AudioWriter::drop() {}

}  // namespace workbench
