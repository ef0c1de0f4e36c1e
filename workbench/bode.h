// What a Bode plot is read for, worked out from a sweep's rows: the peak, the
// points 3 dB below it, the bandwidth and Q of a band-pass, the depth of a notch,
// and the group delay from the phase.
#pragma once

#include <string>
#include <vector>

#include "workbench/sweep.h"

namespace workbench {

struct BodeReadouts {
  bool any = false;  // at least one fitted row with a finite gain; nothing else holds without
  double peak_hz = 0, peak_db = 0;  // the row of the greatest gain
  // Where the gain crosses peak_db - 3, in frequency order, each between its two
  // rows by linear interpolation of dB over log frequency.
  std::vector<double> minus3_hz;
  // A band-pass: the peak lies inside the sweep with a crossing on each side;
  // low_hz and high_hz are the nearest of them, Q = peak_hz / (high_hz - low_hz).
  bool band_pass = false;
  double low_hz = 0, high_hz = 0, bandwidth_hz = 0, q = 0;
  // A notch: the least gain lies inside the sweep, NOTCH_MIN_DB or more below the
  // gain at both ends; depth_db = peak_db - that gain (-inf gain: infinite depth).
  bool notch = false;
  double notch_hz = 0, depth_db = 0;
};
constexpr double NOTCH_MIN_DB = 10;

BodeReadouts bode_readouts(const std::vector<SweepPoint>& points);

// The readouts in one line (UTF-8), as the plot's note and the summary on standard
// error give them: "пик 1000 Гц, 0.00 дБ; -3 дБ: 950.2, 1052 Гц; полоса 102.1 Гц, Q 9.79".
std::string bode_summary(const BodeReadouts& readouts);

// A frequency in hertz for a readout: five significant digits, at most one decimal
// ("37500", "1052.3", "12.5").
std::string readout_hz(double hz);

// A level in dB for a readout: "%.2f дБ", "-inf дБ" for a still output.
std::string readout_db(double db);

// Group delay in ms at each row, -d(phase)/d(omega) from the unwrapped phase: the
// difference between the neighbouring fitted rows (one-sided at the ends and next
// to a row without a phase), omega the generator's 0.006283 x f rad/ms. NaN where
// the row or both its neighbours have no phase.
std::vector<double> group_delays_ms(const std::vector<SweepPoint>& points);

// A sweep's table: the header and the first `rows` rows of each output's points.
// One output: SWEEP_HEADER's columns (with `group_delay`, then group_delay_ms);
// several: freq_hz, then OUTc_gain_db,OUTc_phase_deg,OUTc_residual_db[,OUTc_group_delay_ms]
// for each in `outputs`' order. Group delay as "%.6f" ms, "nan" without a value.
std::string sweep_table(const std::vector<int>& outputs, const std::vector<std::vector<SweepPoint>>& tables, size_t rows,
                        bool group_delay);

}  // namespace workbench
