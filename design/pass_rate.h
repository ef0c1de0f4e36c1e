// The rate of a pass and the pass of a rate: an instruction takes four clock
// periods, so a pass of `length` instructions runs clock / (4 length) times a
// second, and a rate asked must be one of those.
#pragma once

#include <string>

namespace design {

double rate_for(double clock_khz, int length);

// The pass length that gives exactly `rate_hz` at `clock_khz` into `length`, and an
// empty string; else the refusal (CP866), which names the two nearest rates.
std::string pass_length_for(double rate_hz, double clock_khz, int& length);

}  // namespace design
