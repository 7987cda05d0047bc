// How long the decoding engine takes from open() to its first picture, and what taking the newest picture
// costs the UI thread while the decoder keeps producing them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/dore_devad/media_engine.h"
#include "sample_clip.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace dore_devad::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Makes the two clips in a temporary folder that lives as long as the static in clips().
struct Clips {
  zuno::testing::TempDir dir;
  std::filesystem::path small = dir / "small.webm";  // 160 x 120
  std::filesystem::path hd = dir / "hd.webm";        // 1280 x 720

  Clips() {
    // An empty path is the mark the benchmarks check for a clip that could not be made; it is set
    // when make_clip returns a value.
    if (testing::make_clip(small).has_value()) small.clear();
    testing::ClipSpec hd_spec;
    hd_spec.width = 1280;
    hd_spec.height = 720;
    // 125 frames at 1280 x 720 for the HD clip; the small one takes the ClipSpec defaults.
    hd_spec.frames = 125;
    if (testing::make_clip(hd, hd_spec).has_value()) hd.clear();
  }
};

// Built on first use, so the clips are made once for all benchmarks; a function-local static is
// initialised only once even when reached from several threads.
const Clips& clips() {
  static const Clips made;
  return made;
}

// Index 0 picks the small clip and any other the HD one, matching Arg(0) and Arg(1) below.
const std::filesystem::path& clip_for(int index) { return index == 0 ? clips().small : clips().hd; }

// Waits for the first picture, polling as a UI thread would, but every 100 microseconds.
bool wait_for_first_picture(MediaEngine& engine) {
  // Ten seconds bounds a decoder that never yields a picture; an Error event ends the wait at once
  // with false.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    for (const MediaEvent& event : engine.poll()) {
      if (event.kind == MediaEventKind::Error) return false;
    }
    // A non-zero serial means at least one picture has arrived.
    if (engine.picture_serial() != 0) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

void BM_OpenFileToFirstPicture(benchmark::State& state) {
  const auto& path = clip_for(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("the clip could not be made");
  for (auto _ : state) {
    // A fresh engine each iteration, so every time includes a start from nothing.
    MediaEngine engine(EngineOptions{AudioOutput::Discard});
    const auto start = Clock::now();
    engine.open_file(path);
    if (!wait_for_first_picture(engine)) return state.SkipWithError("no picture");
    // Manual time covers only open to first picture, not building and destroying the engine.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetLabel(state.range(0) == 0 ? "160x120" : "1280x720");
}
// Twenty manually timed iterations, reported in milliseconds, for each clip size.
BENCHMARK(BM_OpenFileToFirstPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenHttpToFirstPicture(benchmark::State& state) {
  const auto& path = clip_for(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("the clip could not be made");
  zuno::testing::HttpTestServer server;
  // A local HTTP server answers range requests for the clip, so the time includes the HTTP path
  // without a real network.
  server.route("/clip.webm", testing::serve_with_ranges(testing::read_file(path)));
  for (auto _ : state) {
    MediaEngine engine(EngineOptions{AudioOutput::Discard});
    const auto start = Clock::now();
    engine.open(server.url("/clip.webm"));
    if (!wait_for_first_picture(engine)) return state.SkipWithError("no picture");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetLabel(state.range(0) == 0 ? "160x120 over 127.0.0.1" : "1280x720 over 127.0.0.1");
}
BENCHMARK(BM_OpenHttpToFirstPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The open() call alone: what the UI thread spends before decoding goes on elsewhere.
void BM_OpenCall(benchmark::State& state) {
  const auto& path = clip_for(1);
  if (path.empty()) return state.SkipWithError("the clip could not be made");
  // One engine is reopened on the same clip in every iteration, and the wait for its picture is
  // left out of the timing.
  MediaEngine engine(EngineOptions{AudioOutput::Discard});
  for (auto _ : state) {
    engine.open_file(path);
    state.PauseTiming();
    wait_for_first_picture(engine);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenCall)->Unit(benchmark::kMicrosecond)->Iterations(20);

// A 1280 x 720 clip playing on GStreamer's threads while the UI thread takes the newest picture.
class PlayingEngine {
 public:
  PlayingEngine() : m_engine(EngineOptions{AudioOutput::Discard}) {
    m_engine.open_file(clips().hd);
    m_engine.play();
    // ready() is false when no picture arrived within the wait, and the benchmarks then skip.
    m_ready = wait_for_first_picture(m_engine);
  }
  bool ready() const { return m_ready; }
  // Each call drains the engine's events and starts playing again at the end of the clip, so the
  // decoder keeps making new pictures.
  MediaEngine& engine() {
    // Keep it playing: start again whenever the clip has ended.
    for (const MediaEvent& event : m_engine.poll()) {
      if (event.kind == MediaEventKind::EndOfStream) m_engine.play();
    }
    return m_engine;
  }

 private:
  MediaEngine m_engine;
  bool m_ready = false;
};

void BM_TakeLatestPicture(benchmark::State& state) {
  if (clips().hd.empty()) return state.SkipWithError("the clip could not be made");
  PlayingEngine playing;
  if (!playing.ready()) return state.SkipWithError("no picture");
  // engine() is called once here, so no events are polled inside the timed loop.
  MediaEngine& engine = playing.engine();
  std::uint64_t changes = 0;
  std::uint64_t last = 0;
  for (auto _ : state) {
    std::shared_ptr<const Picture> picture = engine.latest_picture();
    benchmark::DoNotOptimize(picture->bytes.data());
    // Counts changes of serial, the number of distinct pictures seen while taking the newest one
    // in a tight loop.
    if (picture->serial != last) {
      last = picture->serial;
      ++changes;
    }
  }
  state.counters["new_pictures_seen"] = static_cast<double>(changes);
}
BENCHMARK(BM_TakeLatestPicture);

void BM_CheckPictureSerial(benchmark::State& state) {
  if (clips().hd.empty()) return state.SkipWithError("the clip could not be made");
  PlayingEngine playing;
  if (!playing.ready()) return state.SkipWithError("no picture");
  MediaEngine& engine = playing.engine();
  // Only the serial read, the cheap check a UI thread makes before taking a picture.
  for (auto _ : state) benchmark::DoNotOptimize(engine.picture_serial());
}
BENCHMARK(BM_CheckPictureSerial);

// One UI frame's worth of work: poll, check for a new picture, take it when there is one.
void BM_UiFrame(benchmark::State& state) {
  if (clips().hd.empty()) return state.SkipWithError("the clip could not be made");
  PlayingEngine playing;
  if (!playing.ready()) return state.SkipWithError("no picture");
  std::uint64_t last = 0;
  std::uint64_t taken = 0;
  for (auto _ : state) {
    // Calling engine() in each iteration makes the event poll part of the measured frame.
    MediaEngine& engine = playing.engine();
    // The picture is taken only when its serial differs from the last one taken.
    if (engine.picture_serial() != last) {
      std::shared_ptr<const Picture> picture = engine.latest_picture();
      last = picture->serial;
      benchmark::DoNotOptimize(picture->bytes.data());
      ++taken;
    }
    // The position read is part of the measured frame as well.
    benchmark::DoNotOptimize(engine.position_ms());
  }
  state.counters["pictures_taken"] = static_cast<double>(taken);
}
BENCHMARK(BM_UiFrame);

}  // namespace
}  // namespace dore_devad::engine
