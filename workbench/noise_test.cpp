// The noise input and the transfer-function estimate on signals whose statistics
// and responses are known.
#include "workbench/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "workbench/transfer.h"

namespace workbench {
namespace {

TEST(Xoshiro256, ThePublishedSequence) {
  // xoshiro256** from the state splitmix64 gives for seed 0 (the reference
  // implementations' first outputs).
  Xoshiro256 random(0);
  EXPECT_EQ(random.next(), 0x99EC5F36CB75F2B4ULL);
  EXPECT_EQ(random.next(), 0xBF6E1F784956452AULL);
  EXPECT_EQ(random.next(), 0x1A5F849D4933E6E0ULL);
}

TEST(NoiseSource, GaussianOfItsLevelAndTheSameForTheSameSeed) {
  NoiseSource a(400, 7), b(400, 7), c(400, 8);
  const int n = 200000;
  double sum = 0, square = 0, fourth = 0, lag = 0, previous = 0;
  bool differs = false;
  for (int k = 0; k < n; ++k) {
    const double v = a.next_value();
    EXPECT_EQ(v, b.next_value());
    differs = differs || v != c.next_value();
    sum += v;
    square += v * v;
    fourth += v * v * v * v;
    lag += v * previous;
    previous = v;
  }
  EXPECT_TRUE(differs);
  const double s2 = 0.2 * 0.2;  // 400 mV of 2000
  // Within about four standard errors of a sample of 200000.
  EXPECT_NEAR(sum / n, 0, 4 * 0.2 / std::sqrt(n));
  EXPECT_NEAR(square / n, s2, 4 * s2 * std::sqrt(2.0 / n));
  EXPECT_NEAR(fourth / n / (s2 * s2), 3.0, 0.1);  // Gaussian kurtosis
  EXPECT_NEAR(lag / n / s2, 0, 4 / std::sqrt(n));  // white
  // A sample is the value truncated toward zero into DataWord units.
  NoiseSource d(400, 7);
  int32_t value = 0;
  NoiseSource e(400, 7);
  ASSERT_TRUE(d.sample(0, value));
  EXPECT_EQ(value, static_cast<int32_t>(e.next_value() * 8388608.0));
}

TEST(TransferEstimate, AFirstOrderSectionFromNoise) {
  // y_k = 0.75 y_{k-1} + 0.25 x_k of white x: H1 is 0.25 / (1 - 0.75 e^-jw) at every
  // bin, to the scatter 64 segments leave with coherence 1 (none: no added noise).
  NoiseSource source(600, 1);
  const size_t n = 65536;
  std::vector<double> x(n), y(n);
  double state = 0;
  for (size_t k = 0; k < n; ++k) {
    x[k] = source.next_value();
    state = 0.75 * state + 0.25 * x[k];
    y[k] = state;
  }
  const std::vector<TransferPoint> points = transfer_estimate(x, y, {Window::Hann, 64, 0.5}, 75000);
  ASSERT_EQ(points.size(), spectrum_length(segmenting(n, {Window::Hann, 64, 0.5}).segment) / 2 + 1);
  for (size_t k = 1; k < points.size(); k += 7) {
    const double w = 2 * M_PI * points[k].frequency_hz / 75000;
    const std::complex<double> h = 0.25 / (1.0 - 0.75 * std::exp(std::complex<double>(0, -w)));
    EXPECT_NEAR(points[k].gain_db, 20 * std::log10(std::abs(h)), 0.05) << points[k].frequency_hz;
    EXPECT_NEAR(points[k].phase_deg, std::arg(h) * 180 / M_PI, 0.3) << points[k].frequency_hz;
    EXPECT_GT(points[k].coherence, 0.999) << points[k].frequency_hz;
  }
  EXPECT_EQ(transfer_row({1000, -3.01, -45.0, 0.99991}), "1000.0000,-3.0100,-45.000,0.9999\n");
  EXPECT_EQ(transfer_row({0, NAN, NAN, NAN}), "0.0000,nan,nan,nan\n");
}

}  // namespace
}  // namespace workbench
