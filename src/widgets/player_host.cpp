/*
 * Forwards every widget and display-mode call to the shared video player. Each call checks the
 * handle first; with a null handle the host reports no redraw, no animation, no focus, cursor None
 * and MODE_UNSET. The host itself keeps only its node, its rectangle and its requested height, so
 * the player's state survives the host being rebuilt.
 */
#include "src/widgets/player_host.h"

#include <utility>

namespace zuno::widgets::player_host {

PlayerHost::PlayerHost(VideoPlayerHandle player, float height) : m_player(std::move(player)), m_height(height) {}

// Lets the player take in new frames or state before layout and drawing.
void PlayerHost::sync(vesk_ui::widget::SyncContext& context) {
  if (m_player) m_player->sync(context);
}

vesk_ui::widget::NodeId PlayerHost::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                                 const vesk_ui::widget::BuildContext& /*context*/) {
  zuno::layout::Style style;
  style.width = zuno::layout::Length::percent(100.0f);
  // No positive height: as tall as the parent.
  style.height = m_height > 0.0f ? zuno::layout::Length::px(m_height) : zuno::layout::Length::percent(100.0f);
  style.flex_grow = 0.0f;
  style.flex_shrink = 0.0f;
  const vesk_ui::widget::NodeId node = tree.new_node(std::move(style));
  tree.register_widget(node, *this);
  // Remembered so that node() reports the node of the last build.
  m_node = node;
  return node;
}

void PlayerHost::apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                              vesk_ui::Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  // The rectangle is stored even when unchanged. The player gets the same node and origin, so it
  // lays itself out inside the host's box.
  m_rect = vesk_ui::widget::WidgetLayoutTree::border_box(*layout, origin);
  if (m_player) m_player->apply_layout(tree, node, origin);
}

void PlayerHost::draw(const vesk_ui::widget::DrawContext& context) const {
  if (m_player) m_player->draw(context);
}

std::optional<vesk_ui::Rect> PlayerHost::opaque_area() const {
  return m_player ? m_player->opaque_area() : std::nullopt;
}

// The host has no redraw state of its own, so only the player's request counts.
bool PlayerHost::needs_redraw() const { return m_player && m_player->needs_redraw(); }

void PlayerHost::mark_drawn() {
  if (m_player) m_player->mark_drawn();
}

bool PlayerHost::needs_animation_frame() const { return m_player && m_player->needs_animation_frame(); }

std::optional<vesk_ui::Deadline> PlayerHost::next_wake_deadline() const {
  if (!m_player) return std::nullopt;
  return m_player->next_wake_deadline();
}

void PlayerHost::handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) {
  if (m_player) m_player->handle_event(context, node);
}

vesk_ui::CursorShape PlayerHost::cursor_shape(vesk_ui::Point point) const {
  return m_player ? m_player->cursor_shape(point) : vesk_ui::CursorShape::None;
}

void PlayerHost::set_focus(bool focused) {
  if (m_player) m_player->set_focus(focused);
}

bool PlayerHost::is_focused() const { return m_player && m_player->is_focused(); }

std::optional<vesk_ui::AccessNode> PlayerHost::accessibility() const {
  if (!m_player) return std::nullopt;
  return m_player->accessibility();
}

// MODE_UNSET is the answer when no player is attached.
std::uint8_t PlayerHost::display_mode() const {
  return m_player ? m_player->display_mode() : vesk_ui::widget::DisplayModeHook::MODE_UNSET;
}

void PlayerHost::set_display_mode(std::uint8_t mode) {
  if (m_player) m_player->set_display_mode(mode);
}

}  // namespace zuno::widgets::player_host
