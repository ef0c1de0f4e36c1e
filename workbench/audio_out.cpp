// The audio files a build with them writes: FLAC through libsndfile, the WAV by
// hand, resampled by libsamplerate.
#include "workbench/audio_out.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dos/cp866.h"
#include "files/reasons.h"
#include "sim/scales.h"

namespace workbench {

namespace {

// A stdio stream as libsndfile's virtual I/O writes it, with the errno of the
// first write to it that failed.
struct AudioStream {
  std::FILE* file = nullptr;
  int error = 0;
};

// libsndfile's view of a stdio stream (its virtual I/O), so that the file goes
// through the stream the caller opened beside its target. `user` is an AudioStream;
// a stream let go of (AudioWriter::drop) has no file, and every call on it fails
// without touching anything, as libsndfile's closing still makes some.
std::FILE* file_of(void* user) { return static_cast<AudioStream*>(user)->file; }
sf_count_t stream_length(void* user) {
  struct stat info;
  if (file_of(user) == nullptr) return -1;
  return ::fstat(fileno(file_of(user)), &info) == 0 ? info.st_size : -1;
}
// A seek writes out what the stream buffers: its failure is a write's.
sf_count_t stream_seek(sf_count_t offset, int whence, void* user) {
  AudioStream& stream = *static_cast<AudioStream*>(user);
  if (stream.file == nullptr) return -1;
  errno = 0;
  if (::fseeko(stream.file, offset, whence) == 0) return ::ftello(stream.file);
  if (stream.error == 0) stream.error = errno != 0 ? errno : EIO;
  return -1;
}
sf_count_t stream_read(void* data, sf_count_t count, void* user) {
  if (file_of(user) == nullptr) return 0;
  return static_cast<sf_count_t>(std::fread(data, 1, static_cast<size_t>(count), file_of(user)));
}
sf_count_t stream_write(const void* data, sf_count_t count, void* user) {
  AudioStream& stream = *static_cast<AudioStream*>(user);
  if (stream.file == nullptr) return 0;
  errno = 0;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(count), stream.file);
  if (written != static_cast<size_t>(count) && stream.error == 0) stream.error = errno != 0 ? errno : EIO;
  return static_cast<sf_count_t>(written);
}
sf_count_t stream_tell(void* user) { return file_of(user) != nullptr ? ::ftello(file_of(user)) : -1; }

constexpr auto FLAC_RATE = dos::cp866("FLAC хранит частоту выше 65535 Гц только кратной 10 Гц (задайте :RATE или .wav)");
constexpr auto WAV_FULL = dos::cp866("WAV вмещает не больше 4 ГБ отсчётов (задайте .flac или меньше проходов)");

// The WAV's layout (audio_out.h): the header, and the RIFF chunk's size beyond the data.
constexpr size_t WAV_HEADER_BYTES = 58;
constexpr uint64_t WAV_RIFF_OVER_DATA = WAV_HEADER_BYTES - 8;
constexpr unsigned WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr unsigned WAV_SAMPLE_BYTES = 4;

void put_u16(std::vector<unsigned char>& bytes, unsigned v) {
  bytes.push_back(static_cast<unsigned char>(v & 0xFF));
  bytes.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}
void put_u32(std::vector<unsigned char>& bytes, uint32_t v) {
  put_u16(bytes, v & 0xFFFF);
  put_u16(bytes, v >> 16);
}
void put_tag(std::vector<unsigned char>& bytes, const char (&tag)[5]) { bytes.insert(bytes.end(), tag, tag + 4); }

SF_VIRTUAL_IO stream_io = {stream_length, stream_seek, stream_read, stream_write, stream_tell};

// The audio writer of a build with audio files: FLAC by libsndfile, the WAV by
// hand, resampling by libsamplerate.
class SoundFileWriter final : public AudioWriter {
 public:
  SoundFileWriter() = default;
  ~SoundFileWriter() override;

  Opened open(std::FILE* stream, AudioFormat format, uint8_t mask, double pass_rate_hz,
              std::optional<long> resample_hz) override;
  long file_rate() const override { return file_rate_; }
  void pass_done(long long pass, double sim_time, const HeldOutputs& held) override;
  bool finish() override;
  void drop() override;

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
};


}  // namespace

std::unique_ptr<AudioWriter> new_audio_writer() { return std::make_unique<SoundFileWriter>(); }

bool wav_holds(uint64_t frames, int channels) {
  const uint64_t data = frames * static_cast<uint64_t>(channels) * WAV_SAMPLE_BYTES;
  return frames <= UINT32_MAX && data <= UINT32_MAX - WAV_RIFF_OVER_DATA;
}

SoundFileWriter::~SoundFileWriter() {
  if (resampler_ != nullptr) src_delete(resampler_);
  if (file_ != nullptr) sf_close(file_);
}

AudioWriter::Opened SoundFileWriter::open(std::FILE* stream, AudioFormat format, uint8_t mask, double pass_rate_hz,
                       std::optional<long> resample_hz) {
  stream_.file = stream;
  format_ = format;
  mask_ = mask;
  channels_ = __builtin_popcount(mask);
  file_rate_ = resample_hz ? *resample_hz : std::max(1L, std::lround(pass_rate_hz));
  if (resample_hz) {
    ratio_ = static_cast<double>(*resample_hz) / pass_rate_hz;
    if (!src_is_valid_ratio(ratio_)) {
      // libsamplerate has no public code for it: its own text for that error.
      error_ = "SRC ratio outside [1/256, 256] range.";
      return Opened::NoResampler;
    }
    int err = 0;
    resampler_ = src_new(SRC_SINC_BEST_QUALITY, channels_, &err);
    if (resampler_ == nullptr) {
      error_ = src_strerror(err);
      return Opened::NoResampler;
    }
    resampled_.resize((static_cast<size_t>(std::ceil(BLOCK_FRAMES * ratio_)) + 16) * static_cast<size_t>(channels_));
  }
  // libsndfile writes FLAC's streamable subset, whose frame headers hold a rate
  // above 65535 Hz only in tens of hertz.
  if (format == AudioFormat::Flac && file_rate_ > 65535 && file_rate_ % 10 != 0) {
    error_ = std::string(FLAC_RATE.view());
    return Opened::NoFile;
  }
  frames_.reserve(BLOCK_FRAMES * static_cast<size_t>(channels_));
  if (format == AudioFormat::Wav) {
    // The header now, with no frames yet; finish() writes it again with them.
    if (!write_wav_header()) {
      error_ = failure_text(SF_ERR_NO_ERROR);
      return Opened::NoFile;
    }
    return Opened::Yes;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(file_rate_);
  info.channels = channels_;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  file_ = sf_open_virtual(&stream_io, SFM_WRITE, &info, &stream_);
  if (file_ == nullptr) {
    error_ = failure_text(sf_error(nullptr));
    return Opened::NoFile;
  }
  return Opened::Yes;
}

bool SoundFileWriter::write_wav_header() {
  const uint32_t block = static_cast<uint32_t>(channels_) * WAV_SAMPLE_BYTES;
  const uint32_t data = static_cast<uint32_t>(frames_written_) * block;  // wav_holds() keeps it in 32 bits
  std::vector<unsigned char> header;
  put_tag(header, "RIFF");
  put_u32(header, static_cast<uint32_t>(WAV_RIFF_OVER_DATA + data));
  put_tag(header, "WAVE");
  put_tag(header, "fmt ");
  put_u32(header, 18);
  put_u16(header, WAVE_FORMAT_IEEE_FLOAT);
  put_u16(header, static_cast<unsigned>(channels_));
  put_u32(header, static_cast<uint32_t>(file_rate_));
  put_u32(header, static_cast<uint32_t>(file_rate_) * block);  // bytes a second
  put_u16(header, block);
  put_u16(header, WAV_SAMPLE_BYTES * 8);
  put_u16(header, 0);  // cbSize: no more format fields
  put_tag(header, "fact");
  put_u32(header, 4);
  put_u32(header, static_cast<uint32_t>(frames_written_));
  put_tag(header, "data");
  put_u32(header, data);
  return stream_write(header.data(), static_cast<sf_count_t>(header.size()), &stream_) ==
         static_cast<sf_count_t>(header.size());
}

void SoundFileWriter::pass_done(long long, double, const HeldOutputs& held) {
  if (!error_.empty()) return;
  for (size_t c = 0; c < held.size(); ++c)
    if (mask_ & (1u << c)) frames_.push_back(static_cast<float>(sim::output_value(held[c])));
  ++passes_;
  if (frames_.size() < BLOCK_FRAMES * static_cast<size_t>(channels_)) return;
  if (resampler_ != nullptr) {
    last_frame_.assign(frames_.end() - channels_, frames_.end());
    resample_block(false);
  } else {
    write_block(frames_.data(), frames_.size() / static_cast<size_t>(channels_));
  }
  frames_.clear();
}

void SoundFileWriter::write_block(const float* frames, size_t count) {
  if (frame_limit_ - frames_written_ < count) count = static_cast<size_t>(frame_limit_ - frames_written_);
  if (!error_.empty() || count == 0) return;
  if (format_ == AudioFormat::Wav) {
    if (!wav_holds(frames_written_ + count, channels_)) {
      error_ = std::string(WAV_FULL.view());
      return;
    }
    const size_t values = count * static_cast<size_t>(channels_);
    bytes_.resize(values * WAV_SAMPLE_BYTES);
    for (size_t k = 0; k < values; ++k) {
      uint32_t bits;
      std::memcpy(&bits, &frames[k], WAV_SAMPLE_BYTES);
      for (size_t b = 0; b < WAV_SAMPLE_BYTES; ++b) bytes_[k * WAV_SAMPLE_BYTES + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    if (stream_write(bytes_.data(), static_cast<sf_count_t>(bytes_.size()), &stream_) !=
        static_cast<sf_count_t>(bytes_.size())) {
      error_ = failure_text(SF_ERR_NO_ERROR);
      return;
    }
    frames_written_ += count;
    return;
  }
  // FLAC: 24-bit PCM through libsndfile's int path, which keeps a value's top 24 bits.
  pcm_.resize(count * static_cast<size_t>(channels_));
  for (size_t k = 0; k < pcm_.size(); ++k) {
    const double v = std::clamp(std::nearbyint(static_cast<double>(frames[k]) * isa::DATA_WORD_SCALE),
                                static_cast<double>(isa::DATA_WORD_MIN), static_cast<double>(isa::DATA_WORD_MAX));
    pcm_[k] = static_cast<int>(static_cast<int32_t>(v) * 256);
  }
  const sf_count_t written = sf_writef_int(file_, pcm_.data(), static_cast<sf_count_t>(count));
  if (written != static_cast<sf_count_t>(count)) error_ = failure_text(sf_error(file_));
  frames_written_ += count;
}

// The frames at the file's rate whose times fall within the run: frame j is at
// j / rate, the run lasts passes / pass rate (a frame within a millionth of one of
// the end is taken as at the end, so that rounding of the ratio adds none).
void SoundFileWriter::finish_resampled() {
  const double duration_frames = static_cast<double>(passes_) * ratio_;
  const uint64_t target = passes_ == 0 ? 0 : static_cast<uint64_t>(std::ceil(duration_frames - 1e-6));
  frame_limit_ = target;
  if (!frames_.empty()) last_frame_.assign(frames_.end() - channels_, frames_.end());
  resample_block(false);
  // The converter keeps back the input its filter reaches ahead for; it is fed the
  // outputs as they stay held after the run until it has given every frame.
  constexpr size_t HOLD_FRAMES_MAX = size_t{1} << 20;  // far more than its filter spans at the lowest ratio
  for (size_t fed = 0; error_.empty() && frames_written_ < target && fed < HOLD_FRAMES_MAX; fed += BLOCK_FRAMES) {
    frames_.clear();
    for (size_t k = 0; k < BLOCK_FRAMES; ++k) frames_.insert(frames_.end(), last_frame_.begin(), last_frame_.end());
    resample_block(false);
  }
  frames_.clear();
  if (error_.empty() && frames_written_ < target) {
    resample_block(true);  // its end of input, then the held value for what it still lacks
    while (error_.empty() && frames_written_ < target) {
      const uint64_t missing = std::min<uint64_t>(target - frames_written_, BLOCK_FRAMES);
      for (uint64_t k = 0; k < missing; ++k) frames_.insert(frames_.end(), last_frame_.begin(), last_frame_.end());
      write_block(frames_.data(), static_cast<size_t>(missing));
      frames_.clear();
    }
  }
}

std::string SoundFileWriter::failure_text(int sf_error_code) const {
  const std::string system = stream_.error != 0 ? files::reason_text(stream_.error) : "";
  if (sf_error_code == SF_ERR_NO_ERROR) return system.empty() ? sf_error_number(SF_ERR_SYSTEM) : system;
  const std::string own = sf_error_number(sf_error_code);
  return system.empty() ? own : own + " (" + system + ")";
}

void SoundFileWriter::resample_block(bool last) {
  SRC_DATA data{};
  data.data_in = frames_.data();
  data.input_frames = static_cast<long>(frames_.size() / static_cast<size_t>(channels_));
  data.src_ratio = ratio_;
  data.end_of_input = last ? 1 : 0;
  // The converter may keep input back and, at the end, give its tail in several calls.
  for (;;) {
    data.data_out = resampled_.data();
    data.output_frames = static_cast<long>(resampled_.size() / static_cast<size_t>(channels_));
    if (const int err = src_process(resampler_, &data); err != 0) {
      error_ = src_strerror(err);
      return;
    }
    write_block(resampled_.data(), static_cast<size_t>(data.output_frames_gen));
    data.data_in += data.input_frames_used * channels_;
    data.input_frames -= data.input_frames_used;
    if (!error_.empty() || (data.input_frames == 0 && (!last || data.output_frames_gen == 0))) break;
  }
}

void SoundFileWriter::drop() {
  stream_.file = nullptr;
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
}

bool SoundFileWriter::finish() {
  if (stream_.file == nullptr) return error_.empty();  // never opened, or dropped
  if (error_.empty()) {
    if (resampler_ != nullptr)
      finish_resampled();
    else
      write_block(frames_.data(), frames_.size() / static_cast<size_t>(std::max(1, channels_)));
    frames_.clear();
  }
  int closed = 0;
  if (file_ != nullptr) {
    if (error_.empty()) sf_write_sync(file_);
    closed = sf_close(file_);
    file_ = nullptr;
  } else if (error_.empty() && (stream_seek(0, SEEK_SET, &stream_) < 0 || !write_wav_header())) {
    error_ = failure_text(SF_ERR_NO_ERROR);
  }
  errno = 0;
  if (std::fflush(stream_.file) != 0 && stream_.error == 0) stream_.error = errno != 0 ? errno : EIO;
  if (error_.empty() && (closed != 0 || stream_.error != 0 || std::ferror(stream_.file)))
    error_ = failure_text(closed);
  stream_.file = nullptr;
  return error_.empty();
}

}  // namespace workbench
