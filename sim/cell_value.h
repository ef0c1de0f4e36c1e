// A value typed by the user (the console's cell entry, sigrun's --set) turned into
// the DataWord a cell holds.
#pragma once

#include "isa/codes.h"

namespace sim {

// Rounds `typed` to the nearest single-precision value, multiplies it by 2^23 in
// single precision, limits the product to DATA_WORD_MIN..DATA_WORD_MAX and truncates
// it toward zero. So 0.1 gives 838860, 0.50000009 gives 4194305, 1.5 gives 8388607
// and -0.00000011 gives 0. A NaN gives 0.
isa::DataWord cell_value_from_real(double typed);

}  // namespace sim
