#include "src/app/route_screen.h"

#include "platform/vesk_ui/text_widget.h"

namespace zuno::app {

std::unique_ptr<vesk_ui::widget::Widget> build_route_screen(const ScreenInputs& inputs) {
  return std::make_unique<vesk_ui::widget::text::Text>(
      vesk_ui::widget::text::Text(inputs.title).with_font_size(24.0).with_id("screen_title"));
}

std::unique_ptr<vesk_ui::widget::Widget> build_rail(const ScreenInputs&, double) {
  return std::make_unique<vesk_ui::widget::text::Text>(vesk_ui::widget::text::Text("Zuno").with_id("rail"));
}

}  // namespace zuno::app
