#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_fixture.h"
#include "platform/vesk_ui/search_provider.h"
#include "platform/vesk_ui/text_widget.h"
#include "platform/vesk_ui/video_player.h"

namespace zuno::app {
namespace {

using model::Route;
using testing::AppTest;
using vesk_ui::widget::Widget;

const Widget* find_id(const Widget& widget, std::string_view id) {
  if (widget.widget_id() == std::optional<std::string_view>(id)) return &widget;
  for (const Widget* child : widget.children()) {
    if (const Widget* found = find_id(*child, id)) return found;
  }
  return nullptr;
}

bool has_text(const Widget& widget, std::string_view content) {
  if (const auto* text = dynamic_cast<const vesk_ui::widget::text::Text*>(&widget)) {
    if (text->content() == content) return true;
  }
  for (const Widget* child : widget.children()) {
    if (has_text(*child, content)) return true;
  }
  return false;
}

TEST_F(AppTest, EveryRouteShowsItsScreen) {
  struct Row {
    Route route;
    std::string marker;
  };
  const Row rows[] = {
      {Route::watch("vid_rust_async"), "watch_video_surface"},
      {Route::watch("no_such_video"), "Video unavailable"},
      {Route::channel("ch_ferris"), "Ferris Works"},
      {Route::playlist("pl_unknown"), "Playlist unavailable"},
      {Route::search("   "), "Search Zuno"},
      {Route::settings(), "switch_autoplay"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.route.key());
    ZunoApp& app = make_app();
    app.open_route(row.route);
    lay_out(1280, 900);
    ASSERT_EQ(app.children().size(), 1u);
    const Widget& root = *app.children().front();
    EXPECT_TRUE(find_id(root, row.marker) != nullptr || has_text(root, row.marker));
  }
  // The watch page configures the shared player and sizes it from the window (given before the first frame,
  // as the launcher's factory does).
  ZunoApp& app = make_app();
  app.set_window_size(1280, 900);
  app.open_route(Route::watch("vid_rust_async"));
  lay_out(1280, 900);
  EXPECT_EQ(app.player()->sponsor_marks().size(), 4u);
  const vesk_ui::Rect player = find_id(*app.children().front(), "watch_video_surface")->bounds();
  EXPECT_NEAR(player.x1 - player.x0, 1040.0, 0.5);
}

TEST_F(AppTest, SettingsShowTheDeviceSyncStatus) {
  ZunoApp& app = make_app();
  app.open_route(Route::settings());
  lay_out(1280, 800);
  // The offline placeholder: unavailable, with its message in the card's header.
  EXPECT_TRUE(has_text(*app.children().front(), app.device_sync().latest_status().message));
  EXPECT_TRUE(has_text(*app.children().front(), "Unavailable"));
  app.show_device_sync_state();
  lay_out(1280, 800);
  EXPECT_NE(find_id(*app.children().front(), "grayjay_pairing_invite"), nullptr);
}

TEST_F(AppTest, ThePaletteLiesOverTheWindowAndItsScrimCloses) {
  ZunoApp& app = make_app();
  lay_out(1280, 800);
  EXPECT_EQ(find_id(*app.children().front(), "palette_scrim"), nullptr);
  app.show_palette_state("rust");
  // Laid out here so that events can be routed from the root's own node, as the window does.
  m_tree.clear();
  const vesk_ui::widget::BuildContext context(m_theme);
  const vesk_ui::widget::NodeId node = app.build_layout(m_tree, context);
  ASSERT_TRUE(m_tree
                  .compute_layout(node, zuno::layout::AvailableSpace::definite(1280.0f),
                                  zuno::layout::AvailableSpace::definite(800.0f))
                  .has_value());
  app.apply_layout(m_tree, node, vesk_ui::Point{0.0, 0.0});
  const Widget* scrim = find_id(*app.children().front(), "palette_scrim");
  ASSERT_NE(scrim, nullptr);
  EXPECT_EQ(scrim->bounds(), (vesk_ui::Rect{0, 0, 1280, 800}));
  EXPECT_NE(find_id(*scrim, "palette_row_0"), nullptr);
  // A click on the dimmed area over a video card closes the palette and opens nothing.
  const vesk_ui::Point at{200, 400};
  for (const vesk_ui::Event& event :
       {vesk_ui::Event::pointer_move(at),
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed, at),
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Released, at)}) {
    vesk_ui::widget::EventContext event_context(event, {}, 1.0, m_tree);
    event_context.document = &m_document;
    app.handle_event(event_context, node);
  }
  EXPECT_FALSE(app.model().palette_open);
  EXPECT_EQ(app.model().route, Route::home());
}

TEST_F(AppTest, SearchProviderListsTheModel) {
  ZunoApp& app = make_app();
  const auto providers = app.search_providers();
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers.front()->name(), "Zuno");
  EXPECT_EQ(providers.front()->entry_count(), app.model().videos.size() + app.model().channels.size());
  const auto hits = providers.front()->search("donut");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front().key, "zuno.video:vid_donut");
}

}  // namespace
}  // namespace zuno::app
