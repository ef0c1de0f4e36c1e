// What the design tool refuses of a filter's requirements before it designs anything, in
// its own words (CP866, naming sigdesign's options), so that sigdesign and the
// Python module refuse alike. Each call gives "" for what it takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "design/coefficient.h"
#include "design/filter.h"

namespace design {

// The band, family and scaling of their names as the command line spells them
// (band_name, family_name; "peak" and "l2").
std::string band_from_name(std::string_view name, Band& band);
std::string family_from_name(std::string_view name, Family& family);
std::string scaling_from_name(std::string_view name, Scaling& scaling);

// A band-pass or band-stop needs its upper edge too (`given`: it was given).
std::string upper_edge_refusal(Band band, bool given);

// A clock of 1..9999 kHz, as the console's FT takes it.
std::string clock_refusal(double clock_khz);
// An error budget of MIN_ERROR..1 (full scale).
std::string error_refusal(double error);

// A coefficient's precision from a number of bits (whole, MIN_BITS..MAX_BITS) or an
// error (MIN_ERROR..1), not both; `out` keeps its default when neither is given.
std::string choose_precision(std::optional<double> bits, std::optional<double> error, Precision& out);

}  // namespace design
