// The spectrum's curve as drawn: the greatest level of each column, so that a peak
// between pixels survives and no low edge is made up.
#include "workbench/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace workbench {
namespace {

TEST(PeakHold, EachColumnKeepsItsGreatestLevel) {
  // 100001 bins of 1 Hz at -100 dB, one of them at -3 dB: 100 columns of 1000 Hz.
  std::vector<double> levels(100001, -100.0);
  levels[54321] = -3;
  const svg::PlotCurve c = peak_hold_curve(levels, 1.0, 0, 100000, false, 100);
  ASSERT_EQ(c.x.size(), 100u);
  EXPECT_EQ(std::count(c.y.begin(), c.y.end(), -100.0), 99);
  const size_t top = static_cast<size_t>(std::max_element(c.y.begin(), c.y.end()) - c.y.begin());
  EXPECT_EQ(c.y[top], -3);
  EXPECT_EQ(c.x[top], 54321);  // at the frequency of its bin
  // On a log axis the columns are equal steps of the decades: 10 Hz to 100 kHz
  // in 4 columns, one a decade, the last to the end.
  const svg::PlotCurve l = peak_hold_curve(levels, 1.0, 10, 100000, true, 4);
  ASSERT_EQ(l.x.size(), 4u);
  EXPECT_EQ(l.x[0], 10);
  EXPECT_EQ(l.x[1], 100);
  EXPECT_EQ(l.y[3], -3);
  EXPECT_EQ(l.x[3], 54321);
}

TEST(PeakHold, FewBinsAreEachAPointWithTheirNeighboursOutside) {
  std::vector<double> levels(11);
  for (size_t k = 0; k < levels.size(); ++k) levels[k] = -static_cast<double>(k);
  const svg::PlotCurve c = peak_hold_curve(levels, 10.0, 25, 75, false, 100);
  EXPECT_EQ(c.x, (std::vector<double>{20, 30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(c.y, (std::vector<double>{-2, -3, -4, -5, -6, -7, -8}));
  // A log axis leaves DC out.
  const svg::PlotCurve l = peak_hold_curve(levels, 10.0, 10, 30, true, 100);
  EXPECT_EQ(l.x, (std::vector<double>{10, 20, 30, 40}));
  // Nothing to draw: no bins, a range without a bin, a log axis from 0.
  EXPECT_TRUE(peak_hold_curve({}, 10.0, 0, 100, false, 100).x.empty());
  EXPECT_TRUE(peak_hold_curve(levels, 10.0, 0, 100, true, 100).x.empty());
  EXPECT_TRUE(peak_hold_curve(levels, 10.0, 200, 300, false, 100).x.empty());
}

// The strongest peaks are labelled points; two channels peaking at one frequency
// get one label, the second ring unlabelled; a peak outside the range is not drawn.
TEST(SpectrumFigure, PeaksAreLabelledOnceAFrequency) {
  SpectrumPicture p;
  p.bin_hz = 10;
  p.channels = {0, 1};
  p.levels = {std::vector<double>(101, -90.0), std::vector<double>(101, -90.0)};
  p.levels[0][50] = -6;
  p.levels[1][50] = -9;
  p.peaks = {{{50, -6}, {90, -60}}, {{50.5, -9}}};
  p.min_hz = 0;
  p.max_hz = 800;
  const svg::Figure f = spectrum_figure("t", p);
  ASSERT_EQ(f.panels.size(), 1u);
  const std::vector<svg::PlotMarker>& m = f.panels[0].markers;
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].x, 500);
  EXPECT_EQ(m[0].y, -6);
  EXPECT_EQ(m[0].label, "500 \u0413\u0446, -6.00 \u0434\u0411");  // "500 Гц, -6.00 дБ"
  EXPECT_EQ(m[0].colour, 0);
  EXPECT_EQ(m[1].x, 505);
  EXPECT_EQ(m[1].label, "");
  EXPECT_EQ(m[1].colour, 1);
}

}  // namespace
}  // namespace workbench
