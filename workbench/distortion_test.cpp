// Distortion and noise figures of signals whose harmonics and noise are known.
#include "workbench/distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace workbench {
namespace {

// y(A cos phi) over n values at `cycles` a value from the phase 0.3.
std::vector<double> through(const std::function<double(double)>& f, double amplitude, double cycles, size_t n) {
  std::vector<double> y(n);
  for (size_t k = 0; k < n; ++k) y[k] = f(amplitude * std::cos(0.3 + 2 * M_PI * cycles * static_cast<double>(k)));
  return y;
}

DistortionSetup setup_for(double cycles, double rate = 48000) {
  DistortionSetup s;
  s.phase0 = 0.3;
  s.phase_step = 2 * M_PI * cycles;
  s.rate_hz = rate;
  return s;
}

TEST(Distortion, AKnownCubic) {
  // y = x + a x^3 of x = A cos: (A + 3aA^3/4) cos + (aA^3/4) cos 3: THD is their
  // ratio, the only spur the third harmonic, and there is no noise.
  const struct {
    double amplitude, a;
  } cases[] = {{0.5, -0.3}, {0.9, 0.1}, {0.1, -1.0}};
  for (const auto& c : cases) {
    const double cycles = 0.0123456;
    const Distortion d = distortion_of(through([&](double x) { return x + c.a * x * x * x; }, c.amplitude, cycles, 20000),
                                       setup_for(cycles));
    ASSERT_TRUE(d.ok);
    const double third = c.a * std::pow(c.amplitude, 3) / 4, first = c.amplitude + 3 * third;
    const double thd = 20 * std::log10(std::fabs(third / first));
    EXPECT_NEAR(d.amplitude, std::fabs(first), 1e-9);
    EXPECT_NEAR(d.thd_db, thd, 1e-6) << c.amplitude;
    EXPECT_NEAR(d.thdn_db, thd, 1e-6) << c.amplitude;
    EXPECT_NEAR(d.sfdr_db, -thd, 1e-6) << c.amplitude;
    EXPECT_NEAR(d.sinad_db, 10 * std::log10(1 + std::pow(10.0, -thd / 10)), 1e-6) << c.amplitude;
    EXPECT_GT(d.snr_db, 200) << c.amplitude;
    EXPECT_EQ(d.counted, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_NEAR(d.frequency_hz, cycles * 48000, 1e-9);
  }
}

TEST(Distortion, TheFloorOfASignAndEightBits) {
  // A sine of amplitude 1/2 floored to steps of 1/256: an error uniform over a step,
  // variance 2^-16 / 12 against the sine's 1/8: SNR 10 log10(98304) = 49.93 dB
  // (6.02 x 9 + 1.76 - 6.02 for the half amplitude), ENOB 9 (a sign and eight
  // bits). The error of a sine is not all noise: some of it lies at the odd
  // harmonics (near -72 dB each here, THD -66 dB), which SNR leaves out and SINAD
  // takes in, a tenth of a dB.
  const double cycles = 997.0 / 100000 * 0.006283 * 1000 / (2 * M_PI);
  const Distortion d = distortion_of(through([](double x) { return std::floor(x * 256) / 256; }, 0.5, cycles, 65536),
                                     setup_for(cycles, 100000));
  ASSERT_TRUE(d.ok);
  EXPECT_NEAR(d.snr_db, 10 * std::log10(98304), 0.05);
  EXPECT_NEAR(d.sinad_db, 10 * std::log10(98304) - 0.1, 0.1);
  EXPECT_NEAR(d.enob, 9.0, 0.05);
  EXPECT_LT(d.thd_db, -60);
  EXPECT_GT(d.thd_db, -70);
}

TEST(Distortion, WhiteNoiseInAHalfBandIsHalfTheNoise) {
  const double cycles = 0.01;
  std::mt19937_64 random(3);
  std::normal_distribution<double> normal(0.0, 0.01);
  std::vector<double> y = through([](double x) { return x; }, 0.5, cycles, 32768);
  for (double& v : y) v += normal(random);
  // SNR = (1/8) / 10^-4 = 31.0 dB over the whole band, 3 dB more over half of it.
  DistortionSetup s = setup_for(cycles, 10000);
  const Distortion whole = distortion_of(y, s);
  s.band_low_hz = 2500;
  s.band_high_hz = 5000;
  const Distortion upper = distortion_of(y, s);
  ASSERT_TRUE(whole.ok && upper.ok);
  EXPECT_NEAR(whole.snr_db, 10 * std::log10(0.125 / 1e-4), 0.1);
  EXPECT_NEAR(upper.snr_db, whole.snr_db + 3.01, 0.15);
  // The harmonics of 100 Hz in 2500..5000 Hz: none of 2..10.
  EXPECT_TRUE(upper.counted.empty());
  EXPECT_EQ(upper.band_low_hz, 2500);
  EXPECT_EQ(upper.band_high_hz, 5000);
}

TEST(Distortion, HarmonicsThatCannotBeToldApartAreLeftOut) {
  // A quarter of the rate: the second harmonic falls on half the rate, the third
  // on the fundamental, the fourth on DC, the fifth on the fundamental again.
  Distortion d = distortion_of(through([](double x) { return x; }, 0.5, 0.25, 1000), setup_for(0.25));
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.counted.empty());
  // 0.3 cycles a value: the harmonics fold to 0.4, 0.1, 0.2, 0.5 (left out), 0.2
  // (the fourth's), 0.1 (the third's), ...
  d = distortion_of(through([](double x) { return x; }, 0.5, 0.3, 1000), setup_for(0.3));
  EXPECT_EQ(d.counted, (std::vector<int>{2, 3, 4}));
  EXPECT_NEAR(folded_cycles(0.3 * 7), 0.1, 1e-12);
  // A tone at DC or half the rate is no tone.
  EXPECT_FALSE(distortion_of(through([](double x) { return x; }, 0.5, 0.5, 1000), setup_for(0.5)).ok);
  EXPECT_FALSE(distortion_of(std::vector<double>(1000, 0.25), setup_for(0.0)).ok);
  EXPECT_FALSE(distortion_of(std::vector<double>(10, 0.25), setup_for(0.1)).ok);
}

}  // namespace
}  // namespace workbench
