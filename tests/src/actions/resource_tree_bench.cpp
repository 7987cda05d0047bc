// How long the platform waits for the resource tree of a full library: built afresh on every request.
#include <benchmark/benchmark.h>

#include <string>

#include "src/actions/resource_tree.h"

namespace zuno::actions {
namespace {

// Builds a large library: 150 videos and channels, each subscribed, queued and listed as a result,
// plus 60 comments on video0, 50 history entries and the watch route on video0.
model::Model full_library() {
  model::Model m;
  for (int i = 0; i < 150; ++i) {
    model::Video video;
    video.id = "video" + std::to_string(i);
    video.title = "A video title of ordinary length, number " + std::to_string(i);
    m.videos.push_back(video);
    model::Channel channel;
    channel.id = "channel" + std::to_string(i);
    channel.name = "Creator " + std::to_string(i);
    m.channels.push_back(channel);
    m.subscriptions.push_back(channel.id);
    m.queue.push_back(video.id);
    m.video_results.push_back(video.id);
  }
  for (int i = 0; i < 60; ++i) {
    model::Comment comment;
    comment.author = "Author " + std::to_string(i);
    comment.text = "A comment that says something about the video at some length, number " + std::to_string(i);
    m.videos[0].comments.push_back(comment);
  }
  for (int i = 49; i >= 0; --i) m.record_history(m.videos[i].id);
  m.search_query = "video";
  m.route = model::Route::watch("video0");
  return m;
}

// The model and an empty DeviceSyncView are built once outside the loop, so only
// collect_action_resources is timed.
void BM_ResourceTreeFullLibrary(benchmark::State& state) {
  const model::Model m = full_library();
  const DeviceSyncView device_sync;
  // DoNotOptimize keeps the compiler from discarding the unused tree and skipping the work being
  // measured.
  for (auto _ : state) benchmark::DoNotOptimize(collect_action_resources(m, device_sync));
}
// Timings are reported in microseconds.
BENCHMARK(BM_ResourceTreeFullLibrary)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zuno::actions
