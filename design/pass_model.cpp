#include "design/pass_model.h"

#include <cmath>

namespace design {

namespace {

constexpr double PI = 3.14159265358979323846;
// The memory cells and DAR, whose value an OUT records.
constexpr int CELLS = isa::DAR_CODE + 1;
static_assert(isa::DAR_CODE == isa::MEMORY_SIZE, "DAR follows the memory cells");

bool modelled(const isa::Instruction& in) {
  // A cell loaded with itself unshifted (the digital half of a NOP) changes nothing.
  if (in.alu == isa::LDA && in.a == in.b && isa::shift_count(in.shift) == 0) return false;
  return (in.alu == isa::LDA || in.alu == isa::ADD || in.alu == isa::SUB) && in.a < CELLS && in.b < CELLS;
}

}  // namespace

PassModel::PassModel(const std::vector<isa::Instruction>& code, int input_cell, int output_cell) {
  // Which cells are read before they are written in a pass: their start values are
  // the state carried over from the pass before. The input cell is the input.
  std::vector<bool> written(CELLS, false), carried(CELLS, false);
  for (const isa::Instruction& in : code) {
    if (!modelled(in)) continue;
    const bool reads_b = in.alu != isa::LDA;
    if (in.a != input_cell && !written[in.a]) carried[in.a] = true;
    if (reads_b && in.b != input_cell && !written[in.b]) carried[in.b] = true;
    written[in.b] = true;
  }
  if (output_cell != input_cell && !written[static_cast<size_t>(output_cell)]) carried[static_cast<size_t>(output_cell)] = true;
  state_of_cell_.assign(CELLS, -1);
  for (int c = 0; c < CELLS; ++c)
    if (carried[static_cast<size_t>(c)] && c != input_cell) state_of_cell_[static_cast<size_t>(c)] = static_cast<int>(cells_++);
  // Variables: the state cells, the input, the truncations.
  for (const isa::Instruction& in : code)
    if (modelled(in) && isa::shift_count(in.shift) > 0) ++noise_count_;
  variables_ = cells_ + 1 + noise_count_;
  const size_t input = cells_;
  std::vector<std::vector<double>> form(CELLS, std::vector<double>(variables_, 0.0));
  for (int c = 0; c < CELLS; ++c)
    if (state_of_cell_[static_cast<size_t>(c)] >= 0) form[static_cast<size_t>(c)][static_cast<size_t>(state_of_cell_[static_cast<size_t>(c)])] = 1;
  form[static_cast<size_t>(input_cell)][input] = 1;
  size_t noise = 0;
  results_.assign(code.size() * variables_, 0.0);
  for (size_t i = 0; i < code.size(); ++i) {
    const isa::Instruction& in = code[i];
    if (modelled(in)) {
      const int count = isa::shift_count(in.shift);
      const double factor = std::ldexp(1.0, -count);
      std::vector<double> operand = form[in.a];
      for (double& x : operand) x *= factor;
      std::vector<double>& b = form[in.b];
      if (in.alu == isa::LDA) b = operand;
      else if (in.alu == isa::ADD)
        for (size_t v = 0; v < variables_; ++v) b[v] += operand[v];
      else
        for (size_t v = 0; v < variables_; ++v) b[v] -= operand[v];
      if (count > 0) {
        b[cells_ + 1 + noise] += 1;  // the truncation, one step at most, added to the result
        noise_at_.push_back(i);
        ++noise;
      }
      std::copy(b.begin(), b.end(), results_.begin() + static_cast<long>(i * variables_));
    }
  }
  end_.assign(cells_ * variables_, 0.0);
  for (int c = 0; c < CELLS; ++c) {
    const int s = state_of_cell_[static_cast<size_t>(c)];
    if (s >= 0) std::copy(form[static_cast<size_t>(c)].begin(), form[static_cast<size_t>(c)].end(), end_.begin() + static_cast<long>(static_cast<size_t>(s) * variables_));
  }
  output_ = form[static_cast<size_t>(output_cell)];
}

// Solves (I - delay A) s = right (or its transpose), A the state part of end_.
std::vector<std::complex<double>> PassModel::solve(std::complex<double> delay, const std::vector<double>& right,
                                                   bool transposed) const {
  const size_t n = cells_;
  std::vector<std::complex<double>> m(n * n), x(n);
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) {
      const double a = transposed ? end_[c * variables_ + r] : end_[r * variables_ + c];
      m[r * n + c] = (r == c ? 1.0 : 0.0) - delay * a;
    }
    x[r] = right[r];
  }
  for (size_t k = 0; k < n; ++k) {
    size_t pivot = k;
    for (size_t r = k + 1; r < n; ++r)
      if (std::abs(m[r * n + k]) > std::abs(m[pivot * n + k])) pivot = r;
    if (pivot != k) {
      for (size_t c = 0; c < n; ++c) std::swap(m[k * n + c], m[pivot * n + c]);
      std::swap(x[k], x[pivot]);
    }
    const std::complex<double> d = m[k * n + k];
    if (std::abs(d) == 0) continue;
    for (size_t r = k + 1; r < n; ++r) {
      const std::complex<double> f = m[r * n + k] / d;
      if (f == 0.0) continue;
      for (size_t c = k; c < n; ++c) m[r * n + c] -= f * m[k * n + c];
      x[r] -= f * x[k];
    }
  }
  for (size_t k = n; k-- > 0;) {
    std::complex<double> sum = x[k];
    for (size_t c = k + 1; c < n; ++c) sum -= m[k * n + c] * x[c];
    x[k] = std::abs(m[k * n + k]) == 0 ? 0.0 : sum / m[k * n + k];
  }
  return x;
}

std::complex<double> PassModel::response(double cycles) const {
  std::vector<std::complex<double>> results, noise;
  return responses(cycles, results, noise);
}

std::complex<double> PassModel::responses(double cycles, std::vector<std::complex<double>>& results,
                                          std::vector<std::complex<double>>& noise) const {
  // In the steady state of the phasor e^{j w n}, the cells at a pass start are those
  // at the end of the pass before: S_start = delay S_end, S_end = A S_start + B w.
  const std::complex<double> delay = std::polar(1.0, -2 * PI * cycles);
  std::vector<double> bx(cells_);
  for (size_t r = 0; r < cells_; ++r) bx[r] = end_[r * variables_ + cells_];
  const std::vector<std::complex<double>> s_end = solve(delay, bx, false);
  const size_t count = results_.size() / (variables_ == 0 ? 1 : variables_);
  results.assign(count, 0.0);
  for (size_t i = 0; i < count; ++i) {
    std::complex<double> sum = results_[i * variables_ + cells_];
    for (size_t s = 0; s < cells_; ++s) sum += results_[i * variables_ + s] * delay * s_end[s];
    results[i] = sum;
  }
  std::complex<double> out = output_[cells_];
  for (size_t s = 0; s < cells_; ++s) out += output_[s] * delay * s_end[s];
  // Each truncation to the output: out = C (delay S_end) + d, with S_end's response
  // to a source through (I - delay A)^-1 B_j; one transposed solve serves them all.
  std::vector<double> c(cells_);
  for (size_t s = 0; s < cells_; ++s) c[s] = output_[s];
  std::vector<std::complex<double>> y = solve(delay, c, true);
  noise.assign(noise_count_, 0.0);
  for (size_t j = 0; j < noise_count_; ++j) {
    const size_t v = cells_ + 1 + j;
    std::complex<double> sum = output_[v];
    for (size_t s = 0; s < cells_; ++s) sum += delay * y[s] * end_[s * variables_ + v];
    noise[j] = sum;
  }
  return out;
}

}  // namespace design
