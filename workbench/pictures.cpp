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

const char* const FREQUENCY_LABEL = "\u0427\u0430\u0441\u0442\u043E\u0442\u0430, \u0413\u0446";  // "Частота, Гц"

}  // namespace

svg::PlotAxis time_axis(double span_ms) {
  svg::PlotAxis axis;
  // "Время, мкс", "Время, мс", "Время, с": the unit in which the span reads 1 to 1000.
  const std::string time = "\u0412\u0440\u0435\u043C\u044F, ";
  if (span_ms >= 1000) {
    axis.label = time + "\u0441";
    axis.scale = 1e-3;
  } else if (span_ms < 1) {
    axis.label = time + "\u043C\u043A\u0441";
    axis.scale = 1e3;
  } else {
    axis.label = time + "\u043C\u0441";
  }
  return axis;
}

namespace {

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
  panel.y.label = "\u0412\u044B\u0445\u043E\u0434, \u0434\u043E\u043B\u0438 \u043F\u043E\u043B\u043D\u043E\u0439 "
                  "\u0448\u043A\u0430\u043B\u044B";  // "Выход, доли полной шкалы"
  panel.steps = recorder.steps();
  // Time from the start of the run to the end of its last pass.
  const double end = !panel.steps.empty() && !panel.steps[0].end.empty() ? panel.steps[0].end.back() : 0;
  panel.x = time_axis(end);
  if (end > 0) panel.x.max = end;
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
  frequency.label = FREQUENCY_LABEL;
  frequency.log = true;
  frequency.si = true;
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

svg::Figure spectrum_figure(const std::string& title, double bin_hz, const std::vector<int>& channels,
                       const std::vector<std::vector<double>>& levels) {
  svg::Figure f;
  f.title = title;
  svg::PlotPanel panel;
  panel.id = "spectrum";
  panel.x.label = FREQUENCY_LABEL;
  panel.x.si = true;
  panel.y.label = "\u0423\u0440\u043E\u0432\u0435\u043D\u044C, \u0434\u0411 \u043E\u0442 \u043F\u043E\u043B\u043D\u043E\u0439 "
                  "\u0448\u043A\u0430\u043B\u044B";  // "Уровень, дБ от полной шкалы"
  double top = SPECTRUM_FLOOR_DB, low = 0;
  for (size_t k = 0; k < channels.size(); ++k) {
    svg::PlotCurve c;
    c.name = channel_name(channels[k]);
    c.colour = channels[k];
    c.peak_hold = true;
    for (size_t b = 0; b < levels[k].size(); ++b) {
      c.x.push_back(static_cast<double>(b) * bin_hz);
      c.y.push_back(levels[k][b]);
      top = std::max(top, levels[k][b]);
      low = std::min(low, levels[k][b]);
    }
    panel.curves.push_back(std::move(c));
  }
  if (!levels.empty() && !levels[0].empty()) {
    panel.x.min = 0;
    panel.x.max = static_cast<double>(levels[0].size() - 1) * bin_hz;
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
