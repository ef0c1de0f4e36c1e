// The pictures of the workbench's analyses, built on the SVG writer: the waveforms
// of an ordinary run, the Bode plot of a sweep, the spectrum of a run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "svg/plot.h"
#include "workbench/bode.h"
#include "workbench/pass_observer.h"
#include "workbench/spectrum.h"
#include "workbench/sweep.h"
#include "workbench/time_response.h"

namespace workbench {

// The title of a picture: the code file's name (its last part), the clock and what
// the picture shows.
std::string picture_title(const std::string& code_file, long clock_khz, const std::string& what);

// The waveforms of a run, kept for a picture with memory that does not grow with
// the run: the passes are gathered in buckets of 2^k passes, each holding the
// least and greatest value of each channel and its start and end times; when
// there would be more than `max_buckets`, neighbours are merged and k grows. Up
// to `max_buckets` passes every value is kept exactly.
class WaveformRecorder : public PassObserver {
 public:
  static constexpr size_t DEFAULT_BUCKETS = 1600;  // about two a pixel column
  explicit WaveformRecorder(uint8_t mask, size_t max_buckets = DEFAULT_BUCKETS);
  void pass_done(long long pass, double sim_time, const HeldOutputs& held) override;

  long long passes() const { return passes_; }
  long long bucket_passes() const { return width_; }  // passes a bucket: 1 while exact
  // The channels as held values over time in ms, in full-scale units (q / 256).
  std::vector<svg::PlotSteps> steps() const;

 private:
  struct Bucket {
    double start = 0, end = 0;  // ms
    HeldOutputs low{}, high{};
  };
  void merge_pairs();

  uint8_t mask_;
  size_t max_buckets_;
  std::vector<Bucket> buckets_;
  Bucket filling_;
  long long in_filling_ = 0;
  long long width_ = 1;
  long long passes_ = 0;
  double last_time_ = 0;
};

// A time axis for data in ms over `span_ms`, labelled in the unit in which the
// span reads from 1 to 1000 (µs below 1 ms, s from 1000 ms on).
svg::PlotAxis time_axis(double span_ms);

svg::Figure waveform_figure(const std::string& title, const WaveformRecorder& recorder);

// One output's rows of a sweep.
struct BodeCurve {
  int output = 0;
  std::vector<SweepPoint> points;
};

// A design's response to draw over the measured one (the CSV sigdesign writes).
// Levels at or below REFERENCE_FLOOR_DB stand for no signal (sigdesign writes -300
// for a gain of 0).
constexpr double REFERENCE_FLOOR_DB = -300;
struct ReferenceResponse {
  std::vector<double> frequency_hz, realised_db, realised_deg, ideal_db, ideal_deg;  // ideal_*: may be empty
};

struct BodeOptions {
  std::string subtitle;     // the pass rate and the cells set, say
  double nyquist_hz = 0;    // half the pass rate, marked when the sweep reaches it
  bool group_delay = false;  // a third panel: the group delay in ms
  bool residual = false;     // a panel of the fit's residual (dB re the fitted amplitude)
  bool linear = false;       // a linear frequency axis (a linearly spaced sweep)
  const ReferenceResponse* reference = nullptr;  // dashed over the gain and phase
};

// Gain (dB) above, phase (degrees) below, over a log frequency axis (Hz), one
// curve an output; the readouts of each (bode_readouts) over the gain panel as a
// note and as markers: the peak, the -3 dB points and level, a notch, half the
// pass rate.
svg::Figure bode_figure(const std::string& title, const std::vector<BodeCurve>& curves, const BodeOptions& options);

// The output of an impulse or step response held over each pass, over time; for
// a step its final value, the settling band and time, and the overshoot marked.
svg::Figure response_figure(const std::string& title, const std::string& subtitle, const ResponseRun& run,
                            const ResponseSetup& setup);

// A design CSV's text (header "freq_hz,realised_db,realised_deg[,ideal_db,ideal_deg]",
// other columns after them ignored) read into `reference`, its phases unwrapped.
// Empty on success, else why not (UTF-8): the header, or the first bad row's number.
std::string read_reference(const std::string& text, ReferenceResponse& reference);

// What a spectrum's picture shows: `levels[k]` holds channel `channels[k]`, bin b
// at b x `bin_hz`; `peaks[k]` its strongest peaks (bins), strongest first.
struct SpectrumPicture {
  double bin_hz = 0;
  std::vector<int> channels;
  std::vector<std::vector<double>> levels;
  std::vector<std::vector<SpectrumPeak>> peaks;
  // The frequencies shown; an empty range (max <= min) is 0 (the first bin on a
  // log axis) to the last bin.
  double min_hz = 0, max_hz = 0;
  bool log_frequency = false;
  bool density = false;  // levels in dB per hertz
};

// A channel's levels as drawn: within min_hz..max_hz, where there are more than
// twice `columns` bins the greatest level of the bins of each of `columns` equal steps
// of the axis (linear or log), at the frequency of that bin, so that no peak is
// lost between pixels and no meaningless low edge is drawn; fewer bins are each
// a point, with the bins just outside the range so that the line reaches its ends.
svg::PlotCurve peak_hold_curve(const std::vector<double>& levels, double bin_hz, double min_hz, double max_hz,
                               bool log_frequency, size_t columns);
constexpr size_t PEAK_HOLD_COLUMNS = 800;  // about one a pixel column of the plot

// Levels (dB re full scale, or per hertz) over the frequency axis, each channel
// drawn as its peak hold.
svg::Figure spectrum_figure(const std::string& title, const SpectrumPicture& picture);

}  // namespace workbench
