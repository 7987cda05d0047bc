/*
 * Tests the Switch control: a table of pointer and key sequences checks which ones push the
 * switch's message onto its UI message queue, and that the checked state is never flipped by the
 * widget itself. Further tests cover bounds, cursor answers, redraw requests, layout in a narrow
 * row and accessibility actions. Laid builds one switch and lays it out at the origin, and its
 * context() wraps each event at scale 2. Every table row builds a fresh Laid, so queued messages
 * and focus never carry over from one row to the next.
 */
#include "src/widgets/controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "src/widgets/flex.h"

namespace zuno::widgets::controls {
namespace {

using command::UiMessage;
using vesk_ui::Event;
using vesk_ui::Point;
using vesk_ui::PointerButton;
using vesk_ui::PressState;
using vesk_ui::Rect;
using vesk_ui::widget::EventContext;
using vesk_ui::widget::NodeId;
using vesk_ui::widget::WidgetLayoutTree;

// The one message every switch here carries; queued messages are compared against it with ==, so a
// push of any other message fails the row.
const UiMessage TOGGLE_AUTOPLAY = UiMessage::ToggleSetting{model::SettingFlag::Autoplay};

// A switch laid out at the origin of a 200 × 100 area; event positions are physical pixels at scale 2.
struct Laid {
  // checked defaults to true; the click table relies on this when it expects is_checked() to stay
  // true after every push.
  explicit Laid(bool checked = true)
      : queue(command::new_ui_message_queue()),
        widget(Switch(TOGGLE_AUTOPLAY, queue, checked).with_id("switch_autoplay").with_label("Autoplay")) {
    const vesk_ui::Theme theme = vesk_ui::Theme::dark();
    // build_layout must run before compute_layout, which must run before apply_layout; the
    // returned node is later passed to every handle_event call.
    node = widget.build_layout(tree, vesk_ui::widget::BuildContext(theme));
    EXPECT_TRUE(tree.compute_layout(node, zuno::layout::AvailableSpace::definite(200.0f),
                                    zuno::layout::AvailableSpace::definite(100.0f))
                    .has_value());
    // Applying at the origin gives the bounds {0, 0, 46, 26} that the layout test expects,
    // whatever the 200 × 100 area around it.
    widget.apply_layout(tree, node, {0.0, 0.0});
  }

  // Passing handled = true stands for an earlier widget having taken the event; the switch must
  // then push nothing.
  EventContext context(const Event& event, bool handled = false) {
    // At scale 2.0 a logical position is half the physical one: OVER (20, 20) becomes (10, 10),
    // inside the 46 px switch, and BESIDE (100, 20) becomes (50, 10), past its right edge.
    EventContext out(event, {}, 2.0, tree);
    out.handled = handled;
    return out;
  }

  command::UiMessageQueue queue;
  Switch widget;
  WidgetLayoutTree tree;
  NodeId node = 0;
};

constexpr Point OVER{20.0, 20.0};     // (10, 10) logical
constexpr Point BESIDE{100.0, 20.0};  // (50, 10) logical: right of the 46 px switch

TEST(Switch, ClicksPushTheMessageAndNeverFlipTheState) {
  struct Row {
    const char* name;
    std::vector<Event> events;
    // Applies only to the final event of the row; earlier events are always sent unhandled.
    bool last_already_handled;
    int pushes;
    // A window offers every key to every widget of a row: only the focused switch may take it.
    bool focused = true;
  };
  const Event release = Event::pointer_button(PointerButton::Primary, PressState::Released, OVER);
  const std::vector<Row> rows = {
      {"click",
       {Event::pointer_move(OVER), Event::pointer_button(PointerButton::Primary, PressState::Pressed, OVER), release},
       false,
       1},
      {"release without a press", {Event::pointer_move(OVER), release}, false, 1},
      {"release already handled elsewhere", {Event::pointer_move(OVER), release}, true, 0},
      {"secondary release",
       {Event::pointer_move(OVER), Event::pointer_button(PointerButton::Secondary, PressState::Released, OVER)},
       false,
       0},
      {"release beside the switch", {Event::pointer_move(BESIDE), release}, false, 0},
      {"press alone",
       {Event::pointer_move(OVER), Event::pointer_button(PointerButton::Primary, PressState::Pressed, OVER)},
       false,
       0},
      {"Enter key", {Event::key(vesk_ui::Key::named_key(vesk_ui::NamedKey::Enter))}, false, 1},
      {"Space key", {Event::key(vesk_ui::Key::named_key(vesk_ui::NamedKey::Space))}, false, 1},
      {"Enter key already handled", {Event::key(vesk_ui::Key::named_key(vesk_ui::NamedKey::Enter))}, true, 0},
      {"Enter key without the focus", {Event::key(vesk_ui::Key::named_key(vesk_ui::NamedKey::Enter))}, false, 0, false},
      {"Space key without the focus", {Event::key(vesk_ui::Key::named_key(vesk_ui::NamedKey::Space))}, false, 0, false},
      {"Enter key released",
       {Event::key(vesk_ui::Key::named_key(vesk_ui::NamedKey::Enter), PressState::Released)},
       false,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Laid laid;
    laid.widget.set_focus(row.focused);
    std::optional<NodeId> focus_request;
    bool handled = false;
    for (std::size_t i = 0; i < row.events.size(); ++i) {
      // For a 3-event row with last_already_handled set, only i = 2 gets pre = true.
      const bool pre = row.last_already_handled && i + 1 == row.events.size();
      EventContext context = laid.context(row.events[i], pre);
      laid.widget.handle_event(context, laid.node);
      // Both answers are overwritten on each event, so only the final event's handled flag and
      // focus request are checked.
      handled = context.handled;
      focus_request = context.focus_request;
    }
    EXPECT_EQ(static_cast<int>(laid.queue->size()), row.pushes);
    // Activation only queues the message; the switch starts checked and stays checked in every
    // row, pushes or not.
    EXPECT_TRUE(laid.widget.is_checked());
    if (row.pushes > 0) {
      EXPECT_EQ(laid.queue->front(), TOGGLE_AUTOPLAY);
      EXPECT_TRUE(handled);
      // Only rows ending in a pointer button are checked for a focus request; the key rows run on
      // an already focused switch.
      if (row.events.back().get<vesk_ui::PointerButtonEvent>() != nullptr) {
        EXPECT_EQ(focus_request, laid.node) << "a click asks for the focus";
      }
    } else if (!row.last_already_handled) {
      EXPECT_FALSE(handled);
      EXPECT_FALSE(focus_request.has_value());
    }
  }
}

TEST(Switch, LayoutCursorAndRedrawAnswers) {
  const auto queue = command::new_ui_message_queue();
  const Switch fresh(TOGGLE_AUTOPLAY, queue, false);
  // A switch never laid out reports a dirty layout, zero bounds and a pending redraw, and has no
  // id until with_id sets one.
  EXPECT_TRUE(fresh.is_layout_dirty());
  EXPECT_TRUE(fresh.bounds().is_all_zero());
  EXPECT_TRUE(fresh.needs_redraw());
  EXPECT_FALSE(fresh.widget_id().has_value());

  Laid laid;
  EXPECT_FALSE(laid.widget.is_layout_dirty());
  EXPECT_EQ(laid.widget.bounds(), (Rect{0.0, 0.0, 46.0, 26.0}));
  // No pointer move since the layout: the cursor still answers from the rectangle.
  EXPECT_EQ(laid.widget.cursor_shape({0.0, 0.0}), vesk_ui::CursorShape::Pointer);
  // x = 46 is the right edge, and the edge already counts as outside: 46 is the switch's width.
  EXPECT_EQ(laid.widget.cursor_shape({46.0, 10.0}), vesk_ui::CursorShape::None);
  EXPECT_EQ(laid.widget.widget_id(), std::optional<std::string_view>("switch_autoplay"));

  // mark_drawn clears the redraw request, so the next checks see only what set_focus adds.
  laid.widget.mark_drawn();
  EXPECT_FALSE(laid.widget.needs_redraw());
  laid.widget.set_focus(false);
  EXPECT_FALSE(laid.widget.needs_redraw()) << "an unchanged focus asks for nothing";
  laid.widget.set_focus(true);
  EXPECT_TRUE(laid.widget.needs_redraw());

  // Never squeezed by a narrow row.
  WidgetLayoutTree tree;
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  // The row is 20 px wide, narrower than the 46 px switch inside it.
  flex::Flex row =
      flex::Flex::row().with_width(flex::FlexSize::px(20.0f)).with_child(Switch(TOGGLE_AUTOPLAY, queue, true));
  const NodeId root = row.build_layout(tree, vesk_ui::widget::BuildContext(theme));
  ASSERT_TRUE(tree.compute_layout(root, zuno::layout::AvailableSpace::definite(20.0f),
                                  zuno::layout::AvailableSpace::definite(100.0f))
                  .has_value());
  // The switch keeps its full 46 px width instead of shrinking to the 20 px row.
  EXPECT_EQ(tree.layout(tree.children(root)->at(0))->width, 46.0f);
}

TEST(Switch, AccessibilityAndActions) {
  Laid laid(false);
  const auto node = laid.widget.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, vesk_ui::AccessRole::Switch);
  EXPECT_EQ(node->checked, false);
  EXPECT_EQ(node->name, "Autoplay");
  EXPECT_TRUE(laid.widget.is_focusable());

  struct Row {
    vesk_ui::AccessAction action;
    bool performed;
  };
  // Default and Toggle activate the switch and queue one message each; Focus and Blur answer false
  // and queue nothing.
  for (const Row& row : {Row{vesk_ui::AccessAction::Default, true}, Row{vesk_ui::AccessAction::Toggle, true},
                         Row{vesk_ui::AccessAction::Focus, false}, Row{vesk_ui::AccessAction::Blur, false}}) {
    SCOPED_TRACE(static_cast<int>(row.action));
    // Cleared per row so the size check counts only this action's push.
    laid.queue->clear();
    EXPECT_EQ(laid.widget.perform_action(row.action), row.performed);
    EXPECT_EQ(laid.queue->size(), row.performed ? 1u : 0u);
    // Laid(false) built an unchecked switch, and no action changes that.
    EXPECT_FALSE(laid.widget.is_checked());
  }
  laid.queue->clear();
  // The named key action also counts as a toggle and queues one message.
  EXPECT_TRUE(laid.widget.perform_key_action("vesk.key-action:window:Space", vesk_ui::AccessAction::Toggle));
  EXPECT_EQ(laid.queue->size(), 1u);
}

}  // namespace
}  // namespace zuno::widgets::controls
