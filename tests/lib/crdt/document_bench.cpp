// Figures for the owner-local history document at its realistic largest (20,000 one-entry changes) and for
// merging two replicas of 10,000 changes each.

#include <benchmark/benchmark.h>

#include "history_fixture.h"
#include "lib/crdt/document.h"

namespace zuno::crdt {
namespace {

const Document& history_20k() {
  static const Document doc = testing::history_document(20000);
  return doc;
}

// One new entry, committed, then a save: what the history store pays on top of the cached snapshot. The
// document was saved before, as one loaded from its file has been.
void BM_HistoryCommitAndSave(benchmark::State& state) {
  Document doc = history_20k().fork();
  (void)doc.save();
  std::uint64_t seed = 1000;
  std::size_t bytes = 0;
  for (auto _ : state) {
    testing::add_history_changes(doc, 1, seed++);
    bytes = doc.save().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["saved_bytes"] = static_cast<double>(history_20k().save().size());
  state.counters["saved_bytes_after"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoryCommitAndSave)->Unit(benchmark::kMillisecond);

// The history store's whole apply: snapshot save, the change, a save for the size check, a save to persist.
void BM_HistoryStoreApply(benchmark::State& state) {
  Document doc = history_20k().fork();
  (void)doc.save();
  std::uint64_t seed = 5000;
  for (auto _ : state) {
    Bytes snapshot = doc.save();
    testing::add_history_changes(doc, 1, seed++);
    Bytes checked = doc.save();
    Bytes persisted = doc.save();
    benchmark::DoNotOptimize(snapshot.data());
    benchmark::DoNotOptimize(persisted.data());
  }
}
BENCHMARK(BM_HistoryStoreApply)->Unit(benchmark::kMillisecond);

// Every change encoded and compressed as one chunk: the first save after loading a version-1 file, and the
// largest merge of chunks.
void BM_HistorySaveWhole(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A replica that has never saved: a fork would share the source's saved chunks.
    Document doc;
    if (!doc.merge(history_20k()).has_value()) state.SkipWithError("merge failed");
    state.ResumeTiming();
    benchmark::DoNotOptimize(doc.save().size());
  }
}
BENCHMARK(BM_HistorySaveWhole)->Unit(benchmark::kMillisecond);

void BM_HistoryLoad(benchmark::State& state) {
  const Bytes saved = history_20k().save();
  for (auto _ : state) {
    auto doc = Document::load(saved);
    if (!doc.has_value()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc);
  }
  state.counters["saved_bytes"] = static_cast<double>(saved.size());
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);

void BM_Merge10kEach(benchmark::State& state) {
  static const Document a = testing::history_document(10000, 11);
  static const Document b = testing::history_document(10000, 12);
  for (auto _ : state) {
    state.PauseTiming();
    Document target = a.fork();
    state.ResumeTiming();
    auto merged = target.merge(b);
    if (!merged.has_value()) state.SkipWithError("merge failed");
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_Merge10kEach)->Unit(benchmark::kMillisecond);

void BM_HistoryBuild20k(benchmark::State& state) {
  for (auto _ : state) {
    Document doc = testing::history_document(20000, 3);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_HistoryBuild20k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zuno::crdt
