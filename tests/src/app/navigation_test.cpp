/*
 * Checks how ZunoApp moves between routes and folds fetch replies into its model. NavStack is
 * tested alone first; the rest go through the AppTest fixture, where submit queues a request,
 * sent_requests lists what was sent and clearing m_seen_requests starts that count over, reply
 * hands the app a reply and apply_replies drains them, returning whether the model changed. Live
 * runs start with init_live, and several tests copy the model before it and put it back after, so
 * the sample's videos and channels stay in place.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app_fixture.h"
#include "lib/base/log.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/actions/zuno_operation.h"

namespace zuno::app {
namespace {

using testing::AppTest;
using Kind = api::FetchRequest::Kind;
using model::Route;

// Each step gives the route and back list expected afterwards, and for Back what it returns.
// Navigate pushes the current route; Replace swaps it without pushing. Step 6: with [home,
// trending, search b] behind trending, replacing with search b leaves [home, trending] behind it.
// Back with nothing behind returns false and stays on home.
TEST(NavStack, NavigateReplaceAndBack) {
  struct Step {
    enum class Op { Navigate, Replace, Back } op;
    Route route;
    Route current;
    std::vector<Route> back;
    bool moved = true;
  };
  using Op = Step::Op;
  const std::vector<Step> steps = {
      {Op::Navigate, Route::home(), Route::home(), {}},
      {Op::Navigate, Route::trending(), Route::trending(), {Route::home()}},
      {Op::Navigate, Route::search("a"), Route::search("a"), {Route::home(), Route::trending()}},
      {Op::Replace, Route::search("b"), Route::search("b"), {Route::home(), Route::trending()}},
      {Op::Navigate, Route::trending(), Route::trending(), {Route::home(), Route::trending(), Route::search("b")}},
      {Op::Replace, Route::search("b"), Route::search("b"), {Route::home(), Route::trending()}},
      {Op::Back, {}, Route::trending(), {Route::home()}},
      {Op::Back, {}, Route::home(), {}},
      {Op::Back, {}, Route::home(), {}, false},
  };
  NavStack nav;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    switch (step.op) {
      case Op::Navigate: nav.navigate(step.route); break;
      case Op::Replace: nav.replace(step.route); break;
      case Op::Back: EXPECT_EQ(nav.back(), step.moved); break;
    }
    EXPECT_EQ(nav.current(), step.current);
    EXPECT_EQ(nav.back_list(), step.back);
  }
}

// A search over a search replaces it, so a then b leaves only home and trending behind; navigating
// to the route already shown adds nothing.
TEST_F(AppTest, SearchOverSearchReplacesAndTheModelFollowsTheStack) {
  ZunoApp& app = make_app();
  app.navigate(Route::trending());
  app.navigate(Route::search("a"));
  app.navigate(Route::search("b"));
  EXPECT_EQ(app.model().route, Route::search("b"));
  EXPECT_EQ(app.nav().back_list(), (std::vector<Route>{Route::home(), Route::trending()}));
  app.navigate(Route::search("b"));
  EXPECT_EQ(app.nav().back_list().size(), 2u) << "the route shown changes nothing";
}

// open_route starts the history over: trending is no longer behind, the query fills both the
// model's search text and the field's text cell, and this offline app sends nothing.
TEST_F(AppTest, LaunchRouteStartsTheHistoryOverAndFillsTheSearchField) {
  ZunoApp& app = make_app();
  app.navigate(Route::trending());
  app.open_route(Route::search("cats"));
  EXPECT_EQ(app.model().route, Route::search("cats"));
  EXPECT_TRUE(app.nav().back_list().empty());
  EXPECT_EQ(app.model().search_text, "cats");
  EXPECT_EQ(app.search_text_cell()->copy_text(), "cats");
  EXPECT_TRUE(sent_requests().empty());
}

// Offline only Enrich goes out; live, with the channels removed so the creator is unknown, Channel
// and OpenVideo follow it. Either way the video heads the history and the model marks it playing.
TEST_F(AppTest, OpeningAVideoRecordsItAndRequestsWhatTheRunAllows) {
  struct Row {
    bool live;
    std::vector<Kind> kinds;
  };
  for (const Row& row : {Row{false, {Kind::Enrich}}, Row{true, {Kind::Enrich, Kind::Channel, Kind::OpenVideo}}}) {
    SCOPED_TRACE(row.live);
    // Cleared so each row compares only its own app's requests.
    m_seen_requests.clear();
    ZunoApp& app = make_app();
    const model::Video video = app.model().videos.front();
    if (row.live) {
      // The model is copied before init_live and restored after, so the live run keeps the
      // sample's videos.
      model::Model model = app.model();
      app.init_live();
      app.model_mut() = model;
      app.model_mut().channels.clear();  // the creator is not known: its details are asked for
    }
    app.open_video(video.id);
    EXPECT_EQ(app.model().route, Route::watch(video.id));
    ASSERT_FALSE(app.model().history().empty());
    EXPECT_EQ(app.model().history().front(), video.id);
    EXPECT_TRUE(app.model().playing);
    EXPECT_EQ(sent_kinds(), row.kinds);
  }
}

// An empty id leaves the route, the history and the outgoing requests as they were.
TEST_F(AppTest, AnEmptyVideoIdOpensNothing) {
  ZunoApp& app = make_app();
  const std::vector<std::string> history = app.model().history();
  app.open_video("");
  EXPECT_EQ(app.model().route, Route::home());
  EXPECT_EQ(app.model().history(), history);
  EXPECT_TRUE(sent_requests().empty());
}

// Each row fills the queue to FETCH_REQUEST_CAPACITY so its request is refused, then checks where
// TOO_MANY_REQUESTS lands: a search for the field's text "now" shows it as the search error and
// stops the pending search; a search for "earlier" puts it nowhere; trending shows it on home and
// stops home loading; enrich adds it as a notice. Every refusal marks the app dirty.
TEST_F(AppTest, RefusedRequestsLeaveTheirTextWhereTheUserLooks) {
  struct Row {
    api::FetchRequest request;
    bool search_error;
    bool home_error;
    bool notice;
  };
  const std::vector<Row> rows = {
      {api::FetchRequest::search("now"), true, false, false},
      {api::FetchRequest::search("earlier"), false, false, false},
      {api::FetchRequest::trending(), false, true, false},
      {api::FetchRequest::enrich("x"), false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.request.kind()));
    ZunoApp& app = make_app();
    app.model_mut().search_text = "now";
    app.model_mut().search_pending = true;
    app.model_mut().home_loading = true;
    for (std::size_t i = 0; i < api::FETCH_REQUEST_CAPACITY; ++i) app.submit(api::FetchRequest::enrich("fill"));
    ASSERT_TRUE(app.model().notices().empty());
    app.submit(row.request);
    const std::string text(TOO_MANY_REQUESTS);
    EXPECT_EQ(app.model().search_error == text, row.search_error);
    EXPECT_EQ(app.model().search_pending, !row.search_error);
    EXPECT_EQ(app.model().home_error == text, row.home_error);
    EXPECT_EQ(app.model().home_loading, !row.home_error);
    EXPECT_EQ(!app.model().notices().empty() && app.model().notices().front() == text, row.notice);
    EXPECT_TRUE(app.is_dirty());
  }
}

// c1 is known with an avatar but zero subscribers, so it is asked for once however often it is
// requested; an empty id asks for nothing; c2, with an avatar and ten subscribers, is not asked
// for.
TEST_F(AppTest, ChannelDetailsAreRequestedOncePerRun) {
  ZunoApp& app = make_app();
  app.init_live();
  model::Channel known;
  known.id = "c1";
  known.avatar_url = "https://a/1.jpg";
  known.subscribers = 0;
  app.model_mut().channels.push_back(known);
  app.request_channel("c1");
  app.request_channel("c1");
  app.request_channel("");
  known.id = "c2";
  known.subscribers = 10;
  app.model_mut().channels.push_back(known);
  app.request_channel("c2");
  ASSERT_EQ(sent_requests().size(), 1u);
  EXPECT_EQ(sent_requests()[0], api::FetchRequest::channel("c1"));
}

// Builds a listing row whose title and creator name come from the ids, e.g. video("v1", "c1") is
// "Title v1" by "Name c1", lasting 100 seconds.
model::Video video(std::string id, std::string channel_id, std::string avatar = {}) {
  model::Video v;
  v.id = std::move(id);
  v.title = "Title " + v.id;
  v.channel_id = std::move(channel_id);
  v.channel_name = "Name " + v.channel_id;
  v.channel_avatar_url = std::move(avatar);
  v.duration = 100;
  return v;
}

// A reply for "q2" arrives while "q" is pending: the route and query follow the reply, all nine
// videos are kept, and the one creator result merges into the known c0, taking the reply's handle,
// subscriber count and verified flag but keeping its name.
TEST_F(AppTest, SearchResultsMergeIntoTheModelAndAskForMissingAvatars) {
  ZunoApp& app = make_app();
  app.init_live();
  app.navigate(Route::search("q"));
  app.model_mut().search_pending = true;
  model::Channel known;
  known.id = "c0";
  known.handle = "c0";
  app.model_mut().channels.push_back(known);
  app.submit(api::FetchRequest::search("q"));
  // sent_requests records what was sent, so clearing on both sides of a call to it keeps the
  // search request out of the comparison below.
  m_seen_requests.clear();
  (void)sent_requests();
  m_seen_requests.clear();

  api::reply::SearchResults results;
  results.query = "q2";
  // v0 to v7 come from c0 to c7, and v8 from c0 again.
  for (int i = 0; i < 8; ++i) results.videos.push_back(video("v" + std::to_string(i), "c" + std::to_string(i)));
  results.videos.push_back(video("v8", "c0"));
  model::Channel fresh;
  fresh.id = "c0";
  fresh.handle = "@zero";
  fresh.avatar_url = "https://a/0.jpg";
  fresh.subscribers = 5;
  fresh.verified = true;
  fresh.name = "Other name";
  results.channels.push_back(fresh);
  reply(results);
  EXPECT_TRUE(app.apply_replies());

  const model::Model& model = app.model();
  EXPECT_FALSE(model.search_pending);
  EXPECT_EQ(model.search_query, "q2");
  EXPECT_EQ(model.route, Route::search("q2"));
  EXPECT_EQ(model.video_results.size(), 9u);
  EXPECT_EQ(model.creator_results, std::vector<std::string>{"c0"});
  const model::Channel* merged = model.find_channel("c0");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->handle, "@zero");
  EXPECT_EQ(merged->subscribers, 5u);
  EXPECT_TRUE(merged->verified);
  EXPECT_NE(merged->name, "Other name") << "only what the known creator lacks is taken";
  // Six creators at most, the first ones of the results, and never one that has an avatar.
  std::vector<api::FetchRequest> expected;
  // Traced: c0 has the merged avatar and is skipped, c1 to c6 fill the six places, and c7 falls
  // past them.
  for (int i = 1; i <= 6; ++i) expected.push_back(api::FetchRequest::channel("c" + std::to_string(i)));
  EXPECT_EQ(sent_requests(), expected);
}

// The rows share one app and run in order, so later ones build on earlier ones: the thumbnail row
// sees the title set before it, the row without related keeps the list "main" got, and comments
// for "main" land because its video reply made it known.
TEST_F(AppTest, EachReplyKindChangesItsPartOfTheModel) {
  ZunoApp& app = make_app();
  app.submit(api::FetchRequest::enrich("x"));
  const std::string id = app.model().videos.front().id;

  struct Row {
    std::string name;
    api::FetchReply reply;
    bool changed;
    std::function<void(const model::Model&)> check;
  };
  std::vector<Row> rows;
  rows.push_back({"segments of an unknown video", api::reply::Segments{"nope", {{}}}, false, {}});
  // Traced: the sponsor span starting at -5 starts at 0, the intro with a NaN start and the outro
  // ending before it starts are dropped, and the filler ending at 1e9 is cut to the video's
  // duration, leaving two.
  rows.push_back({"segments are cleaned",
                  api::reply::Segments{id,
                                       {{model::SponsorCategory::Sponsor, -5.0, 10.0, 1},
                                        {model::SponsorCategory::Intro, std::nan(""), 3.0, 1},
                                        {model::SponsorCategory::Outro, 30.0, 20.0, 1},
                                        {model::SponsorCategory::Filler, 50.0, 1e9, 1}}},
                  true, [&](const model::Model& m) {
                    const model::Video* v = m.find_video(id);
                    ASSERT_EQ(v->sponsor.size(), 2u);
                    EXPECT_EQ(v->sponsor[0].start, 0.0);
                    EXPECT_EQ(v->sponsor[1].end, static_cast<double>(v->duration));
                  }});
  // Branding for a video not in the model still records its thumbnail by id and counts as a
  // change; with neither title nor thumbnail nothing changes.
  rows.push_back({"branding of an unknown video keeps its thumbnail",
                  api::reply::Branding{"nope", std::nullopt, std::string("https://t/1.jpg")}, true,
                  [](const model::Model& m) { EXPECT_EQ(m.community_thumbnails.at("nope"), "https://t/1.jpg"); }});
  rows.push_back({"branding without anything for an unknown video", api::reply::Branding{"nope2", {}, {}}, false, {}});
  rows.push_back({"branding with a community title", api::reply::Branding{id, "Community title", std::nullopt}, true,
                  [&](const model::Model& m) {
                    const model::Video* v = m.find_video(id);
                    EXPECT_EQ(v->dearrow_title, "Community title");
                    EXPECT_FALSE(v->dearrow_thumb);
                  }});
  rows.push_back({"branding with a community thumbnail",
                  api::reply::Branding{id, std::nullopt, std::string("https://t/2.jpg")}, true,
                  [&](const model::Model& m) {
                    const model::Video* v = m.find_video(id);
                    EXPECT_EQ(v->dearrow_title, "Community title") << "a reply without a title keeps the one known";
                    EXPECT_TRUE(v->dearrow_thumb);
                    EXPECT_EQ(m.community_thumbnails.at(id), "https://t/2.jpg");
                  }});
  rows.push_back({"dislikes", api::reply::Dislikes{"any", 7}, true,
                  [](const model::Model& m) { EXPECT_EQ(m.dislikes.at("any"), 7u); }});
  // A run without live services keeps the sample's label: it is never "connecting".
  rows.push_back({"status offline", api::reply::Status{"Offline: no network", false}, false, [](const model::Model& m) {
                    EXPECT_FALSE(m.home_loading);
                    EXPECT_FALSE(m.search_pending);
                    EXPECT_EQ(m.source_label, "offline \u2014 sample data");
                  }});
  rows.push_back({"the same status again", api::reply::Status{"Offline: no network", false}, false, {}});
  rows.push_back({"note", api::reply::Note{"hello"}, false, {}});
  rows.push_back({"video with related", api::reply::Video{{video("r1", "c9")}, video("main", "c8")}, true,
                  [](const model::Model& m) {
                    EXPECT_EQ(m.related_for, "main");
                    EXPECT_EQ(m.related, std::vector<std::string>{"r1"});
                  }});
  rows.push_back({"video without related keeps the list", api::reply::Video{{}, video("other", "c8")}, true,
                  [](const model::Model& m) { EXPECT_EQ(m.related_for, "main"); }});
  model::Comment comment;
  comment.author = "Ann";
  comment.text = "First!";
  comment.likes = 3;
  rows.push_back({"comments of an unknown video", api::reply::Comments{"nope", {comment}}, false, {}});
  rows.push_back({"comments", api::reply::Comments{"main", {comment, comment}}, true, [&](const model::Model& m) {
                    EXPECT_EQ(m.find_video("main")->comments, (std::vector<model::Comment>{comment, comment}));
                  }});
  model::Playlist playlist;
  playlist.id = "pl1";
  playlist.title = "A playlist";
  playlist.channel_id = "cp";
  playlist.channel_name = "Playlist maker";
  playlist.video_ids = {"p1", "p2"};
  rows.push_back({"playlist", api::reply::Playlist{{video("p1", "c5", "https://a/5.jpg"), video("p2", "c6")}, playlist},
                  true, [&](const model::Model& m) {
                    ASSERT_NE(m.find_playlist("pl1"), nullptr);
                    EXPECT_EQ(m.find_playlist("pl1")->title, "A playlist");
                    EXPECT_EQ(m.find_playlist("pl1")->video_ids, (std::vector<std::string>{"p1", "p2"}));
                    ASSERT_NE(m.find_video("p1"), nullptr);
                    ASSERT_NE(m.find_video("p2"), nullptr);
                    ASSERT_NE(m.find_channel("c5"), nullptr) << "the creators of the entries are known";
                    EXPECT_EQ(m.find_channel("c5")->avatar_url, "https://a/5.jpg");
                    ASSERT_NE(m.find_channel("cp"), nullptr) << "the playlist's creator is known";
                    EXPECT_EQ(m.find_channel("cp")->name, "Playlist maker");
                  }});
  api::ChannelPage page;
  page.channel.id = "ch1";
  page.channel.name = "Channel one";
  page.channel.handle = "@one";
  page.channel.subscribers = 1200;
  page.channel.avatar_url = "https://a/ch1.jpg";
  page.uploads = {video("u1", "ch1"), video("u2", "ch1")};
  rows.push_back({"channel", api::reply::Channel{"ch1", page}, true, [](const model::Model& m) {
                    const model::Channel* channel = m.find_channel("ch1");
                    ASSERT_NE(channel, nullptr);
                    EXPECT_EQ(channel->name, "Channel one");
                    EXPECT_EQ(channel->handle, "@one");
                    EXPECT_EQ(channel->subscribers, 1200u);
                    EXPECT_EQ(channel->avatar_url, "https://a/ch1.jpg");
                    ASSERT_NE(m.find_video("u1"), nullptr) << "the uploads are known";
                    ASSERT_NE(m.find_video("u2"), nullptr);
                    EXPECT_EQ(m.find_video("u2")->channel_id, "ch1");
                  }});
  rows.push_back({"trending", api::reply::Trending{{video("t1", "c1")}}, true, [](const model::Model& m) {
                    EXPECT_EQ(m.videos.size(), 1u);
                    EXPECT_FALSE(m.home_loading);
                  }});
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both loading flags are set before each reply, so the status and trending rows can show which
    // replies clear them.
    app.model_mut().home_loading = true;
    app.model_mut().search_pending = true;
    reply(std::move(row.reply));
    EXPECT_EQ(app.apply_replies(), row.changed);
    if (row.check) row.check(app.model());
  }
}

// A stream for a video whose page is not shown is ignored; on its own watch page it loads, sets
// playing though the model had stopped, and starts the player.
TEST_F(AppTest, AStreamOpensThePlayerOnlyOnItsOwnWatchPage) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  const std::string id = app.model().videos.front().id;
  app.submit(api::FetchRequest::enrich(id));
  app.navigate(Route::home());
  reply(api::reply::Stream{id, "https://media/1", "720p", true});
  EXPECT_FALSE(app.apply_replies());
  EXPECT_FALSE(app.loaded_stream().has_value());

  app.navigate(Route::watch(id));
  app.model_mut().playing = false;
  reply(api::reply::Stream{id, "https://media/1", "720p", true});
  EXPECT_TRUE(app.apply_replies());
  EXPECT_EQ(app.loaded_stream(), id);
  EXPECT_TRUE(app.model().playing);
  EXPECT_TRUE(app.player()->is_playing());
  EXPECT_FALSE(app.player()->mpris_enabled()) << "media controls belong to live runs";
}

// c8 is unknown, so the first reply asks for it; a second video by c8 does not ask again, and c9,
// known with avatar and subscribers, is never asked for.
TEST_F(AppTest, AVideoReplyAsksForItsCreatorsDetailsOnce) {
  ZunoApp& app = make_app();
  app.init_live();
  model::Channel known;
  known.id = "c9";
  known.avatar_url = "https://a/9.jpg";
  known.subscribers = 10;
  app.model_mut().channels.push_back(known);
  app.submit(api::FetchRequest::enrich("x"));
  (void)sent_requests();
  m_seen_requests.clear();

  reply(api::reply::Video{{}, video("main", "c8")});
  EXPECT_TRUE(app.apply_replies());
  EXPECT_EQ(sent_requests(), std::vector<api::FetchRequest>{api::FetchRequest::channel("c8")});
  reply(api::reply::Video{{}, video("other", "c8")});
  reply(api::reply::Video{{}, video("third", "c9")});
  EXPECT_TRUE(app.apply_replies());
  EXPECT_EQ(sent_requests().size(), 1u) << "a creator already asked for, or known in full, is not asked for";
}

// Opening a video brings its details, then its stream, then its creator's uploads, where the same video comes
// again as a flat listing row: the row must not blank what the details filled.
TEST_F(AppTest, TheCreatorsUploadsKeepTheDetailsOfTheVideoShown) {
  // All three replies drain together; the listing row keeps the description, date and likes the
  // details gave and takes its own view count, 50123 over 50000.
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.navigate(Route::watch("v1"));
  app.submit(api::FetchRequest::enrich("v1"));
  model::Video details = video("v1", "c1");
  details.description = "What this video is about.";
  details.published = "3 days ago";
  details.likes = 4321;
  details.views = 50000;
  model::Video listed = video("v1", "c1");
  listed.views = 50123;
  api::ChannelPage page;
  page.channel.id = "c1";
  page.channel.name = "Name c1";
  page.uploads = {listed, video("v2", "c1")};
  reply(api::reply::Video{{}, details});
  reply(api::reply::Stream{"v1", "https://media/1", "720p", true});
  reply(api::reply::Channel{"c1", page});
  ASSERT_TRUE(app.apply_replies());
  const model::Video* shown = app.model().find_video("v1");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->description, "What this video is about.");
  EXPECT_EQ(shown->published, "3 days ago");
  EXPECT_EQ(shown->likes, 4321u);
  EXPECT_EQ(shown->views, 50123u) << "what the listing gives is newer";
}

// yt-dlp answers a creator asked for by handle under its channel id: the page that waits for that answer shows
// it, and Back leaves it as it would have left the page asked for. An answer to another request, or one that
// comes after the page was left, moves nothing.
TEST_F(AppTest, ACreatorPageShowsItsAnswerUnderTheIdItCameWith) {
  // Rows: a page waiting on handle "@one" switches to the id "UC1" the answer carries; an answer
  // for the id asked shows that id; after leaving for trending, or while another creator's page
  // waits, the route stays. Back then goes to trending from any channel page and to home from
  // trending.
  struct Row {
    const char* name;
    Route waiting;  // the page shown when the answer comes
    std::string asked;
    std::string answered;
    Route shown;
  };
  const std::vector<Row> rows = {
      {"a handle answered with the channel id", Route::channel("@one"), "@one", "UC1", Route::channel("UC1")},
      {"the id asked for", Route::channel("UC1"), "UC1", "UC1", Route::channel("UC1")},
      {"the page was left", Route::trending(), "@one", "UC1", Route::trending()},
      {"another creator's page", Route::channel("@two"), "@one", "UC1", Route::channel("@two")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // Trending comes first so Back from the waiting page lands there.
    run_message(command::UiMessage::Navigate{Route::trending()});
    if (row.waiting.kind() == Route::Kind::Channel) {
      run_message(command::UiMessage::OpenChannel{row.waiting.text()});
    }
    ASSERT_EQ(app.model().route, row.waiting);
    app.submit(api::FetchRequest::enrich("x"));
    api::ChannelPage page;
    page.channel.id = row.answered;
    page.channel.name = "Channel one";
    page.channel.handle = "@one";
    page.uploads = {video("u1", row.answered), video("u2", row.answered)};
    reply(api::reply::Channel{row.asked, page});
    EXPECT_TRUE(app.apply_replies());
    EXPECT_EQ(app.model().route, row.shown);
    EXPECT_EQ(app.nav().current(), row.shown);
    if (row.shown == Route::channel(row.answered)) {
      EXPECT_EQ(app.screen_title(), "Channel one");
      EXPECT_EQ(app.model().videos_of_channel(row.answered).size(), 2u) << "the page lists the uploads";
    }
    run_message(command::UiMessage::Back{});
    EXPECT_EQ(app.model().route, row.waiting == Route::trending() ? Route::home() : Route::trending());
  }
}

// The player takes the community title only when DeArrow and its titles are both on and the video
// has one; otherwise it takes the video's own title.
TEST_F(AppTest, TheStreamNamesWhatIsPlayingAsTheSettingsSay) {
  struct Row {
    std::string name;
    bool dearrow;
    bool titles;
    bool community_title;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"community titles on", true, true, true, "Community title"},
      {"community service off", false, true, true, "Title v1"},
      {"community titles off", true, false, true, "Title v1"},
      {"no community title", true, true, false, "Title v1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
    model::Video known = video("v1", "c1");
    known.thumbnail_url = "https://t/v1.jpg";
    if (row.community_title) known.dearrow_title = "Community title";
    app.model_mut().upsert_video(known);
    app.model_mut().settings.set_flag(model::SettingFlag::DeArrow, row.dearrow);
    app.model_mut().settings.set_flag(model::SettingFlag::DeArrowTitles, row.titles);
    app.navigate(Route::watch("v1"));
    app.submit(api::FetchRequest::enrich("v1"));
    reply(api::reply::Stream{"v1", "https://media/1", "720p", true});
    ASSERT_TRUE(app.apply_replies());
    const std::optional<vesk_ui::AccessNode> node = app.player()->accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->name, row.shown);
  }
}

// The desktop shell fetches the picture of the media controls itself, so it gets the address the window loads
// its own pictures from: one image host for everything.
TEST_F(AppTest, TheMediaControlsPictureComesFromTheImageHostInUse) {
  // The session bus address points at a socket that does not exist, so publishing the media
  // controls fails at once.
  zuno::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_home / "no-bus").string()).c_str());
  struct Row {
    std::string name;
    const char* image_host;
    std::string thumbnail;
    std::string art;
  };
  const std::vector<Row> rows = {
      {"the public host", nullptr, "https://i.ytimg.com/vi/v1/hqdefault.jpg",
       "https://i.ytimg.com/vi/v1/hqdefault.jpg"},
      {"the host the environment names", "http://127.0.0.1:8080", "https://i.ytimg.com/vi/v1/hqdefault.jpg",
       "http://127.0.0.1:8080/vi/v1/hqdefault.jpg"},
      {"a picture on another host", "http://127.0.0.1:8080", "https://t/v1.jpg", "https://t/v1.jpg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With no image host set the public thumbnail address is kept; with one set, a picture on the
    // public host moves to that host with the same path, and a picture on any other host stays as
    // it is.
    zuno::testing::ScopedEnv host("VESK_ZUNO_IMAGE_HOST", row.image_host);
    ZunoApp& app = make_app();
    app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
    app.init_live();
    model::Video known = video("v1", "c1");
    known.thumbnail_url = row.thumbnail;
    app.model_mut().upsert_video(known);
    app.navigate(Route::watch("v1"));
    app.submit(api::FetchRequest::enrich("v1"));
    reply(api::reply::Stream{"v1", "https://media/1", "720p", true});
    ASSERT_TRUE(app.apply_replies());
    ASSERT_TRUE(app.player()->now_playing().has_value());
    EXPECT_EQ(app.player()->now_playing()->art_url, row.art);
    // The app is destroyed while this row's host variable is still set, before the next row builds
    // another.
    m_app.reset();
  }
}

TEST_F(AppTest, LiveStreamsTurnTheMediaControlsOnOnce) {
  // A bus that is not there: every attempt to publish the media controls fails at once and says so in the log.
  zuno::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_home / "no-bus").string()).c_str());
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  const model::Model sample = app.model();
  app.init_live();
  app.model_mut() = sample;
  const std::string first = sample.videos[0].id;
  const std::string second = sample.videos[1].id;
  app.submit(api::FetchRequest::enrich(first));
  // The capture starts after make_app and init_live, so only attempts caused by the streams below
  // are counted.
  log::Capture capture;
  const auto attempts = [&] {
    int count = 0;
    for (const log::Event& event : capture.events()) {
      if (log::render(event).find("desktop media controls unavailable") != std::string::npos) ++count;
    }
    return count;
  };
  app.navigate(Route::home());
  reply(api::reply::Stream{first, "https://media/1", "720p", true});
  EXPECT_FALSE(app.apply_replies());
  EXPECT_EQ(attempts(), 0) << "a stream that is not shown turns nothing on";
  // The first video, the second, then the first again: each stream loads, yet the count below
  // stays at one.
  for (const std::string& id : {first, second, first}) {
    app.navigate(Route::watch(id));
    reply(api::reply::Stream{id, "https://media/" + id, "720p", true});
    EXPECT_TRUE(app.apply_replies());
    EXPECT_EQ(app.loaded_stream(), id);
  }
  EXPECT_EQ(attempts(), 1) << "the first stream shown turns the media controls on, and only it";
}

TEST_F(AppTest, LiveRunsAskForWhatTheUserOpens) {
  struct Row {
    std::string name;
    std::function<void(ZunoApp&)> act;
    std::vector<api::FetchRequest> requests;
    std::function<void(const ZunoApp&)> check = {};
  };
  using api::FetchRequest;
  using Op = actions::ZunoOperation;
  // Each helper turns an action into a step: a UI message, an operation from outside that must be
  // handled without a result, or text typed into the search field and submitted.
  const auto message = [this](command::UiMessage m) { return [this, m](ZunoApp&) { run_message(m); }; };
  const auto operation = [](Op op) {
    return [op](ZunoApp& app) {
      EXPECT_EQ(app.execute_operation_from(OperationOrigin::Outside, static_cast<std::uint8_t>(op.kind()),
                                           Op::NAMESPACE, op.to_json()),
                vesk_ui::widget::OperationAnswer::handled_without_result());
    };
  };
  const auto search = [this](std::string text) {
    return [this, text](ZunoApp& app) {
      publish_local_text(app.search_text_cell(), text);
      run_message(command::UiMessage::Search{});
    };
  };
  // The sample comes from a fresh app with a playlist added, so the rows show that even a known
  // creator or playlist is asked for when opened.
  model::Model sample = make_app().model();
  ASSERT_FALSE(sample.channels.empty());
  const std::string channel = sample.channels.front().id;
  const std::string playlist = "pl_known";
  model::Playlist known_playlist;
  known_playlist.id = playlist;
  known_playlist.title = "Known";
  sample.playlists.push_back(known_playlist);
  // An empty search sends nothing and leaves no search pending.
  const std::vector<Row> rows = {
      {"open a creator", message(command::UiMessage::OpenChannel{"c1"}), {FetchRequest::channel("c1")}},
      {"open a playlist", message(command::UiMessage::OpenPlaylist{"p1"}), {FetchRequest::playlist("p1")}},
      {"open a creator found in the palette",
       message(command::UiMessage::OpenSearchResult{"zuno://channel/c2"}),
       {FetchRequest::channel("c2")}},
      {"the creator operation", operation(Op::OpenChannel{channel}), {FetchRequest::channel(channel)}},
      {"the playlist operation", operation(Op::OpenPlaylist{playlist}), {FetchRequest::playlist(playlist)}},
      {"a search",
       search("cats"),
       {FetchRequest::search("cats")},
       [](const ZunoApp& app) {
         EXPECT_TRUE(app.model().search_pending) << "a live search is pending until its results come";
         EXPECT_EQ(app.model().route, Route::search("cats"));
       }},
      {"an empty search", search(""), {}, [](const ZunoApp& app) { EXPECT_FALSE(app.model().search_pending); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_seen_requests.clear();
    ZunoApp& app = make_app();
    app.init_live();
    app.model_mut() = sample;
    row.act(app);
    EXPECT_EQ(sent_requests(), row.requests);
    if (row.check) row.check(app);
  }
}

// Every message that leaves the queue hides a sidebar opened on a 600-wide compact window and
// keeps the one a 1280-wide window shows.
TEST_F(AppTest, LeavingThePageHidesTheSidebarOfACompactWindow) {
  struct Row {
    std::string name;
    command::UiMessage message;
    Route route;
  };
  const std::string video_id = make_app().model().videos.front().id;
  const std::vector<Row> rows = {
      {"back", command::UiMessage::Back{}, Route::home()},
      {"navigate", command::UiMessage::Navigate{Route::trending()}, Route::trending()},
      {"open a video", command::UiMessage::OpenVideo{video_id}, Route::watch(video_id)},
      {"open a creator", command::UiMessage::OpenChannel{"c1"}, Route::channel("c1")},
      {"open a playlist", command::UiMessage::OpenPlaylist{"p1"}, Route::playlist("p1")},
      {"open a palette result", command::UiMessage::OpenSearchResult{"zuno://channel/c2"}, Route::channel("c2")},
  };
  for (const double width : {600.0, 1280.0}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << row.name << " at " << width);
      ZunoApp& app = make_app();
      app.set_window_size(width, 800);
      app.navigate(Route::queue());
      // A compact window shows its sidebar only after a toggle; a wide one already shows it.
      if (app.is_compact()) run_message(command::UiMessage::ToggleSidebar{});
      ASSERT_TRUE(app.sidebar_visible());
      run_message(row.message);
      EXPECT_EQ(app.model().route, row.route);
      EXPECT_EQ(app.sidebar_visible(), !app.is_compact()) << "a wide window keeps its sidebar";
    }
  }
}

// 40 replies: the first drain applies 32, the second the other 8, and a third finds none and
// reports no change.
TEST_F(AppTest, ADrainTakesAtMostThirtyTwoReplies) {
  ZunoApp& app = make_app();
  app.model_mut().dislikes.clear();
  app.submit(api::FetchRequest::enrich("x"));
  for (int i = 0; i < 40; ++i) reply(api::reply::Dislikes{fmt::format("v{}", i), 1});
  EXPECT_TRUE(app.apply_replies());
  EXPECT_EQ(app.model().dislikes.size(), 32u);
  EXPECT_TRUE(app.apply_replies());
  EXPECT_EQ(app.model().dislikes.size(), 40u);
  EXPECT_FALSE(app.apply_replies());
}

}  // namespace
}  // namespace zuno::app
