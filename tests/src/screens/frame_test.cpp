/*
 * Checks the frame around every screen: the top bar, the navigation rail, and framed(), which lays
 * them out around a screen's content. Widgets are located by id with the screen_testing helpers,
 * then their accessible names, texts, colours and laid-out bounds are compared. Activation goes
 * through perform_action. The back and compact-search buttons post UiMessages to the queue. A rail
 * item instead leaves a control invocation on the rail and posts nothing to the queue. Layout runs
 * with lay_out at a given width and 860 tall. All tests share one dark theme.
 */
#include "src/screens/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vesk_ui/widgets/text_input.h"
#include "src/actions/resource_tree.h"
#include "src/sample/sample_catalogue.h"
#include "src/screens/feeds.h"
#include "tests/src/screens/screen_testing.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using widgets::flex::Flex;

// Built once on first call and kept for the run, so colour checks compare against the same theme
// the contexts were built with.
const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

// build_top_bar takes the model, context, queue, the back flag, a null search cell and the narrow
// flag. Both back values are checked: the nav toggle and the full search input are always present,
// and the compact search button is absent when not narrow.
TEST(TopBar, BackButtonSearchAndAvatar) {
  const model::Model m = sample::sample_catalogue();
  const auto queue = command::new_ui_message_queue();
  const vesk_ui::widget::BuildContext context(theme());
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back);
    const Flex bar = build_top_bar(m, context, queue, back, nullptr, false);
    EXPECT_NE(find_id(bar, "nav_toggle"), nullptr);
    EXPECT_EQ(find_id(bar, "back_btn") != nullptr, back);
    const Widget* input = find_id(bar, "search_input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->type_name(), vesk_ui::widget::text_input::TextInput::TYPE_NAME);
    EXPECT_EQ(find_id(bar, "compact_search"), nullptr);
    // The profile avatar is the initials of "You", last in the bar.
    const auto* avatar = dynamic_cast<const ChannelAvatar*>(bar.children().back());
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->initials(), "Y");
    EXPECT_EQ(avatar->side(), 36.0f);
    // A picture that opens nothing, named for whom it stands rather than by its initial.
    ASSERT_TRUE(avatar->accessibility().has_value());
    EXPECT_EQ(avatar->accessibility()->role, vesk_ui::AccessRole::Image);
    EXPECT_EQ(avatar->accessibility()->name, "Your profile");
  }
  // The back button says what it does and queues Back.
  Flex bar = build_top_bar(m, context, queue, true, nullptr, false);
  // find_id returns a const pointer but perform_action needs a mutable widget, which is why this
  // bar is not const.
  auto* back = const_cast<Widget*>(find_id(bar, "back_btn"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->accessibility()->name, std::optional<std::string>("Go back"));
  // The action reports itself handled and posts exactly one message, Back.
  EXPECT_TRUE(back->perform_action(vesk_ui::AccessAction::Default));
  const auto messages = command::take_ui_messages(queue);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].get_if<command::UiMessage::Back>(), nullptr);
}

// The pill shows only while data is not live and the bar is not narrow. Its wording follows
// source_label: a label containing lowercase "connect" reads "Connecting…", anything else reads
// "Offline", so capitalised "Connecting" still gives Offline. Narrow also swaps the search input
// for the compact button.
TEST(TopBar, ConnectionPillFollowsStatusUntilLiveData) {
  struct Row {
    std::string status;
    bool live, narrow;
    std::optional<std::string> pill;
  };
  const Row rows[] = {
      {"connecting\u2026", false, false, "Connecting\u2026"},
      {"offline \u2014 sample data", false, false, "Offline"},
      {"Connecting", false, false, "Offline"},  // the match is on "connect" as written
      {"live (rustypipe)", true, false, std::nullopt},
      {"connecting\u2026", false, true, std::nullopt},
  };
  const auto queue = command::new_ui_message_queue();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status + (row.narrow ? " narrow" : ""));
    model::Model m;
    m.source_label = row.status;
    m.source_live = row.live;
    // Narrow rows use ui scale 1.5, but the bar only reads narrowness from its own flag.
    const vesk_ui::widget::BuildContext context(theme(), row.narrow ? 1.5 : 1.0);
    const Flex bar = build_top_bar(m, context, queue, false, nullptr, row.narrow);
    const Widget* pill = find_id(bar, "connection_pill");
    ASSERT_EQ(pill != nullptr, row.pill.has_value());
    if (row.pill) {
      EXPECT_TRUE(has_text(*pill, *row.pill));
      // In both states the pill text uses the theme's muted text colour.
      EXPECT_EQ(find_text(*pill, *row.pill)->color(), std::optional<vesk_ui::Color>(theme().muted_text));
    }
    EXPECT_EQ(find_id(bar, "compact_search") != nullptr, row.narrow);
    EXPECT_EQ(find_id(bar, "search_input") != nullptr, !row.narrow);
  }
}

// In the narrow bar the compact button stands in for the input and posts OpenPalette, the only
// message queued.
TEST(TopBar, CompactSearchOpensThePalette) {
  const auto queue = command::new_ui_message_queue();
  const vesk_ui::widget::BuildContext context(theme(), 1.5);
  Flex bar = build_top_bar(model::Model{}, context, queue, false, nullptr, true);
  auto* button = const_cast<Widget*>(find_id(bar, "compact_search"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibility()->name, std::optional<std::string>("Search Zuno actions"));
  EXPECT_TRUE(button->perform_action(vesk_ui::AccessAction::Default));
  const auto messages = command::take_ui_messages(queue);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].get_if<command::UiMessage::OpenPalette>(), nullptr);
}

// A null cell gives empty text rather than failing.
TEST(TopBar, SearchTextLivesInTheSharedCell) {
  auto cell = std::make_shared<vesk_ui::local_state::LocalStateInner>("black holes");
  EXPECT_EQ(read_search_text(cell), "black holes");
  EXPECT_EQ(read_search_text(nullptr), "");
}

// Widths above 86 make the rail wide: the brand name shows, items are rows and labels are 14 px.
// At 86 or below items are columns with 11 px labels; 87 is just past the line. Watch, search and
// channel routes light no item, even when their argument is "home" or "queue".
TEST(NavRail, ItemsBrandAndActiveRoute) {
  struct Row {
    model::Route route;
    double width;
    std::optional<std::string> active;
  };
  const Row rows[] = {
      {model::Route::home(), 86, "nav_home"},
      {model::Route::subscriptions(), 86, "nav_subs"},
      {model::Route::settings(), 264, "nav_settings"},
      {model::Route::history(), 87, "nav_history"},
      {model::Route::watch("vid_donut"), 264, std::nullopt},
      {model::Route::search("home"), 86, std::nullopt},
      {model::Route::channel("queue"), 86, std::nullopt},
  };
  const std::vector<std::string> ids = {"nav_home",  "nav_trending", "nav_subs",
                                        "nav_queue", "nav_history",  "nav_settings"};
  const std::vector<std::string> labels = {"Home", "Trending", "Subs", "Queue", "History", "Settings"};
  const auto queue = command::new_ui_message_queue();
  const vesk_ui::widget::BuildContext context(theme());
  // The active label is inked with the contrast colour picked for the primary colour; every other
  // label uses muted text.
  const vesk_ui::Color active_ink = pick_contrast_text_color(theme().primary);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.route.key() + " width " + std::to_string(row.width));
    const Flex rail = build_nav_rail(row.route, context, queue, row.width);
    const bool wide = row.width > 86.0;
    EXPECT_NE(find_id(rail, "brand_mark"), nullptr);
    EXPECT_EQ(has_text(rail, "Zuno"), wide);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(ids[i]);
      const Widget* item = find_id(rail, ids[i]);
      ASSERT_NE(item, nullptr);
      const auto* flex = dynamic_cast<const Flex*>(item);
      EXPECT_EQ(flex->is_column(), !wide);
      EXPECT_EQ(item->accessibility()->name, std::optional<std::string>(labels[i]));
      const auto* label = find_text(*item, labels[i]);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->font_size(), wide ? 14.0 : 11.0);
      // For a row with no active item the optional is empty, and an empty optional never equals a
      // string, so every item is inactive.
      const bool is_active = row.active == ids[i];
      EXPECT_EQ(label->color(), std::optional<vesk_ui::Color>(is_active ? active_ink : theme().muted_text));
    }
  }
  // Settings sits after the spacer at the bottom, the others in order from the top.
  Flex rail = build_nav_rail(model::Route::home(), context, queue, 86);
  // Laid out 86 wide and 860 tall so item tops can be compared; each id must sit strictly below
  // the one before it.
  lay_out(rail, 86, 860, context);
  double previous = -1.0;
  for (const std::string& id : ids) {
    const double top = find_id(rail, id)->bounds().y0;
    EXPECT_GT(top, previous) << id;
    previous = top;
  }
  // Settings must end past 800 of the 860, near the bottom edge.
  EXPECT_GT(find_id(rail, "nav_settings")->bounds().y1, 800.0);
  // Activating an item emits the navigation action of its route, as the published tree names it.
  auto* trending = const_cast<Widget*>(find_id(rail, "nav_trending"));
  EXPECT_TRUE(trending->perform_action(vesk_ui::AccessAction::Default));
  // The invocation names the navigation resource and the action bound to the trending route, and
  // the queue stays empty, so navigation never travels as a UiMessage.
  const auto invocation = rail.take_control_invocation();
  ASSERT_TRUE(invocation.has_value());
  EXPECT_EQ(invocation->resource_id, "zuno.navigation");
  ASSERT_TRUE(actions::navigation_binding(model::Route::trending()).has_value());
  EXPECT_EQ(invocation->action_id, actions::navigation_binding(model::Route::trending())->action_id());
  EXPECT_TRUE(command::take_ui_messages(queue).empty());
}

// Three frames: 1280 wide at ui 1.0, 700 at 1.0, and 1920 at 1.5. compact() decides whether the
// rail is hidden, and rail_width() its width when shown.
TEST(Frame, RailBesideTheContentWhenWideAndHiddenWhenCompact) {
  const model::Model m = sample::sample_catalogue();
  const auto queue = command::new_ui_message_queue();
  for (const FrameRules rules : {FrameRules{1280, 1.0}, FrameRules{700, 1.0}, FrameRules{1920, 1.5}}) {
    SCOPED_TRACE(testing::Message() << rules.width << " at " << rules.ui_scale);
    const vesk_ui::widget::BuildContext context(theme(), rules.ui_scale);
    // The home screen is wrapped in a Scrollable and handed to framed() with the rules.
    auto root =
        framed(m, context, queue,
               std::make_unique<vesk_ui::widget::Scrollable>(build_home_screen(m, context, queue, nullptr)), rules);
    lay_out(*root, rules.width, 860, context);
    const Widget* bar = find_id(*root, "top_bar");
    ASSERT_NE(bar, nullptr);
    // The top bar spans the full width and is 66 tall whatever the rules.
    EXPECT_EQ(bar->bounds(), (vesk_ui::Rect{0, 0, rules.width, 66}));
    // The sample catalogue's status gives the Offline pill.
    EXPECT_TRUE(has_text(*bar, "Offline"));
    const Widget* grid = find_id(*root, "video_grid");
    ASSERT_NE(grid, nullptr);
    // Compact frames put content at x 0, others just right of the rail; the grid then adds the
    // theme's page padding, checked within 1 px.
    const double content_left = rules.compact() ? 0.0 : rules.rail_width();
    EXPECT_NEAR(grid->bounds().x0, content_left + theme().page_padding, 1.0);
    EXPECT_GE(grid->bounds().y0, 66.0);
    if (!rules.compact()) {
      const double rail = rules.rail_width();
      // The rail fills from under the 66-tall bar to the 860 bottom.
      EXPECT_EQ(find_id(*root, "nav_rail")->bounds(), (vesk_ui::Rect{0, 66, rail, 860}));
      // Above 86 the rail is wide: the brand name shows and labels sit beside their glyphs.
      EXPECT_EQ(has_text(*find_id(*root, "nav_rail"), "Zuno"), rail > 86.0);
      EXPECT_EQ(dynamic_cast<const Flex*>(find_id(*root, "nav_home"))->is_column(), rail <= 86.0);
    }
  }
}

}  // namespace
}  // namespace zuno::screens
