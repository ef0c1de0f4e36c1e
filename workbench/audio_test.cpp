// The audio files of the workbench, in-process: the bytes a WAV is written in, what
// libsndfile reads back of them, and audio inputs that end before their header says.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "workbench/audio_in.h"
#include "workbench/audio_out.h"
#include "workbench/spectrum.h"

namespace workbench {
namespace {

// Little-endian fields, as a WAV holds them.
std::string u16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
std::string f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}

// Writes `passes` (each the held outputs of one pass) through an AudioWriter into a
// file of its own and gives the file's bytes.
std::string written(AudioFormat format, uint8_t mask, double pass_rate, const std::vector<HeldOutputs>& passes,
                    std::optional<long> resample_hz = std::nullopt) {
  std::FILE* stream = std::tmpfile();
  const std::unique_ptr<AudioWriter> writer = new_audio_writer();
  EXPECT_EQ(writer->open(stream, format, mask, pass_rate, resample_hz), AudioWriter::Opened::Yes) << writer->error();
  for (size_t k = 0; k < passes.size(); ++k) writer->pass_done(static_cast<long long>(k), 0, passes[k]);
  EXPECT_TRUE(writer->finish()) << writer->error();
  return sigtest::read_back(stream);
}

// A WAV of 32-bit floats whose format chunk has its extension (cbSize 0), a fact
// chunk and the data: no PEAK chunk (libsndfile's carries the time of writing), so
// the same run gives the same bytes, and sox reads it without a warning.
TEST(AudioOut, WavIsPlainFloatsWithNothingOfTheTimeOfWriting) {
  HeldOutputs a{}, b{};
  a[0] = 128;   // 0.5
  a[2] = -256;  // -1.0
  b[0] = 255;
  b[2] = 1;
  const std::string bytes = written(AudioFormat::Wav, 0b101, 8000.4, {a, b});
  const std::string data = f32(0.5f) + f32(-1.0f) + f32(255 / 256.0f) + f32(1 / 256.0f);
  const std::string expected = "RIFF" + u32(58 + 8) + "WAVE" +                                   //
                               "fmt " + u32(18) + u16(3) + u16(2) + u32(8000) + u32(64000) +  // float, 2 channels
                               u16(8) + u16(32) + u16(0) +                                     // block, bits, cbSize
                               "fact" + u32(4) + u32(2) +                                      // frames
                               "data" + u32(16) + data;
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(written(AudioFormat::Wav, 0b101, 8000.4, {a, b}), bytes);

  // libsndfile reads it back as it was written, without a word in its log.
  const std::string name = "plain.wav";
  sigtest::write_file(name, bytes);
  SF_INFO info{};
  SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.frames, 2);
  float back[4];
  EXPECT_EQ(sf_readf_float(file, back, 2), 2);
  EXPECT_EQ(std::vector<float>(back, back + 4), (std::vector<float>{0.5f, -1.0f, 255 / 256.0f, 1 / 256.0f}));
  char log[4096] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  EXPECT_EQ(std::string(log).find("arning"), std::string::npos) << log;
  sf_close(file);
  std::remove(name.c_str());
}

// The frames of a WAV written by AudioWriter, one channel.
std::vector<float> wav_frames(const std::string& bytes) {
  std::vector<float> frames;
  for (size_t at = 58; at + 4 <= bytes.size(); at += 4) {
    uint32_t bits = 0;
    for (size_t b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    float v;
    std::memcpy(&v, &bits, 4);
    frames.push_back(v);
  }
  return frames;
}

// Resampled, the file holds the frames the run's duration gives at its rate, and its
// last ones are the signal's as much as the others: the converter is fed the output
// held after the run (as the output's sample and hold gives it) rather than a fall
// to silence, whose ringing made a sine of amplitude 0.5 read up to 0.54 at its end.
TEST(AudioOut, ResampledFileEndsWithTheSignal) {
  const struct {
    long long passes;
    double pass_rate, file_rate;
    size_t frames;
  } cases[] = {
      {1000, 100000, 48000, 480},   {5000, 100000, 48000, 2400},   {12345, 100000, 48000, 5926},
      {99999, 100000, 48000, 48000}, {3000, 75000, 44100, 1764},    {777, 8000, 48000, 4662},
      {1, 100000, 48000, 1},
  };
  for (const auto& c : cases) {
    std::vector<HeldOutputs> passes(static_cast<size_t>(c.passes));
    for (size_t k = 0; k < passes.size(); ++k)
      passes[k][0] = static_cast<int16_t>(std::lround(128 * std::sin(2 * M_PI * 995.0 * static_cast<double>(k) / c.pass_rate)));
    const std::vector<float> frames =
        wav_frames(written(AudioFormat::Wav, 1, c.pass_rate, passes, static_cast<long>(c.file_rate)));
    EXPECT_EQ(frames.size(), c.frames) << c.passes << " passes at " << c.pass_rate << " Hz to " << c.file_rate;
    // The last frames hold a sine of amplitude 0.5 whose samples err by at most half
    // a step of 1/256. (Its first ones may ring a little: the output was 0 before the
    // run, and the sine starts at once.)
    float peak = 0;
    for (size_t k = frames.size() - std::min<size_t>(frames.size(), 64); k < frames.size(); ++k)
      peak = std::max(peak, std::fabs(frames[k]));
    EXPECT_LE(peak, 0.5 + 1.0 / 256) << c.passes << " passes at " << c.pass_rate << " Hz to " << c.file_rate;
  }
}

// A 16-bit WAV of `frames` frames (a ramp) at 1000 Hz, written by libsndfile.
void write_ramp(const std::string& name, int frames) {
  SF_INFO info{};
  info.samplerate = 1000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(static_cast<size_t>(frames));
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<short>(k % 1000);
  sf_writef_short(file, samples.data(), frames);
  sf_close(file);
}

// An audio file that ends before the length its header gave (cut while a run reads
// it) is a read failure, not the end of the input: the run that ends there says so.
TEST(AudioIn, AFileThatEndsBeforeItsHeaderSaysFailsToRead) {
  write_ramp("ramp.wav", 40000);
  const std::unique_ptr<AudioInput> input = new_audio_input();
  ASSERT_EQ(input->open("ramp.wav", 0), AudioInput::Opened::Yes) << input->error();
  ASSERT_EQ(::truncate("ramp.wav", 44 + 2 * 30000), 0);  // the header and 30000 frames
  int32_t value = 0;
  long long sampled = 0;
  while (input->sample(static_cast<double>(sampled), value)) ++sampled;  // a sample a millisecond
  EXPECT_TRUE(input->read_failed());
  EXPECT_LT(sampled, 40000);
  EXPECT_EQ(input->error(), sigtest::ru("файл обрывается после 30000 отсчётов из 40000, указанных в заголовке"));

  // Read whole, it ends as an input does: no failure.
  write_ramp("whole.wav", 4000);
  const std::unique_ptr<AudioInput> whole = new_audio_input();
  ASSERT_EQ(whole->open("whole.wav", 0), AudioInput::Opened::Yes);
  sampled = 0;
  while (whole->sample(static_cast<double>(sampled), value)) ++sampled;
  EXPECT_EQ(sampled, 4000);
  EXPECT_FALSE(whole->read_failed());
}

// A float WAV of a tone of `hz` and amplitude 1/2 at 48 kHz, `frames` long.
void write_tone(const std::string& name, double hz, int frames) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(static_cast<size_t>(frames));
  for (size_t k = 0; k < samples.size(); ++k)
    samples[k] = static_cast<float>(0.5 * std::cos(2 * M_PI * hz * static_cast<double>(k) / 48000 + 0.2));
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

// The tone levels of what an input reads of `name` at 30 kHz (every 1/30 ms),
// 30000 readings, under `window`.
std::vector<double> read_at_30k(const std::string& name, Interpolation way, Window window) {
  const std::unique_ptr<AudioInput> input = new_audio_input();
  EXPECT_EQ(input->open(name, 0), AudioInput::Opened::Yes) << input->error();
  input->set_interpolation(way);
  std::vector<double> read;
  int32_t value = 0;
  for (int k = 0; k < 30000 && input->sample(k / 30.0, value); ++k) read.push_back(value / 8388608.0);
  EXPECT_EQ(read.size(), 30000u);
  return tone_levels(welch_periodogram(read, {window, 1, 0}));
}

double top_near(const std::vector<double>& levels, double hz) {
  const double bin = hz / 30000 * static_cast<double>(2 * (levels.size() - 1));
  double top = SPECTRUM_FLOOR_DB;
  for (long k = std::lround(bin) - 6; k <= std::lround(bin) + 6; ++k) top = std::max(top, levels[static_cast<size_t>(k)]);
  return top;
}

// A 48 kHz file into a 30 kHz program: a 5 kHz tone keeps its level (the linear
// reading loses 0.3 dB), a 17 kHz tone (read at 13 kHz, as sampling it would) leaves
// no image at 1 kHz (48 - 17 = 31 kHz aliased), where the linear reading leaves
// one 10 dB under the tone.
TEST(AudioIn, ReadsTheBandLimitedSignalBetweenSamples) {
  write_tone("5k.wav", 5000, 48000 + 100);
  write_tone("17k.wav", 17000, 48000 + 100);
  EXPECT_NEAR(top_near(read_at_30k("5k.wav", Interpolation::Sinc, Window::FlatTop), 5000), -6.0206, 0.05);
  EXPECT_LT(top_near(read_at_30k("5k.wav", Interpolation::Linear, Window::FlatTop), 5000), -6.0206 - 0.25);
  const std::vector<double> sinc = read_at_30k("17k.wav", Interpolation::Sinc, Window::BlackmanHarris);
  EXPECT_LT(top_near(sinc, 1000) - top_near(sinc, 13000), -80);
  const std::vector<double> linear = read_at_30k("17k.wav", Interpolation::Linear, Window::BlackmanHarris);
  EXPECT_GT(top_near(linear, 1000) - top_near(linear, 13000), -15);
}

// FLAC holds 24-bit samples: a resampled value at or past full scale (a square
// wave's overshoot) is clamped to the greatest or least, never wrapped round to
// the other end. The same run as a WAV gives the floats it is made of.
TEST(AudioOut, FlacClampsWhatPassesFullScale) {
  std::vector<HeldOutputs> passes(4000);
  for (size_t k = 0; k < passes.size(); ++k) passes[k][0] = static_cast<int16_t>(k / 64 % 2 == 0 ? 255 : -256);
  const std::vector<float> floats = wav_frames(written(AudioFormat::Wav, 1, 100000, passes, 48000));
  sigtest::write_file("square.flac", written(AudioFormat::Flac, 1, 100000, passes, 48000));
  SF_INFO info{};
  SNDFILE* file = sf_open("square.flac", SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(info.frames, static_cast<sf_count_t>(floats.size()));
  std::vector<int> pcm(floats.size());
  ASSERT_EQ(sf_readf_int(file, pcm.data(), info.frames), info.frames);
  sf_close(file);
  int past_full_scale = 0;
  for (size_t k = 0; k < floats.size(); ++k) {
    if (std::fabs(floats[k]) >= 1.0f) ++past_full_scale;
    const double expected = std::clamp(std::nearbyint(floats[k] * 8388608.0), -8388608.0, 8388607.0);
    ASSERT_EQ(pcm[k] / 256, static_cast<int>(expected)) << k << ": " << floats[k];
  }
  EXPECT_GT(past_full_scale, 0);
}

// Its sizes are 32-bit: the RIFF chunk's (the data and 50 bytes of header) must fit.
TEST(AudioOut, WavHoldsWhatItsSizesCanSay) {
  const struct {
    int channels;
    uint64_t frames;
    bool holds;
  } cases[] = {
      {1, 0, true},          {1, 1073741811, true}, {1, 1073741812, false},
      {8, 134217726, true},  {8, 134217727, false}, {2, uint64_t{1} << 40, false},
  };
  for (const auto& c : cases) EXPECT_EQ(wav_holds(c.frames, c.channels), c.holds) << c.channels << " " << c.frames;
}

}  // namespace
}  // namespace workbench
