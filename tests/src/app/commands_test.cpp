/*
 * Tests how ZunoApp carries out UI messages, operations routed in from the platform, and commands
 * from either source, each row against a fresh app from the AppTest fixture's make_app. Messages
 * go in through run_message, and operations through execute_operation or execute_operation_from
 * with an explicit origin. A message that needs the platform leaves a control invocation behind;
 * take_control_invocation hands it to the window, and only then does the next matching
 * execute_operation count as the window's own. The checks cover the model, the notices, the
 * fixture's clipboard and shared document m_document, the pending request, and logs and notices
 * that must never hold the pairing invite.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_fixture.h"
#include "lib/base/log.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/actions/library_document.h"
#include "src/actions/zuno_operation.h"
#include "src/history_store/history_store.h"
#include "support/lock_held_elsewhere.h"

namespace zuno::app {
namespace {

using model::Route;
using testing::AppTest;
using Answer = vesk_ui::widget::OperationAnswer;
using Op = actions::ZunoOperation;

// execute_operation takes the kind as a byte, so the operation's kind enum is cast to match the
// first argument every test passes.
std::uint8_t kind_of(const Op& op) { return static_cast<std::uint8_t>(op.kind()); }

// A 100-second video the model knows, with the given segments, shown on its watch page.
std::string show_known_video(ZunoApp& app, std::vector<model::Segment> segments = {}) {
  // Copying the first catalogue video keeps every other field valid; only the id, the duration and
  // the segments are replaced.
  model::Video video = app.model().videos.front();
  video.id = "hundred";
  video.duration = 100;
  video.sponsor = std::move(segments);
  app.model_mut().videos.push_back(video);
  app.model_mut().settings.set_flag(model::SettingFlag::Autoplay, false);
  app.navigate(Route::watch("hundred"));
  return "hundred";
}

TEST_F(AppTest, SeekAndSkipClampToTheVideo) {
  struct Row {
    std::string name;
    command::UiMessage message;
    double position;
    std::optional<std::string> notice;
    std::vector<model::Segment> segments = {};
  };
  const model::Segment sponsor{model::SponsorCategory::Sponsor, 40.0, 60.0, 0};
  const std::vector<Row> rows = {
      {"seek past the end", command::UiMessage::Seek{1.5}, 100.0, std::nullopt},
      {"seek before the start", command::UiMessage::Seek{-0.2}, 0.0, std::nullopt},
      {"seek to the middle", command::UiMessage::Seek{0.5}, 50.0, std::nullopt},
      {"seek NaN", command::UiMessage::Seek{std::nan("")}, 0.0, std::nullopt},
      {"seek into a segment skips it",
       command::UiMessage::Seek{0.5},
       60.0,
       "Skipped Sponsor (0:40\u20131:00)",
       {sponsor}},
      {"seek past a segment", command::UiMessage::Seek{0.7}, 70.0, std::nullopt, {sponsor}},
      {"skip past the end", command::UiMessage::SkipSegment{250.0}, 100.0, "Skipped to 1:40"},
      {"skip inside", command::UiMessage::SkipSegment{65.5}, 65.5, "Skipped to 1:05"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // Each row gets a synthesized engine and an opened stream, so the player's position can be
    // compared with the model's.
    app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
    app.player()->open("https://media/hundred");
    show_known_video(app, row.segments);
    run_message(row.message);
    EXPECT_EQ(app.model().position, row.position);
    // The player works in whole milliseconds: 65.5 s must read 65500 ms and 100 s must read 100000
    // ms.
    EXPECT_EQ(app.player()->position_ms(), static_cast<std::uint64_t>(row.position * 1000))
        << "the player is moved to where the model says";
    if (row.notice.has_value()) {
      ASSERT_FALSE(app.model().notices().empty());
      EXPECT_EQ(app.model().notices().front(), *row.notice);
    } else {
      EXPECT_TRUE(app.model().notices().empty());
    }
  }
  // A fresh app sits on the home page, so this SkipSegment has no watch page to act on.
  ZunoApp& app = make_app();
  run_message(command::UiMessage::SkipSegment{10});
  EXPECT_TRUE(app.model().notices().empty()) << "outside a watch page nothing happens";
}

// The type numbers follow from the flags: 0 is videos, 1 playlists, 2 creators. From "all", type 1
// picks playlists alone. Type 0 then adds videos, and type 1 again drops playlists. Type 0 then
// removes the last one picked, which falls back to all four flags true. Type 2 then picks creators
// alone.
TEST_F(AppTest, ResultTypeFilterPicksThenToggles) {
  ZunoApp& app = make_app();
  struct Flags {
    bool all, videos, playlists, creators;
    bool operator==(const Flags&) const = default;
  };
  const auto flags = [&] {
    const model::Model& m = app.model();
    return Flags{m.all_result_types(), m.show_videos(), m.show_playlists(), m.show_creators()};
  };
  const std::vector<std::pair<std::uint8_t, Flags>> steps = {
      {1, {false, false, true, false}}, {0, {false, true, true, false}},  {1, {false, true, false, false}},
      {0, {true, true, true, true}},    {2, {false, false, false, true}},
  };
  for (const auto& [type, expected] : steps) {
    SCOPED_TRACE(static_cast<int>(type));
    run_message(command::UiMessage::ToggleResultType{type});
    EXPECT_EQ(flags(), expected);
  }
}

TEST_F(AppTest, LibraryMessagesDispatchAndChangeTheModel) {
  ZunoApp& app = make_app();
  const std::string video = app.model().videos.front().id;
  // Like is a toggle, so the check compares against the state before the message rather than a
  // fixed value.
  const bool liked = app.model().is_liked(video);
  run_message(command::UiMessage::ToggleLike{video});
  EXPECT_NE(app.model().is_liked(video), liked);
  EXPECT_TRUE(app.take_pending_request().has_value()) << "the like went to the shared document";

  run_message(command::UiMessage::SetQuality{"720p"});
  EXPECT_EQ(app.model().settings.preferred_quality, "720p");
  EXPECT_TRUE(app.take_pending_request().has_value()) << "the quality went to the shared document";
  // The accepted quality is matched exactly: "4k", the upper-case "720P" and the empty string each
  // leave "720p" in place.
  for (const std::string bad : {"4k", "720P", ""}) {
    run_message(command::UiMessage::SetQuality{bad});
    EXPECT_EQ(app.model().settings.preferred_quality, "720p") << bad;
  }
  (void)app.take_pending_request();
  run_message(command::UiMessage::SetQuality{"4k"});
  EXPECT_FALSE(app.take_pending_request().has_value()) << "nothing dispatched for an unknown quality";

  const model::SponsorMode before = app.model().settings.sponsor_mode(model::SponsorCategory::Sponsor);
  run_message(command::UiMessage::CycleSegmentMode{model::SponsorCategory::Sponsor});
  EXPECT_NE(app.model().settings.sponsor_mode(model::SponsorCategory::Sponsor), before);

  const bool flag = app.model().settings.flag(model::SettingFlag::ShowComments);
  run_message(command::UiMessage::ToggleSetting{model::SettingFlag::ShowComments});
  EXPECT_NE(app.model().settings.flag(model::SettingFlag::ShowComments), flag);
  // The document holds every change, so reading it back keeps them.
  model::Model reread = app.model();
  actions::load_library_state(reread, m_document);
  EXPECT_EQ(reread.settings, app.model().settings);
  EXPECT_EQ(reread.is_liked(video), app.model().is_liked(video));
}

// OpenVideo navigates even to an id the model doesn't know. OpenSearchResult needs a non-empty id
// after the prefix. Opening a channel result also closes the palette. Navigate to a search route
// fills the search field. Back returns to the channel, the route before the search. ClearHistory
// empties the list and posts its notice.
TEST_F(AppTest, MessagesThatOpenThings) {
  ZunoApp& app = make_app();
  run_message(command::UiMessage::OpenVideo{"unknown-id"});
  EXPECT_EQ(app.model().route, Route::watch("unknown-id")) << "the message opens even an unknown video";
  run_message(command::UiMessage::OpenSearchResult{"zuno://watch/"});
  EXPECT_EQ(app.model().route, Route::watch("unknown-id")) << "an empty id opens nothing";
  app.model_mut().palette_open = true;
  run_message(command::UiMessage::OpenSearchResult{"zuno://channel/c1"});
  EXPECT_EQ(app.model().route, Route::channel("c1"));
  EXPECT_FALSE(app.model().palette_open);
  run_message(command::UiMessage::Navigate{Route::search("abc")});
  EXPECT_EQ(app.search_text_cell()->copy_text(), "abc");
  run_message(command::UiMessage::Back{});
  EXPECT_EQ(app.model().route, Route::channel("c1"));
  run_message(command::UiMessage::ClearHistory{});
  EXPECT_TRUE(app.model().history().empty());
  EXPECT_EQ(app.model().notices().front(), "Watch history cleared for this profile");
}

TEST_F(AppTest, DeviceMessagesWithoutDeviceSyncPostTheirNotices) {
  struct Row {
    command::UiMessage message;
    std::string notice;
    // The control could be bound: its invocation goes to the window, which routes the operation back.
    bool queued;
  };
  // Only SyncDevices queues an invocation; its notice appears only after that invocation is
  // executed as the SyncDevices operation below, while the other three post their notices directly
  // from the message.
  const std::vector<Row> rows = {
      {command::UiMessage::PairDevice{}, "Paste a pairing invite first, or unlock the desktop secret broker", false},
      {command::UiMessage::SyncDevices{}, "Device sync is busy or unavailable", true},
      {command::UiMessage::ApproveDevice{"nobody"}, "Device approval is unavailable", false},
      {command::UiMessage::RevokeDevice{"nobody"}, "Device revocation is unavailable", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.notice);
    ZunoApp& app = make_app();
    run_message(row.message);
    std::optional<vesk_actions::ControlInvocation> invocation = app.take_control_invocation();
    EXPECT_EQ(invocation.has_value(), row.queued);
    if (invocation.has_value()) {
      // Only the sync row reaches here, so the kind is fixed to SyncDevices rather than derived
      // from the row.
      app.execute_operation(kind_of(Op::SyncDevices{}), Op::NAMESPACE, invocation->action.json());
    }
    ASSERT_FALSE(app.model().notices().empty());
    EXPECT_EQ(app.model().notices().front(), row.notice);
  }
}

// The invite sits in the secret buffer with spaces around it. PairDevice empties the buffer and
// moves the invite into the queued invocation. The invocation's debug text leaves it out, while
// its action JSON carries it trimmed, since a quote follows the last character directly. Executing
// that invocation counts as the window's own and is handled. Without a working pairing service it
// posts the busy notice, and no captured log event renders the invite.
TEST_F(AppTest, PairingTakesTheTypedInviteAndKeepsItSecret) {
  ZunoApp& app = make_app();
  app.set_device_sync(sync::sample_device_sync_state());
  app.device_sync().invite_buffer()->write(
      [](vesk_ui::SecretText& text) { text.assign("  grayjay://secret-invite  "); });
  log::Capture capture;
  run_message(command::UiMessage::PairDevice{});
  EXPECT_TRUE(app.device_sync().invite_buffer()->read([](const vesk_ui::SecretText& text) { return text.empty(); }));
  std::optional<vesk_actions::ControlInvocation> invocation = app.take_control_invocation();
  ASSERT_TRUE(invocation.has_value());
  EXPECT_EQ(invocation->debug().find("secret-invite"), std::string::npos);
  EXPECT_NE(invocation->action.json().find("grayjay://secret-invite\""), std::string::npos);
  const Answer answer = app.execute_operation(kind_of(Op::PairWithInvite{}), Op::NAMESPACE, invocation->action.json());
  EXPECT_EQ(answer, Answer::handled_without_result()) << "the window's own pairing control may pair";
  EXPECT_EQ(app.model().notices().front(), "Device pairing is busy or unavailable");
  for (const log::Event& event : capture.events()) {
    EXPECT_EQ(log::render(event).find("secret-invite"), std::string::npos);
  }
  // The buffer is empty now, so a second PairDevice finds nothing to pair and asks for an invite
  // again.
  run_message(command::UiMessage::PairDevice{});
  EXPECT_EQ(app.model().notices().front(), "Paste a pairing invite first, or unlock the desktop secret broker")
      << "the invite was taken once";
}

// Window-only operations coming from Outside fail with "<name> runs only from the Zuno window's
// own controls". PairWithInvite is refused under the name PairDevice. A failure posts no notice
// and copies nothing. Every handled operation leaves the app dirty, whichever origin it came from.
// RecordHistory is accepted from Outside. ClearHistory from the window posts no notice here,
// unlike the queued clear in OneCommandFromEitherSource.
TEST_F(AppTest, OperationsAnswerAndPostTheirNotices) {
  struct Row {
    std::string name;
    Op op;
    OperationOrigin origin;
    std::optional<std::string> notice;
    std::optional<std::string> failure;
  };
  const std::string refused = " runs only from the Zuno window's own controls";
  const std::vector<Row> rows = {
      {"share from the window", Op::Share{"abc"}, OperationOrigin::Window, "Link copied: https://youtu.be/abc", {}},
      {"share from outside", Op::Share{"abc"}, OperationOrigin::Outside, {}, "Share" + refused},
      {"unknown video", Op::OpenVideo{"nope"}, OperationOrigin::Outside, "That video is no longer available", {}},
      {"unknown creator", Op::OpenChannel{"nope"}, OperationOrigin::Outside, "That creator is no longer available", {}},
      {"unknown playlist",
       Op::OpenPlaylist{"nope"},
       OperationOrigin::Outside,
       "That playlist is no longer available",
       {}},
      {"download",
       Op::Download{"abc"},
       OperationOrigin::Outside,
       "Downloads are unavailable for abc: no storage capability",
       {}},
      {"pair from outside",
       Op::PairWithInvite{SecretText("grayjay://secret-invite")},
       OperationOrigin::Outside,
       {},
       "PairDevice" + refused},
      {"pair from the window",
       Op::PairWithInvite{SecretText("grayjay://secret-invite")},
       OperationOrigin::Window,
       "Device pairing is busy or unavailable",
       {}},
      {"sync", Op::SyncDevices{}, OperationOrigin::Outside, "Device sync is busy or unavailable", {}},
      {"approve from outside", Op::ApproveDevice{"p"}, OperationOrigin::Outside, {}, "ApproveDevice" + refused},
      {"approve", Op::ApproveDevice{"p"}, OperationOrigin::Window, "Could not queue device approval", {}},
      {"revoke from outside", Op::RevokeDevice{"p"}, OperationOrigin::Outside, {}, "RevokeDevice" + refused},
      {"revoke", Op::RevokeDevice{"p"}, OperationOrigin::Window, "Could not queue device revocation", {}},
      {"clear from outside", Op::ClearHistory{}, OperationOrigin::Outside, {}, "ClearHistory" + refused},
      {"clear posts nothing", Op::ClearHistory{}, OperationOrigin::Window, {}, {}},
      {"remove from outside", Op::RemoveHistory{"x"}, OperationOrigin::Outside, {}, "RemoveHistory" + refused},
      {"record", Op::RecordHistory{"x"}, OperationOrigin::Outside, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // m_clipboard is a fixture member shared by every app this test makes, so it is cleared per
    // row for the failure check to see only this row's writes.
    m_clipboard.clear();
    log::Capture capture;
    const Answer answer = app.execute_operation_from(row.origin, kind_of(row.op), Op::NAMESPACE, row.op.to_json());
    if (row.failure.has_value()) {
      EXPECT_EQ(answer, Answer::failed(*row.failure));
      EXPECT_TRUE(app.model().notices().empty());
      EXPECT_TRUE(m_clipboard.empty());
    } else {
      EXPECT_EQ(answer, Answer::handled_without_result());
      EXPECT_TRUE(app.is_dirty());
    }
    if (row.notice.has_value()) {
      ASSERT_FALSE(app.model().notices().empty());
      EXPECT_EQ(app.model().notices().front(), *row.notice);
    } else {
      EXPECT_TRUE(app.model().notices().empty());
    }
    for (const log::Event& event : capture.events()) {
      EXPECT_EQ(log::render(event).find("secret-invite"), std::string::npos);
    }
    // Notices are checked as well as logs, so the invite can't leak through a message shown to the
    // user.
    for (const std::string& notice : app.model().notices()) EXPECT_EQ(notice.find("secret-invite"), std::string::npos);
  }
}

// A watched video recorded while another running copy holds the history file's lock is kept for the run and
// written as the window closes, not lost with it.
TEST_F(AppTest, HistoryKeptWhileTheFileIsLockedElsewhereIsWrittenAsTheWindowCloses) {
  ZunoApp& app = make_app();
  const std::string owner = app.model().profile_id;
  const auto run = [&](const Op& op) {
    EXPECT_EQ(app.execute_operation_from(OperationOrigin::Outside, kind_of(op), Op::NAMESPACE, op.to_json()),
              Answer::handled_without_result());
  };
  run(Op::RecordHistory{"x"});
  // The first record must already have created the owner's file, or there would be no lock for
  // another holder to take.
  const std::filesystem::path file = history_store::history_file_path(m_home / "data", owner);
  ASSERT_TRUE(std::filesystem::exists(file));
  {
    // The lock is held only for this block; the second record runs while it is held and must stay
    // in memory as unwritten.
    zuno::testing::LockHeldElsewhere held(file);
    ASSERT_TRUE(held.held());
    run(Op::RecordHistory{"y"});
    EXPECT_TRUE(app.history().has_unwritten_changes());
  }
  // Destroying the fixture's app is the close; the lock was released when the block ended, so "y"
  // must be written now.
  m_app.reset();
  std::vector<std::string> written;
  const history_store::HistoryStore reopened = history_store::HistoryStore::open(owner, m_home / "data");
  for (const auto& entry : history_store::visible_history_entries(reopened.document()))
    written.push_back(entry.video_id);
  // Sorting makes the check independent of the order visible_history_entries returns.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"x", "y"}));
}

TEST_F(AppTest, HistoryOperationsChangeTheList) {
  ZunoApp& app = make_app();
  const auto run = [&](OperationOrigin origin, const Op& op) {
    EXPECT_EQ(app.execute_operation_from(origin, kind_of(op), Op::NAMESPACE, op.to_json()),
              Answer::handled_without_result());
  };
  const auto holds = [&](std::string_view id) {
    return std::find(app.model().history().begin(), app.model().history().end(), id) != app.model().history().end();
  };
  // Each record goes to the front: "x" first, then "y" ahead of it.
  run(OperationOrigin::Outside, Op::RecordHistory{"x"});
  ASSERT_FALSE(app.model().history().empty());
  EXPECT_EQ(app.model().history().front(), "x");
  run(OperationOrigin::Outside, Op::RecordHistory{"y"});
  EXPECT_EQ(app.model().history().front(), "y");
  run(OperationOrigin::Window, Op::RemoveHistory{"x"});
  EXPECT_FALSE(holds("x"));
  EXPECT_TRUE(holds("y")) << "removing one entry keeps the others";
  // After the fixture's sync the list still lacks "x" and holds "y", so the removal reached the
  // owner-local store and not only the model.
  sync();
  EXPECT_FALSE(holds("x")) << "the owner-local store holds the removal";
  ASSERT_TRUE(holds("y")) << "the owner-local store holds the entry";

  run(OperationOrigin::Window, Op::ClearHistory{});
  EXPECT_TRUE(app.model().history().empty());
  sync();
  EXPECT_TRUE(app.model().history().empty()) << "the owner-local store holds the clear";
}

// Share's kind is 1 in the operation namespace. Kind 0 and a foreign namespace are answered
// not_handled. Kind 2 with Share's payload fails the contract check. Malformed JSON under a valid
// kind gives an answer whose result is present but holds no value, and nothing reaches the
// clipboard.
TEST_F(AppTest, OperationContractChecks) {
  ZunoApp& app = make_app();
  const std::string share = Op(Op::Share{"abc"}).to_json();
  EXPECT_EQ(app.execute_operation(0, Op::NAMESPACE, share), Answer::not_handled());
  EXPECT_EQ(app.execute_operation(1, "other.namespace", share), Answer::not_handled());
  EXPECT_EQ(app.execute_operation(2, Op::NAMESPACE, share),
            Answer::failed("Zuno operation kind does not match its declared contract"));
  const Answer bad = app.execute_operation(1, Op::NAMESPACE, "{not json");
  ASSERT_TRUE(bad.result.has_value());
  EXPECT_FALSE(bad.result->has_value());
  EXPECT_TRUE(m_clipboard.empty());
}

TEST_F(AppTest, OnlyInvocationsHandedToTheWindowCountAsTheWindowsOwn) {
  ZunoApp& app = make_app();
  const std::string json = Op(Op::ClearHistory{}).to_json();
  const std::uint8_t kind = kind_of(Op::ClearHistory{});
  // The invocation carries an encoded action built from the operation namespace and the
  // ClearHistory JSON, with origin Control; the second copy below differs only in its External
  // origin.
  vesk_actions::ControlInvocation invocation{"zuno.history",
                                             "clear",
                                             vesk_actions::EncodedAction(std::string(Op::NAMESPACE), json),
                                             vesk_actions::InvocationOrigin::Control,
                                             false,
                                             true};
  app.device_invocations().push_back(invocation);
  invocation.origin = vesk_actions::InvocationOrigin::External;
  app.device_invocations().push_back(invocation);

  // Taking the Control invocation authorizes exactly one matching execution; the identical second
  // call is refused as if it came from outside.
  ASSERT_TRUE(app.take_control_invocation().has_value());
  EXPECT_EQ(app.execute_operation(kind, Op::NAMESPACE, json), Answer::handled_without_result());
  EXPECT_EQ(app.execute_operation(kind, Op::NAMESPACE, json),
            Answer::failed("ClearHistory runs only from the Zuno window's own controls"))
      << "each invocation is carried out once";
  ASSERT_TRUE(app.take_control_invocation().has_value());
  // value_or("") would yield a present string if the result were missing, so a false has_value
  // means the result is present and holds no value: the External invocation gains no window
  // rights.
  EXPECT_FALSE(app.execute_operation(kind, Op::NAMESPACE, json).result.value_or("").has_value())
      << "an invocation from outside stays outside";
  EXPECT_FALSE(app.take_control_invocation().has_value());
}

// A command that the window queues and the platform routes as an operation alike is carried out by one case of
// the dispatcher; the source changes only what it says: an operation checks that the model still knows what it
// opens and does what a queued command asks the platform for, and only the window's own clear posts a notice.
TEST_F(AppTest, OneCommandFromEitherSource) {
  // Each row runs the command once through execute_command with its source; route, notice, queued
  // invocation, history and clipboard are then checked against the row.
  struct Row {
    std::string name;
    command::Command command;
    CommandSource source;
    Route route;
    std::optional<std::string> notice;
    bool invocation = false;
  };
  const std::vector<Row> rows = {
      {"queued open of an unknown video", command::OpenVideo{"unknown"}, CommandSource::Queued, Route::watch("unknown"),
       std::nullopt},
      {"routed open of an unknown video", command::OpenVideo{"unknown"}, CommandSource::Operation, Route::home(),
       "That video is no longer available"},
      {"queued open of an unknown creator", command::OpenChannel{"nobody"}, CommandSource::Queued,
       Route::channel("nobody"), std::nullopt},
      {"routed open of an unknown creator", command::OpenChannel{"nobody"}, CommandSource::Operation, Route::home(),
       "That creator is no longer available"},
      {"queued clear", command::ClearHistory{}, CommandSource::Queued, Route::home(),
       "Watch history cleared for this profile"},
      {"routed clear", command::ClearHistory{}, CommandSource::Operation, Route::home(), std::nullopt},
      {"queued sync asks the platform", command::SyncDevices{}, CommandSource::Queued, Route::home(), std::nullopt,
       true},
      {"routed sync runs", command::SyncDevices{}, CommandSource::Operation, Route::home(),
       "Device sync is busy or unavailable"},
      {"queued share off its watch page does nothing", command::Share{"abc"}, CommandSource::Queued, Route::home(),
       std::nullopt},
      {"routed share copies", command::Share{"abc"}, CommandSource::Operation, Route::home(),
       "Link copied: https://youtu.be/abc"},
      {"routed search navigation fills the field", command::Navigate{Route::search("tea")}, CommandSource::Operation,
       Route::search("tea"), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // Recording a video first gives ClearHistory something to empty, so the history check after a
    // clear is meaningful.
    app.model_mut().record_history(app.model().videos.front().id);
    m_clipboard.clear();
    // The fixture's m_document is passed as the document the command writes to.
    app.execute_command(row.command, row.source, &m_document);
    EXPECT_EQ(app.model().route, row.route);
    if (row.notice.has_value()) {
      ASSERT_FALSE(app.model().notices().empty());
      EXPECT_EQ(app.model().notices().front(), *row.notice);
    } else {
      EXPECT_TRUE(app.model().notices().empty());
    }
    EXPECT_EQ(app.take_control_invocation().has_value(), row.invocation);
    if (std::holds_alternative<command::ClearHistory>(row.command)) {
      EXPECT_TRUE(app.model().history().empty());
    }
    if (std::holds_alternative<command::Share>(row.command)) {
      // Only the routed Share copies a link; the queued one off its watch page leaves the
      // clipboard empty.
      EXPECT_EQ(m_clipboard.size(), row.source == CommandSource::Operation ? 1u : 0u);
    }
    if (row.route.kind() == Route::Kind::Search) {
      EXPECT_EQ(app.search_text_cell()->copy_text(), "tea");
    }
  }
}

// TogglePlayback flips the model's playing flag along with the player: the first toggle on the
// freshly opened synthesized clip plays it, the second pauses it.
TEST_F(AppTest, TogglePlaybackOperationFollowsThePlayer) {
  ZunoApp& app = make_app();
  app.player()->set_engine(dore_devad::engine::MediaEngine::new_synthesized());
  app.player()->open("https://media/clip");
  const Op op = Op::TogglePlayback{};
  EXPECT_EQ(app.execute_operation(kind_of(op), Op::NAMESPACE, op.to_json()), Answer::handled_without_result());
  EXPECT_TRUE(app.model().playing);
  app.execute_operation(kind_of(op), Op::NAMESPACE, op.to_json());
  EXPECT_FALSE(app.model().playing);
}

}  // namespace
}  // namespace zuno::app
