#include "src/app/route_screen.h"

#include "platform/vesk_ui/text_input.h"
#include "platform/vesk_ui/text_widget.h"
#include "src/widgets/flex.h"

namespace zuno::app {

std::unique_ptr<vesk_ui::widget::Widget> build_route_screen(const ScreenInputs& inputs) {
  return std::make_unique<widgets::flex::Flex>(
      widgets::flex::Flex::column().with_padding(24.0f).with_id("screen").with_child(
          vesk_ui::widget::text::Text(inputs.title).with_font_size(24.0).with_id("screen_title")));
}

std::unique_ptr<vesk_ui::widget::Widget> build_top_bar(
    const ScreenInputs&, std::shared_ptr<vesk_ui::local_state::LocalStateInner> search_cell) {
  return std::make_unique<widgets::flex::Flex>(
      widgets::flex::Flex::row().with_padding(8.0f).with_id("top_bar").with_child(
          vesk_ui::widget::text_input::TextInput::from_state(std::move(search_cell))
              .with_id("search_input")
              .with_kind(vesk_ui::widget::text_input::InputKind::Search)
              .with_placeholder("Search")));
}

std::unique_ptr<vesk_ui::widget::Widget> build_rail(const ScreenInputs&, double) {
  return std::make_unique<vesk_ui::widget::text::Text>(vesk_ui::widget::text::Text("Zuno").with_id("rail"));
}

}  // namespace zuno::app
