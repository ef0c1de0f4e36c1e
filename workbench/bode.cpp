/*
 * Reduces a frequency sweep to the figures a Bode plot is read for and renders them as text.
 * bode_readouts finds the peak, then the -3 dB crossings relative to it, then the band and the
 * notch; bode_summary puts that result on one line. Separately, group_delays_ms differentiates
 * phase over frequency, and sweep_table joins its values to the rows as CSV. No state is shared,
 * but crossings and delays are taken between adjacent rows, so points must come in ascending
 * frequency.
 */
#include "workbench/bode.h"

#include <cmath>
#include <cstdio>

#include "sim/scales.h"

namespace workbench {

namespace {

// The finite test also drops the -inf of a still output, which could turn the interpolation
// between rows into NaN.
bool has_gain(const SweepPoint& p) { return p.fitted && std::isfinite(p.gain_db); }
bool has_phase(const SweepPoint& p) { return p.fitted && std::isfinite(p.phase_deg); }

std::string printed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

BodeReadouts bode_readouts(const std::vector<SweepPoint>& points) {
  BodeReadouts r;
  std::vector<const SweepPoint*> rows;
  for (const SweepPoint& p : points)
    if (has_gain(p)) rows.push_back(&p);
  // The least gain among all fitted rows: a still output (-inf) is the deepest notch.
  const SweepPoint* least = nullptr;
  // least_at counts only fitted rows whose gain is not NaN, -inf included, so it is comparable
  // with fitted but is not an index into points or rows.
  size_t least_at = 0, fitted = 0;
  for (const SweepPoint& p : points) {
    if (!p.fitted || std::isnan(p.gain_db)) continue;
    if (least == nullptr || p.gain_db < least->gain_db) {
      least = &p;
      least_at = fitted;
    }
    ++fitted;
  }
  if (rows.empty()) return r;
  r.any = true;
  size_t peak = 0;
  for (size_t k = 1; k < rows.size(); ++k)
    if (rows[k]->gain_db > rows[peak]->gain_db) peak = k;
  r.peak_hz = rows[peak]->frequency_hz;
  r.peak_db = rows[peak]->gain_db;

  const double level = r.peak_db - 3;
  double below = NAN, above = NAN;
  for (size_t k = 0; k + 1 < rows.size(); ++k) {
    const double g0 = rows[k]->gain_db - level, g1 = rows[k + 1]->gain_db - level;
    // One gain is above the level and the other at or below it, so g0 - g1 cannot be zero in the
    // division.
    if (!((g0 > 0 && g1 <= 0) || (g0 <= 0 && g1 > 0)) || g0 == 0) continue;
    const double l0 = std::log10(static_cast<double>(rows[k]->frequency_hz));
    const double l1 = std::log10(static_cast<double>(rows[k + 1]->frequency_hz));
    // With +1 dB at 1000 Hz and -3 dB at 2000 Hz relative to the level, the crossing lies a
    // quarter of the way in log frequency, about 1189 Hz.
    const double hz = std::pow(10.0, l0 + (l1 - l0) * g0 / (g0 - g1));
    r.minus3_hz.push_back(hz);
    if (k < peak) below = hz;  // the last crossing below the peak
    // The pair starting at the peak row already lies above it; the NaN test keeps the first
    // crossing found, the nearest.
    if (k >= peak && std::isnan(above)) above = hz;
  }
  if (peak > 0 && peak + 1 < rows.size() && std::isfinite(below) && std::isfinite(above)) {
    r.band_pass = true;
    r.low_hz = below;
    r.high_hz = above;
    r.bandwidth_hz = above - below;
    r.q = r.peak_hz / r.bandwidth_hz;
  }
  if (least != nullptr && least_at > 0 && least_at + 1 < fitted) {
    // The ends of the sweep as measured, a still output's -inf among them (a
    // low-pass that falls silent has no notch).
    double first = NAN, last = NAN;
    for (const SweepPoint& p : points) {
      if (!p.fitted || std::isnan(p.gain_db)) continue;
      if (std::isnan(first)) first = p.gain_db;
      last = p.gain_db;
    }
    // If the sweep ends in silence, last and the least gain are both -inf, their difference is NaN
    // and the test fails.
    if (first - least->gain_db >= NOTCH_MIN_DB && last - least->gain_db >= NOTCH_MIN_DB) {
      r.notch = true;
      r.notch_hz = least->frequency_hz;
      r.depth_db = r.peak_db - least->gain_db;
    }
  }
  return r;
}

std::string readout_hz(double hz) {
  const double size = std::fabs(hz);
  const int decimals = size >= 10000 ? 0 : size >= 1000 ? 1 : size >= 100 ? 1 : size >= 10 ? 2 : 3;
  std::string text = printed(("%." + std::to_string(decimals) + "f").c_str(), hz);
  // Zeros go only after a decimal point: 12.50 becomes 12.5 and 1000.0 becomes 1000, but 37500
  // stays whole.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string readout_db(double db) { return printed("%.2f", db) + " \u0434\u0411"; }

std::string bode_summary(const BodeReadouts& r) {
  if (!r.any) return "\u043D\u0435\u0442 \u0442\u043E\u0447\u0435\u043A \u0441 \u0443\u0441\u0438\u043B\u0435\u043D\u0438\u0435\u043C";  // "нет точек с усилением"
  const std::string hz = " \u0413\u0446", db = " \u0434\u0411";  // " Гц", " дБ"
  std::string text = "\u043F\u0438\u043A " + readout_hz(r.peak_hz) + hz + ", " + readout_db(r.peak_db);  // "пик "
  if (!r.minus3_hz.empty()) {
    text += "; -3" + db + ": ";
    for (size_t k = 0; k < r.minus3_hz.size(); ++k) text += (k > 0 ? ", " : "") + readout_hz(r.minus3_hz[k]);
    text += hz;
  }
  if (r.band_pass)
    text += "; \u043F\u043E\u043B\u043E\u0441\u0430 " + readout_hz(r.bandwidth_hz) + hz + ", Q " + printed("%.2f", r.q);  // "полоса "
  if (r.notch)
    text += "; \u0440\u0435\u0436\u0435\u043A\u0446\u0438\u044F " + readout_hz(r.notch_hz) + hz + ", \u0433\u043B\u0443\u0431\u0438\u043D\u0430 " +
            (std::isinf(r.depth_db) ? std::string("\u0431\u0435\u0437 \u043F\u0440\u0435\u0434\u0435\u043B\u0430 (\u0432\u044B\u0445\u043E\u0434 \u043D\u0435 \u043C\u0435\u043D\u044F\u0435\u0442\u0441\u044F)")
                                    : printed("%.2f", r.depth_db) + db);  // "режекция ", "глубина ", "без предела (выход не меняется)"
  return text;
}

std::vector<double> group_delays_ms(const std::vector<SweepPoint>& points) {
  std::vector<double> delays(points.size(), NAN);
  const auto omega = [&](size_t k) { return sim::GENERATOR_PHASE_RATE * points[k].frequency_hz; };  // rad/ms
  for (size_t k = 0; k < points.size(); ++k) {
    if (!has_phase(points[k])) continue;
    const bool before = k > 0 && has_phase(points[k - 1]);
    const bool after = k + 1 < points.size() && has_phase(points[k + 1]);
    if (!before && !after) continue;
    // A missing neighbour is replaced by the row itself. Phases 0, -18 and -36 degrees at 100, 200
    // and 300 Hz give the middle row 0.628 / (0.006283 x 200) = 0.5 ms.
    const size_t a = before ? k - 1 : k, b = after ? k + 1 : k;
    const double dphase = (points[b].phase_deg - points[a].phase_deg) * (M_PI / 180.0);
    delays[k] = -dphase / (omega(b) - omega(a));
  }
  return delays;
}

// Each table needs at least rows points and, with several outputs, the same frequencies in the
// same order, as freq_hz is taken from the first table.
std::string sweep_table(const std::vector<int>& outputs, const std::vector<std::vector<SweepPoint>>& tables, size_t rows,
                        bool group_delay) {
  std::string out;
  std::vector<std::vector<double>> delays;
  // Delays are worked out over whole tables, so the last row written can still use a neighbour
  // beyond rows.
  for (const auto& t : tables) delays.push_back(group_delays_ms(t));
  const auto delay_text = [](double v) { return std::isfinite(v) ? printed(",%.6f", v) : std::string(",nan"); };
  if (outputs.size() == 1) {
    std::string header = SWEEP_HEADER;
    if (group_delay) header.insert(header.size() - 1, ",group_delay_ms");
    out = header;
    for (size_t k = 0; k < rows; ++k) {
      std::string row = sweep_row(tables[0][k]);
      if (group_delay) row.insert(row.size() - 1, delay_text(delays[0][k]));
      out += row;
    }
    return out;
  }
  out = "freq_hz";
  for (const int c : outputs) {
    const std::string o = ",OUT" + std::to_string(c);
    out += o + "_gain_db" + o + "_phase_deg" + o + "_residual_db" + (group_delay ? o + "_group_delay_ms" : "");
  }
  out += '\n';
  for (size_t k = 0; k < rows; ++k) {
    out += std::to_string(tables[0][k].frequency_hz);
    for (size_t o = 0; o < tables.size(); ++o) {
      std::string row = sweep_row(tables[o][k]);  // "freq,gain,phase,residual\n"
      row.pop_back();
      // Cutting from the first comma drops the repeated frequency and keeps the separator before
      // the gain.
      out += row.substr(row.find(','));
      if (group_delay) out += delay_text(delays[o][k]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace workbench
