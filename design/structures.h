// The structures a filter section is made in, each from the ideal section and
// the peaks of its cells: the state-variable loop (for a pair of poles near z = 1,
// where a direct form's coefficients near 2 and 1 lose the precision), the direct
// form, the leaky integrator and the trapezoidal integrator (first order), every
// coefficient a chain (design/coefficient.h) to the bits asked. What the design does
// with them (scaling, precision, the choice) is filter.cpp's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "design/filter.h"
#include "design/sections.h"
#include "isa/instruction.h"

namespace design {

// The cells every design uses.
constexpr int INPUT_CELL = 1;  // x, the converted sample
constexpr int TEMP_CELL = 2;   // the chains' temporary cell
constexpr int FIRST_CELL = 3;  // the sections' cells from here on

inline uint16_t u16(int x) { return static_cast<uint16_t>(x); }

enum class Structure { StateVariable, Direct, Leaky, Trapezoid };

// Direct forms and the trapezoidal integrator make every result with the section's
// gain; the loops' states scale with their input's scale g instead.
inline bool scales_with_gain(Structure s) { return s == Structure::Direct || s == Structure::Trapezoid; }

struct SectionCode {
  bool ok = false;
  std::string error;
  Structure structure = Structure::Direct;
  std::vector<Line> lines;
  std::vector<bool> output_line;  // per line: it makes the output (else a state or node)
  // Lines that must run after the output is read (the last section's state
  // update, which the OUT's own instruction then carries).
  std::vector<Line> tail;
  std::vector<CoefficientNote> notes;
  std::vector<std::string> cells;
  int output = 0;      // the cell of the section's output
  int next_cell = 0;   // the first cell it left free
};

// A variant bit: every chain the canonical signed digits (csd_coefficient),
// whose search is quick: for the trials that only tell the peaks or whether the
// precision can be met at all, where the chains' lengths do not matter.
constexpr int BASELINE_CHAINS = 1 << 8;

// As the source's comments name it.
const char* structure_name(Structure s);

// Peaks the structure needs to know: its input's and, for chains that read them,
// each state's (from the previous round of the scaling, else the input's).
struct Peaks {
  double input = 1;
  std::vector<double> node;  // by cell
  double at(int cell) const {
    return cell >= 0 && static_cast<size_t>(cell) < node.size() && node[static_cast<size_t>(cell)] > 0
               ? node[static_cast<size_t>(cell)]
               : 1.0;
  }
};

// The state-variable loop run on g u:
//   L := L + f B;  H := g u - L - q B;  B := B + f H;  y := the output's weights,
// with f = |1 - p|, f q = 1 - |p|^2. Per unit of g u, over D = 1 + a1 z^-1 + a2 z^-2,
// its signals have the numerators H = (1 - z^-1)^2, B = f (1 - z^-1), B as it was
// before this pass f (z^-1 - z^-2) and L = f^2 z^-1; the input itself has D (per
// unit of u). Any three of them that span the section's numerator give the zeros.
enum LoopSignal { SIGNAL_U, SIGNAL_H, SIGNAL_B, SIGNAL_B_OLD, SIGNAL_L, LOOP_SIGNALS };
constexpr const char* LOOP_SIGNAL_NAMES[LOOP_SIGNALS] = {"u", "H", "B", "B'", "L"};

// The output's weights per unit of the section's gain k at g = 1 (each but the
// input's is divided by g).
struct OutputForm {
  std::array<double, LOOP_SIGNALS> weight{};
};

// The sets of at most three of the loop's signals that give the section's
// numerator exactly, the cheapest first, at most two of them.
std::vector<OutputForm> output_forms(const IdealSection& s);

// The largest scale at most g for which the form's largest weight (the input's
// aside) is a power of two, for the section's gain k.
double power_of_two_scale(const OutputForm& form, double k, double g);

// Each structure on the section's input cell `u`, its own cells from `first` on, its
// chains to `bits`; `variant` as the design's trials number them (filter.cpp).
SectionCode state_variable(const IdealSection& s, double g, int u, int first, int bits, const Peaks& peaks, int variant,
                           const OutputForm& form);
SectionCode direct(const IdealSection& s, int u, int first, int bits, const Peaks& peaks, int variant);
SectionCode leaky(const IdealSection& s, double g, int u, int first, int bits, const Peaks& peaks, int variant);
// The trapezoidal integrator serves a first-order low- or high-pass (its zero at
// z = -1 or 1); `last`: the cascade's last section, whose second half step may
// follow the output.
bool trapezoid_fits(const IdealSection& s);
SectionCode trapezoid(const IdealSection& s, int u, int first, int bits, const Peaks& peaks, int variant, bool last);

std::vector<isa::Instruction> instructions_of(const std::vector<Line>& lines);

}  // namespace design
