/*
 * Turns a finished design into text: a commented assembler source for a filter or an oscillator,
 * and a table of a filter's frequency response. Both sources are built by appending to one string,
 * first a header of comment lines, then the instructions from program_text, then END. Frequencies
 * inside a design are in cycles a pass, so d.rate_hz converts them to and from Hz and must be set
 * before any of this is called. The numbers are taken from the design or from its response
 * functions; nothing here alters the design.
 */
#include "design/source_writer.h"

#include <cmath>
#include <complex>

#include "dos/console.h"
#include "isa/instruction_text.h"

namespace design {

namespace {

constexpr double PI = 3.14159265358979323846;

// Source lines end in CR LF, added here alone, so callers pass text without a line end.
void line(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}
// An empty text gives a bare ";" with no trailing space, used as a separator in the headers.
void comment(std::string& out, const std::string& text) { line(out, text.empty() ? ";" : "; " + text); }

// The floor of -300 dB keeps a gain of exactly zero, as at a zero on the unit circle, from
// printing as minus infinity. A gain of 0.5 gives about -6.02.
double decibels(double gain) { return gain > 0 ? 20 * std::log10(gain) : -300; }

std::string hz(double cycles, double rate) { return dos::format("%.1f Hz", cycles * rate); }

// The angle's sign is dropped, so either root of a conjugate pair gives the same text. A root at
// 0.9i has a quarter turn: at a rate of 48000 it reads radius 0.90000000 at 12000.0 Hz.
std::string root_text(const std::complex<double>& q, double rate) {
  return dos::format("radius %.8f at %s", std::abs(q), hz(std::abs(std::arg(q)) / (2 * PI), rate).c_str());
}

const char* band_words(Band band) {
  switch (band) {
    case Band::Lowpass:
      return "low-pass";
    case Band::Highpass:
      return "high-pass";
    case Band::Bandpass:
      return "band-pass";
    case Band::Bandstop:
      return "band-stop";
  }
  // Reached only by a value outside the four bands; the switch has no default, so a compiler can
  // warn when a new band is not handled.
  return "";
}

}  // namespace

std::string chain_note(double ideal, const Chain& chain) {
  return dos::format("%.8f -> %.8f (%zu instructions, truncations within %.2f steps of 2^-23)", ideal, chain.value,
                     chain.steps.size(), chain.truncation_bound);
}

// Each line's comments go above its instruction, and the order of the lines is the order of
// execution, so it must be kept.
std::string program_text(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) {
    for (const std::string& c : l.comments) comment(out, c);
    line(out, isa::instruction_text(l.instruction, isa::TextStyle::Disassembler));
  }
  return out;
}

// The name is printed with an explicit length because a string_view need not end in a null
// character.
std::string filter_source(const FilterDesign& d, std::string_view name) {
  std::string out;
  const FilterSpec& s = d.spec;
  const bool band = s.band == Band::Bandpass || s.band == Band::Bandstop;
  comment(out, dos::format("%.*s: a %s filter on IN0 (OUT0), %s, order %d, written by sigdesign.",
                           static_cast<int>(name.size()), name.data(), band_words(s.band), family_name(s.family), s.order));
  comment(out, "");
  comment(out, band ? dos::format("Requirements: edges %g and %g Hz", s.fc_hz, s.fc2_hz)
                    : dos::format("Requirements: edge %g Hz", s.fc_hz));
  if (s.family == Family::Chebyshev1 || s.family == Family::Elliptic)
    comment(out, dos::format("  pass-band ripple %g dB", s.ripple_db));
  if (s.family == Family::Chebyshev2 || s.family == Family::Elliptic)
    comment(out, dos::format("  stop-band %g dB down", s.stopband_db));
  comment(out, dos::format("  the realised response within %g of the ideal (full scale)", s.error));
  comment(out, dos::format("The pass has %d instructions: at the %g kHz clock it runs at %g Hz.", d.pass_length,
                           s.clock_khz, d.rate_hz));
  comment(out, "");
  comment(out, "The ideal design is liquid-dsp's analog prototype through the bilinear transform");
  comment(out, dos::format("with pre-warping, scaled to a pass-band peak of 1; its single precision moves the"));
  comment(out, dos::format("response by at most %.2g, the coefficients' chains by %.2g (the realised", d.single_precision_error,
                           d.realised_error));
  comment(out, dos::format("response's largest distance from the ideal); the truncations of the right shifts add"));
  comment(out, dos::format("at most %.2g of full scale at any one frequency.", d.noise_bound));
  comment(out, "");
  comment(out, "Expected gain at the band edges (realised, ideal):");
  for (const double e : band_edges(s)) {
    // The edges are in Hz, while the response functions take cycles a pass.
    const double cycles = e / d.rate_hz;
    comment(out, dos::format("  %g Hz: %.3f dB, %.3f dB", e, decibels(std::abs(realised_response(d, cycles))),
                             decibels(std::abs(ideal_response(d, cycles)))));
  }
  comment(out, "");
  for (size_t k = 0; k < d.sections.size(); ++k) {
    const SectionReport& r = d.sections[k];
    comment(out, dos::format("Section %zu: %s, %s pole%s %s", k + 1, r.structure.c_str(),
                             r.order == 2 ? "second-order," : "first-order,", r.order == 2 ? "s" : "",
                             root_text(r.pole, d.rate_hz).c_str()));
    // The lower root of a conjugate pair is skipped, as the upper one stands for both. Real zeros
    // have no imaginary part and pass the test, so a double zero at -1 is printed twice.
    for (const std::complex<double>& z : r.zeros)
      if (z.imag() >= 0) comment(out, "  zero " + root_text(z, d.rate_hz));
    comment(out, dos::format("  coefficients to %d bits, its share of the distance from the ideal %.2g", r.bits, r.error));
    for (const CoefficientNote& c : r.coefficients) comment(out, "  " + c.name + " = " + chain_note(c.ideal, c.chain));
  }
  comment(out, "");
  comment(out, "M1  x, the converted sample (fractions of full scale, 1.0 = 2000 mV)");
  comment(out, "M2  the temporary cell of the chains");
  for (size_t k = 0; k < d.sections.size(); ++k)
    for (const std::string& c : d.sections[k].cells) comment(out, dos::format("%s (section %zu)", c.c_str(), k + 1));
  comment(out, "");
  out += program_text(d.lines);
  line(out, "END");
  return out;
}

// The cell list in this header is fixed text, unlike the filter's section cells, which come from
// the design. If the oscillator's program assigns its cells differently, these lines must be
// changed by hand.
std::string oscillator_source(const OscillatorDesign& d, std::string_view name) {
  std::string out;
  comment(out, dos::format("%.*s: a sine oscillator of %.6f Hz and amplitude %.5f, written by sigdesign.",
                           static_cast<int>(name.size()), name.data(), d.realised_hz, d.realised_level));
  comment(out, "");
  comment(out, dos::format("Requirements: %g Hz, level %g of full scale.", d.spec.freq_hz, d.spec.level));
  comment(out, dos::format("The pass has %d instructions: at the %g kHz clock it runs at %g Hz.", d.pass_length,
                           d.spec.clock_khz, d.rate_hz));
  comment(out, "Two integrators in a loop, each fed by the other:");
  comment(out, "  c := c - f s");
  comment(out, "  s := s + f c              (with the c just computed; OUT0, and c on OUT1)");
  comment(out, "The step's matrix has determinant 1 and each of its two steps adds to one cell a");
  comment(out, "function of the other only, so in 24-bit arithmetic it maps the integer pairs one to");
  comment(out, "one: the state runs round a closed orbit and the amplitude cannot drift. The tone is");
  comment(out, "at 2 asin(f / 2) radians a pass; from c = A0, s = 0 both swing by A0 / sqrt(1 - f f / 4).");
  comment(out, "  f = " + chain_note(d.f, d.f_chain));
  comment(out, dos::format("  the frequency: %.6f Hz (asked %g Hz)", d.realised_hz, d.spec.freq_hz));
  // The start chain begins from 0.5, not from 1, so the ratio it realises is start / 0.5: a start
  // of 0.4 is noted as 0.8.
  comment(out, "  A0 / 0.5 = " + chain_note(d.start / 0.5, d.start_chain));
  comment(out, "");
  comment(out, "M1  c, the cosine");
  comment(out, "M2  s, the sine");
  comment(out, "M3  the start flag: 0 in the start state, 7/8 once the oscillator is set up");
  comment(out, "M4  A0, the start of c");
  comment(out, "M5  the temporary cell of the chains");
  comment(out, "");
  out += program_text(d.lines);
  line(out, "END");
  return out;
}

// The points are spaced evenly in the logarithm of frequency, from rate / 10000 to just under half
// the rate. At a rate of 48000 with 3 points they fall at 4.8, about 339.4 and 23995.2 Hz. The
// step divides by points - 1, so at least 2 points are needed.
std::vector<ResponsePoint> response_points(const FilterDesign& d, int points) {
  std::vector<ResponsePoint> out;
  const double low = d.rate_hz / 10000, high = 0.4999 * d.rate_hz;
  for (int i = 0; i < points; ++i) {
    const double f = low * std::pow(high / low, static_cast<double>(i) / (points - 1));
    out.push_back({f, realised_response(d, f / d.rate_hz), ideal_response(d, f / d.rate_hz)});
  }
  return out;
}

// Each row holds the frequency, then gain in dB and phase in degrees, first realised and then
// ideal. The phase comes from std::arg and is not unwrapped, so it can jump by 360 degrees between
// rows. Rows end in a bare line feed, unlike the source lines.
std::string response_csv(const FilterDesign& d, int points) {
  std::string out = RESPONSE_HEADER;
  for (const ResponsePoint& p : response_points(d, points))
    out += dos::format("%.3f,%.4f,%.3f,%.4f,%.3f\n", p.freq_hz, decibels(std::abs(p.realised)),
                       std::arg(p.realised) * 180 / PI, decibels(std::abs(p.ideal)), std::arg(p.ideal) * 180 / PI);
  return out;
}

}  // namespace design
