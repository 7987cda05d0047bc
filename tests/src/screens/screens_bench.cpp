// The work the screens of this folder do on every rebuild or platform request: filling the platform search
// catalogue from a full model, computing the palette's rows (which searches a copy of the model), and
// building and laying out the watch page.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/dore_devad/media_engine.h"
#include "src/sample/sample_catalogue.h"
#include "src/screens/palette.h"
#include "src/screens/search_provider.h"
#include "src/screens/watch.h"
#include "tests/src/widgets/widget_testing.h"

namespace zuno::screens {
namespace {

// A model at every section's limit: 100 videos, creators and playlists, and a full history.
model::Model full_model() {
  model::Model m = sample::sample_catalogue();
  for (int i = 0; i < 100; ++i) {
    model::Video v = m.videos[static_cast<std::size_t>(i) % 12];
    v.id = "bench_video_" + std::to_string(i);
    v.title = "Benchmark video number " + std::to_string(i) + " about rust and space";
    m.videos.push_back(v);
    m.channels.push_back(sample::make_sample_channel("bench_channel_" + std::to_string(i),
                                                     "Bench creator " + std::to_string(i), "@bench" + std::to_string(i),
                                                     "", 1000, false));
    model::Playlist p;
    p.id = "bench_playlist_" + std::to_string(i);
    p.title = "Bench playlist " + std::to_string(i);
    p.channel_name = "Bench creator";
    m.playlists.push_back(p);
  }
  for (int i = 49; i >= 0; --i) m.record_history("bench_video_" + std::to_string(i));
  return m;
}

void BM_RegisterSearchEntries(benchmark::State& state) {
  const model::Model m = full_model();
  for (auto _ : state) benchmark::DoNotOptimize(register_search_entries(m));
}
BENCHMARK(BM_RegisterSearchEntries)->Unit(benchmark::kMillisecond);

void BM_PaletteRows(benchmark::State& state) {
  model::Model m = full_model();
  m.palette_query = "rust";
  for (auto _ : state) benchmark::DoNotOptimize(palette_rows(m));
}
BENCHMARK(BM_PaletteRows)->Unit(benchmark::kMicrosecond);

void BM_WatchPageBuildAndLayout(benchmark::State& state) {
  const model::Model m = sample::sample_catalogue();
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  const vesk_ui::widget::BuildContext context(theme);
  const auto queue = command::new_ui_message_queue();
  const auto player = std::make_shared<vesk_ui::widget::video_player::VideoPlayer>(
      vesk_ui::widget::video_player::VideoPlayer().with_engine(dore_devad::engine::MediaEngine::new_synthesized()));
  widget_testing::FakeText text;
  for (auto _ : state) {
    vesk_ui::widget::Scrollable page =
        build_watch_screen(m, context, queue, nullptr, "vid_rust_async", player, 1194, 860);
    vesk_ui::widget::WidgetLayoutTree tree;
    tree.measure_context().text = &text;
    const auto node = page.build_layout(tree, context);
    benchmark::DoNotOptimize(tree.compute_layout(node, zuno::layout::AvailableSpace::definite(1194.0f),
                                                 zuno::layout::AvailableSpace::definite(860.0f)));
    page.apply_layout(tree, node, {0.0, 0.0});
  }
}
BENCHMARK(BM_WatchPageBuildAndLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zuno::screens
