/*
 * Turns measurements into svg::Figure descriptions: waveforms, frequency responses, step and other
 * responses, and spectra. The figure functions fill panels with curves or steps, add markers and
 * notes, set the axis limits and move the panels into the figure last. WaveformRecorder is the
 * part with state: it takes passes as a run goes on, and waveform_figure reads it afterwards. A
 * reference overlay starts in read_reference, whose rising frequencies and unwrapped phases
 * bode_figure then relies on.
 */
#include "workbench/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/scales.h"
#include "workbench/spectrum.h"

namespace workbench {

namespace {

// A path without a slash comes back whole.
std::string leaf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string channel_name(int c) { return "OUT" + std::to_string(c); }

const char* const FREQUENCY_LABEL = "\u0427\u0430\u0441\u0442\u043E\u0442\u0430, \u0413\u0446";  // "Частота, Гц"

}  // namespace

// Times and limits on the axis stay in milliseconds; scale converts them for reading. A span of
// 2500 ms reads as 2.5 s and one of 0.4 ms as 400 microseconds, while the middle case keeps the
// axis's default scale.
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

// The limit is rounded down to an even number and is at least 2 (7 gives 6, 0 gives 2), because
// merge_pairs would drop the last bucket of an odd count.
WaveformRecorder::WaveformRecorder(uint8_t mask, size_t max_buckets)
    : mask_(mask), max_buckets_(std::max<size_t>(2, max_buckets & ~size_t{1})) {
  buckets_.reserve(max_buckets_);
}

// Keeps the lowest and highest held value of each channel over width_ passes a bucket. When the
// list is full its pairs are merged and width_ doubles, so a run of any length fits the same
// memory. With a limit of 4 and a width of 1, four passes leave two buckets of 2 passes, and four
// more leave two buckets of 4.
void WaveformRecorder::pass_done(long long, double sim_time, const HeldOutputs& held) {
  if (in_filling_ == 0) {
    // A bucket starts where the pass before it ended, so neighbouring buckets meet without a gap.
    filling_.start = last_time_;
    filling_.low = filling_.high = held;
  } else {
    for (size_t c = 0; c < held.size(); ++c) {
      filling_.low[c] = std::min(filling_.low[c], held[c]);
      filling_.high[c] = std::max(filling_.high[c], held[c]);
    }
  }
  // The end is moved at each pass, not just when the bucket is full, so that steps() can show a
  // bucket still being filled.
  filling_.end = last_time_ = sim_time;
  ++passes_;
  if (++in_filling_ < width_) return;
  buckets_.push_back(filling_);
  in_filling_ = 0;
  // Merging as soon as the limit is reached keeps the list within what the constructor reserved.
  // in_filling_ is 0 here, so no half-filled bucket straddles the change of width.
  if (buckets_.size() == max_buckets_) merge_pairs();
}

void WaveformRecorder::merge_pairs() {
  // Works in place: bucket k is written only after buckets 2k and 2k + 1 have been read, and later
  // pairs lie further on.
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

// Gives one series for each channel in the mask, all with the same bucket times. The buckets keep
// raw 16-bit samples, and the conversion to parts of full scale happens only here.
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
    // The passes since the last full bucket are shown as a shorter one; without it the end of the
    // run, or the whole of a very short run, would be missing.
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

namespace {

// Unwraps degrees in place: each differs from the one before by at most 180.
void unwrap_degrees(std::vector<double>& phases) {
  // Goes left to right, so each value is compared with a neighbour already corrected: 170, -170
  // differ by -340, whose remainder is 20, and become 170, 190. Beside a value that is not finite
  // nothing is changed, and the unwrapping starts afresh after it.
  for (size_t k = 1; k < phases.size(); ++k)
    if (std::isfinite(phases[k]) && std::isfinite(phases[k - 1]))
      phases[k] = phases[k - 1] + std::remainder(phases[k] - phases[k - 1], 360.0);
}

// The reference's phase moved by whole turns to lie nearest the measured one at
// the first measured frequency the reference spans.
std::vector<double> aligned_phase(const std::vector<double>& f, const std::vector<double>& deg, const BodeCurve& curve) {
  // Only one measured point decides the shift, which is then added to the whole curve so that its
  // shape is kept. If no fitted point lies within the reference's range, the phases come back
  // unchanged.
  std::vector<double> out = deg;
  for (const SweepPoint& p : curve.points) {
    if (!p.fitted || !std::isfinite(p.phase_deg) || f.empty() || p.frequency_hz < f.front() || p.frequency_hz > f.back())
      continue;
    // Finds the reference point just below the measured frequency, or on the first one. It is not
    // interpolated, as the phase is needed only to the nearest whole turn.
    size_t k = 0;
    while (k + 1 < f.size() && f[k + 1] < p.frequency_hz) ++k;
    // A measured -350 against a reference of 5 gives round(-355 / 360) = -1, which moves the
    // reference to -355.
    const double turns = std::round((p.phase_deg - deg[k]) / 360.0);
    for (double& v : out) v += turns * 360.0;
    break;
  }
  return out;
}

std::string mark_hz(double hz) { return readout_hz(hz) + " \u0413\u0446"; }  // " Гц"

// A design's realised and ideal responses dashed over the measured curves, within
// the sweep; the gain axis spans what was measured, so that a design's deep stop
// band runs off it.
void add_reference(const ReferenceResponse& ref, const std::vector<BodeCurve>& curves, const svg::PlotAxis& frequency,
                   svg::PlotPanel& gain, svg::PlotPanel& phase) {
  // "реализованный расчёт" and "идеальный расчёт": the design's two curves.
  const std::string realised = "\u0440\u0435\u0430\u043B\u0438\u0437\u043E\u0432\u0430\u043D\u043D\u044B\u0439 \u0440\u0430\u0441\u0447\u0451\u0442";
  const std::string ideal = "\u0438\u0434\u0435\u0430\u043B\u044C\u043D\u044B\u0439 \u0440\u0430\u0441\u0447\u0451\u0442";
  const auto add = [&](const std::string& name, int colour, const std::vector<double>& db, const std::vector<double>& deg) {
    // The ideal columns are optional in the reference, and without them that curve is left out.
    if (db.empty()) return;
    svg::PlotCurve g, ph;
    g.name = ph.name = name;
    g.colour = ph.colour = colour;
    g.dashed = ph.dashed = true;
    // Aligned with the first measured curve even where there are several, so the list must not be
    // empty; bode_figure checks that before calling.
    const std::vector<double> aligned = aligned_phase(ref.frequency_hz, deg, curves.front());
    for (size_t k = 0; k < ref.frequency_hz.size(); ++k) {
      const double hz = ref.frequency_hz[k];
      if (!(hz >= frequency.min && hz <= frequency.max)) continue;  // within the measured sweep
      // The design's floor stands for no signal at all: no value, no phase.
      const bool silent = db[k] <= REFERENCE_FLOOR_DB;
      g.x.push_back(hz);
      // A silent point still gets an entry, which keeps x and y of equal length.
      g.y.push_back(silent ? NAN : db[k]);
      ph.x.push_back(hz);
      ph.y.push_back(silent ? NAN : aligned[k]);
    }
    gain.curves.push_back(std::move(g));
    phase.curves.push_back(std::move(ph));
  };
  add(realised, 3, ref.realised_db, ref.realised_deg);
  add(ideal, 2, ref.ideal_db, ref.ideal_deg);
  // The gain axis spans what was measured; a design's deep stop band runs off it.
  double low = INFINITY, high = -INFINITY;
  for (const BodeCurve& c : curves)
    for (const SweepPoint& p : c.points)
      if (p.fitted && std::isfinite(p.gain_db)) {
        low = std::min(low, p.gain_db);
        high = std::max(high, p.gain_db);
      }
  // With no fitted point the limits are still infinite the wrong way round and the test fails, as
  // it does for a perfectly flat gain; the axis then keeps its own limits. For gains from -60 to 0
  // dB the pad is 1.2 dB, and ticks are asked for from -61.2 to 1.2.
  if (low < high) {
    const double pad = (high - low) * 0.02;
    const std::vector<double> ticks = svg::linear_ticks(low - pad, high + pad, 5, false);
    if (ticks.size() >= 2) {
      gain.y.min = ticks.front();
      gain.y.max = ticks.back();
    }
  }
}

}  // namespace

// Builds four panels over one frequency axis and hands over delay and residual only when the
// options ask for them. The limits of the frequency axis must be known before it is copied into
// the panels.
svg::Figure bode_figure(const std::string& title, const std::vector<BodeCurve>& curves, const BodeOptions& options) {
  svg::Figure f;
  f.title = title;
  f.subtitle = options.subtitle;
  svg::PlotAxis frequency;
  frequency.label = FREQUENCY_LABEL;
  frequency.log = !options.linear;
  frequency.si = true;
  double lo = INFINITY, hi = -INFINITY;
  for (const BodeCurve& c : curves)
    if (!c.points.empty()) {
      // Taking the first and last point as the extremes needs points in rising order of frequency.
      lo = std::min(lo, static_cast<double>(c.points.front().frequency_hz));
      hi = std::max(hi, static_cast<double>(c.points.back().frequency_hz));
    }
  // A sweep of a single frequency has no width, so the axis keeps its default limits.
  if (lo < hi) {
    frequency.min = lo;
    frequency.max = hi;
  }
  svg::PlotPanel gain, phase, delay, residual;
  gain.id = "gain";
  gain.x = frequency;
  gain.y.label = "\u0423\u0441\u0438\u043B\u0435\u043D\u0438\u0435, \u0434\u0411";  // "Усиление, дБ"
  phase.id = "phase";
  phase.x = frequency;
  phase.y.label = "\u0424\u0430\u0437\u0430, \u0433\u0440\u0430\u0434\u0443\u0441\u044B";  // "Фаза, градусы"
  phase.y.degrees = true;
  delay.id = "delay";
  delay.x = frequency;
  delay.y.label = "\u0413\u0440\u0443\u043F\u043F\u043E\u0432\u0430\u044F \u0437\u0430\u0434\u0435\u0440\u0436\u043A\u0430, \u043C\u0441";  // "Групповая задержка, мс"
  residual.id = "residual";
  residual.x = frequency;
  residual.y.label = "\u041E\u0441\u0442\u0430\u0442\u043E\u043A \u043F\u043E\u0434\u0433\u043E\u043D\u043A\u0438, \u0434\u0411";  // "Остаток подгонки, дБ"

  // A lone curve is named after its quantity and drawn in colour 0; several are named and coloured
  // after their output channels, in every panel alike.
  const bool several = curves.size() > 1;
  for (const BodeCurve& c : curves) {
    const std::string name = channel_name(c.output);
    svg::PlotCurve g, ph, d, r;
    g.name = ph.name = d.name = r.name = several ? name : std::string();
    g.colour = ph.colour = d.colour = r.colour = several ? c.output : 0;
    if (!several) {
      g.name = "gain";
      ph.name = "phase";
      d.name = "delay";
      r.name = "residual";
    }
    // Beside a design's curves the measured one says what it is.
    if (options.reference != nullptr && !several) g.legend = ph.legend = name + ", \u0438\u0437\u043C\u0435\u0440\u0435\u043D\u0438\u0435";  // ", измерение"
    // Indexed beside the points below, so it has to hold one delay for each point.
    const std::vector<double> delays = group_delays_ms(c.points);
    for (size_t k = 0; k < c.points.size(); ++k) {
      const SweepPoint& p = c.points[k];
      const double hz = p.frequency_hz;
      g.x.push_back(hz);
      g.y.push_back(p.gain_db);
      ph.x.push_back(hz);
      ph.y.push_back(p.phase_deg);
      d.x.push_back(hz);
      d.y.push_back(delays[k]);
      r.x.push_back(hz);
      r.y.push_back(p.residual_db);
    }
    if (several) g.name = ph.name = d.name = r.name = name;

    // The readouts: a note over the gain panel, and marks on it.
    const BodeReadouts ro = bode_readouts(c.points);
    const int colour = several ? c.output : -1;
    // The -3 dB marks are relative to the peak: a peak at -1 dB puts the horizontal line at -4 dB.
    // A notch's depth is counted down from the peak as well, so a depth of 40 dB below that peak
    // is drawn at -41 dB.
    if (ro.any) {
      gain.notes.push_back((several || options.reference ? name + ": " : std::string()) + bode_summary(ro));
      gain.markers.push_back({svg::PlotMarker::Kind::Point, ro.peak_hz, ro.peak_db,
                              mark_hz(ro.peak_hz) + ", " + readout_db(ro.peak_db), colour});
      for (const double hz : ro.minus3_hz)
        gain.markers.push_back({svg::PlotMarker::Kind::Vertical, hz, 0, "-3 \u0434\u0411: " + mark_hz(hz), colour});
      if (!ro.minus3_hz.empty())
        gain.markers.push_back({svg::PlotMarker::Kind::Horizontal, 0, ro.peak_db - 3, several ? std::string() : "-3 \u0434\u0411", colour});
      if (ro.notch && std::isfinite(ro.depth_db)) {
        const double notch_db = ro.peak_db - ro.depth_db;
        gain.markers.push_back({svg::PlotMarker::Kind::Point, ro.notch_hz, notch_db,
                                mark_hz(ro.notch_hz) + ", " + readout_db(notch_db), colour});
      }
    }
    gain.curves.push_back(std::move(g));
    phase.curves.push_back(std::move(ph));
    delay.curves.push_back(std::move(d));
    residual.curves.push_back(std::move(r));
  }
  // Has to come after the measured curves are in place and before the panels are moved into the
  // figure, because it appends to gain and phase and may reset the gain limits.
  if (options.reference != nullptr && !curves.empty()) add_reference(*options.reference, curves, frequency, gain, phase);
  // The small tolerance still marks half the rate when the last sweep frequency falls short of it
  // by rounding alone; at 15000 Hz it allows 0.000015 Hz.
  if (options.nyquist_hz > 0 && frequency.max >= options.nyquist_hz * (1 - 1e-9)) {
    const svg::PlotMarker half{svg::PlotMarker::Kind::Vertical, options.nyquist_hz, 0, "fs/2 = " + mark_hz(options.nyquist_hz), -1};
    gain.markers.push_back(half);
    // The phase panel gets the same line without its text, which the gain panel already shows.
    svg::PlotMarker quiet = half;
    quiet.label.clear();
    phase.markers.push_back(quiet);
  }
  f.panels.push_back(std::move(gain));
  f.panels.push_back(std::move(phase));
  if (options.group_delay) f.panels.push_back(std::move(delay));
  if (options.residual) f.panels.push_back(std::move(residual));
  return f;
}

// Draws one output channel with a step for every sample, and for a step response adds the settling
// band, the settling time and the overshoot. The run must have a time for each sample.
svg::Figure response_figure(const std::string& title, const std::string& subtitle, const ResponseRun& run,
                            const ResponseSetup& setup) {
  svg::Figure f;
  f.title = title;
  f.subtitle = subtitle;
  svg::PlotPanel panel;
  panel.id = "response";
  const double end = run.time_ms.empty() ? 0 : run.time_ms.back();
  panel.x = time_axis(end);
  if (end > 0) panel.x.max = end;
  panel.y.label = "\u0412\u044B\u0445\u043E\u0434, \u0434\u043E\u043B\u0438 \u043F\u043E\u043B\u043D\u043E\u0439 "
                  "\u0448\u043A\u0430\u043B\u044B";  // "Выход, доли полной шкалы"
  svg::PlotSteps s;
  s.name = channel_name(setup.output);
  s.colour = setup.output;
  std::vector<double> values;
  double start = 0;
  for (size_t k = 0; k < run.samples.size(); ++k) {
    const double v = sim::output_value(run.samples[k]);
    values.push_back(v);
    // A sample's step runs from the time of the sample before it, or 0 for the first, to its own
    // time. Low and high are equal because nothing is merged here.
    s.start.push_back(start);
    s.end.push_back(run.time_ms[k]);
    s.low.push_back(v);
    s.high.push_back(v);
    start = run.time_ms[k];
  }
  panel.steps.push_back(std::move(s));
  if (setup.kind == ResponseKind::Step) {
    const StepReadouts r = step_readouts(values, run.time_ms);
    if (r.any) {
      panel.notes.push_back(step_summary(r));
      // The band is never narrower than one unit of the output's full scale, so a very small
      // change does not shrink it to nothing.
      const double band = std::max(SETTLE_BAND * std::fabs(r.final_value - r.initial), 1.0 / sim::OUTPUT_FULL_SCALE);
      panel.markers.push_back({svg::PlotMarker::Kind::Horizontal, 0, r.final_value + band, "\u00B12 %", -1});
      panel.markers.push_back({svg::PlotMarker::Kind::Horizontal, 0, r.final_value - band, "", -1});
      // The settling time is shown in the axis's own unit: the scale picks the same milliseconds,
      // seconds or microseconds that time_axis chose.
      if (r.settled)
        panel.markers.push_back({svg::PlotMarker::Kind::Vertical, r.settling_ms, 0,
                                 "\u0443\u0441\u0442\u0430\u043D\u043E\u0432\u043B\u0435\u043D\u0438\u0435 " +  // "установление "
                                     readout_hz(r.settling_ms * panel.x.scale) +
                                     (panel.x.scale == 1 ? " \u043C\u0441" : panel.x.scale < 1 ? " \u0441" : " \u043C\u043A\u0441"),
                                 -1});
      if (r.overshoot_percent > 0) {
        size_t peak = 0;
        const double change = r.final_value - r.initial;
        // Multiplying by the change lets one test serve both directions. For a fall from 0.5 to
        // -0.5 the change is -1, so -0.6 beats -0.5 since -0.1 x -1 is positive. The strict
        // comparison keeps the first of equal peaks.
        for (size_t k = 1; k < values.size(); ++k)
          if ((values[k] - values[peak]) * change > 0) peak = k;
        char label[64];
        std::snprintf(label, sizeof label, "%.2f %%", r.overshoot_percent);
        // The mark stands in the middle of the peak's step, between the previous sample's time and
        // its own; the first step begins at 0, hence half of its end time.
        panel.markers.push_back({svg::PlotMarker::Kind::Point, (peak > 0 ? run.time_ms[peak - 1] + run.time_ms[peak] : run.time_ms[0]) / 2,
                                 values[peak], label, setup.output});
      }
    }
  }
  f.panels.push_back(std::move(panel));
  return f;
}

// Reads comma-separated text in two stages, first into rows of fields and then into numbers, and
// returns an empty string on success or a message on failure. The reference is emptied at the
// start, but after a bad row it holds the rows before that one, with phases not yet unwrapped, so
// the returned text must be looked at first.
std::string read_reference(const std::string& text, ReferenceResponse& reference) {
  reference = {};
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line feed is still read.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    std::vector<std::string> fields;
    size_t from = 0;
    // Splits at every comma and knows no quoting: two commas in a row give an empty field, and an
    // empty line gives one empty field.
    for (;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(std::move(fields));
  }
  const std::vector<std::string> wanted = {"freq_hz", "realised_db", "realised_deg", "ideal_db", "ideal_deg"};
  // "нет заголовка freq_hz,realised_db,realised_deg"
  const std::string no_header =
      "\u043D\u0435\u0442 \u0437\u0430\u0433\u043E\u043B\u043E\u0432\u043A\u0430 freq_hz,realised_db,realised_deg";
  if (rows.empty() || rows[0].size() < 3) return no_header;
  for (size_t k = 0; k < 3; ++k)
    if (rows[0][k] != wanted[k]) return no_header;
  // The ideal curve is read only when both of its columns are named in their places; other columns
  // after the third are ignored.
  const bool ideal = rows[0].size() >= 5 && rows[0][3] == wanted[3] && rows[0][4] == wanted[4];
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() == 1 && rows[r][0].empty()) continue;  // the line end of the last row
    double v[5] = {};
    const size_t needed = ideal ? 5 : 3;
    bool ok = rows[r].size() >= needed;
    for (size_t k = 0; ok && k < needed; ++k) {
      char* end = nullptr;
      v[k] = std::strtod(rows[r][k].c_str(), &end);
      // The whole field must be a number: "12x" stops short of its end, an empty field is refused,
      // and "nan" or "inf" parse but are not finite.
      ok = !rows[r][k].empty() && *end == '\0' && std::isfinite(v[k]);
    }
    // Frequencies must be positive, for the logarithmic axis, and strictly rising, for the search
    // in aligned_phase; a repeated frequency is therefore an error.
    ok = ok && v[0] > 0 && (reference.frequency_hz.empty() || v[0] > reference.frequency_hz.back());
    // The number in the message counts the header as row 1 and includes blank rows, so it matches
    // the line in the text.
    if (!ok) return "\u0441\u0442\u0440\u043E\u043A\u0430 " + std::to_string(r + 1) + ": \u043D\u0435 \u0447\u0438\u0441\u043B\u0430 \u0432 \u043F\u043E\u0440\u044F\u0434\u043A\u0435 \u0447\u0430\u0441\u0442\u043E\u0442";  // "строка N: не числа в порядке частот"
    reference.frequency_hz.push_back(v[0]);
    reference.realised_db.push_back(v[1]);
    reference.realised_deg.push_back(v[2]);
    if (ideal) {
      reference.ideal_db.push_back(v[3]);
      reference.ideal_deg.push_back(v[4]);
    }
  }
  if (reference.frequency_hz.size() < 2)
    return "\u043C\u0435\u043D\u044C\u0448\u0435 \u0434\u0432\u0443\u0445 \u0441\u0442\u0440\u043E\u043A";  // "меньше двух строк"
  unwrap_degrees(reference.realised_deg);
  unwrap_degrees(reference.ideal_deg);
  return {};
}

// Reduces a spectrum to what a picture can show. Up to two bins a column are given one by one;
// beyond that a column gives only its strongest bin, so a narrow tone is not lost between columns.
svg::PlotCurve peak_hold_curve(const std::vector<double>& levels, double bin_hz, double min_hz, double max_hz,
                               bool log_frequency, size_t columns) {
  svg::PlotCurve c;
  // The negated comparisons turn away NaN along with empty ranges, and a logarithmic axis cannot
  // start at 0 Hz.
  if (levels.empty() || !(bin_hz > 0) || !(max_hz > min_hz) || (log_frequency && !(min_hz > 0))) return c;
  // The bins within the range, and one beyond each end where there is one.
  const size_t last = levels.size() - 1;
  if (min_hz > static_cast<double>(last) * bin_hz) return c;  // the range lies past every bin
  // Rounds inwards: with bins of 10 Hz, a range of 25 to 47 Hz takes bins 3 to 4. Clamping comes
  // before the cast so that a negative or very large limit still gives a valid index.
  const size_t first_in = static_cast<size_t>(std::clamp(std::ceil(min_hz / bin_hz), 0.0, static_cast<double>(last)));
  const size_t last_in = static_cast<size_t>(std::clamp(std::floor(max_hz / bin_hz), 0.0, static_cast<double>(last)));
  // A range lying between two bins, such as 21 to 29 Hz with bins of 10 Hz, has first 3 and last 2
  // and yields no curve.
  if (last_in < first_in) return c;
  if (last_in - first_in + 1 <= 2 * columns) {
    // The extra bin on either side lets the line run on to the edges of the range. On a
    // logarithmic axis bin 0 is not added, as 0 Hz has no place there.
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
    // Logarithmic columns have equal ratios: from 10 to 1000 Hz in two columns, the middle edge is
    // at 100 Hz.
    const double t = static_cast<double>(j) / static_cast<double>(columns);
    return log_frequency ? min_hz * std::pow(max_hz / min_hz, t) : min_hz + (max_hz - min_hz) * t;
  };
  // This index only moves forward across the columns, so no bin is counted twice.
  size_t b = first_in;
  for (size_t j = 0; j < columns && b <= last_in; ++j) {
    const double end = j + 1 == columns ? max_hz : edge(j + 1);
    size_t top = b;
    bool any = false;
    // A column's upper edge belongs to the next one. The last column has none after it and takes
    // all that remains, including a bin exactly at max_hz.
    while (b <= last_in && (static_cast<double>(b) * bin_hz < end || j + 1 == columns)) {
      if (!any || levels[b] > levels[top]) top = b;
      any = true;
      ++b;
    }
    if (!any) continue;  // a column narrower than a bin: the next takes it
    // The point keeps the strongest bin's own frequency rather than the column's centre, so tones
    // are not shifted.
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
  panel.x.label = FREQUENCY_LABEL;
  panel.x.si = true;
  panel.y.label = picture.density
                      ? "\u0423\u0440\u043E\u0432\u0435\u043D\u044C, \u0434\u0411 \u043E\u0442 \u043F\u043E\u043B\u043D\u043E\u0439 "
                        "\u0448\u043A\u0430\u043B\u044B \u043D\u0430 \u0413\u0446"  // "Уровень, дБ от полной шкалы на Гц"
                      : "\u0423\u0440\u043E\u0432\u0435\u043D\u044C, \u0434\u0411 \u043E\u0442 \u043F\u043E\u043B\u043D\u043E\u0439 "
                        "\u0448\u043A\u0430\u043B\u044B";  // "Уровень, дБ от полной шкалы"
  panel.x.log = picture.log_frequency;
  // The first channel's length stands for all of them when the whole range is chosen below.
  const size_t bins = picture.levels.empty() ? 0 : picture.levels[0].size();
  double min_hz = picture.min_hz, max_hz = picture.max_hz;
  // Without a usable range the whole spectrum is shown, starting at bin 1 on a logarithmic axis
  // because bin 0 is at 0 Hz.
  if (!(max_hz > min_hz) && bins > 1) {
    min_hz = picture.log_frequency ? picture.bin_hz : 0;
    max_hz = static_cast<double>(bins - 1) * picture.bin_hz;
  }
  double top = SPECTRUM_FLOOR_DB, low = 0;
  for (size_t k = 0; k < picture.channels.size(); ++k) {
    // Needs a list of levels for every channel; the peaks further down may be fewer.
    svg::PlotCurve c =
        peak_hold_curve(picture.levels[k], picture.bin_hz, min_hz, max_hz, picture.log_frequency, PEAK_HOLD_COLUMNS);
    c.name = channel_name(picture.channels[k]);
    c.colour = picture.channels[k];
    c.peak_hold = true;
    for (size_t p = 0; p < c.x.size(); ++p) {
      // The curve can include a neighbour bin beyond either end, which must not stretch the level
      // axis.
      if (c.x[p] < min_hz || c.x[p] > max_hz) continue;
      top = std::max(top, c.y[p]);
      low = std::min(low, c.y[p]);
    }
    panel.curves.push_back(std::move(c));
  }
  // The strongest peaks within the range, each a labelled point; where channels
  // peak at one frequency the first channel's label says it, and the others'
  // rings stand unlabelled rather than written over each other.
  for (size_t k = 0; k < picture.peaks.size() && k < picture.channels.size(); ++k)
    for (const SpectrumPeak& peak : picture.peaks[k]) {
      const double hz = peak.bin * picture.bin_hz;
      if (max_hz > min_hz && (hz < min_hz || hz > max_hz)) continue;
      if (picture.log_frequency && !(hz > 0)) continue;
      // A peak counts as told when a labelled marker stands within two bins of it: with bins of 10
      // Hz, a label at 1000 Hz covers a peak at 1015 Hz.
      const bool told = std::any_of(panel.markers.begin(), panel.markers.end(), [&](const svg::PlotMarker& m) {
        return !m.label.empty() && std::fabs(m.x - hz) <= 2 * picture.bin_hz;
      });
      panel.markers.push_back({svg::PlotMarker::Kind::Point, hz, peak.level_db,
                               told ? std::string() : mark_hz(hz) + ", " + readout_db(peak.level_db), picture.channels[k]});
    }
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
