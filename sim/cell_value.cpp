#include "sim/cell_value.h"

namespace sim {

isa::DataWord cell_value_from_real(double typed) {
  const float scaled = static_cast<float>(typed) * static_cast<float>(isa::DATA_WORD_SCALE);
  if (scaled != scaled) return 0;  // NaN: no value to take
  // The limits are exact in single precision, so the comparisons are exact; they
  // also keep infinities and huge values away from the integer conversion.
  if (scaled >= static_cast<float>(isa::DATA_WORD_MAX)) return isa::DATA_WORD_MAX;
  if (scaled <= static_cast<float>(isa::DATA_WORD_MIN)) return isa::DATA_WORD_MIN;
  return static_cast<isa::DataWord>(scaled);  // truncates toward zero
}

}  // namespace sim
