/*
 * Tests the app's pages by building the app through the fixture, opening a route, laying the page
 * out and searching the widget tree for ids or visible text. The three helpers walk that tree
 * depth-first, and the app's single child is always taken as the page's root. The live tests go
 * through the fixture's request queue: an action is followed by sync() to send it, then
 * sent_requests() to see what left, then reply() to answer it, then take_structure_dirty() or
 * apply_replies() to take the answer, and only then lay_out() to see the result. Each test or row
 * starts again from make_app(), so no state is carried between pages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "app_fixture.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_actions/executor.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/search/search_provider.h"
#include "platform/vesk_ui/widgets/text_widget.h"
#include "platform/vesk_ui/window/focus.h"
#include "platform/vesk_ui/window/window_actions.h"
#include "src/actions/action_registration.h"
#include "src/sample/sample_catalogue.h"

namespace zuno::app {
namespace {

using model::Route;
using testing::AppTest;
using vesk_ui::widget::Widget;

// Pre-order search: the widget itself is checked before its children, and the first match found is
// returned. Comparing against an optional means a widget with no id (nullopt) never matches.
// Returns nullptr when nothing in the subtree has the id.
const Widget* find_id(const Widget& widget, std::string_view id) {
  if (widget.widget_id() == std::optional<std::string_view>(id)) return &widget;
  for (const Widget* child : widget.children()) {
    if (const Widget* found = find_id(*child, id)) return found;
  }
  return nullptr;
}

// Only Text widgets count, and their content must equal the whole string: a longer text that
// contains it does not match.
bool has_text(const Widget& widget, std::string_view content) {
  if (const auto* text = dynamic_cast<const vesk_ui::widget::text::Text*>(&widget)) {
    if (text->content() == content) return true;
  }
  for (const Widget* child : widget.children()) {
    if (has_text(*child, content)) return true;
  }
  return false;
}

// Same order as find_id, but for any test the caller gives; returns the first widget the predicate
// accepts, or nullptr.
const Widget* find_first(const Widget& widget, const std::function<bool(const Widget&)>& matches) {
  if (matches(widget)) return &widget;
  for (const Widget* child : widget.children()) {
    if (const Widget* found = find_first(*child, matches)) return found;
  }
  return nullptr;
}

// A save that fails is said on whichever page is open: queueing from a card of the home page, subscribing on a
// creator's page, a switch on the settings page, as on the watch page.
TEST_F(AppTest, AFailedSaveIsSaidOnWhicheverPageIsOpen) {
  // The unknown video is included so the notice is checked on the "unavailable" page as well as on
  // a working watch page.
  const Route routes[] = {
      Route::home(),     Route::channel("ch_ferris"),    Route::queue(),
      Route::settings(), Route::watch("vid_rust_async"), Route::watch("no_such_video"),
  };
  // The expected sentence is built from this path and reason as "Changes cannot be saved in
  // <path>: <reason>."
  const vesk_ui::widget::SaveTrouble trouble{1, "/data/vesk/org.zuno.Zuno", "read-only file system"};
  for (const Route& route : routes) {
    SCOPED_TRACE(route.key());
    ZunoApp& app = make_app();
    app.open_route(route);
    // The trouble only reaches the page through the sync context, so it must be synced before the
    // layout that the check reads.
    vesk_ui::widget::SyncContext context;
    context.document = &m_document_hook;
    context.save_trouble = &trouble;
    app.sync(context);
    lay_out(1280, 900);
    // The app holds exactly one child, the open page; every lookup below starts from it.
    ASSERT_EQ(app.children().size(), 1u);
    const Widget* notices = find_id(*app.children().front(), "notices");
    ASSERT_NE(notices, nullptr) << "no notice on the page";
    EXPECT_TRUE(has_text(*notices, "Changes cannot be saved in /data/vesk/org.zuno.Zuno: read-only file system."));
  }
}

TEST_F(AppTest, EveryRouteShowsItsScreen) {
  struct Row {
    Route route;
    std::string marker;
  };
  // A marker is either a widget id or a visible text, which is why the check at the end accepts
  // either. The whitespace-only search falls back to the "Search Zuno" prompt.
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
  // The size is set before open_route, so the watch page can size the player from it: at 1280 wide
  // the surface comes out 1040 wide.
  app.set_window_size(1280, 900);
  app.open_route(Route::watch("vid_rust_async"));
  lay_out(1280, 900);
  // The sample video is configured with four sponsor marks on the shared player.
  EXPECT_EQ(app.player()->sponsor_marks().size(), 4u);
  const vesk_ui::Rect player = find_id(*app.children().front(), "watch_video_surface")->bounds();
  EXPECT_NEAR(player.x1 - player.x0, 1040.0, 0.5);
}

// A notice covers no control (where it lies nothing can be focused or pressed), at a small window too, where
// the Like row ends at the foot of the view; and one that comes moves nothing the pointer may be on.
TEST_F(AppTest, NoticesCoverNoControlAndMoveNothingUnderThePointer) {
  struct Row {
    double width, height;
    int count;
  };
  // Each window size is tried with one notice and with four, so a growing stack is checked too.
  for (const Row& row : {Row{1280.0, 860.0, 1}, Row{1280.0, 860.0, 4}, Row{800.0, 600.0, 1}, Row{800.0, 600.0, 4}}) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + ", " + std::to_string(row.count) +
                 " notices");
    ZunoApp& app = make_app();
    app.open_route(Route::watch("vid_rust_async"));
    // The first build learns the window's size; the second is laid out for it.
    vesk_ui::widget::NodeId node = build_and_lay_out(row.width, row.height);
    // The first build only learns the window size; the bounds recorded below come from this second
    // build.
    node = build_and_lay_out(row.width, row.height);
    ASSERT_NE(find_id(*app.children().front(), "like_btn"), nullptr);
    // Bounds are taken before any notice exists, so they can be compared with the bounds after
    // notices arrive.
    const vesk_ui::Rect like = find_id(*app.children().front(), "like_btn")->bounds();
    const vesk_ui::Rect creator = find_id(*app.children().front(), "subscribe_btn")->bounds();

    for (int i = 0; i < row.count; ++i)
      app.model_mut().push_notice("Link copied: https://youtu.be/" + std::to_string(i));
    node = build_and_lay_out(row.width, row.height);
    const Widget& root = *app.children().front();
    EXPECT_EQ(find_id(root, "like_btn")->bounds(), like);
    EXPECT_EQ(find_id(root, "subscribe_btn")->bounds(), creator);
    const Widget* notices = find_id(root, "notices");
    ASSERT_NE(notices, nullptr);
    EXPECT_EQ(notices->children().size(), static_cast<std::size_t>(row.count));
    const vesk_ui::Rect shown = notices->bounds();
    // The stack must begin below the top bar and end inside the window height.
    EXPECT_GT(shown.y0, 66.0) << "below the top bar";
    EXPECT_LE(shown.y1, row.height) << "inside the window, at the foot of the page's view";

    // Nothing under a notice takes the focus or a click.
    for (double y = shown.y0 + 1.0; y < shown.y1; y += 6.0) {
      for (double x = shown.x0 + 1.0; x < shown.x1; x += 6.0) {
        const Widget* under = vesk_ui::window::focus::focusable_at(app, {x, y});
        ASSERT_EQ(under, nullptr) << "a control lies under the notices at (" << x << ", " << y
                                  << "): " << under->widget_id().value_or("(no id)");
      }
    }
    // A click 8 px inside the stack's bottom-right corner must neither like the video nor navigate
    // away.
    click(node, {shown.x1 - 8.0, shown.y1 - 8.0});
    EXPECT_FALSE(app.model().is_liked("vid_rust_async"));
    EXPECT_EQ(app.model().route, Route::watch("vid_rust_async"));
  }
}

// "Add to queue" and "In queue" take one width: Like, Dislike and the queue button stay where they were, so the
// pointer is still on the button it pressed.
TEST_F(AppTest, TheQueueButtonKeepsItsWidthAndMovesNothingBesideIt) {
  // The starting queue holds vid_donut but not vid_solar, so one row starts as "In queue" and the
  // other as "Add to queue".
  for (const std::string video : {"vid_solar", "vid_donut"}) {
    SCOPED_TRACE(video);
    ZunoApp& app = make_app();
    // Return-dislike is switched on so the dislike pill exists; its bounds are checked as well.
    app.model_mut().settings.set_flag(model::SettingFlag::ReturnDislike, true);
    app.open_route(Route::watch(video));
    // Lays out again before each lookup, so it always reads the current model. A missing widget
    // gives an empty Rect, which the is_empty assertions catch.
    const auto bounds = [&](std::string_view id) {
      lay_out(1280, 900);
      const Widget* widget = find_id(*app.children().front(), id);
      return widget == nullptr ? vesk_ui::Rect{} : widget->bounds();
    };
    // The first layout learns the window's size.
    lay_out(1280, 900);
    const std::string queue_button = "queue_btn_" + video;
    const bool queued = app.model().is_queued(video);
    const vesk_ui::Rect like = bounds("like_btn"), dislike = bounds("dislike_pill"), button = bounds(queue_button);
    ASSERT_FALSE(like.is_empty());
    ASSERT_FALSE(dislike.is_empty());
    // Only the label shown gives the button its height: it lies in the middle, with the padding above and below.
    const auto* shown = dynamic_cast<const vesk_ui::widget::text::Text*>(
        find_first(*find_id(*app.children().front(), queue_button), [](const Widget& widget) {
          const auto* text = dynamic_cast<const vesk_ui::widget::text::Text*>(&widget);
          return text != nullptr && text->color().has_value() && text->color()->a > 0.0f;
        }));
    ASSERT_NE(shown, nullptr);
    // The gap above the label must equal the gap below it, within 1 px.
    EXPECT_NEAR(shown->bounds().y0 - button.y0, button.y1 - shown->bounds().y1, 1.0);
    std::vector<std::string>& queue = app.model_mut().queue;
    // The queue is toggled in the model directly, not through the button, so only the change of
    // label is tested.
    if (queued) {
      std::erase(queue, video);
    } else {
      queue.push_back(video);
    }
    ASSERT_NE(app.model().is_queued(video), queued);
    EXPECT_EQ(bounds(queue_button), button);
    EXPECT_EQ(bounds("like_btn"), like);
    EXPECT_EQ(bounds("dislike_pill"), dislike);
  }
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
  // Once device sync is switched to its demo state, the settings page shows the pairing invite,
  // found here by its id.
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
  // The scrim covers the whole 1280 by 800 window.
  EXPECT_EQ(scrim->bounds(), (vesk_ui::Rect{0, 0, 1280, 800}));
  EXPECT_NE(find_id(*scrim, "palette_row_0"), nullptr);
  // A click on the dimmed area over a video card closes the palette and opens nothing.
  const vesk_ui::Point at{200, 400};
  // A full move, press and release sequence, as the window would deliver it.
  for (const vesk_ui::Event& event :
       {vesk_ui::Event::pointer_move(at),
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed, at),
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Released, at)}) {
    // A fresh context is made for each event, each pointing at the fixture's document hook.
    vesk_ui::widget::EventContext event_context(event, {}, 1.0, m_tree);
    event_context.document = &m_document_hook;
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
  // The single provider indexes every video and every channel in the model, and nothing else.
  EXPECT_EQ(providers.front()->entry_count(), app.model().videos.size() + app.model().channels.size());
  const auto hits = providers.front()->search("donut");
  ASSERT_FALSE(hits.empty());
  // Video hits are keyed as "zuno.video:" followed by the video id.
  EXPECT_EQ(hits.front().key, "zuno.video:vid_donut");
}

// --- What the user sees is true ------------------------------------------------------------------------------

// Makes the application live, with one known sample video so that its watch page exists.
ZunoApp& go_live(ZunoApp& app) {
  // The sample video is added after init_live, so the watch page has a video to show even in a
  // live run.
  app.init_live();
  app.model_mut().videos.push_back(*sample::sample_catalogue().find_video("vid_donut"));
  return app;
}

// Counts requests equal to the given one, so a repeated send can be told apart from a single one.
std::size_t count_of(const std::vector<api::FetchRequest>& sent, const api::FetchRequest& request) {
  return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), request));
}

TEST_F(AppTest, AFailedRequestIsSaidWithItsReasonAndTryAgainAsksAgain) {
  struct Row {
    std::string name;
    Route route;
    api::FetchRequest request;
    std::string shown;
  };
  // Home and trending send the same trending request and show the same message.
  const std::string feed = "The trending feed could not be loaded: No connection.";
  const std::vector<Row> rows = {
      {"search", Route::search("cats"), api::FetchRequest::search("cats"),
       "The search could not be done: No connection."},
      {"home", Route::home(), api::FetchRequest::trending(), feed},
      {"trending", Route::trending(), api::FetchRequest::trending(), feed},
      {"stream", Route::watch("vid_donut"), api::FetchRequest::stream("vid_donut"),
       "This video's stream could not be loaded: No connection."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = go_live(make_app());
    // Cleared so that each row's counts start from zero.
    m_seen_requests.clear();
    // The feed pages show their error only while they have no videos.
    if (row.route.kind() != Route::Kind::Watch) app.model_mut().videos.clear();
    // Each page is reached the way the UI reaches it: search through the text cell and the Search
    // message, watch through OpenVideo, the others by navigate.
    if (row.route.kind() == Route::Kind::Search) {
      publish_local_text(app.search_text_cell(), row.route.text());
      run_message(command::UiMessage::Search{});
    } else if (row.route.kind() == Route::Kind::Watch) {
      run_message(command::UiMessage::OpenVideo{row.route.text()});
    } else {
      app.navigate(row.route);
    }
    sync();
    // After sync, exactly one matching request must have been sent before it is failed.
    ASSERT_EQ(count_of(sent_requests(), row.request), 1u);
    reply(api::reply::Failure{row.request, "No connection"});
    // The failure changes the page's structure; this call takes the reply, as the next frame
    // would.
    EXPECT_TRUE(app.take_structure_dirty());
    lay_out(1280, 900);
    const Widget& root = *app.children().front();
    EXPECT_TRUE(has_text(root, row.shown));
    EXPECT_FALSE(has_text(root, "No results"));
    EXPECT_NE(find_id(root, "try_again"), nullptr);
    EXPECT_FALSE(app.model().search_pending);

    // Try again sends the same request a second time and stays on the same route.
    run_message(command::UiMessage::TryAgain{});
    EXPECT_EQ(count_of(sent_requests(), row.request), 2u) << "Try again asks once more";
    EXPECT_EQ(app.model().route, row.route);
  }
}

TEST_F(AppTest, ALateFailureOfAnEarlierQueryLeavesTheNewerQuerysPage) {
  ZunoApp& app = go_live(make_app());
  // Two searches are submitted before any reply arrives; the route moves on to "dogs".
  for (const char* query : {"cats", "dogs"}) {
    publish_local_text(app.search_text_cell(), query);
    run_message(command::UiMessage::Search{});
  }
  sync();
  // Only the earlier query fails. Its failure must not end the newer query's wait or show an error
  // on its page.
  reply(api::reply::Failure{api::FetchRequest::search("cats"), "No connection"});
  (void)app.take_structure_dirty();  // the frame that takes the replies
  EXPECT_EQ(app.model().route, Route::search("dogs"));
  EXPECT_TRUE(app.model().search_pending) << "the newer query is still on its way";
  EXPECT_FALSE(app.model().search_failed);
  EXPECT_FALSE(app.model().search_error.has_value());
}

TEST_F(AppTest, AStreamThatCannotBeHadStopsTheFramesAndCanBeAskedAgain) {
  struct Row {
    std::string name;
    bool queue_full;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"the worker found none", false, "This video's stream could not be loaded: No playable stream was found."},
      {"the request was refused", true, std::string(TOO_MANY_REQUESTS)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = go_live(make_app());
    m_seen_requests.clear();
    app.navigate(Route::watch("vid_donut"));
    if (row.queue_full) {
      // FETCH_REQUEST_CAPACITY enrich requests fill the queue before sync, so the stream request
      // is refused rather than sent.
      for (std::size_t i = 0; i < api::FETCH_REQUEST_CAPACITY; ++i) app.submit(api::FetchRequest::enrich("x"));
    }
    sync();
    // Only in the worker case was the stream sent, so only there does a failure reply come back.
    if (!row.queue_full) {
      EXPECT_TRUE(app.needs_animation_frame()) << "the stream is on its way";
      reply(api::reply::Failure{api::FetchRequest::stream("vid_donut"), "No playable stream was found"});
    }
    app.take_structure_dirty();
    EXPECT_FALSE(app.needs_animation_frame()) << "nothing is on its way any more";
    lay_out(1280, 900);
    EXPECT_TRUE(has_text(*app.children().front(), row.shown));
    EXPECT_FALSE(app.needs_animation_frame());

    (void)sent_requests();  // the worker took what waited
    const std::size_t before = count_of(m_seen_requests, api::FetchRequest::stream("vid_donut"));
    run_message(command::UiMessage::TryAgain{});
    // Try again adds exactly one stream request and starts the animation frames again.
    EXPECT_EQ(count_of(sent_requests(), api::FetchRequest::stream("vid_donut")), before + 1);
    EXPECT_TRUE(app.needs_animation_frame()) << "the new request is on its way";
  }
}

TEST_F(AppTest, ARunWithoutLiveServicesIsOfflineAndItsWatchPageSaysSo) {
  ZunoApp& app = make_app();
  // Any search starts the worker, which says it is connecting to its back end.
  app.submit(api::FetchRequest::enrich("vid_donut"));
  // Pending is set by hand to check that an offline status ends the wait.
  app.model_mut().search_pending = true;
  reply(api::reply::Status{"connecting\u2026", false});
  reply(api::reply::Status{"offline \u2014 no live data", false});
  // false means the replies changed nothing shown: an offline run keeps the sample's source label.
  EXPECT_FALSE(app.apply_replies()) << "the sample's label stays";
  EXPECT_EQ(app.model().source_label, sample::sample_catalogue().source_label);
  EXPECT_FALSE(app.model().search_pending) << "an offline status still ends the wait";
  run_message(command::UiMessage::OpenVideo{"vid_donut"});
  lay_out(1280, 900);
  const Widget& root = *app.children().front();
  EXPECT_TRUE(has_text(root, "Offline"));
  EXPECT_FALSE(has_text(root, "Connecting\u2026"));
  EXPECT_TRUE(has_text(root, NO_OFFLINE_STREAM));
  // The watch page offers no Try again when no live services exist.
  EXPECT_EQ(find_id(root, "try_again"), nullptr) << "asking again cannot help without live services";
  EXPECT_FALSE(app.needs_animation_frame());
  // The play-demo preview has a stream: nothing is said over its picture.
  app.show_play_demo_state();
  sync();
  lay_out(1280, 900);
  EXPECT_FALSE(has_text(*app.children().front(), NO_OFFLINE_STREAM));

  // A live run shows what its worker says about its connection.
  ZunoApp& live = go_live(make_app());
  live.submit(api::FetchRequest::enrich("vid_donut"));
  reply(api::reply::Status{"connecting\u2026", false});
  EXPECT_TRUE(live.apply_replies());
  EXPECT_EQ(live.model().source_label, "connecting\u2026");
}

TEST_F(AppTest, TheResolutionMenuTicksTheStreamThatPlays) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.navigate(Route::watch("vid_donut"));
  app.submit(api::FetchRequest::enrich("vid_donut"));
  // The stream reply names "360p" as the quality that plays.
  reply(api::reply::Stream{"vid_donut", "https://media/donut", "360p", true});
  app.take_structure_dirty();
  lay_out(1280, 900);
  ASSERT_EQ(app.player()->settings().size(), 1u);
  const auto& entry = app.player()->settings().front();
  EXPECT_EQ(entry.options.front(), "1080p (preferred)");
  EXPECT_EQ(entry.options.back(), "360p");
  // The ticked option is the last one, "360p", not the preferred 1080p listed first.
  EXPECT_EQ(entry.selected, entry.options.size() - 1);
}

// The queue the page shows is the queue its buttons change: the first change keeps the other entries.
TEST_F(AppTest, TheQueueShownIsTheQueueChanged) {
  struct Row {
    std::string name;
    Route page;
    std::string button;
    std::vector<std::string> queue;
    std::string subtitle;
  };
  const std::vector<Row> rows = {
      {"removing one from the queue page", Route::queue(), "queue_btn_vid_black_holes", {"vid_donut"}, "1 saved video"},
      {"adding one from a watch page",
       Route::watch("vid_solar"),
       "queue_btn_vid_solar",
       {"vid_black_holes", "vid_donut", "vid_solar"},
       "3 saved videos"},
  };
  // The registry knows the app's action kinds, so the button's invocation can be dispatched below.
  vesk_actions::ActionRegistry registry;
  actions::register_action_kind(registry);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // A fresh document per row keeps one row's queue change out of the next.
    m_document = crdt::Document();
    ASSERT_EQ(app.model().queue, (std::vector<std::string>{"vid_black_holes", "vid_donut"}));
    app.open_route(row.page);
    lay_out(1280, 900);
    sync();
    // The window lays the tree out, hands the press to it and carries out the button's invocation.
    const vesk_ui::widget::NodeId node = build_and_lay_out(1280, 900);
    // Availability is refreshed from the window's bindings before the click, as the window does
    // before routing input.
    app.refresh_control_action_availability(vesk_ui::window::available_bindings(app.action_resources()));
    const Widget* button = find_id(*app.children().front(), row.button);
    ASSERT_NE(button, nullptr);
    click(node, button->bounds().center());
    std::optional<vesk_actions::ControlInvocation> invocation = app.take_control_invocation();
    ASSERT_TRUE(invocation.has_value()) << "the button hands its action to the window";
    // The invocation changes the document through the local transport; the following sync brings
    // that change into the model.
    ASSERT_TRUE(vesk_actions::dispatch_invocation(m_document, registry, *invocation, vesk_actions::LocalTransport{},
                                                  std::nullopt)
                    .has_value());
    sync();
    EXPECT_EQ(app.model().queue, row.queue);
    // The queue page's subtitle shows the new count, with the singular for one ("1 saved video").
    app.open_route(Route::queue());
    lay_out(1280, 900);
    EXPECT_TRUE(has_text(*app.children().front(), row.subtitle));
  }
}

}  // namespace
}  // namespace zuno::app
