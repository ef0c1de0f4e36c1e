// The distortion and noise of a tone through a program (--distortion), as an
// audio analyser reports them. The output's values y_k, pass by pass, are fitted
// by least squares with an offset, the fundamental at the generator's own phase
// and its harmonics 2..H at whole multiples of it:
//   y_k = C + sum_h (A_h cos(h phi_k) + B_h sin(h phi_k)),
// so that the tone and each harmonic are taken out exactly, with no window's
// leakage. A harmonic counts where its frequency, folded into 0 .. half the rate
// as the passes sample it, lies within the band and is told apart from DC, from
// half the rate and from the components before it (by more than two bins of the
// record); one that is not is left in the rest. What the fit leaves is the noise,
// measured in the band from its Hann-windowed spectrum (whose sum over the bins is
// the residual's mean square). With S = A_1^2 / 2, D the harmonics' power and N
// the noise's in the band:
//   THD = D / S, THD+N = (D + N) / S, SNR = S / N, SINAD = (S + D + N) / (D + N),
//   SFDR = S over the strongest other component (a harmonic, or the noise
//   spectrum's strongest bin read as a tone), all in dB, and
//   ENOB = (SINAD - 1.76 dB + 20 log10(1 / A_1)) / 6.02 dB (10 log10(3/2) and
//   20 log10(2) exactly), A_1 in full-scale
//   units: the bits of an ideal converter whose full-scale sine (amplitude 1.0)
//   would give this SINAD.
#pragma once

#include <vector>

namespace workbench {

struct DistortionSetup {
  double phase0 = 0;      // the fundamental's phase (radians) at the first value
  double phase_step = 0;  // and from one value to the next
  double rate_hz = 0;     // values a second
  int harmonics = 10;     // the highest harmonic counted (2..)
  double band_low_hz = 0, band_high_hz = 0;  // the band (high <= low: to half the rate)
};

struct Distortion {
  bool ok = false;  // false: too few values, or a fundamental at DC or half the rate
  double frequency_hz = 0;  // of the fundamental
  double amplitude = 0;     // A_1, full-scale units
  double band_low_hz = 0, band_high_hz = 0;  // as measured
  std::vector<int> counted;           // the harmonics counted, in order
  std::vector<double> harmonic_amplitudes;  // theirs
  double thd_db = 0, thdn_db = 0, snr_db = 0, sinad_db = 0, sfdr_db = 0, enob = 0;
};

Distortion distortion_of(const std::vector<double>& y, const DistortionSetup& setup);

// The folded frequency, in cycles a value (0 .. 1/2), of `cycles` a value.
double folded_cycles(double cycles);

}  // namespace workbench
