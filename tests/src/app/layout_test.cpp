/*
 * Checks the window-size rules and the parts of ZunoApp that follow the window and the route:
 * compact class, sidebar and content width, when a resize rebuilds the tree, per-route scroll
 * offsets, the accessible name, the player's control bindings and the structure-dirty flag. The
 * AppTest fixture builds a fresh app with make_app, drives frames with lay_out, build_and_lay_out
 * and lay_out_again, and sends UI messages with run_message. take_structure_dirty reads and clears
 * its flag, so a test watching one change first takes and drops the value left by the initial
 * build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app_fixture.h"
#include "platform/vesk_ui/widget/wake.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/app/app_rules.h"

namespace zuno::app {
namespace {

using model::Route;
using testing::AppTest;

// A non-finite width or scale; the rows below expect a NaN width to act like a zero-width window
// and a NaN scale like scale 1.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(LayoutRules, CompactClassAndSidebarWidth) {
  struct Row {
    double width;
    double scale;
    bool compact;
    double sidebar;
  };
  const std::vector<Row> rows = {
      {759, 1.0, true, 86},    {760, 1.0, false, 86},  {1759, 1.5, true, 264}, {1760, 1.5, false, 264},
      {400, 2.0, true, 400},   {480, 2.0, true, 480},  {481, 2.0, true, 264},  {0, 1.0, true, 86},
      {-5, 1.0, true, 86},     {NaN, 1.0, true, 86},   {NaN, 2.0, true, 0},    {2000, NaN, false, 86},
      {1000, 1.49, false, 86}, {5000, 1.0, false, 86},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.width << " at " << row.scale);
    EXPECT_EQ(is_compact_width(row.width, row.scale), row.compact);
    EXPECT_EQ(sidebar_width_for(row.width, row.scale), row.sidebar);
  }
}

// At 1280 wide and scale 1 the visible sidebar takes 86, leaving 1194; hidden, the content gets
// all 1280. A NaN width with a negative height collapses the bounds to an empty rect, which counts
// as compact, and the content width stops at 0.
TEST_F(AppTest, ContentWidthLeavesRoomForAVisibleSidebarAndIsNeverNegative) {
  ZunoApp& app = make_app();
  app.set_window_size(1280, 800);
  EXPECT_EQ(app.content_width(), 1280 - 86);
  run_message(command::UiMessage::ToggleSidebar{});
  EXPECT_FALSE(app.sidebar_visible());
  EXPECT_EQ(app.content_width(), 1280);
  app.set_window_size(NaN, -3);
  EXPECT_EQ(app.window_bounds(), (vesk_ui::Rect{0, 0, 0, 0}));
  EXPECT_TRUE(app.is_compact());
  EXPECT_EQ(app.content_width(), 0);
}

// The first lay_out at 1280 reports a structure change because the initial tree was built as for a
// compact window; compact_known then reads false for the wide class, and toggling the sidebar
// while wide pins it Hidden.
TEST_F(AppTest, CrossingTheBreakpointReturnsTheSidebarToAutomatic) {
  ZunoApp& app = make_app();
  lay_out(1280, 800);
  EXPECT_TRUE(app.take_structure_dirty())
      << "the first tree was built before the window's width was known, as for a compact window: the wide window "
         "asks for another";
  EXPECT_FALSE(app.take_structure_dirty()) << "taken once";
  ASSERT_EQ(app.compact_known(), false);
  run_message(command::UiMessage::ToggleSidebar{});
  ASSERT_EQ(app.sidebar(), SidebarState::Hidden);
  (void)app.take_structure_dirty();

  lay_out(1000, 800);
  EXPECT_EQ(app.sidebar(), SidebarState::Hidden) << "resizing within the class keeps the choice";
  EXPECT_FALSE(app.is_dirty());

  // 700 crosses into the compact class, so the Hidden choice made while wide gives way to
  // Automatic and a new tree is asked for.
  lay_out(700, 800);
  EXPECT_EQ(app.sidebar(), SidebarState::Automatic);
  EXPECT_TRUE(app.is_dirty());
  EXPECT_TRUE(app.take_structure_dirty());
  EXPECT_EQ(app.compact_known(), true);
}

// Within one window class, the watch page's player and side column and the queue's card width are still
// computed from the window: a resize that changes them rebuilds the tree, one that does not leaves it.
TEST_F(AppTest, AResizeRebuildsWhenItChangesASizeTheScreenDerives) {
  struct Row {
    std::string name;
    Route route;
    double from, to;
    bool rebuilds;
    double height = 900.0;
  };
  const std::vector<Row> rows = {
      {"watch page narrower", Route::watch("vid_donut"), 1280.0, 1000.0, true},
      {"watch page wider", Route::watch("vid_donut"), 1000.0, 1280.0, true},
      {"watch page, player capped by the height", Route::watch("vid_donut"), 1300.0, 1340.0, false},
      // The player stays capped by the low window; only the side column comes in.
      {"watch page, only the side column changes", Route::watch("vid_donut"), 950.0, 1100.0, true, 600.0},
      {"queue narrower", Route::queue(), 1280.0, 1000.0, true},
      {"home only lays out again", Route::home(), 1280.0, 1000.0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // The size is set before the route opens so the screen is first built for the starting width.
    app.set_window_size(row.from, row.height);
    app.open_route(row.route);
    const vesk_ui::widget::NodeId node = build_and_lay_out(row.from, row.height);
    // Drops the flag left by the first build so the reads below see only what the later layouts
    // cause.
    app.take_structure_dirty();
    lay_out_again(node, row.from, row.height);
    EXPECT_FALSE(app.take_structure_dirty()) << "a second frame at the same size changes nothing";
    // The window resized: the tree built for the old size is laid out at the new one.
    lay_out_again(node, row.to, row.height);
    // Traced from the rows: the watch page rebuilds between 1280 and 1000 either way; at height
    // 900, 1300 to 1340 rebuilds nothing as the player stays held by the height; at height 600,
    // 950 to 1100 rebuilds for the side column; a narrower queue rebuilds; home only lays out
    // again.
    EXPECT_EQ(app.take_structure_dirty(), row.rebuilds);
  }
}

// Before the first layout there are no children and both redraw and layout are asked for; after it
// the tree is one child at the full window bounds.
TEST_F(AppTest, TheTreeHoldsTheSplitAroundTheRoutesScreen) {
  ZunoApp& app = make_app();
  EXPECT_TRUE(app.children().empty());
  EXPECT_TRUE(app.needs_redraw()) << "without a tree the window asks for one";
  EXPECT_TRUE(app.is_layout_dirty());
  lay_out(1280, 800);
  ASSERT_EQ(app.children().size(), 1u);
  EXPECT_EQ(app.window_bounds(), (vesk_ui::Rect{0, 0, 1280, 800}));
  EXPECT_EQ(app.operation_namespaces(), std::vector<std::string>{"zuno.operation"});
  EXPECT_EQ(app.type_name(), "zuno::app::ZunoApp");
  EXPECT_EQ(app.short_name(), "ZunoApp");
  EXPECT_EQ(app.display_mode_hook(), &app);
}

// Offsets are stored under the route key, "search:" plus the query, so a new query starts at 0 and
// returning to "a" brings back its 300.
TEST_F(AppTest, EachSearchQueryKeepsItsOwnScrollPosition) {
  ZunoApp& app = make_app();
  app.navigate(Route::search("a"));
  lay_out(1280, 800);
  app.scroll_offset_for("search:a")->y = 300;
  app.navigate(Route::search("b"));
  lay_out(1280, 800);
  EXPECT_EQ(app.scroll_offset_for("search:b")->y, 0.0);
  app.navigate(Route::search("a"));
  lay_out(1280, 800);
  EXPECT_EQ(app.scroll_offset_for("search:a")->y, 300.0);
}

// A video opened from another page starts at the top of its page, where the player is, even when it was
// scrolled down on an earlier visit; Back returns to a page where it was left.
TEST_F(AppTest, AnOpenedVideoStartsAtTheTopAndBackKeepsWhereAPageWasLeft) {
  ZunoApp& app = make_app();
  const std::string first = app.model().videos[0].id;
  const std::string second = app.model().videos[1].id;
  const auto offset = [&](const std::string& id) { return app.scroll_offset_for(Route::watch(id).key())->y; };
  // Opening the video already shown keeps 500; another video starts at 0; Back brings the first
  // one's 500 back; opening it again from home resets it to 0.
  app.open_video(first);
  lay_out(1280, 800);
  app.scroll_offset_for(Route::watch(first).key())->y = 500;
  app.open_video(first);
  lay_out(1280, 800);
  EXPECT_EQ(offset(first), 500.0) << "opening the video shown changes nothing";

  app.open_video(second);
  lay_out(1280, 800);
  EXPECT_EQ(offset(second), 0.0);
  run_message(command::UiMessage::Back{});
  lay_out(1280, 800);
  EXPECT_EQ(app.model().route, Route::watch(first));
  EXPECT_EQ(offset(first), 500.0) << "Back returns to where the page was left";

  app.navigate(Route::home());
  lay_out(1280, 800);
  app.open_video(first);
  lay_out(1280, 800);
  EXPECT_EQ(offset(first), 0.0) << "opened again from another page, the video starts at the top";
}

// The name is "Zuno — " followed by the screen's title, with a generic word for an unknown video,
// creator or playlist; the description names the data source.
TEST_F(AppTest, AccessibleNodeNamesTheScreen) {
  ZunoApp& app = make_app();
  const model::Model sample = app.model();
  // The sample's first video has a community title, which the default settings show.
  const model::Video& video = sample.videos.front();
  ASSERT_TRUE(video.dearrow_title.has_value());
  struct Row {
    Route route;
    std::string name;
    std::function<void(model::Model&)> prepare = {};
  };
  // Builds a preparation setting a search error with the given flags: failed and idle reads
  // "Search failed", not failed and idle "Search delayed", and a pending search keeps the results
  // title despite the error.
  const auto search_error = [](bool failed, bool pending) {
    return [failed, pending](model::Model& m) {
      m.search_error = "No connection";
      m.search_failed = failed;
      m.search_pending = pending;
    };
  };
  const std::vector<Row> rows = {
      {Route::home(), "Zuno — Home"},
      {Route::queue(), "Zuno — Shared watch queue"},
      {Route::watch(video.id), "Zuno — " + *video.dearrow_title},
      {Route::watch(video.id), "Zuno — " + video.title,
       [](model::Model& m) { m.settings.set_flag(model::SettingFlag::DeArrowTitles, false); }},
      {Route::watch("unknown"), "Zuno — Video"},
      {Route::channel("unknown"), "Zuno — Creator"},
      {Route::playlist("unknown"), "Zuno — Playlist"},
      {Route::search("cats"), "Zuno — Search results for cats"},
      {Route::search("cats"), "Zuno — Search failed", search_error(true, false)},
      {Route::search("cats"), "Zuno — Search delayed", search_error(false, false)},
      {Route::search("cats"), "Zuno — Search results for cats", search_error(true, true)},
      {Route::history(), "Zuno — Watch history"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the untouched sample, so no row's preparation carries into the next.
    app.model_mut() = sample;
    if (row.prepare) row.prepare(app.model_mut());
    app.navigate(row.route);
    std::optional<vesk_ui::AccessNode> node = app.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->name, row.name);
    EXPECT_EQ(node->description, "Privacy-respecting video client; offline");
    EXPECT_FALSE(node->status.has_value());
  }
  // Of two notices the status is the newer; a pending search makes the node busy and a live source
  // changes the description's second part.
  app.model_mut().push_notice("older");
  app.model_mut().push_notice("newest");
  app.model_mut().search_pending = true;
  app.model_mut().source_live = true;
  const vesk_ui::AccessNode node = *app.accessibility();
  EXPECT_EQ(node.status, "newest");
  EXPECT_TRUE(node.busy);
  EXPECT_EQ(node.description, "Privacy-respecting video client; live catalogue");
}

// Play-pause and share bind only on a known video's watch page, in that order, and are gone on an
// unknown video or another page.
TEST_F(AppTest, PlayerBindingsFollowTheWatchPage) {
  ZunoApp& app = make_app();
  const std::string id = app.model().videos.front().id;
  app.navigate(Route::watch(id));
  lay_out(1280, 800);
  ASSERT_NE(app.play_pause_control(), nullptr);
  ASSERT_NE(app.share_control(), nullptr);
  std::vector<std::string> ids;
  for (const auto& binding : app.control_action_bindings()) ids.push_back(binding.control_id);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], "zuno.watch.play-pause");
  EXPECT_EQ(ids[1], "zuno.watch.share");

  // Device invocations first, then play-pause, then share.
  run_message(command::UiMessage::Share{id});
  // Share was sent before play-pause yet is drained after it, and the device invocation pushed
  // last comes out first.
  run_message(command::UiMessage::TogglePlayback{});
  run_message(command::UiMessage::Share{"another"});  // not the video shown: nothing
  app.device_invocations().push_back(vesk_actions::ControlInvocation{
      "zuno.device-sync", "sync", vesk_actions::EncodedAction("zuno.operation", "\"SyncDevices\"")});
  std::vector<std::string> order;
  while (auto invocation = app.take_control_invocation()) order.push_back(invocation->action_id);
  EXPECT_EQ(order, (std::vector<std::string>{"sync", "play-pause", "share"}));

  app.navigate(Route::watch("unknown"));
  lay_out(1280, 800);
  EXPECT_EQ(app.play_pause_control(), nullptr);
  EXPECT_EQ(app.share_control(), nullptr);
  app.navigate(Route::home());
  lay_out(1280, 800);
  EXPECT_EQ(app.play_pause_control(), nullptr);
}

// An empty availability list makes the play-pause control unavailable: its one pending invocation
// is dropped and later toggles queue nothing.
TEST_F(AppTest, AnUnavailableBindingDropsItsBacklog) {
  ZunoApp& app = make_app();
  const std::string id = app.model().videos.front().id;
  app.navigate(Route::watch(id));
  lay_out(1280, 800);
  run_message(command::UiMessage::TogglePlayback{});
  ASSERT_EQ(app.play_pause_control()->pending(), 1u);
  app.refresh_control_action_availability({});
  EXPECT_EQ(app.play_pause_control()->pending(), 0u);
  run_message(command::UiMessage::TogglePlayback{});
  EXPECT_EQ(app.play_pause_control()->pending(), 0u) << "an unavailable control queues nothing";
}

// OpenPalette asks for a redraw and a new tree but sends no request and sets no idle sync or wake
// deadline; a submitted fetch sets no timer either, its reply instead calling the wake target
// once.
TEST_F(AppTest, StructureDirtyIsTakenOnceAndRedrawsFollowIt) {
  ZunoApp& app = make_app();
  lay_out(1280, 800);
  (void)app.take_structure_dirty();
  EXPECT_FALSE(app.take_structure_dirty());
  run_message(command::UiMessage::OpenPalette{});
  EXPECT_TRUE(app.needs_redraw());
  EXPECT_TRUE(app.take_structure_dirty());
  EXPECT_FALSE(app.take_structure_dirty());
  EXPECT_FALSE(app.take_pending_request().has_value()) << "nothing was dispatched";
  EXPECT_FALSE(app.needs_idle_sync());
  EXPECT_FALSE(app.next_wake_deadline().has_value());
  int wakes = 0;
  vesk_ui::wake::set_wake_target([&] { ++wakes; });
  app.submit(api::FetchRequest::enrich("x"));
  EXPECT_FALSE(app.next_wake_deadline().has_value()) << "a fetch worker at work sets no timer";
  EXPECT_FALSE(app.needs_idle_sync()) << "without busy frames";
  EXPECT_EQ(wakes, 0);
  reply(api::reply::Dislikes{"x", 3});
  EXPECT_EQ(wakes, 1) << "the reply itself asks the window for a frame";
  // The wake target holds the local counter by reference, so it is cleared before the counter goes
  // out of scope.
  vesk_ui::wake::set_wake_target({});
  EXPECT_TRUE(app.take_structure_dirty()) << "replies are drained here";
}

TEST_F(AppTest, NarrowPreviewOpensTheSidebarWhateverTheClass) {
  ZunoApp& app = make_app();
  app.set_narrow_preview(true);
  lay_out(560, 800);
  EXPECT_TRUE(app.is_compact());
  // Shown as a drawer, which the menu button and Escape close like any other (FocusTest).
  EXPECT_TRUE(app.sidebar_visible());
  ASSERT_EQ(app.children().size(), 1u);
}

}  // namespace
}  // namespace zuno::app
