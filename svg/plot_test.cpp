// The SVG writer: ticks, text, and curves that map back to their values through
// the axes the picture shows.
#include "svg/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "svg/svg_test_support.h"

namespace svg {
namespace {

TEST(PlotTicks, LinearStepsOfOneTwoFiveOrOfDegrees) {
  const struct {
    double min, max;
    int target;
    bool degrees;
    std::vector<double> ticks;
  } cases[] = {
      {0, 1, 5, false, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {-0.5039, 0.5, 5, false, {-0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6}},
      {-16.5, 0.3, 4, false, {-20, -15, -10, -5, 0, 5}},
      {3, 97, 4, false, {0, 20, 40, 60, 80, 100}},
      {0.001, 0.0042, 4, false, {0.001, 0.002, 0.003, 0.004, 0.005}},
      {-50, 0, 4, true, {-60, -45, -30, -15, 0}},
      {-350, 10, 4, true, {-360, -270, -180, -90, 0, 90}},
      {-2000, 0, 4, true, {-2160, -1440, -720, 0}},
      {-3, 2, 4, true, {-3, -2, -1, 0, 1, 2}},  // small ranges of degrees take ordinary steps
      {1, 1, 4, false, {}},
  };
  for (const auto& c : cases) {
    const std::vector<double> t = linear_ticks(c.min, c.max, c.target, c.degrees);
    ASSERT_EQ(t.size(), c.ticks.size()) << c.min << ".." << c.max;
    for (size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.ticks[k], 1e-9) << c.min << ".." << c.max;
  }
}

TEST(PlotText, EscapedAndValidUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xC2\xB7 \xE2\x86\x92", "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xC2\xB7 \xE2\x86\x92"},
      {"x\x8Fy", "x?y"},                  // a CP866 byte is no UTF-8
      {"\xC0\xAF", "??"},                 // an overlong form
      {"\xED\xA0\x80", "???"},            // a surrogate
      {"\xE2\x86", "??"},                 // cut short
      {"tab\there\x01", "tab\there?"},    // control characters XML does not take
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

Figure one_panel(bool log_x) {
  Figure f;
  f.title = "T <&>";
  PlotPanel p;
  p.id = "p";
  p.x.label = "x";
  p.x.log = log_x;
  p.y.label = "y";
  PlotCurve c;
  c.name = "c";
  for (int k = 0; k <= 50; ++k) {
    const double x = log_x ? std::pow(10.0, 1 + k * 3.0 / 50) : k * 0.1;
    c.x.push_back(x);
    c.y.push_back(std::sin(k * 0.2) * 7 - 2);
  }
  p.curves.push_back(c);
  f.panels.push_back(p);
  return f;
}

TEST(PlotSvg, CurveMapsBackThroughTheAxes) {
  for (const bool log_x : {false, true}) {
    const Figure f = one_panel(log_x);
    const std::string svg = svg_text(f);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find(">T &lt;&amp;&gt;</text>"), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    const std::string panel = svgtest::panel(svg, "p");
    const svgtest::Axis x = svgtest::axis(svgtest::ticks(panel, "tick-x"), log_x);
    const svgtest::Axis y = svgtest::axis(svgtest::ticks(panel, "tick-y"), false);
    const auto points = svgtest::curve(panel, "c");
    ASSERT_EQ(points.size(), f.panels[0].curves[0].x.size());
    for (size_t k = 0; k < points.size(); ++k) {
      const double fx = f.panels[0].curves[0].x[k], fy = f.panels[0].curves[0].y[k];
      // Coordinates are written to 1/100 of a unit.
      EXPECT_NEAR(x.value(points[k].first), fx, 0.01 * x.resolution(fx)) << k;
      EXPECT_NEAR(y.value(points[k].second), fy, 0.01 * y.resolution(fy)) << k;
    }
  }
}

TEST(PlotSvg, LogAxisLabelsDecadesAndTheDigitsThatFit) {
  Figure f = one_panel(true);  // 10 .. 10000: 3 decades over 846 units
  std::vector<double> labels;
  for (const svgtest::Tick& t : svgtest::ticks(svgtest::panel(svg_text(f), "p"), "tick-x")) labels.push_back(t.value);
  EXPECT_EQ(labels, (std::vector<double>{10, 20, 30, 50, 100, 200, 300, 500, 1000, 2000, 3000, 5000, 10000}));
  // Five decades, with labels of up to seven digits, leave room for neither 5 nor 2
  // beside the decades, but for 3 half-way between them.
  for (double& x : f.panels[0].curves[0].x) x = std::pow(x, 5.0 / 3.0) / std::pow(10.0, 2.0 / 3.0);
  labels.clear();
  for (const svgtest::Tick& t : svgtest::ticks(svgtest::panel(svg_text(f), "p"), "tick-x")) labels.push_back(t.value);
  EXPECT_EQ(labels, (std::vector<double>{10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000}));
  // Less than a decade: 1, 2, 3, 4 and 5 fit.
  for (double& x : f.panels[0].curves[0].x) x = 100 + (x - 10) / (1000000 - 10) * 500;
  labels.clear();
  for (const svgtest::Tick& t : svgtest::ticks(svgtest::panel(svg_text(f), "p"), "tick-x")) labels.push_back(t.value);
  EXPECT_EQ(labels, (std::vector<double>{100, 200, 300, 400, 500}));
}

TEST(PlotSvg, NonFiniteValuesBreakTheCurve) {
  Figure f = one_panel(false);
  f.panels[0].curves[0].y[10] = NAN;
  f.panels[0].curves[0].y[20] = -INFINITY;
  const std::string svg = svg_text(f);
  size_t lines = 0;
  for (size_t at = 0; (at = svg.find("<polyline class=\"curve\" id=\"c\"", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(svgtest::curve(svgtest::panel(svg, "p"), "c").size(), 49u);
}

Figure steps_panel(size_t n, int channels) {
  Figure f;
  PlotPanel p;
  p.id = "w";
  for (int c = 0; c < channels; ++c) {
    PlotSteps s;
    s.name = "OUT" + std::to_string(c);
    s.colour = c;
    for (size_t k = 0; k < n; ++k) {
      s.start.push_back(0.5 * static_cast<double>(k));
      s.end.push_back(0.5 * static_cast<double>(k + 1));
      const double v = std::round(100 * std::sin(static_cast<double>(k) * 0.05 + c)) / 256;
      s.low.push_back(v);
      s.high.push_back(v);
    }
    p.steps.push_back(s);
  }
  p.x.max = 0.5 * static_cast<double>(n);
  f.panels.push_back(p);
  return f;
}

TEST(PlotSvg, HeldValuesAreStepsOrThinnedBands) {
  Figure f = steps_panel(300, 1);
  std::string svg = svg_text(f);
  std::string panel = svgtest::panel(svg, "w");
  const svgtest::Axis x = svgtest::axis(svgtest::ticks(panel, "tick-x"), false);
  const svgtest::Axis y = svgtest::axis(svgtest::ticks(panel, "tick-y"), false);
  const std::vector<svgtest::Run> runs = svgtest::steps(panel, "OUT0");
  ASSERT_EQ(runs.size(), 300u);
  const PlotSteps& s = f.panels[0].steps[0];
  for (size_t k = 0; k < runs.size(); ++k) {
    EXPECT_NEAR(x.value(runs[k].x0), s.start[k], 0.01 * x.resolution(1)) << k;
    EXPECT_NEAR(x.value(runs[k].x1), s.end[k], 0.01 * x.resolution(1)) << k;
    EXPECT_NEAR(y.value(runs[k].y), s.low[k], 0.01 * y.resolution(1)) << k;
  }
  EXPECT_EQ(svg.find("class=\"legend\""), std::string::npos);  // one channel: no legend

  // Many more values than pixel columns: one band polygon a channel, and a legend.
  f = steps_panel(100000, 2);
  svg = svg_text(f);
  panel = svgtest::panel(svg, "w");
  EXPECT_EQ(svgtest::steps(panel, "OUT0").size(), 0u);
  EXPECT_NE(panel.find("<polygon class=\"band\" id=\"OUT0\""), std::string::npos);
  EXPECT_NE(panel.find("<polygon class=\"band\" id=\"OUT1\""), std::string::npos);
  EXPECT_NE(panel.find("class=\"legend\""), std::string::npos);
  EXPECT_LT(svg.size(), 120000u);  // a size set by the columns, not the values
}

TEST(PlotText, SiPrefixes) {
  const struct {
    double v, step;
    const char* text;
  } cases[] = {
      {20000, 0, "20k"},     {1500, 500, "1.5k"},  {1500000, 0, "1.5M"}, {0.25, 0, "250m"},
      {0, 0, "0"},           {500, 500, "500"},    {-2000, 1000, "-2k"}, {8991, 1, "8.991k"},
      {111, 0.01, "111"},    {5e-6, 0, "5\u00B5"}, {130, 10, "130"},     {37500, 0, "37.5k"},
      {1e-12, 0.5, "0"},     {2.5e9, 0, "2.5G"},
  };
  for (const auto& c : cases) EXPECT_EQ(si_number(c.v, c.step), c.text) << c.v;
}

// An axis that asks for SI prefixes labels its ticks with them, and the labels
// read back as the ticks' values; the ends between ticks are labelled too.
TEST(PlotSvg, SiTicksAndLabelledEnds) {
  Figure f = one_panel(true);
  f.panels[0].x.si = true;
  f.panels[0].x.min = 111;
  f.panels[0].x.max = 8991;
  const std::string panel = svgtest::panel(svg_text(f), "p");
  std::vector<double> labels;
  for (const svgtest::Tick& t : svgtest::ticks(panel, "tick-x")) labels.push_back(t.value);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), 200);
  EXPECT_EQ(labels.back(), 5000);
  EXPECT_NE(panel.find(">1k</text>"), std::string::npos);
  const std::regex end_label("<text class=\"tick-x-end\" x=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
  std::vector<std::pair<double, std::string>> ends;
  for (auto it = std::sregex_iterator(panel.begin(), panel.end(), end_label); it != std::sregex_iterator(); ++it)
    ends.emplace_back(std::atof((*it)[1].str().c_str()), (*it)[2].str());
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].second, "111");
  EXPECT_EQ(ends[1].second, "8.991k");
  EXPECT_LT(ends[0].first, ends[1].first);
  // An axis whose ends are ticks has no end labels.
  f.panels[0].x.min = 100;
  f.panels[0].x.max = 10000;
  EXPECT_EQ(svg_text(f).find("tick-x-end"), std::string::npos);
}

// The y of every legend entry and readout lies above the panel's frame.
TEST(PlotSvg, LegendAndReadoutsStayAboveTheData) {
  Figure f = steps_panel(300, 2);
  f.panels[0].notes = {"note one", "note two"};
  f.panels[0].markers.push_back({PlotMarker::Kind::Vertical, 50, 0, "fs/2", -1});
  f.panels[0].markers.push_back({PlotMarker::Kind::Vertical, 51, 0, "close by", -1});
  const std::string svg = svg_text(f);
  const std::regex frame("<rect x=\"86.00\" y=\"([0-9.]+)\" width=\"[0-9.]+\" height=\"[0-9.]+\" fill=\"none\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, frame));
  const double top = std::atof(m[1].str().c_str());
  const size_t legend = svg.find("<g class=\"legend\">");
  ASSERT_NE(legend, std::string::npos);
  const std::string rest = svg.substr(legend);
  const std::regex any_y("<(?:text|line)[^>]*? y1?=\"([0-9.]+)\"");
  int seen = 0;
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), any_y); it != std::sregex_iterator(); ++it, ++seen)
    EXPECT_LT(std::atof((*it)[1].str().c_str()), top) << (*it)[0];
  EXPECT_GE(seen, 4 + 2 + 2);  // two entries (a swatch and a name each), two notes, two marker labels
  // The two markers' labels would overlap: they take two rows.
  const std::regex marker_label("<text class=\"marker-label\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
  std::vector<double> ys;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), marker_label); it != std::sregex_iterator(); ++it)
    ys.push_back(std::atof((*it)[1].str().c_str()));
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_NE(ys[0], ys[1]);
}

// More points than pixel columns: a peak-hold curve is each column's greatest
// value, a line and no band; a reference is dashed and drawn after the measured.
TEST(PlotSvg, PeakHoldAndDashedReference) {
  Figure f;
  PlotPanel p;
  p.id = "s";
  p.y.min = -100;
  p.y.max = 0;
  PlotCurve c;
  c.name = "OUT0";
  c.peak_hold = true;
  for (int k = 0; k < 100000; ++k) {
    c.x.push_back(k);
    // A floor at -90 with every tenth value at -20: each column's greatest is -20.
    c.y.push_back(k % 10 == 0 ? -20 : -90);
  }
  p.curves.push_back(c);
  PlotCurve r;
  r.name = "design";
  r.dashed = true;
  r.colour = 1;
  r.x = {0, 50000, 99999};
  r.y = {-50, -50, -50};
  p.curves.push_back(r);
  f.panels.push_back(p);
  const std::string svg = svg_text(f);
  const std::string panel = svgtest::panel(svg, "s");
  EXPECT_EQ(panel.find("class=\"band\""), std::string::npos);
  const svgtest::Axis y = svgtest::axis(svgtest::ticks(panel, "tick-y"), false);
  const auto points = svgtest::curve(panel, "OUT0");
  EXPECT_GE(points.size(), 800u);
  EXPECT_LE(points.size(), 846u);
  for (const auto& pt : points) EXPECT_NEAR(y.value(pt.second), -20, 0.01 * y.resolution(1));
  const size_t measured = panel.find("id=\"OUT0\""), reference = panel.find("id=\"design\"");
  ASSERT_NE(reference, std::string::npos);
  EXPECT_LT(measured, reference);
  EXPECT_NE(panel.find("stroke-dasharray", reference), std::string::npos);
  // Without peak-hold the same data is a band from -90 to -20.
  f.panels[0].curves[0].peak_hold = false;
  EXPECT_NE(svg_text(f).find("<polygon class=\"band\" id=\"OUT0\""), std::string::npos);
}

}  // namespace
}  // namespace svg
