#include "sim/engine_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/scales.h"

namespace sim::engine {

namespace {

// Whether `source` has ended by its sampling at instruction `at` of a pass begun at
// `time`. The run reaches that sampling with `step` added to `time` once an
// instruction, which rounds otherwise than time + at * step, but by no more than
// half a unit in the last place of each partial sum, none above |time| + at |step|:
// `bound` lies above the sum. A source not ended by the bound is not ended by the
// sum, which is made only for one that is (near its end).
bool ended_by_sampling(SampleSource& source, double time, double step, int at) {
  if (at == 0) return source.ended(time);
  const double size = std::fabs(time) + at * std::fabs(step);
  const double bound = time + at * step + (at + 2) * size * 0x1p-52;
  if (!source.ended(bound)) return false;
  double t = time;
  for (int k = 0; k < at; ++k) t += step;
  return source.ended(t);
}

}  // namespace

Inputs::Inputs(MachineState& state, EngineHost& host, const Landmarks& landmarks)
    : state_(state), landmarks_(landmarks) {
  for (int n = 0; n < INPUT_COUNT; ++n) {
    SampleSource* source = host.sample_source(n);
    sources_[static_cast<size_t>(n)] = source;
    if (source != nullptr && source->can_end()) {
      ending_[static_cast<size_t>(n)] = source;
      can_end_ = true;
    }
  }
}

// An input already sampled in this pass (after a stop restarted it) is not sampled
// again; one whose first IN lies past the pass end is never sampled.
bool Inputs::any_ended(double time, double step) const {
  for (size_t n = 0; n < ending_.size(); ++n) {
    SampleSource* source = ending_[n];
    const int at = landmarks_.first_input[n];
    if (source == nullptr || at >= landmarks_.pass_end || state_.input_sampled[n] != 0) continue;
    if (ended_by_sampling(*source, time, step, at)) return true;
  }
  return false;
}

int16_t Inputs::take_sample(int n, double sim_time) {
  MachineState& st = state_;
  const size_t input = static_cast<size_t>(n);
  int32_t sample = 0;
  if (SampleSource* source = sources_[input]) {
    if (!source->sample(sim_time, sample)) return STOP_TBL_EXHAUSTED;
  } else if (st.input_mode != 0) {
    std::FILE* file = st.data_files[input];
    if (st.data_file_flags[input] == 0 || file == nullptr) return STOP_TBL_UNDEFINED;
    const int low = std::getc(file);
    const int high = low == EOF ? EOF : std::getc(file);
    if (high == EOF) return STOP_TBL_EXHAUSTED;  // also a lone last byte, which the next try does not find
    const int16_t w = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    sample = truncate_to_int32(w / TABLE_FULL_SCALE * isa::DATA_WORD_SCALE);
  } else {
    const int count = std::min<int>(st.sine_counts[input], SINE_GENERATORS_MAX);
    if (count == 0) return STOP_NO_SINE_DATA;
    // The sums stay far inside the 32-bit range (ten generators of 32767 mV give
    // 1.4e9); the conversion's guard only keeps it defined for any input.
    for (int k = 0; k < count; ++k) {
      const SineGenerator& g = st.sine_generators[input][static_cast<size_t>(k)];
      const double amplitude = g.amplitude_mv / INPUT_FULL_SCALE_MV * isa::DATA_WORD_SCALE;
      sample = truncate_to_int32(std::cos(generator_phase(g.frequency_hz, sim_time)) * amplitude + sample);
    }
  }
  st.input_sample = sample;
  st.input_sampled[input] = 1;
  st.last_samples[input] = sample;
  return STOP_NONE;
}

bool Inputs::sample_quietly(int input, double sim_time) {
  parked_ = take_sample(input, sim_time);
  return parked_ == STOP_NONE;
}

}  // namespace sim::engine
