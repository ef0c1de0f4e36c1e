// The spectrum's arithmetic on signals whose spectrum is known.
#include "workbench/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace workbench {
namespace {

std::vector<double> tone(size_t n, double cycles_per_value, double amplitude, double offset = 0) {
  std::vector<double> x(n);
  for (size_t k = 0; k < n; ++k) x[k] = offset + amplitude * std::cos(2 * M_PI * cycles_per_value * static_cast<double>(k) + 0.4);
  return x;
}

TEST(SpectrumLength, EvenWithAHalfOfFactorsTwoThreeAndFive) {
  const struct {
    size_t n, length;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {16, 16}, {17, 18}, {20000, 20000}, {4097, 4320}, {1000003, 1012500},
               {4194304, 4194304}};
  for (const auto& c : cases) EXPECT_EQ(spectrum_length(c.n), c.length) << c.n;
}

TEST(SpectrumLevels, FullScaleSineReadsZeroAtItsBin) {
  const struct {
    double amplitude, offset;
    double level_db, dc_db;
  } cases[] = {
      {1.0, 0, 0.0, SPECTRUM_FLOOR_DB},
      {0.5, 0.25, -6.0206, -12.0412},
      {0.001, -0.5, -60.0, -6.0206},
  };
  for (const auto& c : cases) {
    const std::vector<double> levels = spectrum_levels(tone(1024, 32.0 / 1024, c.amplitude, c.offset));
    ASSERT_EQ(levels.size(), 513u);
    EXPECT_NEAR(levels[32], c.level_db, 1e-3) << c.amplitude;
    // The Hann window spreads a bin's tone onto its two neighbours at half the amplitude.
    EXPECT_NEAR(levels[31], c.level_db - 6.0206, 1e-3) << c.amplitude;
    EXPECT_NEAR(levels[33], c.level_db - 6.0206, 1e-3) << c.amplitude;
    if (c.dc_db > SPECTRUM_FLOOR_DB) {
      EXPECT_NEAR(levels[0], c.dc_db, 1e-3) << c.amplitude;
    } else {
      EXPECT_LT(levels[0], -250) << c.amplitude;
    }
    EXPECT_LT(levels[100], -250) << c.amplitude;  // far from the tone: only rounding
  }
  // A tone at the last bin (half a cycle a value) reads at its level too.
  std::vector<double> alternating(64);
  for (size_t k = 0; k < alternating.size(); ++k) alternating[k] = k % 2 ? -0.5 : 0.5;
  EXPECT_NEAR(spectrum_levels(alternating)[32], -6.0206, 1e-3);
  // Nothing at all: every level at the floor.
  for (const double level : spectrum_levels(std::vector<double>(100, 0.0))) EXPECT_EQ(level, SPECTRUM_FLOOR_DB);
}

TEST(SpectrumLevels, PaddedLengthKeepsTheLevels) {
  // 1001 values are transformed as 1024 with zeros after them: a tone keeps its
  // frequency and level on the finer grid.
  const std::vector<double> levels = spectrum_levels(tone(1001, 0.125, 0.5));
  const size_t length = spectrum_length(1001);
  ASSERT_EQ(levels.size(), length / 2 + 1);
  const SpectrumPeak peak = strongest_peak(levels, 2.0);
  EXPECT_NEAR(peak.bin / static_cast<double>(length), 0.125, 0.02 / static_cast<double>(length));
  EXPECT_NEAR(peak.level_db, -6.0206, 0.2);
}

TEST(SpectrumPeak, ParabolaThroughTheTopThreeLevels) {
  // Tones between bins: the parabola on the dB levels finds them to a few
  // hundredths of a bin and their level to about a third of a dB (the window
  // alone loses 1.42 dB half-way between bins).
  for (const double bin : {40.0, 40.1, 40.25, 40.5, 40.8}) {
    const std::vector<double> levels = spectrum_levels(tone(4096, bin / 4096, 0.25));
    const SpectrumPeak peak = strongest_peak(levels, 2.0);
    EXPECT_NEAR(peak.bin, bin, 0.03) << bin;
    EXPECT_NEAR(peak.level_db, -12.0412, 0.35) << bin;
  }
  // At the ends of the table the bin is taken as it is.
  EXPECT_EQ(strongest_peak({-10, -20, -30}, 0).bin, 0);
  EXPECT_EQ(strongest_peak({-30, -20, -10}, 0).bin, 2);
  // Two equal bins: the top half-way between them, above both.
  EXPECT_EQ(strongest_peak({-30, -10, -10, -30}, 0).bin, 1.5);
  EXPECT_EQ(strongest_peak({-30, -10, -10, -30}, 0).level_db, -7.5);
  // A neighbour at the floor: no parabola; a lone top is its bin.
  EXPECT_EQ(strongest_peak({-40, -10, SPECTRUM_FLOOR_DB, -50}, 0).bin, 1);
  EXPECT_EQ(strongest_peak({-40, -10, SPECTRUM_FLOOR_DB, -50}, 0).level_db, -10);
  // A constant reads its level at DC and at bin 1 alike, and padded to a longer
  // transform a little more at bin 1 (nearer DC than 1 / n): within the window's
  // main lobe the peak is DC.
  for (const size_t n : {1000, 999, 1001}) {
    const std::vector<double> constant = spectrum_levels(std::vector<double>(n, 0.25));
    const double lobe = 2.0 * static_cast<double>(spectrum_length(n)) / static_cast<double>(n);
    EXPECT_GE(constant[1], constant[0] - 1e-9) << n;
    EXPECT_LT(constant[1], constant[0] + 6.03) << n;
    EXPECT_EQ(strongest_peak(constant, lobe).bin, 0) << n;
    EXPECT_NEAR(strongest_peak(constant, lobe).level_db, -12.0412, 1e-3) << n;
  }
  // A tone of 3 bins stands out of the lobe of the offset under it.
  std::vector<double> levels = spectrum_levels(tone(1000, 3.0 / 1000, 0.1, 0.05));
  EXPECT_NEAR(strongest_peak(levels, 2.0).bin, 3, 1e-6);
  EXPECT_EQ(strongest_peak({}, 0).level_db, SPECTRUM_FLOOR_DB);
}

TEST(Windows, CosineSumsFromTheirCoefficients) {
  // Each window at its centre is the sum of its coefficients, at its start their
  // alternating sum; their means are a0.
  const struct {
    Window window;
    double centre, start, mean;
  } cases[] = {
      {Window::Hann, 1.0, 0.0, 0.5},
      {Window::BlackmanHarris, 1.0, 0.00006, 0.35875},
      {Window::FlatTop, 4.6392, -0.0028, 1.0},
  };
  for (const auto& c : cases) {
    const std::vector<double> w = window_values(c.window, 1000);
    EXPECT_NEAR(w[500], c.centre, 1e-9) << window_row(c.window).name;
    EXPECT_NEAR(w[0], c.start, 1e-9) << window_row(c.window).name;
    double sum = 0;
    for (const double v : w) sum += v;
    EXPECT_NEAR(sum / 1000, c.mean, 1e-12) << window_row(c.window).name;
    EXPECT_EQ(find_window(window_row(c.window).name), &window_row(c.window));
  }
  EXPECT_EQ(find_window("hamming"), nullptr);
}

TEST(Welch, SegmentsCoverTheValues) {
  const struct {
    size_t n;
    int segments;
    double overlap;
    size_t segment, step;
  } cases[] = {
      {1000, 1, 0.5, 1000, 500},  {1000, 2, 0.5, 666, 333}, {1000, 3, 0.5, 500, 250},
      {1024, 4, 0.0, 256, 256},   {1000, 10, 0.9, 526, 52}, {16, 16, 0.0, 1, 1},
  };
  for (const auto& c : cases) {
    const Segmenting s = segmenting(c.n, {Window::Hann, c.segments, c.overlap});
    EXPECT_EQ(s.segment, c.segment) << c.n << " " << c.segments;
    EXPECT_EQ(s.step, c.step) << c.n << " " << c.segments;
    EXPECT_LE((c.segments - 1) * s.step + s.segment, c.n);
  }
}

TEST(Welch, WhiteNoiseIsFlatWithinItsScatter) {
  // Gaussian noise of variance s^2 at `rate` reads 10 log10(4 s^2 / rate) dB/Hz. The
  // mean of K periodograms of independent segments has at each bin a relative
  // standard deviation of 1 / sqrt(K) (a chi-square of 2K degrees of freedom),
  // 0.125 for 64 segments, against 1 for one raw periodogram.
  const int segments = 64;
  const size_t segment = 512;
  const double sigma = 0.1, rate = 10000;
  std::mt19937_64 random(22);
  std::normal_distribution<double> normal(0.0, sigma);
  std::vector<double> x(segment * segments);
  for (double& v : x) v = normal(random);
  const Periodogram p = welch_periodogram(x, {Window::Hann, segments, 0.0});
  ASSERT_EQ(p.segment, segment);
  const std::vector<double> levels = density_levels(p, rate);
  const double expected_db = 10 * std::log10(4 * sigma * sigma / rate);
  double sum = 0, square_sum = 0;
  size_t bins = 0;
  for (size_t k = 1; k + 1 < levels.size(); ++k, ++bins) {
    const double ratio = std::pow(10.0, (levels[k] - expected_db) / 10);
    sum += ratio;
    square_sum += ratio * ratio;
    // No bin strays beyond six standard deviations.
    EXPECT_NEAR(ratio, 1.0, 6.0 / std::sqrt(segments)) << k;
  }
  const double mean = sum / static_cast<double>(bins);
  const double scatter = std::sqrt(square_sum / static_cast<double>(bins) - mean * mean);
  // The mean of 255 bins (neighbours correlated through the window: counted as
  // half as many independent ones) within four of its standard errors.
  EXPECT_NEAR(mean, 1.0, 4.0 / std::sqrt(segments * static_cast<double>(bins) / 2));
  EXPECT_NEAR(scatter, 1.0 / std::sqrt(segments), 0.2 / std::sqrt(segments));
  // One segment of all the values scatters by the periodogram's own 100 %.
  const std::vector<double> raw = density_levels(welch_periodogram(x, {Window::Hann, 1, 0.0}), rate);
  double raw_square_sum = 0;
  for (size_t k = 1; k + 1 < raw.size(); ++k) {
    const double ratio = std::pow(10.0, (raw[k] - expected_db) / 10);
    raw_square_sum += (ratio - 1) * (ratio - 1);
  }
  EXPECT_GT(std::sqrt(raw_square_sum / static_cast<double>(raw.size() - 2)), 0.8);
}

TEST(Welch, FlatTopReadsAToneLevelWithinAHundredthOfADecibel) {
  // Anywhere between two bins; Hann loses up to 1.42 dB there.
  const double amplitude = 0.3, level = 20 * std::log10(amplitude);
  double worst_hann = 0;
  for (const double bin : {100.0, 100.1, 100.25, 100.4, 100.5, 100.75}) {
    const std::vector<double> x = tone(8192, bin / 8192, amplitude);
    const std::vector<double> flat = tone_levels(welch_periodogram(x, {Window::FlatTop, 1, 0}));
    const std::vector<SpectrumPeak> peaks = strongest_peaks(flat, 1, 5, 5, true);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].level_db, level, 0.01) << bin;
    EXPECT_NEAR(peaks[0].bin, bin, 0.5) << bin;
    const std::vector<double> hann = tone_levels(welch_periodogram(x, {Window::Hann, 1, 0}));
    worst_hann = std::min(worst_hann, hann[static_cast<size_t>(std::lround(bin))] - level);
  }
  EXPECT_NEAR(worst_hann, -1.42, 0.01);
}

TEST(Welch, SegmentsKeepAToneLevel) {
  // Averaging leaves a steady tone's level as it is, at each window.
  for (const WindowRow& row : window_table()) {
    const std::vector<double> x = tone(10000, 0.05, 0.5);
    const std::vector<double> levels = tone_levels(welch_periodogram(x, {row.window, 7, 0.5}));
    const std::vector<SpectrumPeak> peaks = strongest_peaks(levels, 1, row.lobe_bins, row.lobe_bins, row.flat);
    ASSERT_EQ(peaks.size(), 1u) << row.name;
    EXPECT_NEAR(peaks[0].level_db, -6.0206, row.flat ? 0.01 : 1.5) << row.name;
  }
}

TEST(SpectrumPeaks, StrongestFirstOutsideEachOthersLobes) {
  // Three tones and a constant: the tones strongest first, the constant's lobe
  // left out, and no second peak taken on a tone's own lobe.
  std::vector<double> x = tone(4096, 200.0 / 4096, 0.1, 0.3);
  const std::vector<double> b = tone(4096, 900.0 / 4096, 0.4), c = tone(4096, 1500.3 / 4096, 0.01);
  for (size_t k = 0; k < x.size(); ++k) x[k] += b[k] + c[k];
  const std::vector<double> levels =
      tone_levels(welch_periodogram(x, {Window::BlackmanHarris, 1, 0}));
  const std::vector<SpectrumPeak> peaks = strongest_peaks(levels, 5, 4, 4, false);
  ASSERT_GE(peaks.size(), 3u);
  EXPECT_NEAR(peaks[0].bin, 900, 0.05);
  EXPECT_NEAR(peaks[1].bin, 200, 0.05);
  EXPECT_NEAR(peaks[2].bin, 1500.3, 0.1);
  for (size_t k = 3; k < peaks.size(); ++k) EXPECT_LT(peaks[k].level_db, -90) << k;
  EXPECT_TRUE(strongest_peaks(levels, 0, 4, 4, false).empty());
}

TEST(SpectrumTable, HeaderAndRows) {
  EXPECT_EQ(spectrum_header(0x01), "freq_hz,OUT0_db\n");
  EXPECT_EQ(spectrum_header(0x85), "freq_hz,OUT0_db,OUT2_db,OUT7_db\n");
  EXPECT_EQ(spectrum_header(0x82, true), "freq_hz,OUT1_db_hz,OUT7_db_hz\n");
  const std::vector<double> a = {-6.0206, -300}, b = {0.004, -12.5};
  EXPECT_EQ(spectrum_row(0, {&a, &b}, 0), "0.0000,-6.02,0.00\n");
  EXPECT_EQ(spectrum_row(12.345678, {&a, &b}, 1), "12.3457,-300.00,-12.50\n");
}

TEST(SpectrumRecorder, KeepsTheHeldValuesFromTheSettleOn) {
  SpectrumRecorder recorder(0x05, 2, 6);
  HeldOutputs held{};
  for (int pass = 0; pass < 6; ++pass) {
    held[0] = static_cast<int16_t>(pass * 32);
    held[2] = static_cast<int16_t>(-pass);
    held[1] = 99;  // not asked for
    recorder.pass_done(pass, 0.1 * pass, held);
  }
  EXPECT_EQ(recorder.passes(), 4);
  EXPECT_EQ(recorder.values(0), (std::vector<double>{0.25, 0.375, 0.5, 0.625}));
  EXPECT_EQ(recorder.values(2), (std::vector<double>{-2.0 / 256, -3.0 / 256, -4.0 / 256, -5.0 / 256}));
  EXPECT_TRUE(recorder.values(1).empty());
}

}  // namespace
}  // namespace workbench
