/*
 * Implements the playback benchmark as a frame observer that inspects the player on each call and
 * prints exactly one line: either the player's error or the measurement. The first sample is taken
 * once playback passes the warm-up position, and the second once the position has advanced
 * MEASURED_MS beyond that. The report is built from the differences between the two samples. The
 * returned std::function holds the PlaybackMeter through a shared pointer, so copies of the
 * observer share one meter's state.
 */
#include "src/main/bench_play.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/vesk_ui/media/video_player.h"
#include "src/app/zuno_app.h"

namespace zuno::main {

namespace {

using Clock = std::chrono::steady_clock;

// Both values are positions in the video stream, not wall-clock time: they are compared against
// player.position_ms().
constexpr std::uint64_t WARM_UP_MS = 1000;
constexpr std::uint64_t MEASURED_MS = 10000;

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Turns a timeval into seconds: 2 s and 500000 µs give 2.5.
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  // Counts user plus system time of the whole process, so work on every thread is included.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Sample {
  std::uint64_t position_ms = 0;
  double cpu_s = 0.0;
  std::uint64_t taken = 0;
  std::uint64_t serial = 0;
  std::uint64_t late = 0;
};

class PlaybackMeter {
 public:
  void observe(const app::ZunoApp& app) {
    // After either an error or a result has been printed, every later frame is ignored.
    if (m_reported) return;
    const vesk_ui::widget::video_player::VideoPlayer& player = *app.player();
    if (!player.error().empty()) {
      std::printf("bench-play: failed: %s\n", player.error().c_str());
      std::fflush(stdout);
      m_reported = true;
      return;
    }
    // Frames shown before the first picture, or while paused, are skipped, so waiting for the
    // stream does not count as playback.
    if (!player.has_first_picture() || !player.is_playing()) return;
    const Sample now = sample(player);
    if (!m_start.has_value()) {
      if (now.position_ms >= WARM_UP_MS) m_start = now;
      return;
    }
    if (now.position_ms < m_start->position_ms + MEASURED_MS) return;
    report(*m_start, now, player);
    m_reported = true;
  }

 private:
  static Sample sample(const vesk_ui::widget::video_player::VideoPlayer& player) {
    const dore_devad::engine::MediaEngine& engine = player.engine();
    return {player.position_ms(), process_cpu_seconds(), player.pictures_taken(), engine.picture_serial(),
            engine.late_pictures()};
  }

  static void report(const Sample& start, const Sample& end, const vesk_ui::widget::video_player::VideoPlayer& player) {
    const double video_s = static_cast<double>(end.position_ms - start.position_ms) / 1000.0;
    const double cpu_s = end.cpu_s - start.cpu_s;
    const std::uint64_t shown = end.taken - start.taken;
    const std::uint64_t published = end.serial - start.serial;
    // Pictures the engine published but the player never took were replaced before being shown;
    // the count is clamped at zero if the player took more than the serial advanced.
    const std::uint64_t skipped = published > shown ? published - shown : 0;
    // The engine counts late pictures per stream: a count that fell was started again by a stream opened since.
    const std::uint64_t late = end.late >= start.late ? end.late - start.late : end.late;
    const std::uint64_t dropped = skipped + late;
    std::printf("bench-play: video_s=%.2f cpu_s=%.3f cpu_per_video_s=%.3f shown=%llu dropped=%llu picture=%ux%u\n",
                video_s, cpu_s, video_s > 0.0 ? cpu_s / video_s : 0.0, static_cast<unsigned long long>(shown),
                static_cast<unsigned long long>(dropped), player.picture().width(), player.picture().height());
    std::fflush(stdout);
  }

  std::optional<Sample> m_start;
  bool m_reported = false;
};

}  // namespace

std::function<void(const app::ZunoApp&)> playback_meter() {
  auto meter = std::make_shared<PlaybackMeter>();
  return [meter](const app::ZunoApp& app) { meter->observe(app); };
}

}  // namespace zuno::main
