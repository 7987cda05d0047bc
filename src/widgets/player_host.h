#pragma once
// zuno::widgets::player_host::PlayerHost: places the application's video player in the watch screen's tree.
// The host gives the player a layout node of the requested height, keeps its rectangle, and forwards layout,
// drawing, input, focus, accessibility, animation and wake-up questions to the player, so one player (its
// position, focus, controls and display mode) survives every rebuild of the screen. The host keeps no drawing
// or interaction state of its own, and it hands itself out as the display-mode hook of the player.
//
// Ownership and threads: the application object owns the player and shares it with each host through a
// std::shared_ptr; the host is rebuilt with every watch screen. UI thread only.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/widget/display_mode.h"
#include "platform/vesk_ui/widget/widget.h"

namespace zuno::widgets::player_host {

using VideoPlayerHandle = std::shared_ptr<vesk_ui::widget::video_player::VideoPlayer>;

class PlayerHost final : public vesk_ui::widget::Widget, public vesk_ui::widget::DisplayModeHook {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::player_host::PlayerHost";
  static constexpr std::string_view WIDGET_ID = "watch_video_surface";

  // A host showing `player` (which must not be null) `height` logical pixels tall and as wide as its parent.
  PlayerHost(VideoPlayerHandle player, float height);
  // A host as large as its parent in both directions (the full-screen player).
  static PlayerHost filling(VideoPlayerHandle player) { return PlayerHost(std::move(player), 0.0f); }
  PlayerHost(PlayerHost&&) = default;
  PlayerHost& operator=(PlayerHost&&) = default;

  const VideoPlayerHandle& player() const { return m_player; }
  float height() const { return m_height; }
  // The node made by the last build_layout().
  std::optional<vesk_ui::widget::NodeId> node() const { return m_node; }

  // --- Widget ---
  std::string_view type_name() const override { return TYPE_NAME; }
  std::optional<std::string_view> widget_id() const override { return WIDGET_ID; }
  const vesk_ui::widget::DisplayModeHook* display_mode_hook() const override { return this; }
  vesk_ui::widget::DisplayModeHook* display_mode_hook_mut() override { return this; }
  void sync(vesk_ui::widget::SyncContext& context) override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override;
  vesk_ui::Rect bounds() const override { return m_rect; }
  // The player's redraw request drives redraws; the host never asks for a relayout of its own.
  bool is_layout_dirty() const override { return false; }
  void draw(const vesk_ui::widget::DrawContext& context) const override;
  // The player's: it paints all of it, so the window paints nothing under it.
  std::optional<vesk_ui::Rect> opaque_area() const override;
  bool needs_redraw() const override;
  void mark_drawn() override;
  bool needs_animation_frame() const override;
  // The player's own deadline, so the window wakes when paused controls are due to fade.
  std::optional<vesk_ui::Deadline> next_wake_deadline() const override;
  void handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) override;
  vesk_ui::CursorShape cursor_shape(vesk_ui::Point point) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override;
  std::optional<vesk_ui::AccessNode> accessibility() const override;

  // --- DisplayModeHook ---
  std::uint8_t display_mode() const override;
  vesk_ui::widget::DisplayModeOptions display_mode_options() const override { return {1, false}; }
  void set_display_mode(std::uint8_t mode) override;

 private:
  VideoPlayerHandle m_player;
  std::optional<vesk_ui::widget::NodeId> m_node;
  vesk_ui::Rect m_rect;
  float m_height = 0.0f;
};

}  // namespace zuno::widgets::player_host
