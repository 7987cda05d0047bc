// Scrolling the home grid and the watch page at the still size of 1280 x 860: the per-frame median and maximum
// of each pass, as counters (milliseconds). The zuno --bench-scroll mode prints the same passes at its own
// window size.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "src/main/bench_scroll.h"

namespace zuno::main {
namespace {

constexpr std::size_t FRAMES = 90;

void scroll_pass(benchmark::State& state) {
  const auto mode = state.range(0) == 0 ? BenchMode::Resolve : BenchMode::Reposition;
  const bool watch = state.range(1) != 0;
  std::vector<std::uint64_t> totals;
  for (auto _ : state) {
    auto times = bench_scroll_pass(mode, FRAMES, watch, false, 1280, 860);
    if (!times.has_value()) {
      state.SkipWithError(times.error().message().c_str());
      return;
    }
    for (std::size_t i = 0; i < FRAMES; ++i) {
      totals.push_back(times->sync[i] + times->compute[i] + times->apply[i] + times->draw[i]);
    }
  }
  std::sort(totals.begin(), totals.end());
  state.counters["frame_median_ms"] = static_cast<double>(totals[totals.size() / 2]) / 1000.0;
  state.counters["frame_max_ms"] = static_cast<double>(totals.back()) / 1000.0;
}
BENCHMARK(scroll_pass)
    ->ArgNames({"reposition", "watch"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuno::main
