/*
 * Implements the setting switch, a fixed-size leaf that paints a toggle from its checked and hover
 * flags. On activation it pushes a copy of its message onto the UI queue. Key presses, pointer
 * moves and primary-button releases all go through handle_event. A change of hover or focus sets
 * m_dirty, and mark_drawn clears it. Layout registers the widget and stores its border box, which
 * is also its hit area for hover and cursor.
 */
#include "src/widgets/controls.h"

#include <utility>

#include "platform/vesk_ui/paint/toggle.h"

namespace zuno::widgets::controls {

Switch::Switch(command::UiMessage message, command::UiMessageQueue queue, bool checked)
    : m_message(std::move(message)), m_message_queue(std::move(queue)), m_checked(checked) {}

Switch Switch::with_id(std::string id) && {
  m_id = std::move(id);
  return std::move(*this);
}

Switch Switch::with_label(std::string label) && {
  m_label = std::move(label);
  return std::move(*this);
}

std::optional<std::string_view> Switch::widget_id() const {
  if (!m_id.has_value()) return std::nullopt;
  return std::string_view(*m_id);
}

vesk_ui::widget::NodeId Switch::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                             const vesk_ui::widget::BuildContext& /*context*/) {
  // A fixed size: the switch is never stretched or squeezed by its row.
  zuno::layout::Style style;
  style.width = zuno::layout::Length::px(WIDTH);
  style.height = zuno::layout::Length::px(HEIGHT);
  style.flex_grow = 0.0f;
  style.flex_shrink = 0.0f;
  const vesk_ui::widget::NodeId node = tree.new_node(std::move(style));
  tree.register_widget(node, *this);
  return node;
}

void Switch::apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                          vesk_ui::Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  // With no layout for the node, the previous rect is kept.
  if (layout == nullptr) return;
  m_rect = vesk_ui::widget::WidgetLayoutTree::border_box(*layout, origin);
}

void Switch::draw(const vesk_ui::widget::DrawContext& context) const {
  // The window rings the focused control while the keyboard put the focus there; a switch focused by a click
  // shows no ring of its own.
  vesk_ui::widget::toggle::Toggle::paint(context, m_rect, m_checked, m_hovered, false, false);
}

void Switch::handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) {
  if (const auto* key = context.event.get<vesk_ui::KeyEvent>()) {
    // Enter and Space flip the focused switch, as they press a focused button.
    const bool activation = key->key.is(vesk_ui::NamedKey::Enter) || key->key.is(vesk_ui::NamedKey::Space);
    // Only a first press with no modifiers that no other widget has handled activates, and key
    // repeats are ignored, so holding the key sends the message once.
    if (m_focused && activation && key->state == vesk_ui::PressState::Pressed && !key->repeat &&
        !context.modifiers.any() && !context.handled) {
      activate();
      context.handled = true;
    }
    return;
  }
  if (const auto* move = context.event.get<vesk_ui::PointerMoveEvent>()) {
    // The pointer position is converted to logical coordinates to match m_rect, and only a change
    // of hover asks for a repaint.
    const bool hovered = m_rect.contains(context.logical(move->position));
    if (hovered != m_hovered) {
      m_hovered = hovered;
      m_dirty = true;
    }
    return;
  }
  const auto* button = context.event.get<vesk_ui::PointerButtonEvent>();
  if (button == nullptr || button->button != vesk_ui::PointerButton::Primary ||
      button->state != vesk_ui::PressState::Released) {
    return;
  }
  // The switch keeps no pressed state: a release over it is a click.
  if (m_hovered && !context.handled) {
    activate();
    context.handled = true;
    context.focus_request = node;
  }
}

vesk_ui::CursorShape Switch::cursor_shape(vesk_ui::Point point) const {
  return m_rect.contains(point) ? vesk_ui::CursorShape::Pointer : vesk_ui::CursorShape::None;
}

void Switch::set_focus(bool focused) {
  if (focused == m_focused) return;
  m_focused = focused;
  m_dirty = true;
}

std::optional<vesk_ui::AccessNode> Switch::accessibility() const {
  return vesk_ui::widget::toggle::toggle_accessibility(m_checked, m_focused, true, m_label);
}

bool Switch::perform_action(vesk_ui::AccessAction action) {
  // Only the default and toggle actions are served; any other action is refused with false.
  if (action != vesk_ui::AccessAction::Default && action != vesk_ui::AccessAction::Toggle) return false;
  activate();
  return true;
}

void Switch::activate() {
  // Without a queue, activation does nothing.
  if (m_message_queue != nullptr) command::push_ui_message(m_message_queue, m_message);
}

}  // namespace zuno::widgets::controls
