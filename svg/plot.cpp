#include "svg/plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace svg {

namespace {

// Layout in SVG user units (pixels).
constexpr double WIDTH = 960;
constexpr double LEFT = 86, RIGHT = 28;      // the plot area's margins: y labels left of it
constexpr double TITLE_HEIGHT = 46;          // above the first panel
constexpr double SUBTITLE_HEIGHT = 18;       // a second title line
constexpr double LEGEND_ROW = 18;            // a row of legend entries above a panel
constexpr double NOTE_ROW = 16;              // a readout line above a panel
constexpr double MARKER_ROW = 14;            // a row of marker labels just above the frame
constexpr double AREA_HEIGHT_ONE = 300;      // a figure of one panel
constexpr double AREA_HEIGHT_MANY = 230;     // each of several stacked panels
constexpr double BETWEEN_PANELS = 46;        // the x tick labels of the panel above, and air
constexpr double BOTTOM = 62;                // x tick labels and the x axis label
constexpr double AREA_WIDTH = WIDTH - LEFT - RIGHT;
constexpr const char* FONT = "DejaVu Sans, Liberation Sans, Arial, sans-serif";
constexpr double LABEL_CHAR_WIDTH = 7.2;     // a digit of the 12-unit tick font
constexpr double LABEL_GAP = 6;              // between two tick labels

// One colour a channel, told apart also by readers with the common colour blindness.
constexpr const char* PALETTE[] = {"#1f5fbf", "#d62728", "#2ca02c", "#ff7f0e",
                                   "#9467bd", "#8c564b", "#e377c2", "#17becf"};
const char* colour_of(int index) { return PALETTE[static_cast<size_t>(index) % (sizeof PALETTE / sizeof PALETTE[0])]; }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// A tick label: as few decimals as the step needs, no "-0".
std::string tick_label(double v, double step) {
  int decimals = 0;
  if (step > 0 && step < 1) decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(v) < step * 1e-6) v = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Where values go on one axis of a panel.
struct Scale {
  double lo, hi;      // the axis range (log10 of it on a log axis)
  double from, to;    // pixel coordinates of lo and hi
  bool log;
  double at(double v) const {
    const double u = log ? std::log10(v) : v;
    return from + (u - lo) / (hi - lo) * (to - from);
  }
  bool holds(double v) const { return std::isfinite(v) && (!log || v > 0); }
};

struct Tick {
  double value;
  bool major;
  bool labelled;
};

std::string tick_text(const Tick& t, const PlotAxis& axis, double step);

// Finite data range of a panel along x or y.
void extend(double& lo, double& hi, double v, bool log) {
  if (!std::isfinite(v) || (log && !(v > 0))) return;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

void data_range(const PlotPanel& p, bool x_axis, double& lo, double& hi) {
  const bool log = x_axis ? p.x.log : p.y.log;
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  for (const PlotCurve& c : p.curves)
    for (const double v : x_axis ? c.x : c.y) extend(lo, hi, v, log);
  for (const PlotSteps& s : p.steps) {
    for (const double v : x_axis ? s.start : s.low) extend(lo, hi, v, log);
    for (const double v : x_axis ? s.end : s.high) extend(lo, hi, v, log);
  }
  if (!(lo <= hi)) lo = hi = log ? 1 : 0;
}

// The axis range and its ticks.
// `air`: a range taken from the data is widened a little first, so that values at
// its ends stay off the frame (for value axes, not for time or frequency).
std::vector<Tick> axis_ticks(const PlotAxis& axis, double data_lo, double data_hi, double pixels, bool air, double& lo,
                             double& hi) {
  std::vector<Tick> ticks;
  const bool given = axis.max > axis.min;
  lo = given ? axis.min : data_lo;
  hi = given ? axis.max : data_hi;
  if (axis.log) {
    if (!(lo > 0)) lo = 1;
    if (!(hi > lo)) hi = lo * 10;
    // The digits 2..9 of each decade carry a grid line. Of them 5, 2, 3 and 4, in
    // that order, are labelled in every decade while their labels keep clear of
    // each other and of the decades', at the width of the axis's widest label.
    const double per_decade = pixels / (std::log10(hi) - std::log10(lo));
    const double room = LABEL_CHAR_WIDTH * static_cast<double>(tick_text({hi, true, true}, axis, 1).size()) + LABEL_GAP;
    std::vector<int> shown = {1};
    for (const int digit : {5, 2, 3, 4}) {
      std::vector<int> trial = shown;
      trial.push_back(digit);
      std::sort(trial.begin(), trial.end());
      trial.push_back(10);
      bool clear = true;
      for (size_t k = 1; k < trial.size(); ++k)
        clear = clear && per_decade * (std::log10(trial[k]) - std::log10(trial[k - 1])) >= room;
      if (clear) shown.push_back(digit);
    }
    const auto labelled = [&](int digit) { return std::find(shown.begin(), shown.end(), digit) != shown.end(); };
    for (int e = static_cast<int>(std::floor(std::log10(lo))); e <= static_cast<int>(std::ceil(std::log10(hi))); ++e) {
      const double decade = std::pow(10.0, e);
      for (int digit = 1; digit <= 9; ++digit) {
        const double v = digit * decade;
        if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
        ticks.push_back({v, digit == 1, labelled(digit)});
      }
    }
    lo = std::log10(lo);
    hi = std::log10(hi);
    return ticks;
  }
  if (!(hi > lo)) {
    const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  } else if (!given && air) {
    const double pad = (hi - lo) * 0.02;
    lo -= pad;
    hi += pad;
  }
  const int target = std::max(3, static_cast<int>(pixels / 55));
  const std::vector<double> values = linear_ticks(lo, hi, target, axis.degrees);
  if (!given && values.size() >= 2) {
    lo = values.front();
    hi = values.back();
  }
  for (const double v : values)
    if (v >= lo - (hi - lo) * 1e-9 && v <= hi + (hi - lo) * 1e-9) ticks.push_back({v, true, true});
  return ticks;
}

double tick_step(const std::vector<Tick>& ticks) {
  return ticks.size() >= 2 ? ticks[1].value - ticks[0].value : 1;
}

std::string tick_text(const Tick& t, const PlotAxis& axis, double step) {
  if (axis.si) return si_number(t.value * axis.scale, axis.log ? 0 : step * axis.scale);
  if (!axis.log) return tick_label(t.value * axis.scale, step * axis.scale);
  char text[32];
  std::snprintf(text, sizeof text, t.value >= 1 ? "%.0f" : "%g", t.value);
  return text;
}

// Per pixel column, the least and greatest value of what falls into it.
struct Column {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  bool any() const { return low <= high; }
};

std::string band_polygon(const std::string& id, int colour, const std::vector<Column>& columns, double left,
                         const Scale& y) {
  std::string upper, lower;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (!columns[c].any()) continue;
    const double x0 = left + static_cast<double>(c), x1 = x0 + 1;
    upper += number(x0) + "," + number(y.at(columns[c].high)) + " " + number(x1) + "," + number(y.at(columns[c].high)) + " ";
    lower = number(x1) + "," + number(y.at(columns[c].low)) + " " + number(x0) + "," + number(y.at(columns[c].low)) + " " + lower;
  }
  if (upper.empty()) return {};
  std::string points = upper + lower;
  points.pop_back();
  return "<polygon class=\"band\" id=\"" + xml_text(id) + "\" points=\"" + points + "\" fill=\"" + colour_of(colour) +
         "\" fill-opacity=\"0.35\" stroke=\"" + colour_of(colour) + "\" stroke-width=\"1\" stroke-linejoin=\"round\"/>\n";
}

std::string polyline(const PlotCurve& c, const std::string& points) {
  std::string line = "<polyline class=\"curve\" id=\"" + xml_text(c.name) + "\" points=\"" + points +
                     "\" fill=\"none\" stroke=\"" + colour_of(c.colour) + "\" stroke-width=\"" +
                     (c.dashed ? "1.5\" stroke-dasharray=\"7 4" : "2") +
                     "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n";
  return line;
}

std::string curve_svg(const PlotCurve& c, const Scale& x, const Scale& y) {
  const size_t columns = static_cast<size_t>(AREA_WIDTH);
  if (c.x.size() > 2 * columns) {
    std::vector<Column> per(columns);
    for (size_t k = 0; k < c.x.size() && k < c.y.size(); ++k) {
      if (!x.holds(c.x[k]) || !y.holds(c.y[k])) continue;
      const double px = x.at(c.x[k]) - x.from;
      if (px < 0 || px >= AREA_WIDTH) continue;
      Column& col = per[static_cast<size_t>(px)];
      col.low = std::min(col.low, c.y[k]);
      col.high = std::max(col.high, c.y[k]);
    }
    if (!c.peak_hold) return band_polygon(c.name, c.colour, per, x.from, y);
    // Each column's greatest value at the column's middle; a column without a
    // value breaks the line.
    std::string svg, points;
    for (size_t col = 0; col <= per.size(); ++col) {
      if (col == per.size() || !per[col].any()) {
        if (!points.empty()) {
          points.pop_back();
          svg += polyline(c, points);
          points.clear();
        }
        continue;
      }
      points += number(x.from + static_cast<double>(col) + 0.5) + "," + number(y.at(per[col].high)) + " ";
    }
    return svg;
  }
  std::string svg;
  std::string points;
  const auto flush = [&] {
    if (points.empty()) return;
    points.pop_back();
    svg += polyline(c, points);
    points.clear();
  };
  for (size_t k = 0; k < c.x.size() && k < c.y.size(); ++k) {
    if (!x.holds(c.x[k]) || !y.holds(c.y[k])) {
      flush();
      continue;
    }
    points += number(x.at(c.x[k])) + "," + number(y.at(c.y[k])) + " ";
  }
  flush();
  return svg;
}

std::string steps_svg(const PlotSteps& s, const Scale& x, const Scale& y) {
  const size_t n = std::min({s.start.size(), s.end.size(), s.low.size(), s.high.size()});
  bool exact = n <= 2 * static_cast<size_t>(AREA_WIDTH);
  for (size_t k = 0; exact && k < n; ++k) exact = s.low[k] == s.high[k];
  if (!exact) {
    std::vector<Column> per(static_cast<size_t>(AREA_WIDTH));
    for (size_t k = 0; k < n; ++k) {
      if (!y.holds(s.low[k]) || !y.holds(s.high[k])) continue;
      // An interval falls into the columns it covers, at least the one of its middle.
      const double a = x.at(s.start[k]) - x.from, b = x.at(s.end[k]) - x.from;
      const double middle = (a + b) / 2;
      long first = static_cast<long>(std::floor(std::min(std::max(a, 0.0), middle)));
      long last = static_cast<long>(std::ceil(std::max(std::min(b, AREA_WIDTH), middle))) - 1;
      first = std::max(first, 0L);
      last = std::min(last, static_cast<long>(per.size()) - 1);
      if (last < first) last = first;
      for (long c = first; c <= last && c < static_cast<long>(per.size()); ++c) {
        per[static_cast<size_t>(c)].low = std::min(per[static_cast<size_t>(c)].low, s.low[k]);
        per[static_cast<size_t>(c)].high = std::max(per[static_cast<size_t>(c)].high, s.high[k]);
      }
    }
    return band_polygon(s.name, s.colour, per, x.from, y);
  }
  std::string d;
  bool open = false;
  double last_end = 0;
  for (size_t k = 0; k < n; ++k) {
    if (!y.holds(s.low[k])) {
      open = false;
      continue;
    }
    const std::string py = number(y.at(s.low[k]));
    if (open && s.start[k] == last_end)
      d += " V " + py;
    else
      d += std::string(d.empty() ? "" : " ") + "M " + number(x.at(s.start[k])) + " " + py;
    d += " H " + number(x.at(s.end[k]));
    last_end = s.end[k];
    open = true;
  }
  if (d.empty()) return {};
  return "<path class=\"steps\" id=\"" + xml_text(s.name) + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" +
         colour_of(s.colour) + "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>\n";
}

std::string text_element(const std::string& attributes, const std::string& text) {
  return "<text " + attributes + ">" + xml_text(text) + "</text>\n";
}

}  // namespace

std::vector<double> linear_ticks(double min, double max, int target, bool degrees) {
  std::vector<double> ticks;
  if (!(max > min) || target < 1) return ticks;
  const auto count = [&](double step) { return std::ceil(max / step - 1e-9) - std::floor(min / step + 1e-9); };
  // The finest step of the series that needs no more than target + 1 intervals.
  double step = 0;
  if (degrees && (max - min) / target > 10) {
    for (step = 15; count(step) > target + 1;) step = step == 15 ? 30 : step == 30 ? 45 : step == 45 ? 90 : step * 2;
  } else {
    const double magnitude = std::pow(10.0, std::floor(std::log10((max - min) / target)) - 1);
    for (int k = 0;; ++k) {
      step = std::array<double, 3>{1, 2, 5}[static_cast<size_t>(k % 3)] * magnitude * std::pow(10.0, k / 3);
      if (count(step) <= target + 1) break;
    }
  }
  const double first = std::floor(min / step + 1e-9), last = std::ceil(max / step - 1e-9);
  for (double k = first; k <= last; ++k) ticks.push_back(k * step);
  return ticks;
}

std::string xml_text(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += (c < 0x20 && c != '\t' && c != '\n') ? '?' : static_cast<char>(c); break;
      }
      ++k;
      continue;
    }
    // A UTF-8 sequence: a lead byte and its continuation bytes, shortest form only.
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    bool valid = length != 0 && k + length <= text.size();
    for (size_t j = 1; valid && j < length; ++j) valid = (static_cast<unsigned char>(text[k + j]) & 0xC0) == 0x80;
    if (valid && length == 3) {
      const unsigned char c1 = static_cast<unsigned char>(text[k + 1]);
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (valid && length == 4) {
      const unsigned char c1 = static_cast<unsigned char>(text[k + 1]);
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (!valid) {
      out += '?';
      ++k;
      continue;
    }
    out.append(text, k, length);
    k += length;
  }
  return out;
}

namespace {

// What a panel shows above its frame: the legend's row (several entries, or any
// entry with a readout or a reference), its readout lines, and the rows of its
// vertical markers' labels.
struct LegendEntry {
  std::string text;
  int colour;
  bool dashed;
};

std::vector<LegendEntry> legend_entries(const PlotPanel& panel) {
  std::vector<LegendEntry> entries;
  bool explained = false;
  for (const PlotSteps& s : panel.steps) {
    entries.push_back({s.readout.empty() ? s.name : s.name + "  " + s.readout, s.colour, false});
    explained = explained || !s.readout.empty();
  }
  for (const PlotCurve& c : panel.curves) {
    const std::string& name = c.legend.empty() ? c.name : c.legend;
    entries.push_back({c.readout.empty() ? name : name + "  " + c.readout, c.colour, c.dashed});
    explained = explained || !c.readout.empty() || !c.legend.empty() || c.dashed;
  }
  if (entries.size() < 2 && !explained) entries.clear();
  return entries;
}

double text_width(const std::string& utf8, double char_width) {
  double characters = 0;
  for (const char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) characters += 1;
  return characters * char_width;
}

// The legend's entries laid out in rows across the panel's width: the row of each.
std::vector<int> legend_rows(const std::vector<LegendEntry>& entries, std::vector<double>& at) {
  std::vector<int> rows;
  double x = LEFT;
  int row = 0;
  for (const LegendEntry& e : entries) {
    const double width = 32 + text_width(e.text, 6.8) + 18;
    if (x > LEFT && x + width > WIDTH - RIGHT) {
      ++row;
      x = LEFT;
    }
    rows.push_back(row);
    at.push_back(x);
    x += width;
  }
  return rows;
}

// The vertical markers' labels laid out left to right in as few rows as keep
// them clear of each other: the row of each (markers outside the range: -1).
std::vector<int> marker_rows(const PlotPanel& panel, const Scale& xs, std::vector<double>& at) {
  std::vector<int> rows;
  std::vector<double> row_end;
  for (const PlotMarker& m : panel.markers) {
    at.push_back(0);
    if (m.kind != PlotMarker::Kind::Vertical || !xs.holds(m.x)) {
      rows.push_back(-1);
      continue;
    }
    const double px = xs.at(m.x);
    if (px < xs.from - 0.5 || px > xs.to + 0.5) {
      rows.push_back(-1);
      continue;
    }
    const double width = text_width(m.label, 6.4);
    // Centred on its line, kept within the figure.
    const double start = std::clamp(px - width / 2, 4.0, WIDTH - 4 - width);
    at.back() = start;
    size_t r = 0;
    while (r < row_end.size() && row_end[r] + LABEL_GAP > start) ++r;
    if (r == row_end.size()) row_end.push_back(0);
    row_end[r] = start + width;
    rows.push_back(static_cast<int>(r));
  }
  return rows;
}

struct PanelFrame {
  double header = 0;  // above the frame
  int legend_rows = 0, marker_rows = 0;
};

PanelFrame panel_frame(const PlotPanel& panel, int marker_row_count) {
  PanelFrame f;
  const std::vector<LegendEntry> entries = legend_entries(panel);
  std::vector<double> at;
  const std::vector<int> rows = legend_rows(entries, at);
  f.legend_rows = rows.empty() ? 0 : rows.back() + 1;
  f.marker_rows = marker_row_count;
  f.header = f.legend_rows * LEGEND_ROW + static_cast<double>(panel.notes.size()) * NOTE_ROW + f.marker_rows * MARKER_ROW;
  if (f.header > 0) f.header += 4;
  return f;
}

std::string dashed_line(double x1, double y1, double x2, double y2, int colour) {
  return "<line class=\"marker\" x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
         number(y2) + "\" stroke=\"" + (colour < 0 ? "#707070" : colour_of(colour)) +
         "\" stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n";
}

// A panel's ranges, ticks, marker rows and frame, laid out before anything is
// written: the header above the frame depends on how the markers' labels fall.
struct PanelLayout {
  std::vector<Tick> x_ticks, y_ticks;
  double x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
  std::vector<int> marker_row;
  std::vector<double> marker_at;
  PanelFrame frame;
};

PanelLayout lay_out(const PlotPanel& panel, double area_height) {
  PanelLayout l;
  double dx_lo, dx_hi, dy_lo, dy_hi;
  data_range(panel, true, dx_lo, dx_hi);
  data_range(panel, false, dy_lo, dy_hi);
  l.x_ticks = axis_ticks(panel.x, dx_lo, dx_hi, AREA_WIDTH, false, l.x_lo, l.x_hi);
  l.y_ticks = axis_ticks(panel.y, dy_lo, dy_hi, area_height, true, l.y_lo, l.y_hi);
  const Scale xs{l.x_lo, l.x_hi, LEFT, WIDTH - RIGHT, panel.x.log};
  l.marker_row = marker_rows(panel, xs, l.marker_at);
  int count = 0;
  for (const int r : l.marker_row) count = std::max(count, r + 1);
  l.frame = panel_frame(panel, count);
  return l;
}

// Where a panel's plot area lies, and its scales.
struct PanelArea {
  double top, bottom, left, right, height;
  Scale xs, ys;
};

// The grid, the tick labels, the labelled ends of the x axis and the frame.
std::string grid_svg(const PlotPanel& panel, const PanelLayout& l, const PanelArea& area) {
  const double top = area.top, bottom = area.bottom, left = area.left, right = area.right, area_height = area.height;
  const Scale& xs = area.xs;
  const Scale& ys = area.ys;
  std::string svg;
  const double x_step = tick_step(l.x_ticks), y_step = tick_step(l.y_ticks);
  double first_label = INFINITY, last_label = -INFINITY;
  for (const Tick& t : l.x_ticks) {
    const double px = xs.at(t.value);
    svg += "<line class=\"grid\" x1=\"" + number(px) + "\" y1=\"" + number(top) + "\" x2=\"" + number(px) + "\" y2=\"" +
           number(bottom) + "\" stroke=\"" + (t.major ? "#c4c4c4" : "#e4e4e4") + "\" stroke-width=\"1\"/>\n";
    if (!t.labelled) continue;
    const std::string text = tick_text(t, panel.x, x_step);
    first_label = std::min(first_label, px - text_width(text, LABEL_CHAR_WIDTH) / 2);
    last_label = std::max(last_label, px + text_width(text, LABEL_CHAR_WIDTH) / 2);
    svg += text_element("class=\"tick-x\" x=\"" + number(px) + "\" y=\"" + number(bottom + 18) +
                            "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#404040\"",
                        text);
  }
  // The ends of an axis that falls between labelled ticks (a sweep from 111 Hz)
  // carry their own values, where they keep clear of the ticks' labels.
  for (const bool at_left : {true, false}) {
    const double end = at_left ? (panel.x.log ? std::pow(10.0, l.x_lo) : l.x_lo)
                               : (panel.x.log ? std::pow(10.0, l.x_hi) : l.x_hi);
    const double px = at_left ? left : right;
    bool on_tick = false;
    for (const Tick& t : l.x_ticks) on_tick = on_tick || (t.labelled && std::fabs(xs.at(t.value) - px) < 0.5);
    if (on_tick) continue;
    const PlotAxis& axis = panel.x;
    // To four significant digits: 8991 Hz reads 8.991k.
    const double shown = end * axis.scale;
    const double digits = shown == 0 ? 1 : std::pow(10.0, std::floor(std::log10(std::fabs(shown))) - 3);
    const std::string text = axis.si ? si_number(shown, digits) : tick_label(shown, digits);
    const double width = text_width(text, LABEL_CHAR_WIDTH);
    if (at_left ? px + width + LABEL_GAP > first_label : px - width - LABEL_GAP < last_label) continue;
    svg += text_element("class=\"tick-x-end\" x=\"" + number(px) + "\" y=\"" + number(bottom + 18) + "\" text-anchor=\"" +
                            (at_left ? "start" : "end") + "\" font-size=\"12\" font-style=\"italic\" fill=\"#404040\"",
                        text);
  }
  for (const Tick& t : l.y_ticks) {
    const double py = ys.at(t.value);
    svg += "<line class=\"grid\" x1=\"" + number(left) + "\" y1=\"" + number(py) + "\" x2=\"" + number(right) +
           "\" y2=\"" + number(py) + "\" stroke=\"" + (t.major ? "#c4c4c4" : "#e4e4e4") + "\" stroke-width=\"1\"/>\n";
    if (t.labelled)
      svg += text_element("class=\"tick-y\" x=\"" + number(left - 8) + "\" y=\"" + number(py) +
                              "\" dy=\"0.35em\" text-anchor=\"end\" font-size=\"12\" fill=\"#404040\"",
                          tick_text(t, panel.y, y_step));
  }
  svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(AREA_WIDTH) + "\" height=\"" +
         number(area_height) + "\" fill=\"none\" stroke=\"#606060\" stroke-width=\"1\"/>\n";

  return svg;
}

// The data and the markers on it, clipped to the plot area.
std::string data_svg(const PlotPanel& panel, const std::string& clip, const PanelArea& area) {
  const double top = area.top, bottom = area.bottom, left = area.left, right = area.right;
  const Scale& xs = area.xs;
  const Scale& ys = area.ys;
  std::string svg;
  // The data and the markers on it, clipped to the plot area; references last,
  // over what was measured.
  svg += "<g clip-path=\"url(#" + clip + ")\">\n";
  for (const PlotMarker& m : panel.markers) {
    if (m.kind == PlotMarker::Kind::Vertical && xs.holds(m.x))
      svg += dashed_line(xs.at(m.x), top, xs.at(m.x), bottom, m.colour);
    if (m.kind == PlotMarker::Kind::Horizontal && ys.holds(m.y))
      svg += dashed_line(left, ys.at(m.y), right, ys.at(m.y), m.colour);
  }
  for (const PlotSteps& s : panel.steps) svg += steps_svg(s, xs, ys);
  for (const PlotCurve& c : panel.curves)
    if (!c.dashed) svg += curve_svg(c, xs, ys);
  for (const PlotCurve& c : panel.curves)
    if (c.dashed) svg += curve_svg(c, xs, ys);
  struct LabelBox {
    double x0, x1, y;
  };
  std::vector<LabelBox> placed;  // the point labels drawn so far, so that none covers another
  for (const PlotMarker& m : panel.markers) {
    if (m.kind == PlotMarker::Kind::Horizontal && ys.holds(m.y) && !m.label.empty())
      svg += text_element("class=\"marker-label\" x=\"" + number(left + 6) + "\" y=\"" + number(ys.at(m.y) - 4) +
                              "\" font-size=\"11\" fill=\"#505050\"",
                          m.label);
    if (m.kind != PlotMarker::Kind::Point || !xs.holds(m.x) || !ys.holds(m.y)) continue;
    const double px = xs.at(m.x), py = ys.at(m.y);
    const char* colour = m.colour < 0 ? "#303030" : colour_of(m.colour);
    svg += "<circle class=\"peak\" cx=\"" + number(px) + "\" cy=\"" + number(py) + "\" r=\"4\" fill=\"none\" stroke=\"" +
           colour + "\" stroke-width=\"1.5\"/>\n";
    // Beside the point, on the side with room, and below the frame's top.
    // A label that would cover one drawn before moves a row down, or up where
    // the frame ends.
    const double width = text_width(m.label, 6.6);
    const bool to_left = px + 8 + width > right;
    const double x0 = to_left ? px - 8 - width : px + 8, x1 = x0 + width;
    double y = std::max(py - 6, top + 12);
    const double row = 13;
    for (int tries = 0; tries < 8; ++tries) {
      const bool covers = std::any_of(placed.begin(), placed.end(), [&](const LabelBox& b) {
        return x0 < b.x1 && b.x0 < x1 && std::fabs(b.y - y) < row;
      });
      if (!covers) break;
      y = y + row <= bottom - 2 ? y + row : y - row;
    }
    if (!m.label.empty()) placed.push_back({x0, x1, y});
    svg += text_element("class=\"peak-label\" x=\"" + number(to_left ? px - 8 : px + 8) + "\" y=\"" +
                            number(y) + "\" text-anchor=\"" + (to_left ? "end" : "start") +
                            "\" font-size=\"11\" fill=\"" + colour + "\"",
                        m.label);
  }
  svg += "</g>\n";

  return svg;
}

// Above the frame: the legend, the readouts, the vertical markers' labels.
std::string header_svg(const PlotPanel& panel, const PanelLayout& l, double header_top, const PanelArea& area) {
  const double top = area.top, left = area.left;
  std::string svg;
  double row_top = header_top;
  const std::vector<LegendEntry> entries = legend_entries(panel);
  if (!entries.empty()) {
    std::vector<double> at;
    const std::vector<int> rows = legend_rows(entries, at);
    svg += "<g class=\"legend\">\n";
    for (size_t k = 0; k < entries.size(); ++k) {
      const double ey = row_top + LEGEND_ROW * (rows[k] + 0.5);
      svg += "<line x1=\"" + number(at[k]) + "\" y1=\"" + number(ey) + "\" x2=\"" + number(at[k] + 24) + "\" y2=\"" +
             number(ey) + "\" stroke=\"" + colour_of(entries[k].colour) + "\" stroke-width=\"3\"" +
             (entries[k].dashed ? " stroke-dasharray=\"7 4\"" : "") + "/>\n";
      svg += text_element("x=\"" + number(at[k] + 32) + "\" y=\"" + number(ey) + "\" dy=\"0.35em\" font-size=\"12\" fill=\"#202020\"",
                          entries[k].text);
    }
    svg += "</g>\n";
    row_top += l.frame.legend_rows * LEGEND_ROW;
  }
  for (const std::string& note : panel.notes) {
    svg += text_element("class=\"readout\" x=\"" + number(left) + "\" y=\"" + number(row_top + NOTE_ROW / 2) +
                            "\" dy=\"0.35em\" font-size=\"12\" fill=\"#303030\"",
                        note);
    row_top += NOTE_ROW;
  }
  for (size_t k = 0; k < panel.markers.size(); ++k) {
    if (l.marker_row[k] < 0) continue;
    const PlotMarker& m = panel.markers[k];
    const double ty = top - 4 - MARKER_ROW * (l.frame.marker_rows - 1 - l.marker_row[k]);
    svg += text_element("class=\"marker-label\" x=\"" + number(l.marker_at[k]) + "\" y=\"" + number(ty) +
                            "\" font-size=\"11\" fill=\"" + (m.colour < 0 ? "#505050" : colour_of(m.colour)) + "\"",
                        m.label);
  }
  return svg;
}

}  // namespace

std::string svg_text(const Figure& figure) {
  const size_t panels = figure.panels.size();
  const double area_height = panels > 1 ? AREA_HEIGHT_MANY : AREA_HEIGHT_ONE;
  const double title_height = TITLE_HEIGHT + (figure.subtitle.empty() ? 0 : SUBTITLE_HEIGHT);
  std::vector<PanelLayout> laid;
  double height = title_height + BOTTOM;
  for (size_t p = 0; p < panels; ++p) {
    laid.push_back(lay_out(figure.panels[p], area_height));
    height += laid.back().frame.header + area_height + (p > 0 ? BETWEEN_PANELS : 0);
  }
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(WIDTH) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(WIDTH) + " " + number(height) + "\" font-family=\"" + FONT +
         "\">\n";
  svg += "<title>" + xml_text(figure.subtitle.empty() ? figure.title : figure.title + " \u00B7 " + figure.subtitle) +
         "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + number(WIDTH) + "\" height=\"" + number(height) + "\" fill=\"#ffffff\"/>\n";
  svg += text_element("class=\"title\" x=\"" + number(WIDTH / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\" fill=\"#202020\"",
                      figure.title);
  if (!figure.subtitle.empty())
    svg += text_element("class=\"subtitle\" x=\"" + number(WIDTH / 2) + "\" y=\"" + number(28 + SUBTITLE_HEIGHT) +
                            "\" text-anchor=\"middle\" font-size=\"13\" fill=\"#404040\"",
                        figure.subtitle);

  double next_top = title_height;
  for (size_t p = 0; p < panels; ++p) {
    const PlotPanel& panel = figure.panels[p];
    const PanelLayout& l = laid[p];
    const double header_top = next_top + (p > 0 ? BETWEEN_PANELS : 0);
    const double top = header_top + l.frame.header;
    next_top = top + area_height;
    const double bottom = top + area_height, left = LEFT, right = WIDTH - RIGHT;
    const PanelArea area{top, bottom, left, right, area_height, Scale{l.x_lo, l.x_hi, left, right, panel.x.log},
                         Scale{l.y_lo, l.y_hi, bottom, top, panel.y.log}};
    const std::string clip = "clip-" + xml_text(panel.id);

    svg += "<g class=\"panel\" id=\"" + xml_text(panel.id) + "\">\n";
    svg += "<clipPath id=\"" + clip + "\"><rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" +
           number(AREA_WIDTH) + "\" height=\"" + number(area_height) + "\"/></clipPath>\n";
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(AREA_WIDTH) + "\" height=\"" +
           number(area_height) + "\" fill=\"#fbfbfb\" stroke=\"none\"/>\n";
    svg += grid_svg(panel, l, area);
    svg += data_svg(panel, clip, area);
    // Axis labels: y beside the panel, x under the last one.
    const double middle_y = (top + bottom) / 2;
    svg += text_element("class=\"label-y\" x=\"22\" y=\"" + number(middle_y) + "\" transform=\"rotate(-90 22 " +
                            number(middle_y) + ")\" text-anchor=\"middle\" font-size=\"13\" fill=\"#202020\"",
                        panel.y.label);
    if (p + 1 == panels)
      svg += text_element("class=\"label-x\" x=\"" + number((left + right) / 2) + "\" y=\"" + number(bottom + 44) +
                              "\" text-anchor=\"middle\" font-size=\"13\" fill=\"#202020\"",
                          panel.x.label);

    svg += header_svg(panel, l, header_top, area);
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

std::string si_number(double v, double step) {
  if (!std::isfinite(v)) return v != v ? "nan" : v > 0 ? "inf" : "-inf";
  if (v == 0 || (step > 0 && std::fabs(v) < step * 1e-6)) return "0";
  static const struct {
    double factor;
    const char* prefix;
  } prefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "\u00B5"}, {1e-9, "n"}};
  // The prefix of the value's magnitude (a step's, when the value is smaller).
  const double magnitude = std::max(std::fabs(v), step) * (1 + 1e-9);
  size_t k = 0;
  while (k + 1 < sizeof prefixes / sizeof prefixes[0] && magnitude < prefixes[k].factor) ++k;
  const double mantissa = v / prefixes[k].factor;
  int decimals;
  if (step > 0) {
    const double s = step / prefixes[k].factor;
    decimals = s >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(s) - 1e-9));
  } else {
    const double m = std::fabs(mantissa);
    decimals = m >= 100 ? 0 : m >= 10 ? 1 : 2;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), mantissa);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out + prefixes[k].prefix;
}

}  // namespace svg
