#pragma once
// The screen of each route as the application object builds it into its content column. Until the screens
// have their own builders, every route shows its title in a plain column; the builders take what the real
// screens take, so that the application's side does not change when they arrive.

#include <memory>
#include <string>

#include "platform/vesk_ui/local_state.h"
#include "platform/vesk_ui/widget.h"
#include "src/action/ui_message.h"
#include "src/model/model.h"

namespace zuno::app {

struct ScreenInputs {
  const model::Model& model;
  const vesk_ui::widget::BuildContext& context;
  const action::UiMessageQueue& messages;
  // The accessible title of the screen.
  std::string title;
  double content_width = 0.0;
  double window_height = 1.0;
};

std::unique_ptr<vesk_ui::widget::Widget> build_route_screen(const ScreenInputs& inputs);
// The bar above the split: the search field editing the application's search cell.
std::unique_ptr<vesk_ui::widget::Widget> build_top_bar(
    const ScreenInputs& inputs, std::shared_ptr<vesk_ui::local_state::LocalStateInner> search_cell);
// The navigation rail beside the content.
std::unique_ptr<vesk_ui::widget::Widget> build_rail(const ScreenInputs& inputs, double sidebar_width);

}  // namespace zuno::app
