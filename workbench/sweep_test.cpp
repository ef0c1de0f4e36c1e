// The sweep's arithmetic: its frequencies, the settle and fit lengths, the sine fit,
// phase unwrapping and the table's rows.
#include "workbench/sweep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/scales.h"

namespace workbench {
namespace {

TEST(SweepFrequencies, LogSpacedRoundedAndWithoutRepeats) {
  const struct {
    int f1, f2, points;
    std::vector<int> expected;
  } cases[] = {
      {1, 2, 2, {1, 2}},
      {1, 3, 10, {1, 2, 3}},  // 1, 1.13, 1.28, ... rounded: repeats dropped
      {100, 10000, 3, {100, 1000, 10000}},
      {10, 1000, 5, {10, 32, 100, 316, 1000}},
      {32766, 32767, 5, {32766, 32767}},
  };
  for (const auto& c : cases) EXPECT_EQ(sweep_frequencies(c.f1, c.f2, c.points), c.expected) << c.f1 << ".." << c.f2;
  // Evenly spaced on request, rounded the same way.
  EXPECT_EQ(sweep_frequencies(1000, 21000, 11, true),
            (std::vector<int>{1000, 3000, 5000, 7000, 9000, 11000, 13000, 15000, 17000, 19000, 21000}));
  EXPECT_EQ(sweep_frequencies(1, 3, 5, true), (std::vector<int>{1, 2, 3}));  // 1, 1.5, 2, 2.5, 3 rounded half away
  EXPECT_EQ(sweep_frequencies(30000, 37500, 4, true), (std::vector<int>{30000, 32500, 35000, 37500}));

  const std::vector<int> demo = sweep_frequencies(10, 3900, 100);
  EXPECT_EQ(demo.front(), 10);
  EXPECT_EQ(demo.back(), 3900);
  EXPECT_LE(demo.size(), 100u);
  EXPECT_GT(demo.size(), 90u);
  for (size_t k = 1; k < demo.size(); ++k) EXPECT_LT(demo[k - 1], demo[k]);
}

TEST(SweepSettle, SlowestSingleShiftPoleDecaysBelowTheOutputStep) {
  const long long n = default_settle_passes();
  EXPECT_EQ(n, 45424);
  const double pole = 1.0 - 1.0 / 8192, step = 1.0 / 256;
  EXPECT_LT(std::pow(pole, static_cast<double>(n)), step);
  EXPECT_GE(std::pow(pole, static_cast<double>(n - 1)), step);
}

TEST(SweepFit, PassesSpanWholePeriodsOfTheSampledTone) {
  const struct {
    double cycles;
    long long passes;
  } cases[] = {
      {0.25, 4096},                   // period 4: 1024 periods
      {0.3, 4097},                    // period 3.33: 1229 periods make 4096.67
      {1.0 / 7500.2, 7500},           // one period longer than the minimum
      {1.0 + 1.0 / 7500.2, 7500},     // the same tone seen through the pass rate
      {1.0 - 1.0 / 7500.2, 7500},     // and its mirror image
      {0.5, FIT_MAX_PASSES},          // half a cycle a pass: the sine column is 0
      {0.4999, 5001},                 // 2.0004 passes a period, a beat of 5000: 2500 periods
      {0.49, 4098},                   // 2008 periods of 2.0408
      {0.0, FIT_MAX_PASSES},          // a constant: no period
      {3.0, FIT_MAX_PASSES},
      {1e-9, FIT_MAX_PASSES},         // a period longer than the longest fit
  };
  for (const auto& c : cases) EXPECT_EQ(fit_passes(c.cycles), c.passes) << c.cycles;
}

TEST(SweepFit, GeneratorPhaseIsTheEnginesArithmetic) {
  EXPECT_EQ(sim::generator_phase(1000, 0.5), 1000 * (0.006283 * 0.5));
  EXPECT_DOUBLE_EQ(cycles_per_pass(1000, 1.0), 6.283 / (2 * M_PI));
}

// y = a cos + b sin + c with extra terms, sampled at `cycles` a pass.
SineFit::Result fit_of(double cycles, int n, double a, double b, double c, double harmonic, double start = 0.3) {
  SineFit fit;
  for (int k = 0; k < n; ++k) {
    const double phase = start + 2 * M_PI * cycles * k;
    fit.add(phase, a * std::cos(phase) + b * std::sin(phase) + c + harmonic * std::cos(3 * phase));
  }
  return fit.solve();
}

TEST(SweepFit, LeastSquaresSine) {
  SineFit::Result r = fit_of(0.01, 4000, 0.3, -0.4, 0.1, 0);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.a, 0.3, 1e-12);
  EXPECT_NEAR(r.b, -0.4, 1e-12);
  EXPECT_NEAR(r.c, 0.1, 1e-12);
  EXPECT_NEAR(r.residual_rms, 0, 1e-7);

  // Not a whole number of periods: least squares still separates the terms.
  r = fit_of(0.0123, 1000, -0.25, 0.0, -0.6, 0);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.a, -0.25, 1e-12);
  EXPECT_NEAR(r.b, 0.0, 1e-12);
  EXPECT_NEAR(r.c, -0.6, 1e-12);

  // A third harmonic is what the fit leaves: its RMS is its amplitude / sqrt 2.
  r = fit_of(0.01, 4000, 0.5, 0, 0.25, 0.01);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(std::hypot(r.a, r.b), 0.5, 1e-12);
  EXPECT_NEAR(r.residual_rms, 0.01 / std::sqrt(2.0), 1e-9);

  // A small sine on a large offset keeps its residual.
  r = fit_of(0.02, 4000, 1e-4, 0, 0.99, 1e-6);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.a, 1e-4, 1e-12);
  EXPECT_NEAR(r.residual_rms, 1e-6 / std::sqrt(2.0), 1e-10);
}

TEST(SweepFit, ToneThatCannotBeToldFromAConstantOrItsQuadrature) {
  EXPECT_FALSE(fit_of(0.5, 4096, 0.5, 0.1, 0, 0).ok);  // half a cycle a pass: cos and sin alternate together
  EXPECT_FALSE(fit_of(1.0, 4096, 0.5, 0.1, 0, 0).ok);  // a whole cycle a pass: both constant
  EXPECT_FALSE(fit_of(0.1, 2, 0.5, 0.1, 0, 0).ok);     // fewer values than terms
  EXPECT_FALSE(SineFit().solve().ok);
  EXPECT_TRUE(fit_of(0.49, 4096, 0.5, 0.1, 0, 0).ok);
}

TEST(SweepTable, PhasesUnwrapAlongTheSweep) {
  const struct {
    std::vector<double> raw;
    std::vector<double> unwrapped;
  } cases[] = {
      {{-10, -100, -170, 170, 100, 10, -80}, {-10, -100, -170, -190, -260, -350, -440}},
      {{170, -170}, {170, 190}},
      {{-180, -90}, {180, 270}},  // the first phase in (-180, 180]
      {{0, 179, -2}, {0, 179, 358}},
  };
  for (const auto& c : cases) {
    std::vector<SweepPoint> points;
    for (double p : c.raw) {
      SweepPoint point;
      point.fitted = true;
      point.phase_deg = p;
      points.push_back(point);
    }
    unwrap_phases(points);
    for (size_t k = 0; k < points.size(); ++k) EXPECT_DOUBLE_EQ(points[k].phase_deg, c.unwrapped[k]) << k;
  }
  // A point without a fit, or with an output that never moved, has no phase and is
  // passed over.
  for (const bool fitted_but_still : {false, true}) {
    std::vector<SweepPoint> points(3);
    points[0].fitted = points[2].fitted = true;
    points[1].fitted = points[1].still = fitted_but_still;
    points[0].phase_deg = -170;
    points[1].phase_deg = NAN;
    points[2].phase_deg = 170;
    unwrap_phases(points);
    EXPECT_TRUE(std::isnan(points[1].phase_deg)) << fitted_but_still;
    EXPECT_DOUBLE_EQ(points[2].phase_deg, -190) << fitted_but_still;
  }
}

TEST(SweepTable, Rows) {
  const struct {
    SweepPoint point;
    const char* row;
  } cases[] = {
      {{1000, true, -3.01029995, -45.0004, -52.3451}, "1000,-3.0103,-45.000,-52.35\n"},
      {{10, true, -0.00004, -0.0004, -0.004}, "10,0.0000,0.000,0.00\n"},  // no "-0.000"
      {{7, false, NAN, NAN, NAN}, "7,nan,nan,nan\n"},
      {{7, true, -INFINITY, 0, INFINITY}, "7,-inf,0.000,inf\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sweep_row(c.point), c.row);
  EXPECT_STREQ(SWEEP_HEADER, "freq_hz,gain_db,phase_deg,residual_db\n");
}

}  // namespace
}  // namespace workbench
