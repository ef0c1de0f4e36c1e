/*
 * Turns the spellings and numbers of a filter's requirements into design values, or into a ready
 * CP866 refusal. The result string is the only signal: empty means taken, and the name lookups and
 * choose_precision hand their value back through a reference, which a refusal leaves as it was.
 * Text typed by the user passes through shown before it enters a message, so that a message stays
 * in one code page.
 */
#include "design/spec_checks.h"

#include <cmath>

#include "dos/console.h"
#include "dos/cp866.h"

namespace design {

namespace {

constexpr auto BAD_BAND = dos::cp866("тип полосы %s: lowpass, highpass, bandpass или bandstop");
constexpr auto BAD_FAMILY = dos::cp866("семейство %s: butterworth, chebyshev1, chebyshev2, elliptic или bessel");
constexpr auto BAD_SCALE = dos::cp866("--scale %s: peak или l2");
constexpr auto NEEDS_FC2 = dos::cp866("filter: полосе нужна и --fc2");
constexpr auto BAD_CLOCK = dos::cp866("--clock: %g вне пределов 1..9999 кГц");
// The arguments must follow the placeholders in order and type: three ints here, two doubles in
// BAD_ERROR.
constexpr auto BAD_BITS = dos::cp866("--bits: %d вне пределов %d..%d");
constexpr auto BAD_ERROR = dos::cp866("--error: %g вне пределов %g..1");
constexpr auto BITS_AND_ERROR = dos::cp866("--bits и --error вместе не задаются");

std::string shown(std::string_view name) { return dos::cp866_from_user(name); }

}  // namespace

std::string band_from_name(std::string_view name, Band& band) {
  // The match is exact, case included. A new band has to join both this list and the text of
  // BAD_BAND.
  for (const Band b : {Band::Lowpass, Band::Highpass, Band::Bandpass, Band::Bandstop})
    if (name == band_name(b)) {
      band = b;
      return "";
    }
  // The temporary from shown lives to the end of the full expression, so its c_str() stays valid
  // during the call.
  return dos::format(BAD_BAND.c_str(), shown(name).c_str());
}

std::string family_from_name(std::string_view name, Family& family) {
  for (const Family f : {Family::Butterworth, Family::Chebyshev1, Family::Chebyshev2, Family::Elliptic, Family::Bessel})
    if (name == family_name(f)) {
      family = f;
      return "";
    }
  return dos::format(BAD_FAMILY.c_str(), shown(name).c_str());
}

std::string scaling_from_name(std::string_view name, Scaling& scaling) {
  if (name == "peak") scaling = Scaling::Peak;
  else if (name == "l2") scaling = Scaling::L2;
  else return dos::format(BAD_SCALE.c_str(), shown(name).c_str());
  return "";
}

std::string upper_edge_refusal(Band band, bool given) {
  return (band == Band::Bandpass || band == Band::Bandstop) && !given ? NEEDS_FC2.c_str() : "";
}

std::string clock_refusal(double clock_khz) {
  return clock_khz >= 1 && clock_khz <= 9999 ? "" : dos::format(BAD_CLOCK.c_str(), clock_khz);
}

std::string error_refusal(double error) {
  return error >= MIN_ERROR && error <= 1 ? "" : dos::format(BAD_ERROR.c_str(), error, MIN_ERROR);
}

std::string choose_precision(std::optional<double> bits, std::optional<double> error, Precision& out) {
  if (bits && error) return BITS_AND_ERROR.c_str();
  // Without bits, the default already in out goes through the same range check and is written back
  // unchanged.
  const double b = bits.value_or(out.bits);
  if (b != std::floor(b) || b < MIN_BITS || b > MAX_BITS)
    return dos::format(BAD_BITS.c_str(), static_cast<int>(b), MIN_BITS, MAX_BITS);
  out.bits = static_cast<int>(b);
  if (error) {
    // With an error given, bits is absent, so the assignment above changed nothing and a refusal
    // here leaves out intact.
    if (const std::string why = error_refusal(*error); !why.empty()) return why;
    out.error = *error;
  }
  return "";
}

}  // namespace design
