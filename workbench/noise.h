// --noise IN:LEVEL[:SEED]: an input of white Gaussian noise, LEVEL mV RMS (2000 mV
// is full scale, as for a sine), the same values for the same seed on every
// machine: xoshiro256** (Blackman and Vigna) seeded through splitmix64, and the
// Box-Muller transform of two of its uniforms for each value. One value each time
// the input samples (once a pass), whatever the time; truncated toward zero into
// DataWord units and not limited, as a sine's sum is not (the conversion clips).
#pragma once

#include <array>
#include <cstdint>

#include "sim/engine_host.h"

namespace workbench {

// The generator's raw numbers, for the tests of its published sequence.
class Xoshiro256 {
 public:
  explicit Xoshiro256(uint64_t seed);
  uint64_t next();
  // Uniform in (0, 1]: the top 53 bits, plus one, over 2^53.
  double uniform();

 private:
  std::array<uint64_t, 4> s_{};
};

class NoiseSource : public sim::SampleSource {
 public:
  NoiseSource(double rms_mv, uint64_t seed);
  bool sample(double sim_time, int32_t& value) override;
  // The next value in full-scale units, as sample() would give it before truncation.
  double next_value();

 private:
  Xoshiro256 random_;
  double rms_;  // full-scale units
  double spare_ = 0;
  bool has_spare_ = false;
};

}  // namespace workbench
