#pragma once
// vesk_ui::widget::Widget: the platform's widget interface.
// Implements: the owning base type that factories hand to the launcher.
// Leaves out: the widget operations themselves (events, layout, drawing, actions); they arrive with the
// window system.

namespace vesk_ui::widget {

class Widget {
 public:
  virtual ~Widget() = default;
};

}  // namespace vesk_ui::widget
