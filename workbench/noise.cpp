/*
 * Makes Gaussian noise from a seeded integer generator: raw 64-bit words become uniforms, pairs of
 * uniforms become pairs of normals, and sample() scales one normal a call.
 */
#include "workbench/noise.h"

#include <cmath>

#include "isa/instruction.h"
#include "sim/scales.h"

namespace workbench {

namespace {

uint64_t rotate_left(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

Xoshiro256::Xoshiro256(uint64_t seed) {
  // splitmix64 advances the local seed by reference, so the four words come from successive
  // states.
  for (uint64_t& word : s_) word = splitmix64(seed);
}

uint64_t Xoshiro256::next() {
  const uint64_t result = rotate_left(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotate_left(s_[3], 45);
  return result;
}

// The shifted word is 0 to 2^53 - 1, so the result is at least 2^-53 and the logarithm in
// next_value stays finite.
double Xoshiro256::uniform() { return static_cast<double>((next() >> 11) + 1) * 0x1.0p-53; }

NoiseSource::NoiseSource(double rms_mv, uint64_t seed)
    : random_(seed), rms_(rms_mv / sim::INPUT_FULL_SCALE_MV) {}

double NoiseSource::next_value() {
  // Two uniforms are drawn on every other call; radius before angle fixes the sequence.
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // Box-Muller: two independent standard normals from two uniforms in (0, 1].
  const double radius = std::sqrt(-2.0 * std::log(random_.uniform()));
  const double angle = 2.0 * M_PI * random_.uniform();
  spare_ = rms_ * radius * std::sin(angle);
  has_spare_ = true;
  return rms_ * radius * std::cos(angle);
}

bool NoiseSource::sample(double, int32_t& value) {
  value = sim::truncate_to_int32(next_value() * isa::DATA_WORD_SCALE);
  return true;
}

}  // namespace workbench
