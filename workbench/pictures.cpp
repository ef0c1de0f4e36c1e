#include "workbench/pictures.h"

#include <algorithm>
#include <cmath>

#include "sim/scales.h"
#include "workbench/spectrum.h"

namespace workbench {

namespace {

std::string leaf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string channel_name(int c) { return "OUT" + std::to_string(c); }

}  // namespace

std::string picture_title(const std::string& code_file, long clock_khz, const std::string& what) {
  return leaf(code_file) + " \u00B7 " + std::to_string(clock_khz) + " \u043A\u0413\u0446 \u00B7 " + what;
}

WaveformRecorder::WaveformRecorder(uint8_t mask, size_t max_buckets)
    : mask_(mask), max_buckets_(std::max<size_t>(2, max_buckets & ~size_t{1})) {
  buckets_.reserve(max_buckets_);
}

void WaveformRecorder::pass_done(long long, double sim_time, const HeldOutputs& held) {
  if (in_filling_ == 0) {
    filling_.start = last_time_;
    filling_.low = filling_.high = held;
  } else {
    for (size_t c = 0; c < held.size(); ++c) {
      filling_.low[c] = std::min(filling_.low[c], held[c]);
      filling_.high[c] = std::max(filling_.high[c], held[c]);
    }
  }
  filling_.end = last_time_ = sim_time;
  ++passes_;
  if (++in_filling_ < width_) return;
  buckets_.push_back(filling_);
  in_filling_ = 0;
  if (buckets_.size() == max_buckets_) merge_pairs();
}

void WaveformRecorder::merge_pairs() {
  for (size_t k = 0; 2 * k + 1 < buckets_.size(); ++k) {
    Bucket merged = buckets_[2 * k];
    const Bucket& next = buckets_[2 * k + 1];
    merged.end = next.end;
    for (size_t c = 0; c < merged.low.size(); ++c) {
      merged.low[c] = std::min(merged.low[c], next.low[c]);
      merged.high[c] = std::max(merged.high[c], next.high[c]);
    }
    buckets_[k] = merged;
  }
  buckets_.resize(buckets_.size() / 2);
  width_ *= 2;
}

std::vector<svg::PlotSteps> WaveformRecorder::steps() const {
  std::vector<svg::PlotSteps> all;
  for (int c = 0; c < sim::OUTPUT_CHANNELS; ++c) {
    if (!(mask_ & (1u << c))) continue;
    svg::PlotSteps s;
    s.name = channel_name(c);
    s.colour = c;
    const auto add = [&](const Bucket& b) {
      s.start.push_back(b.start);
      s.end.push_back(b.end);
      s.low.push_back(sim::output_value(b.low[static_cast<size_t>(c)]));
      s.high.push_back(sim::output_value(b.high[static_cast<size_t>(c)]));
    };
    for (const Bucket& b : buckets_) add(b);
    if (in_filling_ > 0) add(filling_);
    all.push_back(std::move(s));
  }
  return all;
}

svg::Figure waveform_figure(const std::string& title, const WaveformRecorder& recorder) {
  svg::Figure f;
  f.title = title;
  svg::PlotPanel panel;
  panel.id = "outputs";
  panel.x.label = "\u0412\u0440\u0435\u043C\u044F, \u043C\u0441";  // "Время, мс"
  panel.y.label = "\u0412\u044B\u0445\u043E\u0434, \u0434\u043E\u043B\u0438 \u043F\u043E\u043B\u043D\u043E\u0439 "
                  "\u0448\u043A\u0430\u043B\u044B";  // "Выход, доли полной шкалы"
  panel.steps = recorder.steps();
  // Time from the start of the run to the end of its last pass.
  if (!panel.steps.empty() && !panel.steps[0].end.empty()) panel.x.max = panel.steps[0].end.back();
  f.panels.push_back(std::move(panel));
  return f;
}

svg::Figure bode_figure(const std::string& title, const std::vector<SweepPoint>& points) {
  svg::Figure f;
  f.title = title;
  svg::PlotCurve gain, phase;
  gain.name = "gain";
  phase.name = "phase";
  for (const SweepPoint& p : points) {
    gain.x.push_back(p.frequency_hz);
    gain.y.push_back(p.gain_db);
    phase.x.push_back(p.frequency_hz);
    phase.y.push_back(p.phase_deg);
  }
  svg::PlotAxis frequency;
  frequency.label = "\u0427\u0430\u0441\u0442\u043E\u0442\u0430, \u0413\u0446";  // "Частота, Гц"
  frequency.log = true;
  if (!points.empty()) {
    frequency.min = points.front().frequency_hz;
    frequency.max = points.back().frequency_hz;
  }
  svg::PlotPanel top, bottom;
  top.id = "gain";
  top.x = frequency;
  top.y.label = "\u0423\u0441\u0438\u043B\u0435\u043D\u0438\u0435, \u0434\u0411";  // "Усиление, дБ"
  top.curves.push_back(std::move(gain));
  bottom.id = "phase";
  bottom.x = frequency;
  bottom.y.label = "\u0424\u0430\u0437\u0430, \u0433\u0440\u0430\u0434\u0443\u0441\u044B";  // "Фаза, градусы"
  bottom.y.degrees = true;
  bottom.curves.push_back(std::move(phase));
  f.panels.push_back(std::move(top));
  f.panels.push_back(std::move(bottom));
  return f;
}

svg::PlotCurve peak_hold_curve(const std::vector<double>& levels, double bin_hz, double min_hz, double max_hz,
                               bool log_frequency, size_t columns) {
  svg::PlotCurve c;
  if (levels.empty() || !(bin_hz > 0) || !(max_hz > min_hz) || (log_frequency && !(min_hz > 0))) return c;
  // The bins within the range, and one beyond each end where there is one.
  const size_t last = levels.size() - 1;
  if (min_hz > static_cast<double>(last) * bin_hz) return c;  // the range lies past every bin
  const size_t first_in = static_cast<size_t>(std::clamp(std::ceil(min_hz / bin_hz), 0.0, static_cast<double>(last)));
  const size_t last_in = static_cast<size_t>(std::clamp(std::floor(max_hz / bin_hz), 0.0, static_cast<double>(last)));
  if (last_in < first_in) return c;
  if (last_in - first_in + 1 <= 2 * columns) {
    const size_t from = first_in > 0 && !(log_frequency && first_in == 1) ? first_in - 1 : first_in;
    const size_t to = std::min(last, last_in + 1);
    for (size_t b = from; b <= to; ++b) {
      c.x.push_back(static_cast<double>(b) * bin_hz);
      c.y.push_back(levels[b]);
    }
    return c;
  }
  // Column j holds the frequencies from edge(j) to edge(j + 1).
  const auto edge = [&](size_t j) {
    const double t = static_cast<double>(j) / static_cast<double>(columns);
    return log_frequency ? min_hz * std::pow(max_hz / min_hz, t) : min_hz + (max_hz - min_hz) * t;
  };
  size_t b = first_in;
  for (size_t j = 0; j < columns && b <= last_in; ++j) {
    const double end = j + 1 == columns ? max_hz : edge(j + 1);
    size_t top = b;
    bool any = false;
    while (b <= last_in && (static_cast<double>(b) * bin_hz < end || j + 1 == columns)) {
      if (!any || levels[b] > levels[top]) top = b;
      any = true;
      ++b;
    }
    if (!any) continue;  // a column narrower than a bin: the next takes it
    c.x.push_back(static_cast<double>(top) * bin_hz);
    c.y.push_back(levels[top]);
  }
  return c;
}

svg::Figure spectrum_figure(const std::string& title, const SpectrumPicture& picture) {
  svg::Figure f;
  f.title = title;
  svg::PlotPanel panel;
  panel.id = "spectrum";
  panel.x.label = "\u0427\u0430\u0441\u0442\u043E\u0442\u0430, \u0413\u0446";  // "Частота, Гц"
  panel.y.label = picture.density
                      ? "\u0423\u0440\u043E\u0432\u0435\u043D\u044C, \u0434\u0411 \u043E\u0442 \u043F\u043E\u043B\u043D\u043E\u0439 "
                        "\u0448\u043A\u0430\u043B\u044B \u043D\u0430 \u0413\u0446"  // "Уровень, дБ от полной шкалы на Гц"
                      : "\u0423\u0440\u043E\u0432\u0435\u043D\u044C, \u0434\u0411 \u043E\u0442 \u043F\u043E\u043B\u043D\u043E\u0439 "
                        "\u0448\u043A\u0430\u043B\u044B";  // "Уровень, дБ от полной шкалы"
  panel.x.log = picture.log_frequency;
  const size_t bins = picture.levels.empty() ? 0 : picture.levels[0].size();
  double min_hz = picture.min_hz, max_hz = picture.max_hz;
  if (!(max_hz > min_hz) && bins > 1) {
    min_hz = picture.log_frequency ? picture.bin_hz : 0;
    max_hz = static_cast<double>(bins - 1) * picture.bin_hz;
  }
  double top = SPECTRUM_FLOOR_DB, low = 0;
  for (size_t k = 0; k < picture.channels.size(); ++k) {
    svg::PlotCurve c =
        peak_hold_curve(picture.levels[k], picture.bin_hz, min_hz, max_hz, picture.log_frequency, PEAK_HOLD_COLUMNS);
    c.name = channel_name(picture.channels[k]);
    c.colour = picture.channels[k];
    for (size_t p = 0; p < c.x.size(); ++p) {
      if (c.x[p] < min_hz || c.x[p] > max_hz) continue;
      top = std::max(top, c.y[p]);
      low = std::min(low, c.y[p]);
    }
    panel.curves.push_back(std::move(c));
  }
  // The peaks (picture.peaks) are for the labelled points of the plot, once the
  // SVG writer draws them.
  if (max_hz > min_hz) {
    panel.x.min = min_hz;
    panel.x.max = max_hz;
  }
  // From a little above the strongest level down 150 dB at most (below that lie the
  // rounding of the arithmetic and the floor of empty bins), widened to whole ticks.
  const double high = std::ceil((top + 1) / 10) * 10;
  const std::vector<double> ticks = svg::linear_ticks(std::max(std::floor(low / 10) * 10, high - 150), high, 5, false);
  if (ticks.size() >= 2) {
    panel.y.min = ticks.front();
    panel.y.max = ticks.back();
  }
  f.panels.push_back(std::move(panel));
  return f;
}

}  // namespace workbench
