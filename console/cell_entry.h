// In-place entry over two screen fields: the readout line's cell number (row 23,
// columns 6..7) and a memory column value (columns 5..15 of its window). A typed
// character goes onto the screen first; the field is then read back from the
// screen and either taken or refused with the bell, and redrawn from the state.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

// What parse_value_text gives for a text that is not a value (every valid text
// gives less than 2.0).
constexpr double INVALID_VALUE = 3.0;

// True when, within its first `limit` characters, `text` holds decimal digits up
// to its end (an empty text counts); false when another character comes first or
// the end does not come within `limit` characters.
bool digits_only(std::string_view text, int limit);

// The 11 characters of a value field: a sign '+' or '-', an integer digit ('1'
// gives 1, anything else 0), '.', then decimal digits to the end. INVALID_VALUE
// when the sign, the point or a fraction digit is wrong.
double parse_value_text(std::string_view text);

// The cell a memory column value field gives: `typed` (a parse_value_text value, not
// the invalid marker) rounded to the nearest single-precision value, multiplied by
// 2^23 in single precision, rounded to the nearest step (halves away from zero) and
// limited to DATA_WORD_MIN..DATA_WORD_MAX. Rounding, not truncating, keeps a digit
// just typed: 0.2 gives 1677722, shown +0.20000005, where truncating gave 1677721,
// shown +0.19999993. (sigrun's --set keeps the truncating sim::cell_value_from_real.)
isa::DataWord typed_cell_value(double typed);

// The cell a memory column value field gives once its first `kept` characters are
// what the user typed or kept (up to the cursor): typed_cell_value, unless the text
// of that step no longer starts with those characters while the step on the other
// side of the typed value does; then that one. Both are within a step of the typed
// value, so a digit once typed stays where the 8 decimals can show it: '4' gives
// +0.40000010, where the nearest step shows +0.39999998.
isa::DataWord entry_cell_value(std::string_view field, size_t kept);

// The two characters at (6, 23) and (7, 23) read as a decimal integer: leading
// blanks skipped, an optional sign, digits up to the first other character; no
// digit gives 0.
int read_cell_number_field(const Console& console);
// The 11 characters of the value field of memory column row `column_row`.
std::string read_value_field(const Console& console);

// A typed '0'..'9', '.', '+' or '-' at the cursor (which the key loop has put at
// saved_cursor). Acts only on the two fields; may move saved_cursor.
void handle_entry_key(Console& console, char key);

}  // namespace console
