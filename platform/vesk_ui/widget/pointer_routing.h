#pragma once
// vesk_ui::widget::pointer_routing: how a container hides pointer events from a child that is covered or
// clipped away at the pointer's position (content scrolled out of view, content under an overlaid sidebar).
// Implements: the stand-in event such a child receives instead: the same move or button with the position
// moved far outside every widget, so hover and press states inside the child clear as they would when the
// pointer leaves it, and nothing there activates; and delivery of a stand-in event with the caller's context
// (handled flag and focus request carried over both ways).
// Leaves out: deciding when to hide; each container does that with its own geometry.
//
// Pure functions; UI thread.

#include <optional>

#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::pointer_routing {

// Far outside any widget rectangle, in physical pixels.
inline constexpr double OUTSIDE = -1.0e12;

// For a pointer move or button: the same event with its position at (OUTSIDE, OUTSIDE). None for other kinds.
inline std::optional<Event> moved_outside(const Event& event) {
  if (const auto* move = event.get<PointerMoveEvent>()) {
    (void)move;
    return Event::pointer_move({OUTSIDE, OUTSIDE});
  }
  if (const auto* button = event.get<PointerButtonEvent>()) {
    return Event::pointer_button(button->button, button->state, {OUTSIDE, OUTSIDE});
  }
  return std::nullopt;
}

// Hands `event` to `child` as if it were the context's own event: the child sees the context's modifiers,
// scale, tree, document, primary press, handled flag and focus request, and what it changes of the last two
// comes back.
inline void deliver(Widget& child, EventContext& context, NodeId node, const Event& event) {
  if (&event == &context.event) {
    child.handle_event(context, node);
    return;
  }
  EventContext inner(event, context.modifiers, context.scale_factor, context.tree);
  inner.document = context.document;
  inner.handled = context.handled;
  inner.focus_request = context.focus_request;
  inner.primary_press = context.primary_press;
  child.handle_event(inner, node);
  context.handled = inner.handled;
  context.focus_request = inner.focus_request;
}

}  // namespace vesk_ui::widget::pointer_routing
