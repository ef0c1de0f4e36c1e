// What the pictures and standard error read off a sweep and a step: the peak, the
// -3 dB points, bandwidth and Q, a notch, the group delay, the table with several
// outputs, a step's settling and overshoot, and a design's CSV read back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "workbench/bode.h"
#include "workbench/pictures.h"
#include "workbench/time_response.h"

namespace workbench {
namespace {

// Rows of a sweep of `h` (a response of frequency in Hz) at `n` log-spaced whole
// frequencies from f1 to f2.
template <class Response>
std::vector<SweepPoint> rows_of(Response h, int f1, int f2, int n) {
  std::vector<SweepPoint> rows;
  for (const int f : sweep_frequencies(f1, f2, n)) {
    const std::complex<double> v = h(static_cast<double>(f));
    SweepPoint p;
    p.frequency_hz = f;
    p.fitted = true;
    p.gain_db = 20 * std::log10(std::abs(v));
    p.phase_deg = std::arg(v) * 180 / M_PI;
    p.residual_db = -60;
    rows.push_back(p);
  }
  unwrap_phases(rows);
  return rows;
}

// A second-order band-pass of centre f0 and quality q: its -3 dB points are
// f0 (sqrt(1 + 1/(4 q^2)) -+ 1/(2 q)), its bandwidth f0 / q.
TEST(BodeReadouts, BandPassPeakBandwidthAndQ) {
  const double f0 = 1000, q = 8;
  const auto h = [&](double f) {
    const std::complex<double> s(0, f / f0);
    return (s / q) / (s * s + s / q + 1.0);
  };
  const BodeReadouts r = bode_readouts(rows_of(h, 100, 10000, 2000));
  ASSERT_TRUE(r.any);
  EXPECT_NEAR(r.peak_hz, f0, 2);
  EXPECT_NEAR(r.peak_db, 0, 0.01);
  ASSERT_TRUE(r.band_pass);
  EXPECT_FALSE(r.notch);
  const double root = std::sqrt(1 + 1 / (4 * q * q));
  EXPECT_NEAR(r.low_hz, f0 * (root - 1 / (2 * q)), 0.5);
  EXPECT_NEAR(r.high_hz, f0 * (root + 1 / (2 * q)), 0.5);
  EXPECT_NEAR(r.q, q, 0.05);
  ASSERT_EQ(r.minus3_hz.size(), 2u);
}

// A first-order low-pass of corner fc reads -3 dB (3.0103 dB, near enough) at fc;
// it has no band and no notch.
TEST(BodeReadouts, LowPassCornerAndNotchDepth) {
  const double fc = 3000;
  const auto low = [&](double f) { return 1.0 / std::complex<double>(1, f / fc); };
  BodeReadouts r = bode_readouts(rows_of(low, 10, 30000, 1000));
  ASSERT_EQ(r.minus3_hz.size(), 1u);
  EXPECT_NEAR(r.minus3_hz[0], fc * std::sqrt(std::pow(10.0, 0.3) - 1), 3);
  EXPECT_FALSE(r.band_pass);
  EXPECT_FALSE(r.notch);

  // A notch (s^2 + 1) / (s^2 + s / q + 1) with a zero just off the axis: its depth
  // is the gain at the centre, 20 log10(r / (1 / q)) for s^2 + 2 r s + 1 above.
  const double f0 = 1000, q = 2, zr = 0.001;
  const auto notch = [&](double f) {
    const std::complex<double> s(0, f / f0);
    return (s * s + 2.0 * zr * s + 1.0) / (s * s + s / q + 1.0);
  };
  r = bode_readouts(rows_of(notch, 100, 10000, 101));  // 1000 Hz is one of the rows
  ASSERT_TRUE(r.notch);
  EXPECT_EQ(r.notch_hz, 1000);
  EXPECT_NEAR(r.depth_db, r.peak_db - 20 * std::log10(2 * zr * q), 1e-9);
  EXPECT_EQ(r.minus3_hz.size(), 2u);

  // A notch whose centre row does not move: an endless depth. A low-pass that
  // falls silent at its top has no notch.
  std::vector<SweepPoint> rows = rows_of(notch, 100, 10000, 101);
  rows[50].gain_db = -INFINITY;
  rows[50].still = true;
  rows[50].phase_deg = NAN;
  r = bode_readouts(rows);
  ASSERT_TRUE(r.notch);
  EXPECT_EQ(r.notch_hz, 1000);
  EXPECT_TRUE(std::isinf(r.depth_db));
  rows = rows_of(low, 10, 30000, 100);
  for (size_t k = 90; k < rows.size(); ++k) rows[k].gain_db = -INFINITY, rows[k].still = true;
  r = bode_readouts(rows);
  EXPECT_FALSE(r.notch);
  EXPECT_EQ(r.minus3_hz.size(), 1u);

  // Nothing to read: no row with a finite gain.
  std::vector<SweepPoint> still(3);
  for (SweepPoint& p : still) p.fitted = p.still = true, p.gain_db = -INFINITY, p.phase_deg = NAN;
  EXPECT_FALSE(bode_readouts(still).any);
}

TEST(BodeReadouts, SummaryText) {
  BodeReadouts r;
  r.any = true;
  r.peak_hz = 1021;
  r.peak_db = -0.4712;
  r.minus3_hz = {932.24, 1071.31};
  r.band_pass = true;
  r.bandwidth_hz = 139.07;
  r.q = 7.3416;
  EXPECT_EQ(bode_summary(r), "пик 1021 Гц, -0.47 дБ; -3 дБ: 932.2, 1071.3 Гц; полоса 139.1 Гц, Q 7.34");
  r = {};
  r.any = true;
  r.peak_hz = 37500;
  r.peak_db = 0;
  r.notch = true;
  r.notch_hz = 12.5;
  r.depth_db = INFINITY;
  EXPECT_EQ(bode_summary(r), "пик 37500 Гц, 0.00 дБ; режекция 12.5 Гц, глубина без предела (выход не меняется)");
}

// A pure delay of d ms has phase -omega d: the group delay reads d at every row,
// one-sided at the ends and beside a row without a phase; none where no
// neighbour has one.
TEST(BodeReadouts, GroupDelayOfAPureDelay) {
  const double d = 0.04;
  std::vector<SweepPoint> rows;
  for (const int f : {100, 200, 400, 800, 1600}) {
    SweepPoint p;
    p.frequency_hz = f;
    p.fitted = true;
    p.gain_db = 0;
    p.phase_deg = -0.006283 * f * d * 180 / M_PI;
    rows.push_back(p);
  }
  rows[3].still = true;
  rows[3].phase_deg = NAN;
  const std::vector<double> delays = group_delays_ms(rows);
  ASSERT_EQ(delays.size(), rows.size());
  for (const size_t k : {0u, 1u, 2u}) EXPECT_NEAR(delays[k], d, 1e-12) << k;
  EXPECT_TRUE(std::isnan(delays[3]));
  EXPECT_TRUE(std::isnan(delays[4]));  // its one neighbour has no phase
}

TEST(SweepTable, OneOrSeveralOutputsWithGroupDelay) {
  SweepPoint a;
  a.frequency_hz = 100;
  a.fitted = true;
  a.gain_db = -1;
  a.phase_deg = -10;
  a.residual_db = -50;
  SweepPoint b = a;
  b.frequency_hz = 200;
  b.phase_deg = -20;
  SweepPoint c = a;
  c.gain_db = -2;
  c.phase_deg = NAN;
  c.still = true;
  SweepPoint d = c;
  d.frequency_hz = 200;
  const double delay = 10 * M_PI / 180 / (0.006283 * 100);
  char expected_delay[32];
  std::snprintf(expected_delay, sizeof expected_delay, "%.6f", delay);
  EXPECT_EQ(sweep_table({3}, {{a, b}}, 2, false), std::string(SWEEP_HEADER) + sweep_row(a) + sweep_row(b));
  EXPECT_EQ(sweep_table({3}, {{a, b}}, 1, true),
            "freq_hz,gain_db,phase_deg,residual_db,group_delay_ms\n100,-1.0000,-10.000,-50.00," + std::string(expected_delay) +
                "\n");
  EXPECT_EQ(sweep_table({0, 5}, {{a, b}, {c, d}}, 2, true),
            "freq_hz,OUT0_gain_db,OUT0_phase_deg,OUT0_residual_db,OUT0_group_delay_ms,OUT5_gain_db,OUT5_phase_deg,"
            "OUT5_residual_db,OUT5_group_delay_ms\n"
            "100,-1.0000,-10.000,-50.00," + std::string(expected_delay) + ",-2.0000,nan,-50.00,nan\n"
            "200,-1.0000,-20.000,-50.00," + std::string(expected_delay) + ",-2.0000,nan,-50.00,nan\n");
}

// A second-order step: the overshoot is the farthest value past the final one
// over the change; settling is the first pass from which the values stay within
// 2 % of the change.
TEST(StepReadouts, OvershootAndSettling) {
  const std::vector<double> t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<double> v = {0, 0.3, 0.45, 0.55, 0.52, 0.509, 0.505, 0.5, 0.5, 0.5, 0.5, 0.5};
  StepReadouts r = step_readouts(v, t);
  ASSERT_TRUE(r.any);
  EXPECT_DOUBLE_EQ(r.final_value, 0.5);
  EXPECT_NEAR(r.overshoot_percent, 10, 1e-9);
  EXPECT_EQ(r.settling_pass, 5);  // 0.509 is within 0.01 of 0.5
  EXPECT_DOUBLE_EQ(r.settling_ms, 5);
  EXPECT_TRUE(r.settled);
  EXPECT_EQ(step_summary(r),
            "установившееся значение 0.500000, перерегулирование 10.00 %, время установления (2 %) 5.000000 мс (5 проходов)");
  // Still moving at the end of the run: not settled.
  v = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.001};
  r = step_readouts(v, t);
  EXPECT_FALSE(r.settled);
  EXPECT_EQ(r.overshoot_percent, 0);
  // A falling step reads its overshoot below the final value.
  for (double& x : v) x = -x;
  v = {0, -0.6, -0.55, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5};
  r = step_readouts(v, t);
  EXPECT_NEAR(r.overshoot_percent, 20, 1e-9);
  // No change, nothing to read.
  EXPECT_FALSE(step_readouts(std::vector<double>(12, 0.25), t).any);
}

// The time axis reads in the unit in which the run's span is 1 to 1000: a 130 s
// run in s, DEMO's five passes (0.067 ms) in µs.
TEST(TimeAxis, UnitByTheSpan) {
  const struct {
    double span_ms;
    const char* label;
    double scale;
  } cases[] = {
      {130000, "Время, с", 1e-3}, {1000, "Время, с", 1e-3}, {999, "Время, мс", 1},
      {1, "Время, мс", 1},        {0.0667, "Время, мкс", 1e3}, {0, "Время, мкс", 1e3},
  };
  for (const auto& c : cases) {
    const svg::PlotAxis axis = time_axis(c.span_ms);
    EXPECT_EQ(axis.label, c.label) << c.span_ms;
    EXPECT_EQ(axis.scale, c.scale) << c.span_ms;
  }
}

TEST(ReferenceCsv, ReadAndRefused) {
  ReferenceResponse r;
  EXPECT_EQ(read_reference("freq_hz,realised_db,realised_deg,ideal_db,ideal_deg\n10,0,170,0,170\n20,-1,-170,-1,-175\n", r), "");
  ASSERT_EQ(r.frequency_hz.size(), 2u);
  EXPECT_EQ(r.realised_deg[1], 190);  // unwrapped
  EXPECT_EQ(r.ideal_deg[1], 185);
  EXPECT_EQ(read_reference("freq_hz,realised_db,realised_deg\r\n10,0,0\r\n20,-1,-5\r\n", r), "");
  EXPECT_TRUE(r.ideal_db.empty());
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "нет заголовка freq_hz,realised_db,realised_deg"},
      {"pass,time_ms,OUT0\n0,0,0\n", "нет заголовка freq_hz,realised_db,realised_deg"},
      {"freq_hz,realised_db,realised_deg\n10,0,0\n20,x,0\n", "строка 3: не числа в порядке частот"},
      {"freq_hz,realised_db,realised_deg\n10,0,0\n5,0,0\n", "строка 3: не числа в порядке частот"},
      {"freq_hz,realised_db,realised_deg\n10,0\n", "строка 2: не числа в порядке частот"},
      {"freq_hz,realised_db,realised_deg\n10,0,nan\n", "строка 2: не числа в порядке частот"},
      {"freq_hz,realised_db,realised_deg\n10,0,0\n", "меньше двух строк"},
  };
  for (const auto& c : bad) EXPECT_EQ(read_reference(c.text, r), c.why) << c.text;
}

}  // namespace
}  // namespace workbench
