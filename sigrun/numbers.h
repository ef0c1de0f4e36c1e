// The number fields of sigrun's options: plain decimal integers, cell names and
// cell values, and the "x:y" fields they are joined in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "isa/codes.h"

namespace sigrun {

// A whole decimal number with an optional sign and nothing else around it, in min..max.
std::optional<long long> parse_integer(std::string_view text, long long min, long long max);

// A plain decimal number (digits with an optional sign, '.' and fraction; no
// exponent, no blanks) in min..max.
std::optional<double> parse_decimal(std::string_view text, double min, double max);

// A cell value: "0x" and one to six hexadecimal digits (the 24-bit two's-complement
// pattern, so 0x800000 is -1.0), or a plain decimal number (digits, '.', a sign and
// an exponent) converted by sim::cell_value_from_real, truncated toward zero as the
// console's cell entry first converted a typed value (it now rounds to the nearest step).
std::optional<isa::DataWord> parse_cell_value(const std::string& text);

// The cell index of "M0".."M39" (also "M00".."M09"), or of "DAR" (40).
std::optional<int> parse_cell_name(std::string_view name);

// Splits "x:y" at its first ':'; false when there is none.
bool split_at_colon(std::string_view text, std::string_view& head, std::string_view& tail);

}  // namespace sigrun
