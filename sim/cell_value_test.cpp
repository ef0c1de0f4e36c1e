#include "sim/cell_value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sim {
namespace {

struct Case {
  double typed;
  isa::DataWord expected;
};

TEST(CellValue, TypedValuesBecomeDataWords) {
  const Case cases[] = {
      {0.5, 4194304},
      {-0.5, -4194304},
      {0.1, 838860},           // 0.1f * 2^23 = 838860.8, truncated
      {0.50000009, 4194305},   // rounded to single precision before scaling
      {-0.00000011, 0},        // -0.92 steps truncates to zero
      {0.00000012, 1},         // the smallest step
      {0.99999988, 8388607},
      {1.5, 8388607},          // beyond the range: limited
      {1.99999999, 8388607},
      {-1.0, -8388608},
      {-1.99999999, -8388608},
      {0.25, 2097152},
      {-0.75, -6291456},
      {0.0, 0},
      {1e300, 8388607},        // single-precision infinity
      {-1e300, -8388608},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_value_from_real(c.typed), c.expected) << c.typed;
}

TEST(CellValue, NaNAndInfinitiesStayInRange) {
  EXPECT_EQ(cell_value_from_real(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(cell_value_from_real(std::numeric_limits<double>::infinity()), isa::DATA_WORD_MAX);
  EXPECT_EQ(cell_value_from_real(-std::numeric_limits<double>::infinity()), isa::DATA_WORD_MIN);
}

}  // namespace
}  // namespace sim
