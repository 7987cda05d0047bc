#pragma once
// zuno::widgets::controls::Switch: the on/off control at the end of a setting row. It shows a state and
// reports clicks: a click, Enter or Space while it has the focus, or an activation by assistive technology, pushes a
// copy of its message onto the application's message queue and does nothing else. It never flips its own state; the
// application changes the setting when it runs the message, and the rebuilt screen shows the new state.
//
// Built by value (Switch(message, queue, checked).with_id("switch_autoplay").with_label("Autoplay")); owned by its
// parent until the next rebuild. UI thread only; the message queue is shared with the application object.

#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/widget/widget.h"
#include "src/command/ui_message.h"

namespace zuno::widgets::controls {

class Switch final : public vesk_ui::widget::Widget {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::controls::Switch";
  static constexpr float WIDTH = 46.0f;
  static constexpr float HEIGHT = 26.0f;

  Switch(command::UiMessage message, command::UiMessageQueue queue, bool checked);
  Switch(Switch&&) = default;
  Switch& operator=(Switch&&) = default;

  Switch with_id(std::string id) &&;
  Switch with_label(std::string label) &&;

  bool is_checked() const { return m_checked; }
  bool is_hovered() const { return m_hovered; }
  const std::optional<std::string>& label() const { return m_label; }

  // --- Widget ---
  std::string_view type_name() const override { return TYPE_NAME; }
  std::optional<std::string_view> widget_id() const override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override;
  vesk_ui::Rect bounds() const override { return m_rect; }
  // True until the first layout.
  bool is_layout_dirty() const override { return m_rect.is_all_zero(); }
  void draw(const vesk_ui::widget::DrawContext& context) const override;
  bool needs_redraw() const override { return m_dirty; }
  void mark_drawn() override { m_dirty = false; }
  void handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) override;
  vesk_ui::CursorShape cursor_shape(vesk_ui::Point point) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return m_focused; }
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  bool perform_action(vesk_ui::AccessAction action) override;

 private:
  void activate();

  command::UiMessage m_message;
  command::UiMessageQueue m_message_queue;
  std::optional<std::string> m_id;
  std::optional<std::string> m_label;
  vesk_ui::Rect m_rect;
  bool m_checked = false;
  bool m_hovered = false;
  bool m_focused = false;
  bool m_dirty = true;
};

}  // namespace zuno::widgets::controls
