/*
 * Converts pass length to rate and back at a given clock, and words the refusal when no whole
 * length fits.
 */
#include "design/pass_rate.h"

#include <algorithm>
#include <cmath>

#include "dos/console.h"
#include "dos/cp866.h"
#include "sim/scales.h"

namespace design {

namespace {

constexpr auto RATE_NOT_EXACT = dos::cp866(
    "частота %g Гц не получается точно при тактовой %g кГц (проход должен быть целым числом команд); "
    "ближайшие: %g Гц (%d команд) и %g Гц (%d команд)");

}  // namespace

double rate_for(double clock_khz, int length) { return clock_khz * 1000 / sim::INSTRUCTION_CLOCKS / length; }

std::string pass_length_for(double rate_hz, double clock_khz, int& length) {
  const double exact = clock_khz * 1000 / sim::INSTRUCTION_CLOCKS / rate_hz;
  length = static_cast<int>(std::llround(exact));
  // The tolerance is relative, so rounding in the divisions does not refuse a whole ratio.
  if (std::abs(exact - length) <= 1e-9 * exact && length >= 1) return {};
  // An exact length of 10.4 names 11 first, then 10, so the lower rate comes first.
  const int lo = std::max(1, static_cast<int>(std::floor(exact))), hi = static_cast<int>(std::ceil(exact));
  return dos::format(RATE_NOT_EXACT.c_str(), rate_hz, clock_khz, rate_for(clock_khz, hi), hi, rate_for(clock_khz, lo), lo);
}

}  // namespace design
