/*
 * Reads the number, cell and "x:y" fields of the options and reports nothing itself: a null
 * optional, or false, tells the caller that the text has the wrong form or lies out of range. The
 * number readers accept a text only as a whole, so stray characters are refused rather than
 * ignored, and parse_cell_name builds on parse_integer.
 */
#include "sigrun/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sim/cell_value.h"
#include "sim/machine_state.h"

namespace sigrun {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<long long> parse_integer(std::string_view text, long long min, long long max) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    // Gives up only when both limits are passed, as the sign is applied later: for 0..3, a 4 goes
    // on to the test below and a 5 stops here. The next step multiplies by ten, so the bounds must
    // stay well below the limits of long long.
    if (value > max + 1 && value > -min + 1) return std::nullopt;  // far outside: stop before overflowing
  }
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> parse_decimal(std::string_view text, double min, double max) {
  size_t at = 0, digits = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
  if (at < text.size() && text[at] == '.')
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
  if (digits == 0 || at != text.size()) return std::nullopt;
  // strtod alone would also take exponents, "inf" and hexadecimal, so the shape is settled first;
  // the copy supplies the null end it needs.
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!(value >= min && value <= max)) return std::nullopt;
  return value;
}

std::optional<isa::DataWord> parse_cell_value(const std::string& text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const std::string_view digits = std::string_view(text).substr(2);
    if (digits.size() > 6) return std::nullopt;
    uint32_t bits = 0;
    for (char c : digits) {
      if (!is_hex_digit(c)) return std::nullopt;
      bits = bits * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // Bit 23 is the sign: 0xFFFFFF is 16777215, less 16777216 gives -1, while 0x7FFFFF stays
    // 8388607.
    return static_cast<isa::DataWord>(bits & 0x800000u ? static_cast<int32_t>(bits) - 0x1000000
                                                       : static_cast<int32_t>(bits));
  }
  // Plain decimal notation only: digits, one '.', an optional sign and exponent.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return std::nullopt;
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return sim::cell_value_from_real(value);
}

std::optional<int> parse_cell_name(std::string_view name) {
  if (name == isa::DAR_NAME) return sim::DAR_INDEX;
  if (name.size() < 2 || name.size() > 3 || name[0] != 'M') return std::nullopt;
  const std::optional<long long> n = parse_integer(name.substr(1), 0, isa::MEMORY_SIZE - 1);
  // parse_integer takes a sign, so "M+5" has to be refused here.
  if (!n || name[1] == '+' || name[1] == '-') return std::nullopt;
  return static_cast<int>(*n);
}

// head and tail are views into text, and stay untouched when there is no ':'.
bool split_at_colon(std::string_view text, std::string_view& head, std::string_view& tail) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  head = text.substr(0, colon);
  tail = text.substr(colon + 1);
  return true;
}

}  // namespace sigrun
