// The workbench's pictures: SVG text written here (no scripts, no external
// references), one or more panels stacked over a shared x axis, each with its
// grid, tick labels and axis labels, and a legend when a panel holds several
// channels. Dense data is thinned to its minimum and maximum per pixel column, so
// a long run is drawn whole in a small file.
//
// What the tests read back: each panel is <g class="panel" id="...">; its tick
// labels are <text class="tick-x" x="X"> and <text class="tick-y" y="Y"> whose
// coordinate is the tick's own and whose text is its value; a curve is
// <polyline class="curve" id="NAME" points="x,y ...">, values held over passes
// are <path class="steps" id="NAME" d="M x y H x V y ..."> (or, thinned,
// <polygon class="band" id="NAME">).
#pragma once

#include <string>
#include <vector>

namespace svg {

struct PlotAxis {
  std::string label;  // with its unit, UTF-8
  bool log = false;   // decades, with ticks at 2..9 of each
  bool degrees = false;  // linear ticks at multiples of 15, 30, 45, 90 or 180
  // The range; an axis whose range is empty takes the data's, widened to whole ticks.
  double min = 0, max = 0;
};

// Points joined by straight lines; a NaN or infinite y breaks the line.
struct PlotCurve {
  std::string name;
  int colour = 0;  // index into the palette (the channel number)
  std::vector<double> x, y;
};

// Values held over intervals: from start[k] to end[k] the value lies between
// low[k] and high[k] (equal for one exact value).
struct PlotSteps {
  std::string name;
  int colour = 0;
  std::vector<double> start, end, low, high;
};

struct PlotPanel {
  std::string id;
  PlotAxis x, y;
  std::vector<PlotCurve> curves;
  std::vector<PlotSteps> steps;
};

struct Figure {
  std::string title;  // UTF-8
  std::vector<PlotPanel> panels;
};

// The whole SVG document (UTF-8).
std::string svg_text(const Figure& figure);

// Tick values of a linear axis over min..max: multiples of 1, 2 or 5 x 10^k (or of
// 15, 30, 45, 90, 180 degrees), about `target` of them; the first and last of them
// enclose min..max.
std::vector<double> linear_ticks(double min, double max, int target, bool degrees);

// Text a special character of XML would break, escaped; bytes that are not UTF-8
// become '?'.
std::string xml_text(const std::string& text);

}  // namespace svg
