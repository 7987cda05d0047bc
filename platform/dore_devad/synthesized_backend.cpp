// The synthesized engine: pictures drawn from the playback position alone, so that the same position always
// gives the same picture (screenshots are reproducible) and a moving position gives moving pictures.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/dore_devad/engine_backend.h"

namespace dore_devad::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t WIDTH = 640;
constexpr std::uint32_t HEIGHT = 360;
constexpr std::uint64_t FRAME_MS = 40;
constexpr std::uint64_t DURATION_MS = 210'000;

std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xff000000u | (r << 16) | (g << 8) | b; }

// One channel of a slow colour cycle: a triangle wave between 40 and 200 with a period of 12.8 seconds.
std::uint32_t cycle(std::uint64_t position_ms, std::uint64_t offset_ms) {
  const std::uint64_t phase = ((position_ms + offset_ms) / 25) % 512;
  const std::uint64_t ramp = phase < 256 ? phase : 511 - phase;
  return static_cast<std::uint32_t>(40 + ramp * 160 / 255);
}

void draw(Picture& picture, std::uint64_t position_ms) {
  const std::uint32_t top_r = cycle(position_ms, 0);
  const std::uint32_t top_g = cycle(position_ms, 4'300);
  const std::uint32_t top_b = cycle(position_ms, 8'600);

  // A square that crosses the picture once every four seconds, bouncing between the edges.
  constexpr std::uint32_t SIDE = 72;
  const std::uint64_t travel = WIDTH - SIDE;
  const std::uint64_t step = (position_ms * travel / 2'000) % (2 * travel);
  const std::uint32_t square_x = static_cast<std::uint32_t>(step < travel ? step : 2 * travel - step);
  const std::uint32_t square_y = (HEIGHT - SIDE) / 2;

  // A progress bar along the bottom edge.
  constexpr std::uint32_t BAR = 6;
  const std::uint32_t filled = static_cast<std::uint32_t>(std::min(position_ms, DURATION_MS) * WIDTH / DURATION_MS);

  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    std::uint32_t row[WIDTH];
    // A vertical gradient from the cycling colour to near black.
    const std::uint32_t shade = HEIGHT - y;
    const std::uint32_t background = pack(top_r * shade / HEIGHT, top_g * shade / HEIGHT, top_b * shade / HEIGHT);
    std::fill(row, row + WIDTH, background);
    if (y >= square_y && y < square_y + SIDE) {
      std::fill(row + square_x, row + square_x + SIDE, pack(245, 245, 245));
    }
    if (y >= HEIGHT - BAR) {
      std::fill(row, row + filled, pack(230, 40, 40));
      std::fill(row + filled, row + WIDTH, pack(90, 90, 90));
    }
    std::memcpy(picture.owned.data() + static_cast<std::size_t>(y) * picture.stride, row, sizeof row);
  }
  picture.pts_ms = position_ms;
}

class SynthesizedBackend final : public MediaEngine::Backend {
 public:
  SynthesizedBackend(SteadyClock clock, std::function<bool()> held)
      : m_clock(std::move(clock)), m_held(std::move(held)) {
    if (!m_clock) m_clock = [] { return Clock::now(); };
  }

  void open_stream(const std::string&) override { start(); }
  void open_file(const std::filesystem::path&) override { start(); }

  void close() override {
    if (m_open) m_reading_before_open = current_position();
    m_open = false;
    m_playing = false;
    m_ended = false;
    m_position = 0;
    m_target.reset();
    m_opening = false;
    m_drawn.reset();
    m_pictures->clear();
  }

  void play() override {
    catch_up();
    if (!m_open) return;
    if (m_ended) {
      // After the end, playback starts again from the beginning.
      if (holding()) {
        if (!m_target.has_value()) m_target = 0;
      } else {
        m_ended = false;
        m_position = 0;
        m_anchor = m_clock();
      }
    }
    if (!m_playing) {
      m_playing = true;
      m_anchor = m_clock();
    }
  }

  void pause() override {
    catch_up();
    if (!m_playing) return;
    m_position = current_position();
    m_playing = false;
  }

  void seek(std::uint64_t position_ms) override {
    catch_up();
    if (!m_open) return;
    position_ms = std::min(position_ms, DURATION_MS);
    if (holding()) {
      m_target = position_ms;
      return;
    }
    move_to(position_ms);
  }

  void poll(std::vector<MediaEvent>& events) override {
    catch_up();
    // A stream held before its start has no length and no picture yet.
    if (!m_open || m_opening) return;
    if (m_announce) {
      m_announce = false;
      events.push_back(MediaEvent::duration_known(DURATION_MS));
    }
    const std::uint64_t position = current_position();
    // The end of what played before a held seek or restart is not the end of what plays next.
    if (m_playing && position >= DURATION_MS && !m_target.has_value()) {
      m_position = DURATION_MS;
      m_playing = false;
      m_ended = true;
      events.push_back(MediaEvent::end_of_stream());
    }
    const std::uint64_t frame_position = std::min(position, DURATION_MS) / FRAME_MS * FRAME_MS;
    if (m_drawn != frame_position) {
      m_drawn = frame_position;
      std::shared_ptr<Picture> picture = m_pictures->acquire(WIDTH, HEIGHT);
      draw(*picture, frame_position);
      m_pictures->publish(std::move(picture));
      if (!m_first_reported) {
        m_first_reported = true;
        events.push_back(MediaEvent::first_picture());
      }
    }
  }

  // Held back, the position is what a busy pipeline's sinks still answer: that of what played before, the end of
  // the stream closed last for a new one.
  std::uint64_t position_ms() override {
    if (!m_open) return 0;
    return m_opening ? m_reading_before_open : current_position();
  }
  bool position_settled() override { return m_open && !m_target.has_value(); }
  std::optional<std::uint64_t> duration_ms() const override {
    return m_open && !m_opening ? std::optional<std::uint64_t>(DURATION_MS) : std::nullopt;
  }
  std::uint8_t buffering_percent() const override { return m_open && !m_opening ? 100 : 0; }
  bool is_playing() const override { return m_playing; }

 private:
  void start() {
    close();
    m_open = true;
    m_announce = true;
    m_first_reported = false;
    if (holding()) {
      m_opening = true;
      m_target = 0;
    }
  }

  bool holding() const { return m_held && m_held(); }

  // Carries out the change held back once it is no longer held: at the next poll, as the decoding engine learns
  // of a finished seek from its bus, or at the next command.
  void catch_up() {
    if (!m_target.has_value() || holding()) return;
    const std::uint64_t target = *m_target;
    m_target.reset();
    m_opening = false;
    move_to(target);
  }

  void move_to(std::uint64_t position_ms) {
    m_position = position_ms;
    m_anchor = m_clock();
    // A seek to the end is the end: Play starts again from the beginning.
    m_ended = m_position == DURATION_MS;
  }

  std::uint64_t current_position() const {
    if (!m_playing) return m_position;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_anchor).count();
    return std::min(m_position + static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)), DURATION_MS);
  }

  SteadyClock m_clock;
  bool m_open = false;
  bool m_announce = false;
  bool m_playing = false;
  bool m_ended = false;
  bool m_first_reported = false;
  // While playing, the position is m_position plus the time since m_anchor.
  std::uint64_t m_position = 0;
  Clock::time_point m_anchor;
  std::optional<std::uint64_t> m_drawn;
  // Held back (m_held): where the newest open, seek or restart is to land, whether it is an open, and the
  // position of the stream closed last.
  std::function<bool()> m_held;
  std::optional<std::uint64_t> m_target;
  bool m_opening = false;
  std::uint64_t m_reading_before_open = 0;
};

}  // namespace

std::unique_ptr<MediaEngine::Backend> make_synthesized_backend(SteadyClock clock, std::function<bool()> held) {
  return std::make_unique<SynthesizedBackend>(std::move(clock), std::move(held));
}

}  // namespace dore_devad::engine
