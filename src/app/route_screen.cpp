/*
 * Builds the window's pieces from one ScreenInputs. The route's kind picks the screen builder, and
 * the top bar, rail and palette builders wrap their Flex results as heap widgets for the
 * application's tree. The route's text is passed on as the id or query of the watch, creator,
 * playlist and search pages.
 */
#include "src/app/route_screen.h"

#include "platform/vesk_ui/text_widget.h"
#include "src/screens/creator.h"
#include "src/screens/feeds.h"
#include "src/screens/frame.h"
#include "src/screens/palette.h"
#include "src/screens/playlist.h"
#include "src/screens/search.h"
#include "src/screens/settings.h"
#include "src/screens/watch.h"
#include "src/widgets/flex.h"

namespace zuno::app {

namespace {

// The fallback page: only the screen title, in a padded column inside a scroll page.
vesk_ui::widget::Scrollable title_page(const ScreenInputs& inputs) {
  return screens::scroll_page(widgets::flex::Flex::column().with_padding(24.0f).with_id("screen").with_child(
      vesk_ui::widget::text::Text(inputs.title).with_font_size(24.0).with_id("screen_title")));
}

}  // namespace

vesk_ui::widget::Scrollable build_route_screen(const ScreenInputs& inputs) {
  const auto& m = inputs.model;
  const auto& c = inputs.context;
  const auto& q = inputs.messages;
  // Only the watch and queue pages take the content width, and only the watch page takes the
  // window height and the shared player.
  switch (m.route.kind()) {
    case model::Route::Kind::Home: return screens::build_home_screen(m, c, q, inputs.images);
    case model::Route::Kind::Trending: return screens::build_trending_screen(m, c, q, inputs.images);
    case model::Route::Kind::Subscriptions: return screens::build_subscriptions_screen(m, c, q, inputs.images);
    case model::Route::Kind::Queue: return screens::build_queue_screen(m, c, q, inputs.images, inputs.content_width);
    case model::Route::Kind::History: return screens::build_history_screen(m, c, q, inputs.images);
    case model::Route::Kind::Watch:
      return screens::build_watch_screen(m, c, q, inputs.images, m.route.text(), inputs.player, inputs.content_width,
                                         inputs.window_height);
    case model::Route::Kind::Channel: return screens::build_channel_screen(m, c, q, inputs.images, m.route.text());
    case model::Route::Kind::Playlist: return screens::build_playlist_screen(m, c, q, inputs.images, m.route.text());
    case model::Route::Kind::Search: return screens::build_search_screen(m, c, q, inputs.images, m.route.text());
    case model::Route::Kind::Settings: {
      // The application always has a status; a missing one shows the service as unavailable.
      static const sync::SyncStatusEvent NO_STATUS;
      // The static outlives the call, so the reference handed to the settings builder stays valid
      // when sync_status is null.
      return screens::build_settings_screen(m, c, q, inputs.sync_status != nullptr ? *inputs.sync_status : NO_STATUS,
                                            inputs.invite_buffer);
    }
  }
  // Reached only when the kind matches no case above.
  return title_page(inputs);
}

std::unique_ptr<vesk_ui::widget::Widget> build_top_bar(
    const ScreenInputs& inputs, std::shared_ptr<vesk_ui::local_state::LocalStateInner> search_cell) {
  return std::make_unique<widgets::flex::Flex>(screens::build_top_bar(
      inputs.model, inputs.context, inputs.messages, inputs.has_back, search_cell, inputs.narrow_top_bar));
}

std::unique_ptr<vesk_ui::widget::Widget> build_palette(
    const ScreenInputs& inputs, std::shared_ptr<vesk_ui::local_state::LocalStateInner> palette_cell) {
  std::optional<widgets::flex::Flex> palette =
      screens::build_command_palette(inputs.model, inputs.context, inputs.messages, std::move(palette_cell));
  // No palette from the builder means a null pointer rather than an empty widget.
  if (!palette.has_value()) return nullptr;
  return std::make_unique<widgets::flex::Flex>(std::move(*palette));
}

std::unique_ptr<vesk_ui::widget::Widget> build_rail(const ScreenInputs& inputs, double sidebar_width) {
  // The rail reads only the route, not the rest of the model, so it depends on which page is shown
  // and on the sidebar width.
  return std::make_unique<widgets::flex::Flex>(
      screens::build_nav_rail(inputs.model.route, inputs.context, inputs.messages, sidebar_width));
}

}  // namespace zuno::app
