/*
 * Captures a run's input values, then turns them and the matching output values into gain, phase
 * and coherence for each frequency bin. Input and output are paired by index, so the samples
 * RecordedInput skips must match those left out of the output. The estimate sums power and cross
 * spectra over the segments before it forms any ratio, and its points then go to text rows or a
 * two-panel figure.
 */
#include "workbench/transfer.h"

#include <kissfft/kissfft.hh>

#include <cmath>
#include <complex>
#include <cstdio>

#include "isa/instruction.h"
#include "workbench/windows.h"

namespace workbench {

bool RecordedInput::sample(double sim_time, int32_t& value) {
  if (!inner_.sample(sim_time, value)) return false;
  // The count goes up for skipped samples too: with skip_ 2, the samples counted 0 and 1 are
  // dropped and the third is the first one stored. A failed read returns earlier and changes
  // neither the count nor the list.
  if (taken_++ >= skip_) values_.push_back(static_cast<double>(value) / isa::DATA_WORD_SCALE);
  return true;
}

std::vector<TransferPoint> transfer_estimate(const std::vector<double>& x, const std::vector<double>& y,
                                             const WelchSettings& settings, double rate_hz) {
  const size_t n = std::min(x.size(), y.size());
  const Segmenting cut = segmenting(n, settings);
  const int segments = std::max(1, settings.segments);
  const size_t length = spectrum_length(cut.segment);
  const size_t half = length / 2;
  const std::vector<double> w = window_values(settings.window, cut.segment);
  std::vector<double> sxx(half + 1, 0.0), syy(half + 1, 0.0);
  std::vector<std::complex<double>> sxy(half + 1, 0.0);
  // Built for half complex points because transform_real takes twice that many real values, so
  // length must be even.
  kissfft<double> transform(half, false);
  // Each segment rewrites only the first cut.segment entries; the zeros after them stay as padding
  // for the transform.
  std::vector<double> wx(length, 0.0), wy(length, 0.0);
  std::vector<std::complex<double>> bx(half), by(half);
  for (int s = 0; s < segments; ++s) {
    const size_t first = static_cast<size_t>(s) * cut.step;
    for (size_t k = 0; k < cut.segment; ++k) {
      wx[k] = w[k] * x[first + k];
      wy[k] = w[k] * y[first + k];
    }
    transform.transform_real(wx.data(), bx.data());
    transform.transform_real(wy.data(), by.data());
    // kissfft's real transform packs bin 0 and bin `half` (both real) in the first value.
    const auto add = [&](size_t k, std::complex<double> a, std::complex<double> b) {
      sxx[k] += std::norm(a);
      syy[k] += std::norm(b);
      // Conjugating the input makes the argument the output's phase minus the input's; swapping
      // the two would flip the sign of every phase.
      sxy[k] += std::conj(a) * b;
    };
    add(0, bx[0].real(), by[0].real());
    add(half, bx[0].imag(), by[0].imag());
    for (size_t k = 1; k < half; ++k) add(k, bx[k], by[k]);
  }
  std::vector<TransferPoint> points(half + 1);
  double previous = 0;
  bool any = false;
  for (size_t k = 0; k <= half; ++k) {
    TransferPoint& p = points[k];
    p.frequency_hz = static_cast<double>(k) * rate_hz / static_cast<double>(length);
    // Written as a negated comparison so that a NaN sum lands here as well as zero. The skipped
    // bin leaves previous alone, so unwrapping resumes from the last valid phase.
    if (!(sxx[k] > 0)) {
      p.gain_db = p.phase_deg = p.coherence = NAN;
      continue;
    }
    // The sums are never divided by the segment count or window power, since such factors cancel
    // here and in the coherence.
    const std::complex<double> h = sxy[k] / sxx[k];
    p.gain_db = 20.0 * std::log10(std::abs(h));
    // With a single segment this comes to 1, up to rounding, whatever the signals; only averaging
    // over several makes it informative.
    p.coherence = syy[k] > 0 ? std::norm(sxy[k]) / (sxx[k] * syy[k]) : NAN;
    double phase = std::arg(h) * (180.0 / M_PI);
    // Moves the phase by whole turns to within 180 degrees of the previous one: after 170, a raw
    // -175 gives round(-345 / 360) = -1 and becomes 185.
    if (any) phase -= 360.0 * std::round((phase - previous) / 360.0);
    p.phase_deg = phase;
    previous = phase;
    any = true;
  }
  return points;
}

std::string transfer_row(const TransferPoint& point) {
  const auto number = [](double v, const char* format) {
    if (std::isnan(v)) return std::string("nan");
    if (std::isinf(v)) return std::string(v > 0 ? "inf" : "-inf");
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  return number(point.frequency_hz, "%.4f") + "," + number(point.gain_db, "%.4f") + "," +
         number(point.phase_deg, "%.3f") + "," + number(point.coherence, "%.4f") + "\n";
}

svg::Figure transfer_figure(const std::string& title, const std::vector<TransferPoint>& points, double min_hz,
                            double max_hz) {
  svg::Figure f;
  f.title = title;
  svg::PlotCurve gain, phase;
  gain.name = "gain";
  phase.name = "phase";
  for (const TransferPoint& p : points) {
    // With min_hz above 0 this also drops bin 0, which a log axis cannot place.
    if (p.frequency_hz < min_hz || p.frequency_hz > max_hz) continue;
    gain.x.push_back(p.frequency_hz);
    gain.y.push_back(p.gain_db);
    phase.x.push_back(p.frequency_hz);
    phase.y.push_back(p.phase_deg);
  }
  svg::PlotAxis frequency;
  frequency.label = "\u0427\u0430\u0441\u0442\u043E\u0442\u0430, \u0413\u0446";  // "Частота, Гц"
  frequency.log = true;
  frequency.si = true;
  frequency.min = min_hz;
  frequency.max = max_hz;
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

}  // namespace workbench
