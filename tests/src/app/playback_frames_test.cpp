// The frames of a playing video on the watch page, through the window's frame loop: each new picture redraws
// the player's rectangle and nothing else, and the page is neither rebuilt nor laid out again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/window/window_frame.h"

namespace zuno::app {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using vesk_ui::Rect;
using vesk_ui::window::FrameDriver;
using vesk_ui::window::FrameReport;

// Draws nothing: the test looks at what the frame loop decides, not at pixels.
class NullCanvas final : public vesk_ui::Canvas {
 protected:
  vesk_ui::Affine do_transform() const override { return m_transform; }
  void do_set_transform(const vesk_ui::Affine& transform) override { m_transform = transform; }
  void do_fill(const vesk_ui::Shape&, const vesk_ui::Brush&, vesk_ui::FillRule) override {}
  void do_stroke(const vesk_ui::Shape&, const vesk_ui::StrokeStyle&, const vesk_ui::Brush&) override {}
  void do_push_clip_layer(const vesk_ui::Shape&, float) override {}
  void do_pop_layer() override {}
  void do_draw_image(const vesk_ui::Image&, const Rect&, float) override {}

 private:
  vesk_ui::Affine m_transform;
};

class NullText final : public vesk_ui::TextRenderer {
 public:
  vesk_ui::Size measure(std::string_view, const vesk_ui::TextStyle&) override { return {}; }
  void draw_style(vesk_ui::Canvas&, std::string_view, vesk_ui::Point, const vesk_ui::TextStyle&) override {}
};

class PlaybackFramesTest : public AppTest {};

TEST_F(PlaybackFramesTest, ANewPictureDamagesOnlyThePlayerAndRebuildsNothing) {
  ZunoApp& app = make_app();
  // The watch page with the synthesized engine playing (25 pictures a second) and the controls shown, whose
  // time line changes once a second.
  app.show_play_demo_state();
  const SharedPlayer player = app.player();
  std::unique_ptr<vesk_ui::widget::Widget> root = std::move(m_app);
  NullCanvas canvas;
  NullText text;
  FrameDriver driver(std::move(root), vesk_ui::Theme::dark(), &text);
  driver.set_viewport({1280.0, 800.0}, 1.0);
  const auto paint = [&](const FrameReport& report) {
    for (const Rect& rect : report.damage) driver.paint(canvas, text, rect);
  };
  const FrameReport first = driver.run_frame();
  ASSERT_TRUE(first.rebuilt);
  paint(first);
  // The first frames may still settle (the player's first layout, a picture of the page's first sync).
  for (int i = 0; i < 3; ++i) paint(driver.run_frame());

  const std::uint64_t builds = driver.build_count();
  const Rect player_rect = player->bounds();
  ASSERT_FALSE(player_rect.is_empty());
  ASSERT_TRUE(player->is_playing());
  std::uint64_t serial = player->engine().picture_serial();
  int frames_with_new_picture = 0;
  // Frames for at least 1.2 s (the time line changes within it) and until ten new pictures were drawn, however
  // slowly a busy machine runs them; the give-up only ends the wait for a video that stopped.
  const auto started = std::chrono::steady_clock::now();
  const auto ran = [&] { return std::chrono::steady_clock::now() - started; };
  while ((ran() < 1200ms || frames_with_new_picture < 10) && ran() < 60s) {
    std::this_thread::sleep_for(16ms);
    const FrameReport report = driver.run_frame();
    EXPECT_FALSE(report.rebuilt);
    EXPECT_FALSE(report.laid_out);
    for (const Rect& rect : report.damage) EXPECT_EQ(rect, player_rect) << "damage beyond the player";
    const std::uint64_t now_serial = player->engine().picture_serial();
    if (now_serial != serial) {
      serial = now_serial;
      ++frames_with_new_picture;
      EXPECT_EQ(report.damage, (std::vector<Rect>{player_rect})) << "a new picture is drawn";
    }
    paint(report);
  }
  EXPECT_GE(frames_with_new_picture, 10) << "the video kept playing";
  EXPECT_EQ(driver.build_count(), builds);
  EXPECT_EQ(player->bounds(), player_rect);
}

}  // namespace
}  // namespace zuno::app
