// What one frame's sync of the application costs when the owner-local history holds 20,000 changes: the
// figure a playing video pays thirty times a second when nothing but the picture changes.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "lib/crdt/document.h"
#include "lib/crdt/history_fixture.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "src/app/zuno_app.h"
#include "src/history_store/history_store.h"
#include "src/history_store/owner_id.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// HOME and the XDG data and state directories point into a temp dir, so the app opens the seeded
// 20,000-change history file, not the user's.
void BM_AppSyncWith20kHistory(benchmark::State& state) {
  zuno::testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  const zuno::testing::ScopedEnv home("HOME", dir.path().c_str());
  const zuno::testing::ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
  const zuno::testing::ScopedEnv state_home("XDG_STATE_HOME", (dir.path() / "state").c_str());
  const fs::path path = zuno::history_store::history_file_path(data, zuno::history_store::history_owner_id());
  // The history is written at the path the app derives for the current owner, so constructing the
  // app loads it.
  zuno::testing::write_private_file(path, zuno::crdt::testing::history_document(20000).save());

  zuno::app::ZunoApp app;
  // Without the store, a sync would run on an empty history; the benchmark skips with an error
  // instead.
  if (app.history().persistence_disabled()) {
    state.SkipWithError("the history file did not open");
    return;
  }
  zuno::crdt::Document document;
  vesk_ui::persist::MergeableDocument document_hook(document);
  vesk_ui::widget::SyncContext context;
  context.document = &document_hook;
  // The first sync outside the timed loop takes the one-time work, so the loop measures steady
  // frames.
  app.sync(context);
  for (auto _ : state) {
    app.sync(context);
    // Reading the history's data through DoNotOptimize keeps the loop from being optimized away.
    benchmark::DoNotOptimize(app.model().history().data());
  }
  // The counter reports the history's size, showing the 20,000 changes actually loaded.
  state.counters["history"] = static_cast<double>(app.model().history().size());
}
BENCHMARK(BM_AppSyncWith20kHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
