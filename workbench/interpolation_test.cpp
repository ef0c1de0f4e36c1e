// The windowed sinc against its formula, and what it and the linear reading make of
// tones read at another rate: the level of one in the band, the image of one near
// the file's half rate.
#include "workbench/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "workbench/spectrum.h"

namespace workbench {
namespace {

TEST(SincKernel, OneAtZeroZeroAtTheOtherSamplesAndNothingBeyond) {
  EXPECT_EQ(sinc_kernel(0), 1.0);
  for (int k = 1; k < SINC_HALF_TAPS; ++k) {
    EXPECT_NEAR(sinc_kernel(k), 0, 1e-12) << k;
    EXPECT_NEAR(sinc_kernel(-k), 0, 1e-12) << k;
  }
  EXPECT_EQ(sinc_kernel(SINC_HALF_TAPS), 0);
  EXPECT_EQ(sinc_kernel(-40.5), 0);
  // Half-way, sinc(1/2) = 2 / pi under the window near its top: Kaiser's
  // I0(10 sqrt(1 - 1/32^2)) / I0(10), close to exp(-10 / 2 / 32^2) = 0.9951.
  EXPECT_NEAR(sinc_kernel(0.5), 2 / M_PI * 0.9951, 2e-4);
  EXPECT_NEAR(sinc_kernel(0.5), sinc_kernel(-0.5), 0);
  // On a sample the reading is the sample itself, either way.
  const std::vector<double> s = {0.1, -0.4, 0.25, 0.9, -1.0};
  for (size_t at = 0; at < s.size(); ++at) {
    EXPECT_EQ(interpolate(Interpolation::Sinc, s.data(), s.size(), at, 0), s[at]);
    EXPECT_EQ(interpolate(Interpolation::Linear, s.data(), s.size(), at, 0), s[at]);
  }
  EXPECT_DOUBLE_EQ(interpolate(Interpolation::Linear, s.data(), s.size(), 1, 0.25), -0.4 + 0.65 * 0.25);
  // A constant reads as itself between samples, its ends held.
  const std::vector<double> c(40, 0.3);
  for (const size_t at : {size_t{0}, size_t{5}, size_t{38}})
    EXPECT_NEAR(interpolate(Interpolation::Sinc, c.data(), c.size(), at, 0.37), 0.3, 0.3 * 1e-4) << at;
}

// A tone of `hz` in a 48 kHz signal read at 30 kHz, `n` readings.
std::vector<double> read_at_30k(Interpolation way, double hz, size_t n) {
  std::vector<double> file(n * 48000 / 30000 + 64);
  for (size_t k = 0; k < file.size(); ++k) file[k] = 0.5 * std::cos(2 * M_PI * hz * static_cast<double>(k) / 48000 + 0.2);
  std::vector<double> read(n);
  for (size_t k = 0; k < n; ++k) {
    const double position = static_cast<double>(k) * 48000 / 30000;
    const size_t at = static_cast<size_t>(position);
    read[k] = interpolate(way, file.data(), file.size(), at, position - static_cast<double>(at));
  }
  return read;
}

double strongest_near(const std::vector<double>& levels, double bin) {
  double top = SPECTRUM_FLOOR_DB;
  for (long k = std::lround(bin) - 6; k <= std::lround(bin) + 6; ++k)
    if (k >= 0 && static_cast<size_t>(k) < levels.size()) top = std::max(top, levels[static_cast<size_t>(k)]);
  return top;
}

TEST(Interpolation, AToneInTheBandKeepsItsLevel) {
  // 5 kHz: the flat-top window reads its level, -6.02 dB, to 0.01 dB; the sinc
  // keeps it to 0.05 dB, the linear reading loses 0.35 dB.
  const size_t n = 30000;
  const double bin = 5000.0 / 30000 * static_cast<double>(spectrum_length(n));
  for (const auto& [way, low, high] : {std::tuple{Interpolation::Sinc, -0.05, 0.05},
                                       std::tuple{Interpolation::Linear, -0.45, -0.25}}) {
    const std::vector<double> levels = tone_levels(welch_periodogram(read_at_30k(way, 5000, n), {Window::FlatTop, 1, 0}));
    const double error = strongest_near(levels, bin) - 20 * std::log10(0.5);
    EXPECT_GT(error, low) << interpolation_name(way);
    EXPECT_LT(error, high) << interpolation_name(way);
  }
}

TEST(Interpolation, AToneNearHalfTheFileRateLeavesNoImage) {
  // 17 kHz read at 30 kHz aliases to 13 kHz, as sampling the signal itself would;
  // its image in the file's spectrum, at 48 - 17 = 31 kHz, aliases to 1 kHz: below
  // -80 dB under the tone through the sinc, some 10 dB under it (-16 dB of full
  // scale) through the linear reading.
  const size_t n = 30000;
  const double length = static_cast<double>(spectrum_length(n));
  for (const auto& [way, low, high] : {std::tuple{Interpolation::Sinc, -300.0, -80.0},
                                       std::tuple{Interpolation::Linear, -15.0, -5.0}}) {
    const std::vector<double> levels =
        tone_levels(welch_periodogram(read_at_30k(way, 17000, n), {Window::BlackmanHarris, 1, 0}));
    const double tone = strongest_near(levels, 13000 / 30000.0 * length);
    const double image = strongest_near(levels, 1000 / 30000.0 * length) - tone;
    EXPECT_NEAR(tone, 20 * std::log10(0.5), way == Interpolation::Sinc ? 1.0 : 6.0) << interpolation_name(way);
    EXPECT_GT(image, low) << interpolation_name(way);
    EXPECT_LT(image, high) << interpolation_name(way);
  }
}

}  // namespace
}  // namespace workbench
