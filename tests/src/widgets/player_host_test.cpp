/*
 * Tests for a PlayerHost placed in a flex column: it must take the column's full width at its own
 * height, hand its bounds to the VideoPlayer it wraps, and pass focus, display mode, accessibility
 * and the controls-fade deadline through. Each test makes a player, then a Screen that builds,
 * computes and applies the layout in that order. A second Screen over the same player shows that a
 * rebuilt host reports what was set on the first one.
 */
#include "src/widgets/player_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/dore_devad/media_engine.h"
#include "src/widgets/flex.h"

namespace zuno::widgets::player_host {
namespace {

using vesk_ui::Rect;
using vesk_ui::widget::NodeId;
using vesk_ui::widget::WidgetLayoutTree;
using vesk_ui::widget::video_player::VideoPlayer;

// Each test gets its own player with a synthesized media engine, so no test sees playback state
// left by another.
VideoPlayerHandle make_player() {
  return std::make_shared<VideoPlayer>(VideoPlayer().with_engine(dore_devad::engine::MediaEngine::new_synthesized()));
}

// A column 300 px wide holding one host 120 px tall, laid out at (10, 20).
struct Screen {
  // Layout runs in three steps that must stay in this order: build the node tree, compute sizes
  // against an 800 x 600 space, then apply the positions. The column's fixed 300 px width, not the
  // 800, sets the host's width.
  explicit Screen(VideoPlayerHandle player)
      : column(flex::Flex::column()
                   .with_width(flex::FlexSize::px(300.0f))
                   .with_cross_align(flex::FlexAlign::Stretch)
                   .with_child(PlayerHost(std::move(player), 120.0f))) {
    const vesk_ui::Theme theme = vesk_ui::Theme::dark();
    root = column.build_layout(tree, vesk_ui::widget::BuildContext(theme));
    EXPECT_TRUE(tree.compute_layout(root, zuno::layout::AvailableSpace::definite(800.0f),
                                    zuno::layout::AvailableSpace::definite(600.0f))
                    .has_value());
    // Applying at (10, 20) moves every border box by that origin, so the 300 x 120 host ends up at
    // 10..310 across and 20..140 down.
    column.apply_layout(tree, root, {10.0, 20.0});
  }
  // The host is the column's only child, so it sits at index 0.
  PlayerHost& host() { return *dynamic_cast<PlayerHost*>(column.children_mut().at(0)); }

  flex::Flex column;
  WidgetLayoutTree tree;
  NodeId root = 0;
};

TEST(PlayerHost, LaysOutFullWidthAtItsHeightAndPlacesThePlayer) {
  const VideoPlayerHandle player = make_player();
  Screen screen(player);
  PlayerHost& host = screen.host();
  // Left and top come from the origin. Right is 10 + 300 = 310 and bottom is 20 + 120 = 140.
  EXPECT_EQ(host.bounds(), (Rect{10.0, 20.0, 310.0, 140.0}));
  EXPECT_EQ(player->bounds(), host.bounds());
  ASSERT_TRUE(host.node().has_value());
  // The host's node must be the root's first child, and the tree must map that node back to this
  // host.
  EXPECT_EQ(*host.node(), screen.tree.children(screen.root)->at(0));
  EXPECT_EQ(screen.tree.widget_for(*host.node()), &host);
  EXPECT_FALSE(host.is_layout_dirty());
  EXPECT_EQ(host.widget_id(), std::optional<std::string_view>("watch_video_surface"));
  EXPECT_EQ(host.type_name(), "zuno::widgets::player_host::PlayerHost");
  EXPECT_EQ(host.short_name(), "PlayerHost");
  EXPECT_TRUE(host.is_focusable());
}

TEST(PlayerHost, RebuiltHostsShareOnePlayer) {
  const VideoPlayerHandle player = make_player();
  Screen first(player);
  first.host().set_focus(true);
  first.host().set_display_mode(1);

  // This second screen builds a new host over the same player, so focus and display mode must
  // carry over from the first host.
  Screen second(player);
  EXPECT_TRUE(second.host().is_focused());
  EXPECT_EQ(second.host().display_mode(), 1);
  // The host serves as its own display-mode hook.
  EXPECT_EQ(second.host().display_mode_hook(), static_cast<const vesk_ui::widget::DisplayModeHook*>(&second.host()));
  EXPECT_EQ(second.host().accessibility(), player->accessibility());
}

TEST(PlayerHost, DisplayModeHookAndRedrawRequest) {
  const VideoPlayerHandle player = make_player();
  Screen screen(player);
  vesk_ui::widget::DisplayModeHook* hook = screen.host().display_mode_hook_mut();
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->display_mode(), vesk_ui::widget::DisplayModeHook::MODE_UNSET);
  EXPECT_EQ(hook->display_mode_options(), (vesk_ui::widget::DisplayModeOptions{1, false}));

  // Clearing the redraw flag first means the next check sees only what set_display_mode caused.
  screen.host().mark_drawn();
  EXPECT_FALSE(screen.host().needs_redraw());
  hook->set_display_mode(1);
  EXPECT_TRUE(screen.host().needs_redraw());
  screen.host().mark_drawn();
  // Setting the mode it already holds must leave the redraw flag clear.
  hook->set_display_mode(1);
  EXPECT_FALSE(screen.host().needs_redraw()) << "the same mode again asks for no redraw";
  EXPECT_EQ(hook->display_mode(), 1);
}

TEST(PlayerHost, ForwardsTheControlsFadeDeadline) {
  const VideoPlayerHandle player = make_player();
  // The fake clock starts at a fixed point, and the shared pointer lets the test move time forward
  // after the lambda has captured it.
  const auto start = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(start);
  player->set_clock([now] { return *now; });
  Screen screen(player);
  // No deadline exists before the controls are shown.
  EXPECT_FALSE(screen.host().next_wake_deadline().has_value());

  player->reveal_controls();
  const auto deadline = screen.host().next_wake_deadline();
  ASSERT_TRUE(deadline.has_value());
  // The deadline is the reveal time plus CONTROLS_SHOWN_FOR, read from the fake clock.
  EXPECT_EQ(*deadline, vesk_ui::Deadline::from_time_point(start + VideoPlayer::CONTROLS_SHOWN_FOR));
  EXPECT_EQ(screen.column.next_wake_deadline(), deadline) << "the screen's walk reaches the host";

  *now = start + VideoPlayer::CONTROLS_SHOWN_FOR + std::chrono::milliseconds(100);
  // With the clock 100 ms past the deadline, the host must ask for animation frames.
  EXPECT_TRUE(screen.host().needs_animation_frame()) << "the fade runs";
}

}  // namespace
}  // namespace zuno::widgets::player_host
