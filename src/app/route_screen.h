#pragma once
// The pieces of the window that the application object assembles on every rebuild: the screen of the
// current route (a scrolling page), the top bar, the navigation rail and the command palette over them.

#include <memory>
#include <optional>
#include <string>

#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/store/image_store.h"
#include "platform/vesk_ui/widget/local_state.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widgets/external_buffer.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/command/ui_message.h"
#include "src/model/model.h"
#include "src/sync/records.h"

namespace zuno::app {

struct ScreenInputs {
  const model::Model& model;
  const vesk_ui::widget::BuildContext& context;
  const command::UiMessageQueue& messages;
  // The accessible title of the screen.
  std::string title;
  double content_width = 0.0;
  double window_height = 1.0;
  // The navigation stack has a back entry.
  bool has_back = false;
  // The top bar's narrow form (a small window at a large UI scale).
  bool narrow_top_bar = false;
  // Where pictures come from; none shows placeholders only.
  std::shared_ptr<vesk_ui::image_store::ImageStore> images;
  // The shared video player the watch page shows and configures.
  std::shared_ptr<vesk_ui::widget::video_player::VideoPlayer> player;
  // The newest device-sync status and the pairing field's buffer, for the settings page.
  const sync::SyncStatusEvent* sync_status = nullptr;
  std::shared_ptr<vesk_ui::ExternalBuffer> invite_buffer;
};

// The page of the current route inside its own scroll view; the caller keeps the scroll offset.
vesk_ui::widget::Scrollable build_route_screen(const ScreenInputs& inputs);
// The bar above the split: sidebar toggle, back button, the search field editing the application's search
// cell, the connection pill and the profile avatar.
std::unique_ptr<vesk_ui::widget::Widget> build_top_bar(
    const ScreenInputs& inputs, std::shared_ptr<vesk_ui::local_state::LocalStateInner> search_cell);
// The navigation rail beside the content.
std::unique_ptr<vesk_ui::widget::Widget> build_rail(const ScreenInputs& inputs, double sidebar_width);
// The command palette over the whole window while it is open; none while it is closed.
std::unique_ptr<vesk_ui::widget::Widget> build_palette(
    const ScreenInputs& inputs, std::shared_ptr<vesk_ui::local_state::LocalStateInner> palette_cell);

}  // namespace zuno::app
