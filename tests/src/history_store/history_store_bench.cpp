// What the history store pays per watched video on a long history: the change, the saves around it and the
// atomic write of the file, into a temporary folder.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "lib/crdt/document.h"
#include "lib/crdt/history_fixture.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/history_store/history_store.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zuno::history_store::HistoryStore;
using zuno::history_store::OwnerHistoryAction;

constexpr std::string_view OWNER = "user:0123456789abcdef";

// The store opens a file holding 20,000 changes, as it does at start, then applies one entry per iteration.
void BM_HistoryStoreApply20k(benchmark::State& state) {
  zuno::testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path path = zuno::history_store::history_file_path(data, OWNER);
  zuno::testing::write_private_file(path, zuno::crdt::testing::history_document(20000).save());

  HistoryStore store = HistoryStore::open(OWNER, data);
  if (store.persistence_disabled()) {
    state.SkipWithError("the history file did not open");
    return;
  }
  vesk_ui::ActionHost host;
  std::uint64_t watched_at = 1800000000000;
  int video = 0;
  for (auto _ : state) {
    const std::string id = "bench" + std::to_string(video++);
    OwnerHistoryAction action =
        OwnerHistoryAction::SetEntry{id, watched_at, true, "user:bench:watch:" + id + ":" + std::to_string(watched_at)};
    ++watched_at;
    if (!store.apply(host, action)) {
      state.SkipWithError("apply failed");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_HistoryStoreApply20k)->Unit(benchmark::kMillisecond);

}  // namespace
