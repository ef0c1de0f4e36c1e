#include "design/sections.h"

#include <algorithm>

namespace design {

using cd = std::complex<double>;

std::vector<IdealSection> sections_of(const Zeros& zeros, const Zeros& poles) {
  // Poles: conjugate pairs (one of each, upper half), reals by twos; zeros matched
  // to the nearest pole pair, conjugate pairs first.
  std::vector<cd> complex_poles, real_poles, complex_zeros, real_zeros;
  for (const cd& p : poles) {
    if (std::abs(p.imag()) > 1e-7) {
      if (p.imag() > 0) complex_poles.push_back(p);
    } else {
      real_poles.push_back(cd(p.real(), 0));
    }
  }
  for (const cd& z : zeros) {
    if (std::abs(z.imag()) > 1e-7) {
      if (z.imag() > 0) complex_zeros.push_back(z);
    } else {
      real_zeros.push_back(cd(z.real(), 0));
    }
  }
  std::vector<IdealSection> out;
  for (const cd& p : complex_poles) {
    IdealSection s;
    s.pole = p;
    s.poles = {p, std::conj(p)};
    s.a1 = -2 * p.real();
    s.a2 = std::norm(p);
    out.push_back(s);
  }
  std::sort(real_poles.begin(), real_poles.end(), [](const cd& x, const cd& y) { return x.real() > y.real(); });
  for (size_t i = 0; i < real_poles.size(); i += 2) {
    IdealSection s;
    s.pole = real_poles[i];
    if (i + 1 < real_poles.size()) {
      s.poles = {real_poles[i], real_poles[i + 1]};
      s.a1 = -(real_poles[i].real() + real_poles[i + 1].real());
      s.a2 = real_poles[i].real() * real_poles[i + 1].real();
    } else {
      s.order = 1;
      s.poles = {real_poles[i]};
      s.a1 = -real_poles[i].real();
    }
    out.push_back(s);
  }
  // Zeros: each conjugate pair to the second-order section whose pole is nearest.
  std::vector<int> zero_count(out.size(), 0);
  const auto nearest = [&](const cd& z, int room) {
    size_t best = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
      if (zero_count[i] + room > out[i].order) continue;
      if (best == out.size() || std::abs(out[i].pole - z) < std::abs(out[best].pole - z)) best = i;
    }
    return best;
  };
  for (const cd& z : complex_zeros) {
    const size_t i = nearest(z, 2);
    if (i == out.size()) continue;
    out[i].zeros = {z, std::conj(z)};
    zero_count[i] = 2;
  }
  for (const cd& z : real_zeros) {
    const size_t i = nearest(z, 1);
    if (i == out.size()) continue;
    out[i].zeros.push_back(z);
    ++zero_count[i];
  }
  for (IdealSection& s : out) {
    // prod (1 - z_i z^-1)
    double c[3] = {1, 0, 0};
    int degree = 0;
    for (const cd& z : s.zeros) {
      if (std::abs(z.imag()) > 1e-7 && z.imag() < 0) continue;
      if (std::abs(z.imag()) > 1e-7) {  // a conjugate pair: 1 - 2 Re z z^-1 + |z|^2 z^-2
        c[2] = std::norm(z);
        c[1] = -2 * z.real();
        degree = 2;
      } else {
        double next[3] = {c[0], c[1] - z.real() * c[0], c[2] - z.real() * c[1]};
        std::copy(next, next + 3, c);
        ++degree;
      }
    }
    (void)degree;
    s.n0 = c[0];
    s.n1 = c[1];
    s.n2 = c[2];
  }
  // Least peaked first: each section's gain then rises along the cascade, and the
  // truncations of the sharp sections pass through the fewest after them.
  std::stable_sort(out.begin(), out.end(),
                   [](const IdealSection& x, const IdealSection& y) { return std::abs(x.pole) < std::abs(y.pole); });
  return out;
}

}  // namespace design
