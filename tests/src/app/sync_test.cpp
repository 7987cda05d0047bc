#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app_fixture.h"
#include "lib/base/log.h"
#include "platform/dedi_riduze_zare/file_lock.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/actions/doc_values.h"
#include "src/actions/library_document.h"
#include "src/app/app_rules.h"
#include "src/app/sync_snapshot.h"
#include "src/history_store/history_store.h"
#include "support/model_history.h"

namespace zuno::app {
namespace {

using model::Route;
using model::Segment;
using model::SponsorCategory;
using model::SponsorMode;
using testing::AppTest;
using zuno::testing::seed_history;

// A 100-second known video with the given segments, shown on its watch page.
void show_video(ZunoApp& app, std::vector<Segment> segments) {
  model::Video video = app.model().videos.front();
  video.id = "seg";
  video.duration = 100;
  video.sponsor = std::move(segments);
  app.model_mut().videos.push_back(video);
  app.navigate(Route::watch("seg"));
}

TEST_F(AppTest, AutoSkipSkipsTheFirstSkipSegmentHoldingThePosition) {
  struct Row {
    std::string name;
    std::vector<Segment> segments;
    double position;
    bool sponsorblock;
    std::optional<std::string> notice;
    double after;
  };
  const Segment sponsor{SponsorCategory::Sponsor, 10.0, 20.0, 0};
  const Segment intro{SponsorCategory::Intro, 5.0, 30.0, 0};
  const Segment filler{SponsorCategory::Filler, 0.0, 50.0, 0};  // Disabled by default
  const Segment broken{SponsorCategory::Sponsor, std::nan(""), 20.0, 0};
  const std::vector<Row> rows = {
      {"at the start", {sponsor}, 10.0, true, "Skipped Sponsor (0:10\u20130:20)", 20.0},
      {"the end is exclusive", {sponsor}, 20.0, true, std::nullopt, 20.0},
      {"SponsorBlock off", {sponsor}, 12.0, false, std::nullopt, 12.0},
      {"first in list order", {intro, sponsor}, 12.0, true, "Skipped Intermission / intro (0:05\u20130:30)", 30.0},
      {"disabled category", {filler}, 12.0, true, std::nullopt, 12.0},
      {"a bound that is no number", {broken}, 12.0, true, std::nullopt, 12.0},
      {"an end past the video is cut",
       {{SponsorCategory::Outro, 90.0, 1e12, 0}},
       95.0,
       true,
       "Skipped Endcards / outro (1:30\u20131:40)",
       100.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
    app.player()->open("https://media/seg");
    app.model_mut().settings.set_flag(model::SettingFlag::SponsorBlock, row.sponsorblock);
    show_video(app, row.segments);
    app.model_mut().position = row.position;
    EXPECT_EQ(app.auto_skip_segments(), row.notice.has_value());
    EXPECT_EQ(app.model().position, row.after);
    if (row.notice.has_value()) {
      EXPECT_EQ(app.model().notices().front(), *row.notice);
      EXPECT_EQ(app.player()->position_ms(), static_cast<std::uint64_t>(row.after * 1000));
    }
  }
}

TEST_F(AppTest, AutoplayOpensTheFirstRelatedVideoAtTheEnd) {
  struct Row {
    std::string name;
    double position;
    bool autoplay;
    std::vector<std::string> related;
    bool opens;
  };
  const std::vector<Row> rows = {
      {"at the end", 99.9995, true, {"next"}, true},
      {"before the end", 99.9, true, {"next"}, false},
      {"autoplay off", 100.0, false, {"next"}, false},
      // The video itself is passed over, not a reason to stop.
      {"first related is the video itself", 100.0, true, {"seg", "next"}, true},
      {"only the video itself", 100.0, true, {"seg"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    show_video(app, {});
    model::Video next = app.model().videos.front();
    next.id = "next";
    app.model_mut().videos.push_back(next);
    app.model_mut().related_for = "seg";
    app.model_mut().related = row.related;
    app.model_mut().settings.set_flag(model::SettingFlag::Autoplay, row.autoplay);
    app.model_mut().position = row.position;
    EXPECT_EQ(app.autoplay_next(), row.opens);
    EXPECT_EQ(app.model().route, row.opens ? Route::watch("next") : Route::watch("seg"));
  }
}

// Autoplay goes by the end of the stream the player reports, which may fall short of the catalogue's whole
// seconds, and passes over the videos opened before in this run, so two videos that list each other first do
// not take turns for ever.
TEST_F(AppTest, AutoplayFollowsTheEndOfTheStreamAndSkipsVideosOpenedBefore) {
  ZunoApp& app = make_app();
  // A 3:30 clip on a clock that stands still: the position moves only where the test puts it.
  const auto frozen = std::chrono::steady_clock::now();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized([frozen] { return frozen; }));
  model::Video base = app.model().videos.front();
  for (const char* id : {"a", "b", "c"}) {
    model::Video video = base;
    video.id = id;
    video.duration = 211;  // the catalogue rounds up: the clip ends 1 s earlier
    video.sponsor.clear();
    app.model_mut().videos.push_back(video);
  }
  struct Step {
    std::string from;
    std::vector<std::string> related;
    std::string opened;
    std::uint64_t end_ms;  // where the player is put: the clip's end, or inside the margin before it
  };
  const std::vector<Step> steps = {
      // Still playing, a tenth of a second before the end: the last picture is up, the video has ended.
      {"a", {"b", "c"}, "b", 209'900},
      {"b", {"a", "c"}, "c", 210'000},  // "a" was opened before
      {"c", {"b", "a"}, "c", 210'000},  // every related video was opened: autoplay stops here
  };
  app.open_video("a");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.from);
    ASSERT_EQ(app.model().route, Route::watch(step.from));
    app.model_mut().related_for = step.from;
    app.model_mut().related = step.related;
    app.submit(api::FetchRequest::enrich(step.from));
    reply(api::reply::Stream{step.from, "https://media/" + step.from, "720p", true});
    ASSERT_TRUE(app.apply_replies());
    app.player()->seek_to_ms(209'000);
    sync();
    EXPECT_EQ(app.model().route, Route::watch(step.from)) << "a second before the end";
    // Playing when it gets there: Play at the end would start the clip again.
    app.player()->play();
    app.player()->seek_to_ms(step.end_ms);
    sync();  // the player sees the end of the clip
    sync();  // and the rules act on it
    EXPECT_EQ(app.model().route, Route::watch(step.opened));
  }
}

// The catalogue's whole seconds often run past the stream, and so does an outro segment that ends there: the skip
// cannot take playback past the segment's end. It is made once, ends the video as reaching its end does (autoplay
// when it is on, else the play icon, and Play starts again from the beginning), and is made again only when
// playback enters the segment again.
TEST_F(AppTest, ASkipPastTheEndOfTheStreamEndsTheVideoOnce) {
  struct Row {
    std::string name;
    bool autoplay;
    Route after;
    int catalogue_seconds;  // where the segment ends too
    std::string notice;
  };
  const std::vector<Row> rows = {
      {"autoplay off: the video stays, ended", false, Route::watch("seg"), 211,
       "Skipped Endcards / outro (3:20\u20133:31)"},
      {"autoplay on: the next video opens", true, Route::watch("next"), 211,
       "Skipped Endcards / outro (3:20\u20133:31)"},
      {"a segment that ends exactly at the stream's end", false, Route::watch("seg"), 210,
       "Skipped Endcards / outro (3:20\u20133:30)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string& notice = row.notice;
    ZunoApp& app = make_app();
    app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());  // a 3:30 clip
    model::Video video = app.model().videos.front();
    video.id = "seg";
    video.duration = row.catalogue_seconds;
    video.sponsor = {{SponsorCategory::Outro, 200.0, static_cast<double>(row.catalogue_seconds), 0}};
    app.model_mut().videos.push_back(video);
    video.id = "next";
    video.sponsor.clear();
    app.model_mut().videos.push_back(video);
    app.model_mut().settings.set_flag(model::SettingFlag::Autoplay, row.autoplay);
    app.open_video("seg");
    app.model_mut().related_for = "seg";
    app.model_mut().related = {"next"};
    app.submit(api::FetchRequest::enrich("seg"));
    reply(api::reply::Stream{"seg", "https://media/seg", "720p", true});
    ASSERT_TRUE(app.apply_replies());
    vesk_ui::widget::video_player::VideoPlayer& player = *app.player();
    player.play();
    player.seek_to_ms(205'000);
    const std::uint64_t posted = app.model().notices_posted();
    for (int frame = 0; frame < 5; ++frame) sync();
    EXPECT_EQ(app.model().notices_posted(), posted + 1) << "skipped once";
    // The notice belongs to the page of the video skipped: the next video's page, opened in the same frame, does
    // not show it while that video loads.
    EXPECT_EQ(app.model().notices(), row.autoplay ? std::vector<std::string>{} : std::vector<std::string>{notice});
    EXPECT_EQ(app.model().route, row.after);
    if (row.autoplay) continue;
    EXPECT_FALSE(player.is_playing()) << "the play icon";
    EXPECT_TRUE(player.has_ended());
    EXPECT_EQ(player.position_ms(), 210'000u);

    player.play();
    EXPECT_TRUE(player.is_playing());
    EXPECT_LT(player.position_ms(), 5'000u) << "Play starts again from the beginning";
    sync();
    player.seek_to_ms(205'000);
    for (int frame = 0; frame < 5; ++frame) sync();
    EXPECT_EQ(app.model().notices_posted(), posted + 2) << "entering the segment again skips it again";
    EXPECT_EQ(app.model().notices(), std::vector<std::string>{notice});
    EXPECT_TRUE(player.has_ended());
  }
}

// The skip rules act only on a position the stream playing now reported after it settled. On a busy machine an
// open, a seek or a restart takes a while, and meanwhile the engine may still answer what played before: the end
// of the video left, inside its outro, for the video played again and for the next one alike. The engine holds
// the change back here on purpose, and the frame rules run in between; the position is then the change's target,
// and once let go the picture (by its own timestamp) and the position stand there and move on at the clip's pace.
TEST_F(AppTest, TheSkipRulesActOnlyOnAPositionTheStreamPlayingNowReported) {
  enum class Change { NewVideoAfterOneThatEnded, PlayAfterTheEnd, NewVideoWithASponsorAtItsStart, ReopenedAtItsEnd };
  const Segment outro{SponsorCategory::Outro, 200.0, 211.0, 0};
  const Segment sponsor{SponsorCategory::Sponsor, 0.0, 5.0, 0};
  struct Row {
    std::string name;
    Change change;
    Segment segment;                    // of both videos
    std::optional<std::string> notice;  // the skip made once the change is let go
    std::uint64_t settled_ms;           // where the picture and the position stand then
  };
  const std::vector<Row> rows = {
      {"a new video after one that ended", Change::NewVideoAfterOneThatEnded, outro, std::nullopt, 0},
      {"Play after the end with an outro segment", Change::PlayAfterTheEnd, outro, std::nullopt, 0},
      {"a new video with a sponsor segment at its start", Change::NewVideoWithASponsorAtItsStart, sponsor,
       "Skipped Sponsor (0:00\u20130:05)", 5'000},
      {"a video reopened after it was left at its end", Change::ReopenedAtItsEnd, outro, std::nullopt, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // A 3:30 clip on a clock the test moves; the catalogue's whole seconds run a second past it.
    auto now = std::chrono::steady_clock::now();
    bool held = false;
    app.player()->set_engine(
        dore_devad::engine::MediaEngine::new_synthesized([&now] { return now; }, [&held] { return held; }));
    model::Video video = app.model().videos.front();
    app.init_live();
    video.duration = 211;
    video.sponsor = {row.segment};
    for (const char* id : {"a", "b"}) {
      video.id = id;
      app.model_mut().videos.push_back(video);
    }
    app.model_mut().settings.set_flag(model::SettingFlag::SponsorBlock, true);
    app.model_mut().settings.set_flag(model::SettingFlag::Autoplay, false);
    vesk_ui::widget::video_player::VideoPlayer& player = *app.player();
    vesk_ui::widget::SyncContext player_sync;
    const auto frames = [&](int count) {
      for (int frame = 0; frame < count; ++frame) {
        player.sync(player_sync);  // the page's player host does this each frame
        sync();
      }
    };
    const auto load = [&](const std::string& id) {
      app.open_video(id);
      sync();
      reply(api::reply::Stream{id, "https://media/" + id, "720p", true});
      ASSERT_TRUE(app.apply_replies());
    };
    if (row.change != Change::NewVideoWithASponsorAtItsStart) {
      // Played into its outro: skipped to the end of the stream, which ends it.
      load("a");
      player.seek_to_ms(205'000);
      frames(2);
      ASSERT_TRUE(player.has_ended());
      ASSERT_EQ(app.model().notices_posted(), 1u);
    }
    const std::uint64_t posted = app.model().notices_posted();
    held = true;
    switch (row.change) {
      case Change::NewVideoAfterOneThatEnded: load("b"); break;
      case Change::PlayAfterTheEnd: player.toggle_play(); break;  // what K, Space and the Play button do
      case Change::NewVideoWithASponsorAtItsStart: load("a"); break;
      case Change::ReopenedAtItsEnd:
        app.navigate(Route::home());
        sync();
        load("a");
        break;
    }
    frames(3);
    EXPECT_EQ(app.model().notices_posted(), posted) << "a skip while the change is under way";
    EXPECT_FALSE(player.position_settled());
    EXPECT_EQ(player.position_ms(), 0u) << "the target, whatever the engine still answers";
    EXPECT_EQ(app.model().position, 0.0);
    EXPECT_TRUE(player.is_playing());
    EXPECT_FALSE(player.has_ended());

    held = false;
    frames(3);
    EXPECT_EQ(app.model().notices_posted(), posted + (row.notice.has_value() ? 1 : 0));
    if (row.notice.has_value()) {
      EXPECT_EQ(app.model().notices().front(), *row.notice);
    }
    EXPECT_TRUE(player.position_settled());
    EXPECT_TRUE(player.is_playing());
    EXPECT_EQ(player.position_ms(), row.settled_ms);
    EXPECT_EQ(player.picture_pts_ms(), row.settled_ms);
    now += std::chrono::seconds(1);
    frames(1);
    EXPECT_EQ(player.picture_pts_ms(), row.settled_ms + 1'000) << "on at the clip's pace";
    EXPECT_EQ(app.model().position, static_cast<double>(row.settled_ms + 1'000) / 1000.0);
    EXPECT_EQ(app.model().route, Route::watch(row.change == Change::NewVideoAfterOneThatEnded ? "b" : "a"));
  }
}

// Neither a seek on the timeline nor the frame rules skip anything while the watch page has no stream yet: there
// is no position to act on.
TEST_F(AppTest, TheSkipRulesLeaveAPlayerWithoutAStreamAlone) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  model::Video video = app.model().videos.front();
  app.init_live();
  video.id = "seg";
  video.duration = 100;
  video.sponsor = {{SponsorCategory::Sponsor, 10.0, 90.0, 0}};
  app.model_mut().videos.push_back(video);
  app.open_video("seg");
  sync();
  ASSERT_FALSE(app.player()->is_open());
  run_message(command::UiMessage::Seek{0.5});
  sync();
  EXPECT_EQ(app.model().notices_posted(), 0u);
  EXPECT_TRUE(app.model().notices().empty());
}

TEST_F(AppTest, PlaybackRulesRunOnTheLoadedVideoEachFrame) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.model_mut().settings.sponsor_categories["intro"] = SponsorMode::Show;
  show_video(app, {{SponsorCategory::Intro, 5.0, 30.0, 0}});
  app.submit(api::FetchRequest::enrich("seg"));
  reply(api::reply::Stream{"seg", "https://media/seg", "720p", true});
  ASSERT_TRUE(app.apply_replies());
  app.player()->pause();  // a playing clip moves on between the seek and the sync
  app.player()->seek_to_ms(6000);
  sync();
  EXPECT_EQ(app.model().position, 6.0);
  EXPECT_EQ(app.skip_offer(), 30.0);
  EXPECT_TRUE(app.is_dirty());
  app.player()->seek_to_ms(40000);
  sync();
  EXPECT_FALSE(app.skip_offer().has_value());
  EXPECT_EQ(app.model().route, Route::watch("seg")) << "the player's clip is longer: no autoplay yet";

  // Choosing a quality in the player's menu goes to the shared document like the settings screen's choice.
  namespace vp = vesk_ui::widget::video_player;
  vp::VideoPlayer& player = *app.player();
  player.set_setting({"resolution", "Resolution", {"1080p", "720p", "480p", "auto"}, 0, 0, 0});
  vesk_ui::widget::WidgetLayoutTree tree;
  vesk_ui::widget::BuildContext context(m_theme);
  const vesk_ui::widget::NodeId node = player.build_layout(tree, context);
  ASSERT_TRUE(tree.compute_layout(node, zuno::layout::AvailableSpace::definite(640.0f),
                                  zuno::layout::AvailableSpace::definite(360.0f))
                  .has_value());
  player.apply_layout(tree, node, {0, 0});
  const auto click = [&](vesk_ui::Point at) {
    vesk_ui::Event event =
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed, at);
    vesk_ui::widget::EventContext ctx(event, {}, 1.0, tree);
    player.handle_event(ctx, node);
  };
  player.reveal_controls();
  ASSERT_TRUE(player.controls_layout(player.bounds()).settings_button.has_value());
  click(player.controls_layout(player.bounds()).settings_button->center());
  const auto rows = player.controls_layout(player.bounds()).menu_rows;
  ASSERT_EQ(rows.size(), 5u);
  click(rows[2].rect.center());  // "720p"
  sync();
  EXPECT_EQ(app.model().settings.preferred_quality, "720p");
  model::Model reread = app.model();
  reread.settings.preferred_quality = "1080p";
  actions::load_library_state(reread, m_document);
  EXPECT_EQ(reread.settings.preferred_quality, "720p") << "the next read of the document keeps the choice";
}

TEST_F(AppTest, NoticesLeaveAfterAFewSecondsOrOnNavigation) {
  using Op = actions::ZunoOperation;
  struct Row {
    std::string name;
    std::chrono::seconds later;
    bool navigate;
    bool kept;
  };
  const Row rows[] = {
      {"still there a moment later", std::chrono::seconds(1), false, true},
      {"gone once their time is up", NOTICE_LIFETIME, false, false},
      {"gone on another page", std::chrono::seconds(0), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    auto now = std::chrono::steady_clock::now();
    app.set_steady_clock([&now] { return now; });
    app.navigate(Route::watch("vid_donut"));
    sync();
    const Op share = Op::Share{"vid_donut"};
    app.execute_operation_from(OperationOrigin::Window, static_cast<std::uint8_t>(share.kind()), Op::NAMESPACE,
                               share.to_json());
    ASSERT_EQ(app.model().notices(), std::vector<std::string>{"Link copied: https://youtu.be/vid_donut"});
    sync();
    // The window is asked to wake when the notice's time is up, so it leaves without any input.
    EXPECT_EQ(app.next_wake_deadline(), vesk_ui::Deadline::from_time_point(now + NOTICE_LIFETIME));
    now += row.later;
    if (row.navigate) run_message(command::UiMessage::Navigate{Route::home()});
    sync();
    EXPECT_EQ(!app.model().notices().empty(), row.kept);
    EXPECT_EQ(app.next_wake_deadline().has_value(), row.kept);
  }
}

// Saves that fail are said, not hidden: the window reports each run of failed saves of the shared document, and
// the application says so once per run, naming the folder and the reason.
TEST_F(AppTest, EachRunOfFailedLibrarySavesIsOneNotice) {
  struct Row {
    std::string name;
    std::optional<std::uint64_t> run;  // none: the saves succeed
    std::uint64_t notices;
  };
  const Row rows[] = {
      {"saves that succeed say nothing", std::nullopt, 0},
      {"the first failure is told", 1, 1},
      {"the same run, retried, is not told again", 1, 1},
      {"a save that succeeded ends the run", std::nullopt, 1},
      {"the next run is told again", 2, 2},
  };
  ZunoApp& app = make_app();
  const std::uint64_t before = app.model().notices_posted();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const vesk_ui::widget::SaveTrouble trouble{row.run.value_or(0), "/data/vesk/org.zuno.Zuno",
                                               "read-only file system"};
    vesk_ui::widget::SyncContext context;
    context.document = &m_document_hook;
    context.save_trouble = row.run.has_value() ? &trouble : nullptr;
    app.sync(context);
    EXPECT_EQ(app.model().notices_posted() - before, row.notices);
    if (row.notices > 0) {
      ASSERT_FALSE(app.model().notices().empty());
      EXPECT_EQ(app.model().notices().front(),
                "Changes cannot be saved in /data/vesk/org.zuno.Zuno: read-only file system.");
    }
  }
}

// The same for the owner-local history, whose every change is written at once: a folder where the file's lock
// belongs fails each write (with the system's reason) until it is taken away.
TEST_F(AppTest, EachRunOfFailedHistoryWritesIsOneNotice) {
  const std::filesystem::path file = history_store::history_file_path(m_home / "data", make_app().model().profile_id);
  const std::filesystem::path lock = dedi_riduze_zare::FileLock::lock_path_for(file);
  struct Row {
    std::string name;
    bool writes_fail;
    std::uint64_t notices;
  };
  const Row rows[] = {
      {"the first failure is told", true, 1},
      {"a second failure is not told again", true, 1},
      {"a write that succeeds ends the run", false, 1},
      {"the next failure is told again", true, 2},
  };
  std::filesystem::create_directories(lock.parent_path());
  ZunoApp& app = make_app();
  ASSERT_FALSE(app.history().persistence_disabled());
  const std::uint64_t before = app.model().notices_posted();
  int entry = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A write that succeeds leaves the lock file in place.
    std::filesystem::remove(lock);
    if (row.writes_fail) std::filesystem::create_directory(lock);
    ++entry;
    const bool accepted = app.record_history_entry(history_store::OwnerHistoryAction::SetEntry{
        "vid" + std::to_string(entry), static_cast<std::uint64_t>(entry), true, "m" + std::to_string(entry)});
    EXPECT_EQ(accepted, !row.writes_fail);
    EXPECT_EQ(app.model().notices_posted() - before, row.notices);
    if (row.writes_fail) {
      ASSERT_FALSE(app.model().notices().empty());
      EXPECT_EQ(app.model().notices().front(),
                "Changes cannot be saved in " + file.parent_path().string() + ": is a directory.");
      EXPECT_EQ(app.model().history_banner, std::string(HISTORY_NOT_SAVED_BANNER));
    }
  }
}

TEST_F(AppTest, RunsWithoutLiveServicesNeverAskForTrendingOrStreams) {
  ZunoApp& app = make_app();
  app.submit(api::FetchRequest::enrich("x"));
  app.navigate(Route::watch(app.model().videos.front().id));
  log::Capture capture;
  sync();
  sync();
  EXPECT_EQ(sent_kinds(), std::vector<api::FetchRequest::Kind>{api::FetchRequest::Kind::Enrich});
  EXPECT_FALSE(app.requested_stream().has_value());
  EXPECT_TRUE(capture.events().empty()) << "the placeholder refuses the first snapshot silently";
}

TEST_F(AppTest, LiveRunsAskForTrendingOnceAndForTheStreamOfTheWatchPage) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.init_live();
  sync();
  sync();
  app.player()->open("https://media/before");
  app.player()->play();
  ASSERT_TRUE(app.player()->is_playing());
  app.navigate(Route::watch("v1"));
  sync();
  sync();
  using K = api::FetchRequest::Kind;
  EXPECT_EQ(sent_kinds(), (std::vector<K>{K::Trending, K::Stream}));
  EXPECT_EQ(app.requested_stream(), "v1");
  EXPECT_FALSE(app.player()->is_playing()) << "what played before waits while the new stream is asked for";
  EXPECT_TRUE(app.needs_animation_frame()) << "frames keep coming until the stream arrives";
  reply(api::reply::Stream{"v1", "https://media/v1", "720p", true});
  ASSERT_TRUE(app.apply_replies());
  vesk_ui::widget::SyncContext player_sync;
  app.player()->sync(player_sync);  // the page's player host does this each frame
  ASSERT_TRUE(app.player()->is_playing());
  ASSERT_TRUE(app.player()->has_first_picture());
  app.navigate(Route::home());
  sync();
  EXPECT_FALSE(app.requested_stream().has_value());
  EXPECT_FALSE(app.player()->is_playing());
  EXPECT_FALSE(app.player()->is_open()) << "leaving the watch page closes the stream and releases its pipeline";
  EXPECT_FALSE(app.player()->has_first_picture());
  EXPECT_EQ(app.player()->engine().latest_picture(), nullptr);
  EXPECT_FALSE(app.needs_animation_frame()) << "a closed player asks for no frames";

  app.navigate(Route::watch("v1"));
  sync();
  EXPECT_EQ(app.requested_stream(), "v1") << "coming back asks for the stream again";
}

// Leaving the watch page lets go of the stream, but the video opened again in this run (Back, or its link) goes on
// where it was left, paused when it was paused; one left at its end starts again from the beginning. While the
// stream of a newly opened video is on its way, nothing of the video before shows: no picture, no time.
TEST_F(AppTest, AVideoOpenedAgainGoesOnWhereItWasLeft) {
  struct Row {
    std::string name;
    std::function<void(vesk_ui::widget::video_player::VideoPlayer&)> leave_it;
    bool back;  // else opened again by its link
    std::uint64_t resumed_ms;
    bool playing;
  };
  using Player = vesk_ui::widget::video_player::VideoPlayer;
  const std::vector<Row> rows = {
      {"paused, then Back", [](Player& player) { player.pause(); }, true, 14'000, false},
      {"paused, then opened again", [](Player& player) { player.pause(); }, false, 14'000, false},
      {"playing, then Back", [](Player&) {}, true, 14'000, true},
      {"at its end, then Back", [](Player& player) { player.stop_at_end(); }, true, 0, true},
  };
  // A clock that stands still: the position moves only where the test puts it.
  const auto frozen = std::chrono::steady_clock::now();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized([frozen] { return frozen; }));
    app.init_live();
    app.open_route(Route::home());
    app.open_video("v1");
    sync();
    reply(api::reply::Stream{"v1", "https://media/v1", "720p", true});
    ASSERT_TRUE(app.apply_replies());
    Player& player = *app.player();
    player.seek_to_ms(14'000);
    vesk_ui::widget::SyncContext player_sync;
    player.sync(player_sync);  // the page's player host does this each frame
    ASSERT_TRUE(player.has_first_picture());
    row.leave_it(player);
    sync();

    // Another video: nothing of this one shows while its stream is on its way.
    app.open_video("v2");
    sync();
    player.sync(player_sync);
    EXPECT_FALSE(player.has_first_picture()) << "the picture of the video before";
    EXPECT_EQ(player.position_ms(), 0u) << "the time of the video before";
    EXPECT_EQ(player.duration_ms(), 0u);
    reply(api::reply::Stream{"v2", "https://media/v2", "720p", true});
    ASSERT_TRUE(app.apply_replies());
    player.seek_to_ms(50'000);
    sync();
    app.navigate(Route::channel("c1"));
    sync();
    EXPECT_FALSE(player.is_open()) << "the pipeline is released off the watch page";

    if (row.back) {
      run_message(command::UiMessage::Back{});
      run_message(command::UiMessage::Back{});
    } else {
      app.open_video("v1");
    }
    ASSERT_EQ(app.model().route, Route::watch("v1"));
    sync();
    reply(api::reply::Stream{"v1", "https://media/v1", "720p", true});
    ASSERT_TRUE(app.apply_replies());
    player.sync(player_sync);
    EXPECT_EQ(player.position_ms(), row.resumed_ms);
    EXPECT_EQ(player.is_playing(), row.playing);
    EXPECT_EQ(app.model().playing, row.playing);
    sync();
    EXPECT_EQ(app.model().position, static_cast<double>(row.resumed_ms) / 1000.0);
  }
}

// The place kept for a video is where it was left last, and the places of the videos left longest ago go once
// there are more than the bound.
TEST_F(AppTest, AVideoGoesOnWhereItWasLeftLastAndTheOldestPlacesGo) {
  ZunoApp& app = make_app();
  const auto frozen = std::chrono::steady_clock::now();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized([frozen] { return frozen; }));
  app.init_live();
  vesk_ui::widget::video_player::VideoPlayer& player = *app.player();
  const auto load = [&](const std::string& id) {
    app.open_video(id);
    sync();
    reply(api::reply::Stream{id, "https://media/" + id, "720p", true});
    ASSERT_TRUE(app.apply_replies());
  };
  struct Step {
    std::string id;
    std::uint64_t resumed_ms;  // where it goes on when opened
    std::uint64_t left_ms;     // where it is left
  };
  const Step steps[] = {
      {"v1", 0, 14'000}, {"v2", 0, 50'000}, {"v1", 14'000, 30'000}, {"v2", 50'000, 60'000}, {"v1", 30'000, 40'000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id + " left at " + std::to_string(step.left_ms));
    load(step.id);
    EXPECT_EQ(player.position_ms(), step.resumed_ms);
    player.seek_to_ms(step.left_ms);
    sync();
  }

  // After v1, as many other videos as there are places: the places of v2 and v1, left longest ago, go, and the
  // others stay.
  for (std::size_t i = 0; i < ZunoApp::MAX_PLACES; ++i) {
    const std::string id = "other" + std::to_string(i);
    app.navigate(Route::watch(id));
    sync();
    reply(api::reply::Stream{id, "https://media/" + id, "720p", true});
    ASSERT_TRUE(app.apply_replies());
    player.seek_to_ms(1'000 + i);
  }
  load("v1");
  EXPECT_EQ(player.position_ms(), 0u) << "the oldest place went";
  load("other1");
  EXPECT_EQ(player.position_ms(), 1'001u) << "a newer one stayed";
}

// In a run without live services, opening another video lets go of the stream shown: the page of a video without
// an offline stream shows neither the picture nor the time of the one before, and says that it has no stream.
TEST_F(AppTest, AnotherVideoInAPreviewLetsGoOfTheStreamShown) {
  ZunoApp& app = make_app();
  app.show_play_demo_state();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.player()->open("http://localhost/zuno-demo/donut.mp4");
  app.player()->seek_to_ms(45'000);
  app.player()->play();
  vesk_ui::widget::SyncContext player_sync;
  app.player()->sync(player_sync);
  sync();
  ASSERT_EQ(app.loaded_stream(), std::string(PLAY_DEMO_VIDEO));
  ASSERT_TRUE(app.player()->has_first_picture());
  const auto other = std::find_if(app.model().videos.begin(), app.model().videos.end(),
                                  [](const model::Video& v) { return v.id != PLAY_DEMO_VIDEO; });
  ASSERT_NE(other, app.model().videos.end());
  const std::string other_id = other->id;

  run_message(command::UiMessage::OpenVideo{other_id});
  sync();
  app.player()->sync(player_sync);
  EXPECT_FALSE(app.player()->is_open());
  EXPECT_FALSE(app.player()->has_first_picture());
  EXPECT_EQ(app.player()->position_ms(), 0u);
  EXPECT_FALSE(app.loaded_stream().has_value());
  ASSERT_TRUE(app.model().stream_problem.has_value());
  EXPECT_EQ(app.model().stream_problem->video_id, other_id);
}

// A preview's video plays again when its page is opened again, where it was left; the skip rules never act on the
// player while it has no stream.
TEST_F(AppTest, APreviewsVideoPlaysAgainWhenOpenedAgain) {
  ZunoApp& app = make_app();
  const auto frozen = std::chrono::steady_clock::now();
  app.show_play_demo_state();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized([frozen] { return frozen; }));
  app.player()->open("http://localhost/zuno-demo/donut.mp4");
  app.player()->seek_to_ms(45'000);
  app.player()->play();
  ASSERT_TRUE(app.model().settings.flag(model::SettingFlag::SponsorBlock));
  const std::string demo(PLAY_DEMO_VIDEO);
  const model::Video* video = app.model().find_video(demo);
  ASSERT_NE(video, nullptr);
  ASSERT_FALSE(video->sponsor.empty());
  ASSERT_EQ(video->sponsor.front().start, 0.0) << "a segment that a player at 0:00 would skip";
  sync();
  const std::uint64_t posted = app.model().notices_posted();

  run_message(command::UiMessage::Navigate{Route::home()});
  sync();
  EXPECT_FALSE(app.player()->is_open());
  run_message(command::UiMessage::OpenVideo{demo});
  sync();
  sync();
  EXPECT_EQ(app.model().notices_posted(), posted) << "no skip of a player without a stream";
  EXPECT_TRUE(app.player()->is_open());
  EXPECT_TRUE(app.player()->is_playing());
  EXPECT_EQ(app.player()->position_ms(), 45'000u);
  EXPECT_EQ(app.loaded_stream(), demo);
  EXPECT_FALSE(app.model().stream_problem.has_value());
}

// The home route never needs the media framework; the first stream request starts it beside the request, and
// later requests do not start it again (a second start would wait for the first).
TEST_F(AppTest, TheMediaFrameworkStartsOnceWithTheFirstStreamRequest) {
  ZunoApp& app = make_app();
  int starts = 0;
  app.set_media_starter([&starts] {
    ++starts;
    return WorkerThread();
  });
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.init_live();
  struct Row {
    const char* name;
    Route route;
    int starts;
  };
  for (const Row& row : {Row{"home", Route::home(), 0}, Row{"first video", Route::watch("v1"), 1},
                         Row{"back home", Route::home(), 1}, Row{"second video", Route::watch("v2"), 1}}) {
    SCOPED_TRACE(row.name);
    app.navigate(row.route);
    sync();
    EXPECT_EQ(starts, row.starts);
  }
}

TEST_F(AppTest, AutoplayIsCheckedEachFrameAtTheEndOfTheLoadedStream) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  show_video(app, {});
  model::Video next = app.model().videos.front();
  next.id = "next";
  app.model_mut().videos.push_back(next);
  app.model_mut().related_for = "seg";
  app.model_mut().related = {"next"};
  app.submit(api::FetchRequest::enrich("seg"));
  reply(api::reply::Stream{"seg", "https://media/seg", "720p", true});
  ASSERT_TRUE(app.apply_replies());
  app.player()->pause();
  sync();
  const std::uint64_t length = app.player()->duration_ms();
  ASSERT_GT(length, 1000u);
  app.player()->seek_to_ms(length - 1000);
  sync();
  EXPECT_EQ(app.model().route, Route::watch("seg")) << "a second before the end of the stream";
  app.player()->seek_to_ms(length);
  sync();
  ASSERT_EQ(app.model().route, Route::watch("next")) << "at the end of the stream the next video opens";
  ASSERT_FALSE(app.model().history().empty());
  EXPECT_EQ(app.model().history().front(), "next");
}

TEST_F(AppTest, ThePaletteQueryFollowsItsFieldEachFrame) {
  ZunoApp& app = make_app();
  sync();
  publish_local_text(app.palette_text_cell(), "typed while closed");
  sync();
  EXPECT_EQ(app.model().palette_query, "") << "a closed palette's field is not read";
  run_message(command::UiMessage::OpenPalette{});
  sync();
  EXPECT_EQ(app.model().palette_query, "typed while closed");
  (void)app.take_structure_dirty();
  publish_local_text(app.palette_text_cell(), "rust");
  sync();
  EXPECT_EQ(app.model().palette_query, "rust");
  EXPECT_TRUE(app.is_dirty()) << "the palette's results are built again";
  (void)app.take_structure_dirty();
  sync();
  EXPECT_FALSE(app.is_dirty()) << "the same query changes nothing";
}

TEST_F(AppTest, DeviceSyncGetsTheFirstSnapshotAndWhatDevicesSentIsKept) {
  ZunoApp& app = make_app();
  auto [command_sender, command_receiver] = make_channel<sync::SyncCommand>(sync::SYNC_COMMAND_CAPACITY);
  auto [update_sender, update_receiver] = make_channel<sync::SyncUpdate>(8);
  app.set_device_sync(sync::DeviceSyncHandle(std::move(command_sender), std::move(update_receiver),
                                             sync::SyncStatusEvent{"Ready", {}, std::nullopt, sync::SyncPhase::Ready}));
  sync();
  RecvResult<sync::SyncCommand> first = command_receiver.try_recv();
  ASSERT_TRUE(first.received()) << "the first frame sends the library to device sync";
  const auto* sync_now = std::get_if<sync::command::SyncNow>(&*first.value);
  ASSERT_NE(sync_now, nullptr);
  EXPECT_EQ(sync_now->snapshot, build_sync_snapshot(app.model()));
  sync();
  EXPECT_TRUE(command_receiver.try_recv().empty()) << "the first snapshot is sent once";

  sync::SyncSnapshot pulled;
  pulled.subscriptions = {"https://www.youtube.com/@pulled"};
  pulled.history = {"https://youtu.be/pulled_1", "pulled_2"};
  pulled.settings = app.model().settings;
  pulled.settings->set_flag(model::SettingFlag::Autoplay, false);
  ASSERT_TRUE(update_sender.try_send(sync::update::Pulled{pulled}).sent());
  sync();
  const auto holds = [](const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  EXPECT_TRUE(holds(app.model().history(), "pulled_1"));
  EXPECT_TRUE(holds(app.model().history(), "pulled_2"));
  EXPECT_TRUE(holds(app.model().subscriptions, "https://youtube.com/@pulled"));
  EXPECT_FALSE(app.model().settings.flag(model::SettingFlag::Autoplay));
  EXPECT_TRUE(app.is_dirty());

  // The subscription and the setting went to the shared document, the history to the owner-local store.
  model::Model reread = app.model();
  reread.subscriptions.clear();
  reread.settings = model::default_settings();
  actions::load_library_state(reread, m_document);
  EXPECT_TRUE(holds(reread.subscriptions, "https://youtube.com/@pulled"));
  EXPECT_FALSE(reread.settings.flag(model::SettingFlag::Autoplay));
  ZunoApp& restarted = make_app();
  sync();
  EXPECT_TRUE(holds(restarted.model().history(), "pulled_1"));
  EXPECT_TRUE(holds(restarted.model().history(), "pulled_2"));
}

TEST_F(AppTest, LegacyHistoryMigrationIsTriedOncePerRun) {
  // A disabled store refuses every entry: the migration must not retry (and log) every frame.
  const std::string owner = make_app().model().profile_id;
  std::filesystem::create_directories(history_store::history_file_path(m_home / "data", owner));
  ZunoApp& app = make_app();
  ASSERT_TRUE(app.history().persistence_disabled()) << "a folder in place of the history file disables saving";
  const crdt::ObjId zuno = *m_document.ensure_map(crdt::ObjId::root(), "zuno");
  const crdt::ObjId legacy = *m_document.ensure_map(zuno, "private_history");
  const crdt::ObjId mine = *m_document.ensure_map(legacy, owner);
  const crdt::ObjId entries = *m_document.ensure_map(mine, "entries");
  ASSERT_TRUE(m_document.put(entries, "old", std::string(R"({"present":true,"watched_at_ms":5,"mutation_id":"m1"})"))
                  .has_value());
  m_document.commit();
  log::Capture capture;
  for (int i = 0; i < 3; ++i) sync();
  int refusals = 0;
  for (const log::Event& event : capture.events()) {
    if (log::render(event).find("could not persist owner-local Zuno history") != std::string::npos) ++refusals;
  }
  EXPECT_EQ(refusals, 1);
}

TEST_F(AppTest, LegacyHistoryIsCopiedIntoTheOwnerLocalStore) {
  ZunoApp& app = make_app();
  const std::string owner = app.model().profile_id;
  const crdt::ObjId zuno = *m_document.ensure_map(crdt::ObjId::root(), "zuno");
  const crdt::ObjId legacy = *m_document.ensure_map(zuno, "private_history");
  const crdt::ObjId mine = *m_document.ensure_map(legacy, owner);
  const crdt::ObjId entries = *m_document.ensure_map(mine, "entries");
  ASSERT_TRUE(
      m_document
          .put(entries, "old", std::string(R"({"present":true,"watched_at_ms":4102444800000,"mutation_id":"m1"})"))
          .has_value());
  m_document.commit();
  sync();
  EXPECT_TRUE(app.history().legacy_migration_done());
  ASSERT_FALSE(app.model().history().empty());
  EXPECT_EQ(app.model().history().front(), "old");
}

// The list is read from the owner-local store only when the store has changed, so each row checks a frame
// after which the list must still be the store's: after a new entry, after a frame where nothing changed, and
// after the model's list was changed behind the store's back.
TEST_F(AppTest, TheHistoryListFollowsTheOwnerLocalStoreEveryFrame) {
  ZunoApp& app = make_app();
  std::uint64_t watched_at = 4102444800000;
  const auto record = [&](const std::string& id) {
    ASSERT_TRUE(app.record_history_entry(
        history_store::OwnerHistoryAction::SetEntry{id, watched_at, true, "m" + std::to_string(watched_at)}));
    ++watched_at;
  };
  struct Row {
    const char* name;
    std::function<void()> before_frame;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"a first entry", [&] { record("one"); }, {"one"}},
      {"a second entry", [&] { record("two"); }, {"two", "one"}},
      {"nothing changed", [] {}, {"two", "one"}},
      {"the model's list emptied", [&] { app.model_mut().clear_history(); }, {"two", "one"}},
      {"the model's list reordered",
       [&] { app.model_mut().record_history(app.model().history().back()); },
       {"two", "one"}},
      {"an entry watched again", [&] { record("one"); }, {"one", "two"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.before_frame();
    sync();
    EXPECT_EQ(app.model().history(), row.expected);
  }
}

TEST(PulledSnapshot, HistoryTextsAreBoundedCleanedAndTimedByPosition) {
  model::Model model;
  seed_history(model, {"known"});
  const std::vector<std::string> pulled = {
      "  https://www.youtube.com/watch?v=abc123&t=5  ",  // 0: a link becomes its id
      "known",                                           // 1: already in the history
      "abc123",                                          // 2: seen in this snapshot
      "",                                                // 3: empty
      std::string(257, 'x'),                             // 4: too long
      "bad\x01text",                                     // 5: control character
      "https://youtu.be/short_1",                        // 6
      "https://example.com/watch?v=zzz",                 // 7: not the video site: kept as text
  };
  const auto entries = pulled_history_entries(model, pulled, 1000);
  EXPECT_EQ(entries, (std::vector<PulledHistoryEntry>{
                         {"abc123", 1000}, {"short_1", 994}, {"https://example.com/watch?v=zzz", 993}}));
  std::vector<std::string> many(150, "");
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = "v" + std::to_string(i);
  EXPECT_EQ(pulled_history_entries(model, many, 5).size(), 100u) << "at most 100 texts are looked at";
  EXPECT_EQ(pulled_history_entries(model, many, 5).back().watched_at_ms, 0u) << "times never go below 0";
}

TEST(PulledSnapshot, SubscriptionsBecomeActionsUnlessAlreadySubscribed) {
  model::Model model;
  model::Channel channel;
  channel.id = "UC1";
  channel.handle = "@known";
  model.channels.push_back(channel);
  model.subscriptions = {"UC1", "https://youtube.com/@held"};
  const std::vector<std::string> pulled = {
      "https://www.youtube.com/@new",
      "https://youtube.com/@held",
      "https://youtube.com//@known",
      "not a link",
      "https://youtube.com/" + std::string(240, 'a'),
  };
  const auto actions = pulled_subscription_actions(model, pulled);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], actions::ZunoAction(actions::ZunoAction::SetSubscription{"https://youtube.com/@new", true}));
}

TEST(PulledSnapshot, SettingsDifferencesBecomeActionsInOrder) {
  model::Model model;
  model::Settings pulled = model.settings;
  EXPECT_TRUE(pulled_settings_actions(model, pulled).empty());
  pulled.set_flag(model::SettingFlag::Autoplay, false);
  pulled.preferred_quality = "4k";
  pulled.sponsor_categories["intro"] = SponsorMode::Show;
  auto actions = pulled_settings_actions(model, pulled);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], actions::ZunoAction(actions::ZunoAction::SetSetting{model::SettingFlag::Autoplay, false}));
  EXPECT_EQ(actions[1],
            actions::ZunoAction(actions::ZunoAction::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Show}));
  pulled.preferred_quality = "480p";
  model.settings.sponsor_categories.erase("sponsor");
  actions = pulled_settings_actions(model, pulled);
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[1], actions::ZunoAction(actions::ZunoAction::SetPreferredQuality{"480p"}));
  EXPECT_EQ(actions[2],
            actions::ZunoAction(actions::ZunoAction::SetSponsorCategory{SponsorCategory::Sponsor, SponsorMode::Skip}))
      << "a missing local entry counts as different";
}

TEST(PulledSnapshot, OutgoingSnapshotLinksKnownCreators) {
  model::Model model;
  model::Channel slash, url;
  slash.id = "UC1";
  slash.handle = "//@slash";
  url.id = "UC2";
  url.handle = "https://example.com/c/two";
  model.channels = {slash, url};
  model.subscriptions = {"UC1", "UC2", "unknown"};
  seed_history(model, {"h1"});
  const sync::SyncSnapshot snapshot = build_sync_snapshot(model);
  EXPECT_EQ(snapshot.subscriptions,
            (std::vector<std::string>{"https://youtube.com/@slash", "https://example.com/c/two", "unknown"}));
  EXPECT_EQ(snapshot.history, model.history());
  EXPECT_EQ(snapshot.settings, model.settings);
}

TEST(SegmentRules, SanitizedSegmentsAreFiniteOrderedAndInsideTheVideo) {
  const std::vector<Segment> raw = {{SponsorCategory::Sponsor, -1, 5, 0},   {SponsorCategory::Sponsor, 5, 5, 0},
                                    {SponsorCategory::Sponsor, 8, 6, 0},    {SponsorCategory::Sponsor, 1, INFINITY, 0},
                                    {SponsorCategory::Sponsor, 90, 120, 0}, {SponsorCategory::Sponsor, 100, 120, 0}};
  EXPECT_EQ(sanitize_segments(raw, 100),
            (std::vector<Segment>{{SponsorCategory::Sponsor, 0, 5, 0}, {SponsorCategory::Sponsor, 90, 100, 0}}));
  EXPECT_EQ(sanitize_segments(raw, 0).size(), 3u) << "an unknown duration cuts nothing";
}

}  // namespace
}  // namespace zuno::app
