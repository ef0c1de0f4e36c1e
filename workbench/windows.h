// The data windows of the spectra: cosine sums w(k) = sum_j (-1)^j a_j cos(2 pi j k / n)
// over k = 0 .. n-1 (periodic: the window of a segment that repeats), each from
// its published coefficients.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace workbench {

// Do not renumber: the option table and the tests name them by these values.
enum class Window { Hann = 0, BlackmanHarris = 1, FlatTop = 2 };

struct WindowRow {
  Window window;
  std::string_view name;   // the option's value: "hann"
  std::string_view title;  // in a picture's title, UTF-8
  std::array<double, 5> a;  // the cosine sum's coefficients, the rest 0
  // Half the main lobe's width in bins: a tone spreads over this many bins on
  // either side of its own (where its level has fallen to the sidelobes').
  double lobe_bins;
  // True when the main lobe is flat to within 0.01 dB over a bin, so that a
  // tone's level is its strongest bin's, read without interpolation.
  bool flat;
};

// One row per window, in the order of Window.
//  - Hann: 0.5 - 0.5 cos.
//  - Blackman-Harris, four terms (sidelobes below -92 dB): 0.35875, 0.48829,
//    0.14128, 0.01168.
//  - Flat-top, five terms (the ISO 18431-1 coefficients, normalised to a0 = 1:
//    1, 1.933, 1.286, 0.388, 0.0322), flat to within 0.009 dB over a bin.
const std::array<WindowRow, 3>& window_table();
const WindowRow& window_row(Window window);

// The row whose name is `name`, or null.
const WindowRow* find_window(std::string_view name);

// The `n` values of the window.
std::vector<double> window_values(Window window, size_t n);

}  // namespace workbench
