// The workbench's pictures: SVG text written here (no scripts, no external
// references), one or more panels stacked over a shared x axis, each with its
// grid, tick labels and axis labels. What explains the data stays off it: the
// legend and the readouts are rows above the panel, the labels of markers a strip
// just above its frame; only a peak's label sits inside, beside its peak. Dense
// data is thinned per pixel column (to its least and greatest value, or to its
// greatest for a peak-hold curve), so a long run is drawn whole in a small file.
//
// What the tests read back: each panel is <g class="panel" id="...">; its tick
// labels are <text class="tick-x" x="X"> and <text class="tick-y" y="Y"> whose
// coordinate is the tick's own and whose text is its value (with an SI prefix on
// an axis that asks for them: 20k, 1.5M, 500m), and the labels of an axis's ends
// that fall between ticks are <text class="tick-x-end">; a curve is
// <polyline class="curve" id="NAME" points="x,y ...">, values held over passes
// are <path class="steps" id="NAME" d="M x y H x V y ..."> (or, thinned,
// <polygon class="band" id="NAME">); a marker is <line class="marker">, a peak's
// label <text class="peak-label">, a readout <text class="readout">.
#pragma once

#include <string>
#include <vector>

namespace svg {

struct PlotAxis {
  std::string label;  // with its unit, UTF-8
  bool log = false;   // decades, with ticks at 2..9 of each
  bool degrees = false;  // linear ticks at multiples of 15, 30, 45, 90 or 180
  bool si = false;    // tick labels with SI prefixes: 20k, 1.5M, 250m
  // The tick labels show value x scale (the data in ms, the labels in s: 0.001).
  double scale = 1;
  // The range; an axis whose range is empty takes the data's, widened to whole ticks.
  double min = 0, max = 0;
};

// Points joined by straight lines; a NaN or infinite y breaks the line.
struct PlotCurve {
  std::string name;
  int colour = 0;  // index into the palette (the channel number)
  std::vector<double> x, y;
  // With more points than pixel columns: each column's greatest value as a line
  // (peaks of a spectrum), rather than a band from the least to the greatest.
  bool peak_hold = false;
  bool dashed = false;  // a reference drawn over the measured curves
  std::string readout;  // what the legend says after the name
  std::string legend;   // the legend's name when it is not the curve's id
};

// Values held over intervals: from start[k] to end[k] the value lies between
// low[k] and high[k] (equal for one exact value).
struct PlotSteps {
  std::string name;
  int colour = 0;
  std::vector<double> start, end, low, high;
  std::string readout;
};

// A readout on the data: a dashed vertical line at x (its label in the strip
// above the frame), a dashed horizontal line at y, or a point (a ring at x, y,
// its label beside it). Colour -1 is a neutral grey.
struct PlotMarker {
  enum class Kind { Vertical, Horizontal, Point };
  Kind kind = Kind::Vertical;
  double x = 0, y = 0;
  std::string label;
  int colour = -1;
};

struct PlotPanel {
  std::string id;
  PlotAxis x, y;
  std::vector<PlotCurve> curves;
  std::vector<PlotSteps> steps;
  std::vector<PlotMarker> markers;
  std::vector<std::string> notes;  // readout lines above the panel, under its legend
};

struct Figure {
  std::string title;     // UTF-8
  std::string subtitle;  // a second, smaller line; may be empty
  std::vector<PlotPanel> panels;
};

// The whole SVG document (UTF-8).
std::string svg_text(const Figure& figure);

// Tick values of a linear axis over min..max: multiples of 1, 2 or 5 x 10^k (or of
// 15, 30, 45, 90, 180 degrees), about `target` of them; the first and last of them
// enclose min..max.
std::vector<double> linear_ticks(double min, double max, int target, bool degrees);

// A number with an SI prefix (G, M, k, m, the micro sign, n): its mantissa with
// as many decimals as `step` (the difference between neighbouring values, in the
// same unit; 0: up to three significant digits), trailing zeros dropped:
// 20000 -> "20k", 1500 with step 500 -> "1.5k", 0.25 -> "250m", 0 -> "0".
std::string si_number(double v, double step);

// Text a special character of XML would break, escaped; bytes that are not UTF-8
// become '?'.
std::string xml_text(const std::string& text);

}  // namespace svg
