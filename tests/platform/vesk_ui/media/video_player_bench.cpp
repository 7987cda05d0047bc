// What the video player costs the UI thread per frame: sync() when the decoder has a new picture (polling the
// engine, taking the picture and converting it for drawing) and sync() when it has none.
//
// The clips are uncompressed YUV4MPEG2 files the benchmark writes itself, decoded by GStreamer on its own
// threads like any stream; the conversion to the drawing layout happens there too, so what is measured here is
// only the UI thread's share.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/media/video_player.h"
#include "support/test_support.h"

namespace vesk_ui::widget::video_player {
namespace {

using Clock = std::chrono::steady_clock;
using dore_devad::engine::AudioOutput;
using dore_devad::engine::EngineOptions;
using dore_devad::engine::MediaEngine;

constexpr int FRAMES = 20;

// A clip of FRAMES pictures at 25 a second: a grey ramp with a bright bar that moves from picture to picture.
bool write_y4m(const std::filesystem::path& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W" << width << " H" << height << " F25:1 Ip A1:1 C420jpeg\n";
  std::vector<char> luma(static_cast<std::size_t>(width) * height);
  const std::vector<char> chroma(static_cast<std::size_t>(width / 2) * (height / 2), static_cast<char>(128));
  for (int frame = 0; frame < FRAMES; ++frame) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool bar = (x / 16) % FRAMES == frame;
        luma[static_cast<std::size_t>(y) * width + x] = static_cast<char>(bar ? 235 : 16 + (x * 200 / width));
      }
    }
    out << "FRAME\n";
    out.write(luma.data(), static_cast<std::streamsize>(luma.size()));
    out.write(chroma.data(), static_cast<std::streamsize>(chroma.size()));
    out.write(chroma.data(), static_cast<std::streamsize>(chroma.size()));
  }
  return out.good();
}

struct Clips {
  zuno::testing::TempDir dir;
  std::filesystem::path hd = dir / "hd.y4m";
  std::filesystem::path full_hd = dir / "full_hd.y4m";

  Clips() {
    if (!write_y4m(hd, 1280, 720)) hd.clear();
    if (!write_y4m(full_hd, 1920, 1080)) full_hd.clear();
  }
};

const Clips& clips() {
  static const Clips made;
  return made;
}

// A player whose engine plays a local clip over and over while the benchmark takes its pictures.
class PlayingPlayer {
 public:
  explicit PlayingPlayer(const std::filesystem::path& clip) {
    MediaEngine engine(EngineOptions{AudioOutput::Discard});
    engine.open_file(clip);
    engine.play();
    m_player.set_engine(std::move(engine));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !m_player.has_first_picture()) {
      sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool ready() const { return m_player.has_first_picture(); }
  VideoPlayer& player() { return m_player; }
  void sync() {
    SyncContext context;
    m_player.sync(context);
  }

  // Waits until the engine holds a picture the player has not taken yet. After the clip's end the player is
  // synced (to read the end) and started again.
  bool wait_for_new_picture() {
    std::uint64_t taken = m_player.engine().picture_serial();
    const auto start = Clock::now();
    auto restart_after = start + std::chrono::milliseconds(100);
    while (Clock::now() - start < std::chrono::seconds(5)) {
      if (m_player.engine().picture_serial() != taken) return true;
      if (Clock::now() >= restart_after) {
        sync();
        if (!m_player.is_playing()) m_player.play();
        // Whatever that sync took is not new any more.
        taken = m_player.engine().picture_serial();
        restart_after = Clock::now() + std::chrono::milliseconds(100);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }

 private:
  VideoPlayer m_player;
};

const std::filesystem::path& clip_for(int index) { return index == 0 ? clips().hd : clips().full_hd; }
const char* label_for(int index) { return index == 0 ? "1280x720" : "1920x1080"; }

// sync() with a new picture waiting: poll, take, convert.
void BM_SyncWithNewPicture(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  if (clip_for(index).empty()) return state.SkipWithError("the clip could not be written");
  PlayingPlayer playing(clip_for(index));
  if (!playing.ready()) return state.SkipWithError("no picture");
  for (auto _ : state) {
    if (!playing.wait_for_new_picture()) return state.SkipWithError("no new picture");
    const Image before = playing.player().picture();
    const auto start = Clock::now();
    playing.sync();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (playing.player().picture().shares_pixels_with(before)) return state.SkipWithError("no picture was taken");
  }
  state.SetLabel(label_for(index));
}
BENCHMARK(BM_SyncWithNewPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// sync() on a paused player: nothing new to take.
void BM_SyncWithoutNewPicture(benchmark::State& state) {
  if (clips().hd.empty()) return state.SkipWithError("the clip could not be written");
  PlayingPlayer playing(clips().hd);
  if (!playing.ready()) return state.SkipWithError("no picture");
  playing.player().pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  playing.sync();
  const Image held = playing.player().picture();
  for (auto _ : state) playing.sync();
  if (!playing.player().picture().shares_pixels_with(held)) state.SkipWithError("a picture was taken while paused");
  state.SetLabel("1280x720, paused");
}
BENCHMARK(BM_SyncWithoutNewPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk_ui::widget::video_player
