// Reading back what the SVG writer drew, for tests: a panel's tick labels, which
// give its axes, and its curves' coordinates mapped back through them to values.
#pragma once

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace svg::svgtest {

// The text of panel `id`: from its <g> to the start of the next panel or the end.
inline std::string panel(const std::string& svg, const std::string& id) {
  const size_t start = svg.find("<g class=\"panel\" id=\"" + id + "\">");
  if (start == std::string::npos) return {};
  const size_t end = svg.find("<g class=\"panel\"", start + 1);
  return svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Tick {
  double position;  // the x (tick-x) or y (tick-y) coordinate
  double value;     // the label read as a number
};

// A label read as a number, with its SI prefix (20k, 1.5M, 250m, 5µ) if it has one.
inline double label_value(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  const std::string prefix(end);
  if (prefix == "k") return v * 1e3;
  if (prefix == "M") return v * 1e6;
  if (prefix == "G") return v * 1e9;
  if (prefix == "m") return v * 1e-3;
  if (prefix == "\u00B5") return v * 1e-6;
  if (prefix == "n") return v * 1e-9;
  return v;
}

// The labelled ticks of `cls` ("tick-x" or "tick-y") in a panel's text.
inline std::vector<Tick> ticks(const std::string& panel_text, const std::string& cls) {
  const std::string coordinate = cls == "tick-x" ? "x" : "y";
  const std::regex pattern("<text class=\"" + cls + "\"[^>]*? " + coordinate + "=\"([-0-9.]+)\"[^>]*>([^<]*)</text>");
  std::vector<Tick> found;
  for (auto it = std::sregex_iterator(panel_text.begin(), panel_text.end(), pattern); it != std::sregex_iterator(); ++it)
    found.push_back({std::atof((*it)[1].str().c_str()), label_value((*it)[2].str())});
  return found;
}

// The map from a coordinate back to a value, from the first and last ticks.
struct Axis {
  double p0 = 0, p1 = 1, v0 = 0, v1 = 1;
  bool log = false;
  double value(double p) const {
    const double u0 = log ? std::log10(v0) : v0, u1 = log ? std::log10(v1) : v1;
    const double u = u0 + (p - p0) / (p1 - p0) * (u1 - u0);
    return log ? std::pow(10.0, u) : u;
  }
  // The value one coordinate unit is worth near `v`.
  double resolution(double v) const {
    return std::fabs(value(p0 + 1) - value(p0)) * (log ? v / v0 : 1.0);
  }
};

inline Axis axis(const std::vector<Tick>& t, bool log) {
  Axis a;
  if (t.size() < 2) return a;
  a.p0 = t.front().position;
  a.v0 = t.front().value;
  a.p1 = t.back().position;
  a.v1 = t.back().value;
  a.log = log;
  return a;
}

// The points of <polyline class="curve" id="NAME">, every one of them (a curve
// broken by a gap is several polylines of the same name).
inline std::vector<std::pair<double, double>> curve(const std::string& panel_text, const std::string& name) {
  std::vector<std::pair<double, double>> points;
  const std::regex line("<polyline class=\"curve\" id=\"" + name + "\" points=\"([^\"]*)\"");
  const std::regex pair("([-0-9.]+),([-0-9.]+)");
  for (auto it = std::sregex_iterator(panel_text.begin(), panel_text.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string list = (*it)[1].str();
    for (auto p = std::sregex_iterator(list.begin(), list.end(), pair); p != std::sregex_iterator(); ++p)
      points.emplace_back(std::atof((*p)[1].str().c_str()), std::atof((*p)[2].str().c_str()));
  }
  return points;
}

// The horizontal runs of <path class="steps" id="NAME" d="M x y H x V y H x ...">:
// each as its start x, end x and y.
struct Run {
  double x0, x1, y;
};
inline std::vector<Run> steps(const std::string& panel_text, const std::string& name) {
  std::vector<Run> runs;
  const std::regex path("<path class=\"steps\" id=\"" + name + "\" d=\"([^\"]*)\"");
  std::smatch m;
  if (!std::regex_search(panel_text, m, path)) return runs;
  const std::string d = m[1].str();
  const std::regex command("([MHV]) ([-0-9.]+)(?: ([-0-9.]+))?");
  double x = 0, y = 0;
  for (auto it = std::sregex_iterator(d.begin(), d.end(), command); it != std::sregex_iterator(); ++it) {
    const char c = (*it)[1].str()[0];
    const double a = std::atof((*it)[2].str().c_str());
    if (c == 'M') {
      x = a;
      y = std::atof((*it)[3].str().c_str());
    } else if (c == 'V') {
      y = a;
    } else {
      runs.push_back({x, a, y});
      x = a;
    }
  }
  return runs;
}

}  // namespace svg::svgtest
