// The audio inputs of a build with audio files, read by libsndfile.
#include "workbench/audio_in.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "dos/console.h"
#include "dos/cp866.h"
#include "files/file_identity.h"
#include "sim/scales.h"

namespace workbench {

namespace {

// A sampling time this close to a sample (in sample periods) is that sample: the
// engine's time, a sum of time steps, drifts from the exact multiple by some units
// of its last place a step (some 10^-8 periods after a minute of 48 kHz samples
// at the pass rate), and a run at the file's rate should meet its samples, the last
// one too.
constexpr double ON_SAMPLE = 1e-6;

// After the last sample the file's signal holds it for half a sample period: the
// engine's time drifts from the exact multiples of its step by up to a tenth of a
// sample period in ten minutes (in either direction), and a run at the file's own
// rate should still meet the last sample.
constexpr double LAST_HELD = 0.5;

// The reason of a read failure that libsndfile does not see: the frames read, the
// frames the header gives.
constexpr auto CUT_SHORT = dos::cp866("файл обрывается после %lld отсчётов из %lld, указанных в заголовке");

// The audio input read by libsndfile.
class SoundFileInput final : public AudioInput {
 public:
  SoundFileInput() = default;
  ~SoundFileInput() override;

  Opened open(const std::string& path, int channel) override;
  int channels() const override { return info_.channels; }
  long long passes_within(double pass_ms, double offset_ms) const override;
  bool sample(double sim_time, int32_t& value) override;
  bool ended(double sim_time) override;

 private:
  static constexpr sf_count_t BLOCK_FRAMES = 8192;
  // Frames first .. last of the channel in the buffer from `first` on, as many of
  // them as the file has; false when it has not `first`.
  bool load(sf_count_t first, sf_count_t last);
  bool length_known() const;  // libsndfile knows the frames (info_.frames)
  // The sample at or before `sim_time` in the buffer (`at`) and the fraction of a
  // period past it, loaded with the samples the interpolation reads around it;
  // false when the file has no more there.
  bool locate(double sim_time, size_t& at, double& fraction);

  std::FILE* stream_ = nullptr;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  int channel_ = 0;
  std::vector<double> frames_;  // interleaved, as read
  std::vector<double> mono_;    // the channel's samples of frames start_ ..
  sf_count_t start_ = 0;
  sf_count_t next_read_ = 0;    // the frame the next read gives
};

}  // namespace

std::unique_ptr<AudioInput> new_audio_input() { return std::make_unique<SoundFileInput>(); }

SoundFileInput::~SoundFileInput() {
  if (file_ != nullptr) sf_close(file_);
  if (stream_ != nullptr) std::fclose(stream_);
}

AudioInput::Opened SoundFileInput::open(const std::string& path, int channel) {
  const files::InputFile input = files::open_regular_file(path);
  if (input.stream == nullptr) {
    failure_ = input.failure();
    return Opened::NotOpened;
  }
  stream_ = input.stream;
  file_ = sf_open_fd(fileno(stream_), SFM_READ, &info_, SF_FALSE);
  if (file_ == nullptr) {
    error_ = sf_strerror(nullptr);
    return Opened::NotAudio;
  }
  if (channel >= info_.channels) return Opened::NoChannel;
  channel_ = channel;
  frames_.resize(static_cast<size_t>(BLOCK_FRAMES * info_.channels));
  if (info_.frames == 0) return Opened::Empty;
  if (!length_known()) {
    // A length the header does not give (a FLAC says 0 for "not known"): the first
    // frame tells whether there is one.
    if (sf_readf_double(file_, frames_.data(), 1) != 1) return Opened::Empty;
    if (sf_seek(file_, 0, SEEK_SET) != 0) {
      error_ = sf_strerror(file_);
      return Opened::NotAudio;
    }
  }
  return Opened::Yes;
}

bool SoundFileInput::length_known() const { return info_.frames >= 0 && info_.frames != SF_COUNT_MAX; }

long long SoundFileInput::passes_within(double pass_ms, double offset_ms) const {
  if (!length_known()) return -1;
  // Pass k samples at k x pass_ms + offset_ms, which must lie before the end of
  // the last sample's hold: k < x for the x below.
  const double end_ms = (static_cast<double>(info_.frames) - 1 + LAST_HELD) * 1000.0 / info_.samplerate;
  const double x = (end_ms - offset_ms) / pass_ms;
  if (!(x > 0)) return 0;
  return x >= 9.0e18 ? LLONG_MAX : static_cast<long long>(std::ceil(x));
}

bool SoundFileInput::load(sf_count_t first, sf_count_t last) {
  const sf_count_t end = start_ + static_cast<sf_count_t>(mono_.size());
  if (first >= start_ && last < end) return true;  // all there (what lies before `first` goes at the next read)
  if (first >= start_ && first < end) {
    // Keep what is left from `first` on and read on after it.
    mono_.erase(mono_.begin(), mono_.begin() + (first - start_));
    start_ = first;
  } else {
    mono_.clear();
    // Far ahead or behind (not in a run's forward sampling): seek; near ahead: read on.
    if (first < next_read_ || first - next_read_ > BLOCK_FRAMES) {
      if (sf_seek(file_, first, SEEK_SET) < 0) {
        error_ = sf_strerror(file_);
        read_failed_ = true;
        return false;
      }
      next_read_ = first;
    }
    start_ = next_read_;
  }
  while (start_ + static_cast<sf_count_t>(mono_.size()) <= last) {
    const sf_count_t got = sf_readf_double(file_, frames_.data(), BLOCK_FRAMES);
    if (got <= 0) {
      if (sf_error(file_) != SF_ERR_NO_ERROR) {
        error_ = sf_strerror(file_);
        read_failed_ = true;
      } else if (length_known() && next_read_ < info_.frames) {  // the file ends before its header says
        error_ = dos::format(CUT_SHORT.c_str(), static_cast<long long>(next_read_), static_cast<long long>(info_.frames));
        read_failed_ = true;
      }
      break;
    }
    for (sf_count_t k = 0; k < got; ++k) mono_.push_back(frames_[static_cast<size_t>(k * info_.channels + channel_)]);
    next_read_ += got;
    if (start_ < first) {  // the frames read on up to `first` are not wanted
      const sf_count_t drop = std::min(first - start_, static_cast<sf_count_t>(mono_.size()));
      mono_.erase(mono_.begin(), mono_.begin() + drop);
      start_ += drop;
    }
  }
  // The last sample alone serves a time exactly on it.
  return !read_failed_ && start_ == first && !mono_.empty();
}

bool SoundFileInput::locate(double sim_time, size_t& at, double& fraction) {
  if (read_failed_) return false;
  double position = sim_time * info_.samplerate / 1000.0;
  const double nearest = std::nearbyint(position);
  if (std::fabs(position - nearest) < ON_SAMPLE) position = nearest;
  if (!(position >= 0)) position = 0;
  const double whole = std::floor(position);
  fraction = position - whole;
  const sf_count_t index = static_cast<sf_count_t>(std::min(whole, 9.0e18));
  if (info_.frames >= 0 && (index >= info_.frames || (index + 1 == info_.frames && fraction >= LAST_HELD))) return false;
  // The sinc reads SINC_HALF_TAPS - 1 samples before `index` and SINC_HALF_TAPS
  // after it (fewer at the file's start); linear reading the next one.
  const bool sinc = interpolation_ == Interpolation::Sinc;
  const sf_count_t first = sinc ? std::max<sf_count_t>(0, index - (SINC_HALF_TAPS - 1)) : index;
  if (!load(first, index + (sinc ? SINC_HALF_TAPS : 1))) return false;
  at = static_cast<size_t>(index - start_);
  // The last sample holds for half a period: past that in a file whose length
  // libsndfile did not know, there is no more.
  return !(fraction >= LAST_HELD && at + 1 >= mono_.size());
}

bool SoundFileInput::sample(double sim_time, int32_t& value) {
  size_t at = 0;
  double fraction = 0;
  if (!locate(sim_time, at, fraction)) return false;
  // Past the last sample (within its half period's hold) it is held.
  const double v = interpolate(interpolation_, mono_.data(), mono_.size(), at, fraction);
  value = sim::truncate_to_int32(v * isa::DATA_WORD_SCALE);
  return true;
}

bool SoundFileInput::ended(double sim_time) {
  size_t at = 0;
  double fraction = 0;
  return !locate(sim_time, at, fraction);
}

}  // namespace workbench
