/*
 * Measures the distortion of one output while a single sine drives one input. The request is
 * checked against the program's facts first, then the outputs are opened, the program runs on a
 * copy of the start state, and the recorded passes go to distortion_of with the tone's known
 * phase. The result becomes a CSV row, figures on the message stream and, if asked for, a spectrum
 * picture. Outputs are kept only by the commit at the end; an error stop or a missing tone
 * abandons them.
 */
#include "sigrun/measures.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sigrun/outputs.h"
#include "sigrun/reports.h"
#include "sim/scales.h"
#include "workbench/distortion.h"
#include "workbench/measuring_run.h"
#include "workbench/pictures.h"
#include "workbench/program_facts.h"
#include "workbench/spectrum.h"
#include "workbench/sweep.h"

namespace sigrun {

namespace {

void write_text(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Converts an amplitude ratio from decibels: -40 dB is 1 %.
double percent(double db) { return 100.0 * std::pow(10.0, db / 20.0); }

// "искажения, тон IN0 → OUT1, 1000 мВ 997 Гц" (UTF-8), after the code file and the clock.
std::string distortion_what(const DistortionOption& d, long amplitude_mv) {
  return "\u0438\u0441\u043A\u0430\u0436\u0435\u043D\u0438\u044F, IN" + std::to_string(d.input) + " \u2192 OUT" +
         std::to_string(d.output) + ", " + std::to_string(amplitude_mv) + " \u043C\u0412 " +
         std::to_string(d.frequency_hz) + " \u0413\u0446";
}

}  // namespace

int run_distortion_command(const Options& options, const isa::Program& program, const sim::MachineState& start,
                           const std::vector<std::string>& inputs, std::FILE* out, Messages& messages) {
  const DistortionOption& tone = *options.distortion;
  const workbench::ProgramFacts facts = workbench::program_facts(program);
  // Negative when the pass never samples the input. Otherwise it is the instruction's place in the
  // pass, needed again below for the phase.
  const int sample_at = facts.first_sample[static_cast<size_t>(tone.input)];
  if (sample_at < 0) return messages.fail(INPUT_NOT_READ.c_str(), tone.input);
  if ((facts.used_outputs & (1u << tone.output)) == 0) return messages.fail(OUTPUT_NOT_WRITTEN.c_str(), tone.output);
  const long long settle = options.settle.value_or(workbench::default_settle_passes());
  // The count includes the settling passes, so the default leaves exactly
  // DISTORTION_PASSES_DEFAULT to measure.
  const long long passes = options.passes.value_or(settle + DISTORTION_PASSES_DEFAULT);
  const long long measured = passes - settle;
  // Fewer passes than the settling takes make `measured` negative; the message then shows 0.
  if (measured < workbench::SPECTRUM_MIN_PASSES || measured > workbench::SPECTRUM_MAX_PASSES)
    return messages.fail(DISTORTION_LENGTH.c_str(), std::max(0LL, measured), workbench::SPECTRUM_MIN_PASSES,
                         workbench::SPECTRUM_MAX_PASSES);

  Outputs outputs(out);
  // Without --csv the row goes to the standard output. The plot has no such default, and its id is
  // then NONE.
  const Outputs::Id table = outputs.add("--csv", options.csv_file.value_or("-"));
  const Outputs::Id plot = outputs.add("--plot", options.plot_file);
  for (const std::string& input : inputs) outputs.add_input(input);
  // Opened before the run, so that a path that cannot be written is reported without waiting for
  // all the passes.
  if (const int status = outputs.open(messages); status != 0) return status;

  const long amplitude_mv = options.amplitude_mv.value_or(AMPLITUDE_DEFAULT_MV);
  // Only a warning: the run goes on with the input clipped.
  if (amplitude_mv > static_cast<long>(sim::INPUT_FULL_SCALE_MV))
    dos::console_write(messages.stream(), dos::format(SWEEP_CLIPPED.c_str(), static_cast<int>(amplitude_mv),
                                                      static_cast<int>(sim::INPUT_FULL_SCALE_MV)));
  auto state = std::make_unique<sim::MachineState>(start);
  const size_t in = static_cast<size_t>(tone.input);
  // The tone replaces what the start state holds for this input: sine mode, with one generator in
  // slot 0.
  state->input_mode = 0;
  state->sine_counts[in] = 1;
  state->sine_generators[in][0] = {static_cast<int16_t>(amplitude_mv), static_cast<int16_t>(tone.frequency_hz)};
  workbench::SpectrumRecorder recorder(static_cast<uint8_t>(1u << tone.output), settle, passes);
  const workbench::ObservedRun run = workbench::observe_run(*state, program, passes, recorder);
  if (run.stop_code != sim::STOP_NONE) {
    write_stop_message(messages.stream(), run.stop_code, run.stop_argument);
    outputs.abandon();
    return SIGRUN_ERROR_STOP;
  }
  // Overflows do not end the measurement, but the figures then include their effect, so the user
  // is told.
  if (run.overflows > 0) dos::console_write(messages.stream(), dos::format(DISTORTION_OVERFLOWS.c_str(), run.overflows));

  // The input samples at its first IN of each pass: at t_k = (settle + k) x pass +
  // its offset, where the generator's phase is 0.006283 x f x t.
  const double pass_ms = start.time_step * facts.pass_length;
  workbench::DistortionSetup setup;
  // The settling passes here must be those given to the recorder, or the phase would not belong to
  // the first recorded value.
  setup.phase0 = sim::generator_phase(tone.frequency_hz, static_cast<double>(settle) * pass_ms + sample_at * start.time_step);
  // Radians from one pass to the next. For 997 Hz and a pass of 20 instructions at 6000 kHz that
  // is 0.006283 x 997 x 0.01333, about 0.0835. Using the generator's own rate keeps the analysis
  // on the tone it really makes.
  setup.phase_step = sim::GENERATOR_PHASE_RATE * tone.frequency_hz * pass_ms;
  setup.rate_hz = workbench::pass_rate_hz(facts, start.time_step);
  setup.harmonics = options.harmonics.value_or(HARMONICS_DEFAULT);
  if (options.range_hz) {
    setup.band_low_hz = options.range_hz->first;
    setup.band_high_hz = options.range_hz->second;
  }
  const std::vector<double> values = recorder.values(tone.output);
  const workbench::Distortion d = workbench::distortion_of(values, setup);
  if (!d.ok) {
    outputs.abandon();
    return messages.fail(DISTORTION_NO_TONE.c_str(), d.frequency_hz, tone.output);
  }

  // Relative to an amplitude of 1: 0.5 gives about -6.02 dB.
  const double level_db = 20.0 * std::log10(d.amplitude);
  char row[256];
  // The order of the fields must match the columns of DISTORTION_HEADER.
  std::snprintf(row, sizeof row, "%.3f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%d,%.3f,%.3f\n", d.frequency_hz, level_db,
                d.thd_db, d.thdn_db, d.snr_db, d.sinad_db, d.sfdr_db, d.enob, static_cast<int>(d.counted.size()),
                d.band_low_hz, d.band_high_hz);
  std::fputs(DISTORTION_HEADER, outputs.stream(table));
  std::fputs(row, outputs.stream(table));
  std::FILE* err = messages.stream();
  // The readable figures go to the message stream, which keeps the CSV on the standard output free
  // of them.
  dos::console_write(err, dos::format(DISTORTION_TONE.c_str(), d.frequency_hz, tone.output, level_db));
  dos::console_write(err, dos::format(DISTORTION_COUNTED.c_str(), setup.harmonics, static_cast<int>(d.counted.size()),
                                      d.band_low_hz, d.band_high_hz));
  dos::console_write(err, dos::format(DISTORTION_FIGURES.c_str(), d.thd_db, percent(d.thd_db), d.thdn_db,
                                      percent(d.thdn_db), d.snr_db, d.sinad_db, d.sfdr_db, d.enob));

  if (plot != Outputs::NONE) {
    // The output's spectrum under the Blackman-Harris window, whose sidelobes lie
    // below what eight bits resolve; the peaks are the tone and its harmonics.
    const workbench::Periodogram p =
        workbench::welch_periodogram(values, workbench::WelchSettings{workbench::Window::BlackmanHarris, 1, 0});
    workbench::SpectrumPicture picture;
    picture.bin_hz = setup.rate_hz / static_cast<double>(p.length);
    picture.channels = {tone.output};
    picture.levels = {workbench::tone_levels(p)};
    // A harmonic is labelled where it stands out of the spectrum's floor (10 dB
    // over the median level of the band); the others would be labels on noise.
    std::vector<double> band;
    // Only bins within the measured band count towards the floor, the same band the picture shows.
    for (size_t b = 0; b < picture.levels[0].size(); ++b) {
      const double hz = static_cast<double>(b) * picture.bin_hz;
      if (hz >= d.band_low_hz && hz <= d.band_high_hz) band.push_back(picture.levels[0][b]);
    }
    // Stays in force when no bin falls within the band, as there is no median then.
    double floor_db = workbench::SPECTRUM_FLOOR_DB;
    if (!band.empty()) {
      // A full sort is not needed for the median. With an even count the upper of the two middle
      // levels is taken: index 2 of 4.
      std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2), band.end());
      floor_db = band[band.size() / 2];
    }
    // Peaks are placed in bins, not hertz. The tone is labelled whatever its level.
    std::vector<workbench::SpectrumPeak> peaks = {{d.frequency_hz / picture.bin_hz, level_db}};
    for (size_t k = 0; k < d.counted.size(); ++k) {
      // A harmonic above half the pass rate shows up folded back: at 75000 passes a second the
      // third harmonic of 30000 Hz is 1.2 cycles a pass, which appears as 0.2, at 15000 Hz.
      const double hz = workbench::folded_cycles(setup.phase_step / (2 * M_PI) * d.counted[k]) * setup.rate_hz;
      // The lower bound keeps the logarithm finite for a zero amplitude; it stands for -300 dB.
      const double db = 20.0 * std::log10(std::max(d.harmonic_amplitudes[k], 1e-15));
      if (db >= floor_db + 10) peaks.push_back({hz / picture.bin_hz, db});
    }
    picture.peaks = {peaks};
    picture.min_hz = d.band_low_hz;
    picture.max_hz = d.band_high_hz;
    const std::string title = workbench::picture_title(options.code_file, options.clock_khz.value_or(sim::DEFAULT_CLOCK_KHZ),
                                                       distortion_what(tone, amplitude_mv));
    write_text(outputs.stream(plot), svg::svg_text(workbench::spectrum_figure(title, picture)));
  }
  return outputs.commit(messages);
}

}  // namespace sigrun
