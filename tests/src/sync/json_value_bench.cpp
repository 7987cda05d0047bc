#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "src/sync/json_value.h"

namespace {

// Documents of about 1 MB, the most a peer store file may hold: one of many short keys (the repeated-key check
// costs the most), one of URL strings with an escape each, one of integers and floats.
std::string many_keys() {
  std::string out = "{";
  for (int i = 0; out.size() < 1'000'000; ++i) out += fmt::format("\"{}\":0,", i);
  return out + "\"version\":1,\"peers\":[]}";
}

std::string many_strings() {
  std::string out = "[";
  for (int i = 0; out.size() < 1'000'000; ++i)
    out += "\"https://www.youtube.com/watch?v=" + std::to_string(i) + "\\n\",";
  return out + "1]";
}

std::string many_numbers() {
  std::string out = "[";
  for (int i = 0; out.size() < 1'000'000; ++i) out += std::to_string(i * 7919) + ",-1.5e3,";
  return out + "1]";
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = zuno::sync::JsonValue::parse(text);
    if (!value.has_value()) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseManyKeys(benchmark::State& state) { parse(state, many_keys()); }
void BM_ParseManyStrings(benchmark::State& state) { parse(state, many_strings()); }
void BM_ParseManyNumbers(benchmark::State& state) { parse(state, many_numbers()); }

BENCHMARK(BM_ParseManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
