/*
 * Keeps the cosine-sum coefficients in one table and evaluates them into window samples; lookups
 * by enum or by name both lead to rows of that table.
 */
#include "workbench/windows.h"

#include <cmath>

namespace workbench {

const std::array<WindowRow, 3>& window_table() {
  // Static, so the references and pointers handed out stay valid after the call.
  static const std::array<WindowRow, 3> table = {{
      {Window::Hann, "hann", "\u043E\u043A\u043D\u043E \u0425\u0430\u043D\u043D\u0430", {0.5, 0.5, 0, 0, 0}, 2, false},
      {Window::BlackmanHarris, "blackman-harris",
       "\u043E\u043A\u043D\u043E \u0411\u043B\u044D\u043A\u043C\u0430\u043D\u0430-\u0425\u0430\u0440\u0440\u0438\u0441\u0430",
       {0.35875, 0.48829, 0.14128, 0.01168, 0}, 4, false},
      {Window::FlatTop, "flat-top", "\u043F\u043B\u043E\u0441\u043A\u043E\u0435 \u043E\u043A\u043D\u043E",
       {1.0, 1.933, 1.286, 0.388, 0.0322}, 5, true},
  }};
  return table;
}

// The enum value is the index, unchecked, so the rows must keep the enum's order.
const WindowRow& window_row(Window window) { return window_table()[static_cast<size_t>(window)]; }

const WindowRow* find_window(std::string_view name) {
  for (const WindowRow& row : window_table())
    if (row.name == name) return &row;
  return nullptr;
}

std::vector<double> window_values(Window window, size_t n) {
  const WindowRow& row = window_row(window);
  std::vector<double> w(n);
  for (size_t k = 0; k < n; ++k) {
    double sum = 0, sign = 1;
    // The sign flips with each term, and j * k is reduced modulo n to keep the angle within one
    // turn: n = 8, j = 3, k = 5 gives 15 % 8 = 7.
    for (size_t j = 0; j < row.a.size(); ++j, sign = -sign)
      if (row.a[j] != 0)
        sum += sign * row.a[j] * (j == 0 ? 1.0 : std::cos(2.0 * M_PI * static_cast<double>(j * k % n) / static_cast<double>(n)));
    w[k] = sum;
  }
  return w;
}

}  // namespace workbench
