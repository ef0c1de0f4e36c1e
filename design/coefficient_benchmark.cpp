// Coefficient chains against the canonical signed digits: 10 000 seeded random
// values in (-2, 2) at 12, 16 and 20 bits. Time is per coefficient (one item); the
// counters give the mean chain lengths, how much shorter the search's are, and how
// many were longer than CSD's (the goal is none). Not a test: run
// build/bin/coefficient_benchmark.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "design/coefficient.h"

namespace {

constexpr int VALUES = 10000;

std::vector<double> seeded_values() {
  std::mt19937 random(2920);
  std::uniform_real_distribution<double> value(-2, 2);
  std::vector<double> values(VALUES);
  for (double& v : values) v = value(random);
  return values;
}

void chains(benchmark::State& state) {
  const std::vector<double> values = seeded_values();
  design::CoefficientRequest request;
  request.precision.bits = static_cast<int>(state.range(0));
  double length = 0, csd_length = 0, longer = 0, failed = 0;
  for (auto _ : state) {
    length = csd_length = longer = failed = 0;
    for (const double v : values) {
      request.value = v;
      const design::ChainResult best = design::synthesize_coefficient(request);
      benchmark::DoNotOptimize(best);
      const design::ChainResult csd = design::csd_coefficient(request);
      if (!best.ok || !csd.ok) {
        ++failed;
        continue;
      }
      length += static_cast<double>(best.chain.steps.size());
      csd_length += static_cast<double>(csd.chain.steps.size());
      longer += best.chain.steps.size() > csd.chain.steps.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * VALUES);
  state.counters["mean_length"] = length / VALUES;
  state.counters["csd_mean_length"] = csd_length / VALUES;
  state.counters["shorter_percent"] = 100 * (1 - length / csd_length);
  state.counters["longer_than_csd"] = longer;
  state.counters["no_chain"] = failed;
  state.counters["ms_per_coefficient"] = benchmark::Counter(
      static_cast<double>(VALUES) / 1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(chains)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
