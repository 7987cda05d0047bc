/*
 * Tests the library Model: its starting values, the notice list, the search page's result-type
 * picks, the upserts that merge a later record into a known one, creator and avatar bookkeeping,
 * subscription matching, likes and thumbnails, the watch history, catalogue search and related
 * lists, and feed replacement. Most tests are tables of rows run in a loop under SCOPED_TRACE,
 * each row on a fresh Model so rows cannot leak state into one another. Two fixtures preload
 * creators or a small catalogue. seed_history from the support helpers puts a history in place
 * before the steps under test run.
 */
#include "src/model/model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>
#include "support/model_history.h"

namespace zuno::model {
namespace {

// Sets only id, title, creator and category, so every other field keeps its default; the upsert
// and related-list tests rely on that to know which fields a record leaves empty.
Video make_video(std::string id, std::string title = "", std::string channel_id = "", std::string channel_name = "",
                 std::string category = "") {
  Video video;
  video.id = std::move(id);
  video.title = std::move(title);
  video.channel_id = std::move(channel_id);
  video.channel_name = std::move(channel_name);
  video.category = std::move(category);
  return video;
}

// Sets only id, name, handle and avatar; banner and subscriber count keep their defaults unless a
// test sets them.
Channel make_channel(std::string id, std::string name, std::string handle = "", std::string avatar_url = "") {
  Channel channel;
  channel.id = std::move(id);
  channel.name = std::move(name);
  channel.handle = std::move(handle);
  channel.avatar_url = std::move(avatar_url);
  return channel;
}

// Dereferences each pointer to read its id, so the lists passed in must hold no null, and
// comparisons then run on plain string vectors in the order the Model returned.
template <typename Record>
std::vector<std::string> ids_of(const std::vector<const Record*>& records) {
  std::vector<std::string> ids;
  for (const Record* record : records) ids.push_back(record->id);
  return ids;
}

using Ids = std::vector<std::string>;
using zuno::testing::seed_history;

// A fresh library state starts on the home route with empty collections, the local profile,
// default settings and all result types shown.
TEST(InitialLibraryState, EmptyModelValues) {
  Model model = initial_library_state();
  EXPECT_EQ(model.route, Route::home());
  EXPECT_TRUE(model.videos.empty() && model.channels.empty() && model.playlists.empty());
  EXPECT_EQ(model.profile_id, "profile:local");
  EXPECT_EQ(local_profile_id(), "profile:local");
  EXPECT_EQ(model.settings, default_settings());
  EXPECT_EQ(model.source_label, "sample data");
  EXPECT_FALSE(model.source_live);
  EXPECT_FALSE(model.history_banner.has_value() || model.home_error.has_value() || model.search_error.has_value());
  EXPECT_EQ(model.position, 0.0);
  EXPECT_TRUE(model.show_videos() && model.show_playlists() && model.show_creators() && model.all_result_types());
  EXPECT_FALSE(model.playing || model.palette_open || model.home_loading || model.search_pending);
}

// Nine distinct pushes against a list that holds eight: "notice 1" is the only one dropped, and
// the rest read newest first.
TEST(PushNotice, NewestFirstAndNinthPushesOutOldest) {
  Model model;
  for (int i = 1; i <= 9; ++i) model.push_notice("notice " + std::to_string(i));
  EXPECT_EQ(model.notices(),
            (Ids{"notice 9", "notice 8", "notice 7", "notice 6", "notice 5", "notice 4", "notice 3", "notice 2"}));
}

// The same sentence twice on screen says nothing more: a notice equal to one shown takes its place at the front.
TEST(PushNotice, AnEqualNoticeReplacesTheOneShown) {
  // Each row pushes its texts in order and names the list expected on screen; the push count must
  // still equal every push made, replaced ones included.
  struct Row {
    std::string name;
    Ids pushed;
    Ids shown;
  };
  // The last row shows the comparison is exact: "a", "a b" and "A" differ in case or length, so
  // all three stay.
  const std::vector<Row> rows = {
      {"different ones stack", {"a", "b"}, {"b", "a"}},
      {"equal to the newest",
       {"Skipped Endcards / outro (0:20\u20130:30)", "Skipped Endcards / outro (0:20\u20130:30)"},
       {"Skipped Endcards / outro (0:20\u20130:30)"}},
      {"equal to an older one moves it to the front", {"a", "b", "a"}, {"a", "b"}},
      {"only equal texts", {"a", "a b", "A"}, {"A", "a b", "a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model model;
    for (const std::string& text : row.pushed) model.push_notice(text);
    EXPECT_EQ(model.notices(), row.shown);
    EXPECT_EQ(model.notices_posted(), row.pushed.size());
  }
}

// Two equal pushes collapse to one shown notice but count twice; clearing empties the list yet
// keeps the count.
TEST(Notices, ClearingThemKeepsTheCountOfThosePosted) {
  Model model;
  model.push_notice("same");
  model.push_notice("same");
  EXPECT_EQ(model.notices_posted(), 2u) << "a repeated text still counts as a new notice";
  model.clear_notices();
  EXPECT_TRUE(model.notices().empty());
  EXPECT_EQ(model.notices_posted(), 2u);
  // Twenty more pushes: the list stops at MAX_NOTICES with "n19" in front, while the count goes 2
  // + 20 = 22.
  for (int i = 0; i < 20; ++i) model.push_notice(fmt::format("n{}", i));
  EXPECT_EQ(model.notices().size(), MAX_NOTICES);
  EXPECT_EQ(model.notices().front(), "n19");
  EXPECT_EQ(model.notices_posted(), 22u) << "notices pushed out by newer ones were posted all the same";
}

// Picks of the search page's result types: the first shows only the picked type, later ones flip theirs, at least
// one type is always shown, and a value that names no type changes nothing.
TEST(ResultTypes, PicksKeepAtLeastOneTypeShown) {
  // A defaulted equality lets one EXPECT_EQ compare all four shown flags of a row at once.
  struct Shown {
    bool all, videos, playlists, creators;
    bool operator==(const Shown&) const = default;
  };
  struct Row {
    std::string name;
    std::vector<std::uint8_t> picks;
    Shown shown;
  };
  // Traced from the rows, 0 picks videos, 1 playlists and 2 creators. {1, 2, 1}: the first 1 shows
  // only playlists, 2 adds creators, the second 1 hides playlists and leaves creators alone. {1,
  // 1}: hiding the only shown type brings back all four flags, and the next pick counts as a first
  // pick again.
  const std::vector<Row> rows = {
      {"nothing picked", {}, {true, true, true, true}},
      {"the first pick shows only its type", {1}, {false, false, true, false}},
      {"a second type joins", {1, 2}, {false, false, true, true}},
      {"a shown type leaves", {1, 2, 1}, {false, false, false, true}},
      {"the last shown type leaving shows all again", {1, 1}, {true, true, true, true}},
      {"after all came back the next pick is a first pick again", {1, 1, 0}, {false, true, false, false}},
      {"a value naming no type changes nothing at first", {3}, {true, true, true, true}},
      {"nor later", {2, 255}, {false, false, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model model;
    for (const std::uint8_t pick : row.picks) {
      model.toggle_result_type(pick);
      // Checked after every pick, not just at the end, so no intermediate step may leave all three
      // types hidden.
      EXPECT_TRUE(model.show_videos() || model.show_playlists() || model.show_creators());
    }
    EXPECT_EQ((Shown{model.all_result_types(), model.show_videos(), model.show_playlists(), model.show_creators()}),
              row.shown);
  }
}

// --- Upserts ---

TEST(UpsertVideo, AppendsUnknownIdsInArrivalOrder) {
  // A known id is replaced in its place rather than moved, so "a" stays first with its new title
  // and the count stays at two.
  Model model;
  model.upsert_video(make_video("a"));
  model.upsert_video(make_video("b"));
  model.upsert_video(make_video("a", "again"));
  ASSERT_EQ(model.videos.size(), 2u);
  EXPECT_EQ(model.videos[0].id, "a");
  EXPECT_EQ(model.videos[0].title, "again");
  EXPECT_EQ(model.videos[1].id, "b");
}

// The details reply fills a video in full; a listing row of the same video (a creator's uploads, a search
// result) arrives later with fewer fields. Whatever the later record leaves empty or at 0 keeps the known value;
// whatever it gives replaces it.
Video detailed_video() {
  // Every field holds a non-empty, non-zero value, so any field a later record blanked would show
  // up in the whole-record comparison.
  Video video = make_video("v1", "Old title", "UC1", "Old channel", "Old");
  video.dearrow_title = "Community title";
  video.thumbnail_url = "https://img/old.jpg";
  video.sponsor = {Segment{SponsorCategory::Intro, 0.0, 5.0, 3}};
  video.comments = {Comment{"Ann", "A", "first", 1, "now", false, false, 0}};
  video.views = 10;
  video.dearrow_thumb = true;
  video.channel_seed = "UC1";
  video.channel_avatar_url = "https://img/avatar.jpg";
  video.published = "2 days ago";
  video.duration = 754;
  video.description = "What this video is about.";
  video.likes = 4321;
  video.seed = "v1";
  video.live = true;
  return video;
}

TEST(UpsertVideo, ANarrowerRecordNeverBlanksWhatAWiderOneFilled) {
  // The same callback fills both the incoming record and the expected one, so each row states once
  // which fields win.
  struct Row {
    std::string name;
    // The fields the later record gives; it leaves every other one empty or at 0.
    std::function<void(Video&)> gives;
  };
  // The last row sets the community title to the empty string, the same as leaving it unset, so it
  // checks that an empty text keeps "Community title".
  const std::vector<Row> rows = {
      {"a bare record", [](Video&) {}},
      {"a listing row",
       [](Video& v) {
         v.title = "Listed title";
         v.views = 50000;
         v.thumbnail_url = "https://img/listed.jpg";
         v.category = "Channel";
       }},
      {"a record that gives every field",
       [](Video& v) {
         v = make_video("v1", "New title", "UC2", "New channel", "New");
         v.dearrow_title = "New community title";
         v.channel_seed = "UC2";
         v.channel_avatar_url = "https://img/avatar2.jpg";
         v.views = 11;
         v.published = "today";
         v.duration = 60;
         v.description = "Another description.";
         v.likes = 1;
         v.seed = "v1-new";
         v.thumbnail_url = "https://img/new.jpg";
         v.sponsor = {Segment{SponsorCategory::Outro, 50.0, 60.0, -1}};
         v.comments = {Comment{"Bob", "B", "second", 0, "later", true, true, 2}};
       }},
      {"a present but empty community title", [](Video& v) { v.dearrow_title = ""; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model model;
    model.upsert_video(detailed_video());
    // Starts from a default record that carries only the id; every field the row does not give
    // stays empty or at 0.
    Video incoming;
    incoming.id = "v1";
    row.gives(incoming);
    model.upsert_video(incoming);
    // What the later record gives replaces the known value; the rest is kept.
    Video expected = detailed_video();
    row.gives(expected);
    // A flag cannot say that it is unknown: both come from the record that arrived last.
    expected.dearrow_thumb = incoming.dearrow_thumb;
    expected.live = incoming.live;
    ASSERT_EQ(model.videos.size(), 1u);
    // On failure, debug() prints the stored record so the differing field can be found.
    EXPECT_EQ(model.videos[0], expected) << model.videos[0].debug();
  }
}

// The four rows cover every combination of an empty or a given avatar and banner; name, handle and
// subscriber count always take the newer values.
TEST(UpsertChannel, KeepsAvatarAndBannerWhenNewOnesAreEmpty) {
  struct Row {
    std::string new_avatar;
    std::string new_banner;
    std::string expected_avatar;
    std::string expected_banner;
  };
  const Row rows[] = {
      {"", "", "old-avatar", "old-banner"},
      {"new-avatar", "", "new-avatar", "old-banner"},
      {"", "new-banner", "old-avatar", "new-banner"},
      {"new-avatar", "new-banner", "new-avatar", "new-banner"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.new_avatar + "/" + row.new_banner);
    Model model;
    Channel known = make_channel("UC1", "Old", "@old", "old-avatar");
    known.banner_url = "old-banner";
    model.upsert_channel(known);
    Channel fresh = make_channel("UC1", "New", "@new", row.new_avatar);
    fresh.banner_url = row.new_banner;
    fresh.subscribers = 5;
    model.upsert_channel(fresh);
    ASSERT_EQ(model.channels.size(), 1u);
    EXPECT_EQ(model.channels[0].name, "New");
    EXPECT_EQ(model.channels[0].handle, "@new");
    EXPECT_EQ(model.channels[0].subscribers, 5u);
    EXPECT_EQ(model.channels[0].avatar_url, row.expected_avatar);
    EXPECT_EQ(model.channels[0].banner_url, row.expected_banner);
  }
  // A creator without an id is no record: a video without a creator would find it.
  Model model;
  // An empty id is not stored at all, so find_channel with an empty id finds nothing.
  model.upsert_channel(make_channel("", "Nameless", "", "avatar"));
  EXPECT_TRUE(model.channels.empty());
  EXPECT_EQ(model.find_channel(""), nullptr);
}

TEST(UpsertPlaylist, KeepsVideoIdsWhenNewListIsEmpty) {
  Model model;
  // The empty video id list keeps {"a", "b"}, while the title and the count of 3 still take the
  // newer values, so the count and the list can disagree.
  model.upsert_playlist(Playlist{"PL1", "Old", "UC1", "Ch", "t", "PL1", {"a", "b"}, 2});
  // A search row lists no entries.
  model.upsert_playlist(Playlist{"PL1", "Renamed", "UC1", "Ch", "t2", "PL1", {}, 3});
  ASSERT_EQ(model.playlists.size(), 1u);
  EXPECT_EQ(model.playlists[0].title, "Renamed");
  EXPECT_EQ(model.playlists[0].video_count, 3u);
  EXPECT_EQ(model.playlists[0].video_ids, (Ids{"a", "b"}));

  // A non-empty list replaces the stored one whole instead of merging with it.
  model.upsert_playlist(Playlist{"PL1", "Renamed", "UC1", "Ch", "t2", "PL1", {"c"}, 1});
  EXPECT_EQ(model.playlists[0].video_ids, (Ids{"c"}));
  // A different playlist id is appended as a second record.
  model.upsert_playlist(Playlist{"PL2", "Other", "", "Unknown", "", "PL2", {}, 0});
  EXPECT_EQ(model.playlists.size(), 2u);
}

// --- Creators and avatars ---

TEST(EnsureChannel, AddsPlaceholderOnlyForNewNonEmptyIds) {
  // The empty id is ignored, and a second call with a known id neither renames nor duplicates the
  // creator.
  Model model;
  model.ensure_channel("", "Nobody");
  EXPECT_TRUE(model.channels.empty());
  model.ensure_channel("UC1", "Ferris");
  model.ensure_channel("UC1", "Renamed");
  ASSERT_EQ(model.channels.size(), 1u);
  // The whole placeholder is compared: the first name given, the id repeated where the aggregate
  // shows it, and defaults everywhere else.
  EXPECT_EQ(model.channels[0], (Channel{"UC1", "Ferris", "UC1", 0, false, "", "UC1", "", ""}));
}

// Two creators share UC1: only the first one is filled. An empty URL changes nothing, an existing
// avatar ("kept") is not overwritten, and an unknown id is a no-op.
TEST(FillChannelAvatar, OnlyFirstCreatorWithIdAndOnlyWhenEmpty) {
  Model model;
  model.channels = {make_channel("UC1", "A"), make_channel("UC1", "A copy"), make_channel("UC2", "B", "", "kept")};
  model.fill_channel_avatar("UC1", "");
  EXPECT_EQ(model.channels[0].avatar_url, "");
  model.fill_channel_avatar("UC1", "url");
  model.fill_channel_avatar("UC2", "other");
  model.fill_channel_avatar("UC9", "nowhere");
  EXPECT_EQ(model.channels[0].avatar_url, "url");
  EXPECT_EQ(model.channels[1].avatar_url, "");
  EXPECT_EQ(model.channels[2].avatar_url, "kept");
}

// The result is true only when at least one avatar was filled. Names are compared after Unicode
// lower-casing, so "École" finds both "ÉCOLE" and "école".
TEST(SetChannelAvatar, MatchesByIdOrCaseInsensitiveNameAndNeverOverwrites) {
  struct Row {
    std::string name;
    std::string id;
    std::string creator_name;
    std::string url;
    bool expected_result;
    std::vector<std::string> expected_avatars;
  };
  // Creators: UC1 "ÉCOLE" (no avatar), UC2 "Straße" (has one), UC3 "" (no avatar), UC4 "école" (no avatar).
  const Row rows[] = {
      {"by id", "UC1", "", "new", true, {"new", "set", "", ""}},
      {"by Unicode lower-cased name", "", "École", "new", true, {"new", "set", "", "new"}},
      {"id and name fill two", "UC3", "ÉCOLE", "new", true, {"new", "set", "new", "new"}},
      {"existing avatar is kept", "UC2", "STRASSE", "new", false, {"", "set", "", ""}},
      {"empty URL even when creators match", "UC1", "école", "", false, {"", "set", "", ""}},
      {"empty id and name match nothing", "", "", "new", false, {"", "set", "", ""}},
      {"unknown", "UC9", "nobody", "new", false, {"", "set", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model model;
    model.channels = {make_channel("UC1", "ÉCOLE"), make_channel("UC2", "Straße", "", "set"), make_channel("UC3", ""),
                      make_channel("UC4", "école")};
    // In the "id and name fill two" row, UC3 matches by id and the name matches UC1 and UC4, so
    // three creators are filled. UC2 already holds "set" and stays as it is in every row. UC3's
    // empty name is never matched by an empty query name.
    EXPECT_EQ(model.set_channel_avatar(row.id, row.creator_name, row.url), row.expected_result);
    std::vector<std::string> avatars;
    for (const Channel& channel : model.channels) avatars.push_back(channel.avatar_url);
    EXPECT_EQ(avatars, row.expected_avatars);
  }
}

// The first avatar among creators whose names lower-case alike is the one shared: UC2's "first"
// fills UC3. UC4 keeps its own "second", and "Other" is left empty.
TEST(ShareAvatarsByName, FirstAvatarOfCaseInsensitiveNameFillsTheEmptyOnes) {
  Model model;
  model.channels = {make_channel("UC1", "Other"), make_channel("UC2", "ÉCOLE", "", "first"),
                    make_channel("UC3", "école"), make_channel("UC4", "École", "", "second"),
                    make_channel("UC5", "ecole")};
  model.share_avatars_by_name();
  std::vector<std::string> avatars;
  for (const Channel& channel : model.channels) avatars.push_back(channel.avatar_url);
  // "ecole" without the accent is a different name.
  EXPECT_EQ(avatars, (Ids{"", "first", "first", "second", ""}));
}

// --- Subscriptions ---

class SubscriptionTest : public ::testing::Test {
 protected:
  // UC2's handle is stored with two leading slashes, so its rows test how those slashes are
  // dropped before matching.
  SubscriptionTest() {
    model.channels = {make_channel("UC1", "Alpha", "@alpha"), make_channel("UC2", "Beta", "//@beta")};
  }
  Model model;
};

TEST_F(SubscriptionTest, MatchesByIdHandleAndCanonicalLinkOfKnownCreators) {
  struct Row {
    std::vector<std::string> subscriptions;
    std::string channel_id;
    std::optional<std::string> expected;
  };
  // Each row gives the subscription list, the creator id asked about, and the entry expected to be
  // found, or none.
  const Row rows[] = {
      {{"UC1"}, "UC1", "UC1"},
      {{"@alpha"}, "UC1", "@alpha"},
      {{"https://youtube.com/@alpha"}, "UC1", "https://youtube.com/@alpha"},
      // Leading slashes of the handle are dropped before the comparison.
      {{"https://youtube.com/@beta"}, "UC2", "https://youtube.com/@beta"},
      {{"//@beta"}, "UC2", "//@beta"},
      // Only the canonical prefix counts, and the rest must be the whole handle.
      {{"https://www.youtube.com/@alpha"}, "UC1", std::nullopt},
      {{"https://youtube.com/@alphabet"}, "UC1", std::nullopt},
      {{"@beta"}, "UC1", std::nullopt},
      // An unknown creator matches by id only.
      {{"UC9"}, "UC9", "UC9"},
      {{"@alpha", "https://youtube.com/@alpha"}, "UC9", std::nullopt},
      {{"https://youtube.com/UC9"}, "UC9", std::nullopt},
      // The first matching entry wins.
      {{"other", "https://youtube.com/@alpha", "UC1"}, "UC1", "https://youtube.com/@alpha"},
      {{}, "UC1", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.channel_id + " " + (row.subscriptions.empty() ? "" : row.subscriptions[0]));
    model.subscriptions = row.subscriptions;
    // find_subscription returns a pointer to the matching entry itself, or null, and is_subscribed
    // must agree with it in every row.
    const std::string* found = model.find_subscription(row.channel_id);
    EXPECT_EQ(found != nullptr ? std::optional<std::string>(*found) : std::nullopt, row.expected);
    EXPECT_EQ(model.is_subscribed(row.channel_id), row.expected.has_value());
  }
}

TEST_F(SubscriptionTest, ToggleRemovesFirstMatchingEntryOrAppendsId) {
  // The link at index 1 is the first entry matching UC1, so the first toggle removes it and leaves
  // the plain "UC1". The second toggle removes that one. UC2 has no entry, so its toggle appends
  // the bare id, not a handle or link.
  model.subscriptions = {"x", "https://youtube.com/@alpha", "UC1"};
  model.toggle_subscription("UC1");
  EXPECT_EQ(model.subscriptions, (Ids{"x", "UC1"}));
  model.toggle_subscription("UC1");
  EXPECT_EQ(model.subscriptions, (Ids{"x"}));
  model.toggle_subscription("UC2");
  EXPECT_EQ(model.subscriptions, (Ids{"x", "UC2"}));
}

// UC2 is followed through the canonical link to its handle, and UC3 by its raw id even though no
// creator record exists for it. UC1 is not followed. The feed keeps the order of model.videos.
TEST_F(SubscriptionTest, FeedHoldsVideosOfSubscribedCreatorsInModelOrder) {
  model.videos = {make_video("a", "", "UC2"), make_video("b", "", "UC1"), make_video("c", "", "UC3"),
                  make_video("d", "", "UC2")};
  model.subscriptions = {"https://youtube.com/@beta", "UC3"};
  EXPECT_EQ(ids_of(model.subscription_feed_videos()), (Ids{"a", "c", "d"}));
}

// --- Likes, dislikes, thumbnails ---

TEST(Likes, ToggleAndDisplayedCount) {
  // A liked video shows one more than its stored count: 41 becomes 42 while liked and returns to
  // 41 once the like is removed.
  Model model;
  Video video = make_video("v1");
  video.likes = 41;
  model.toggle_like("v1");
  EXPECT_TRUE(model.is_liked("v1"));
  EXPECT_EQ(model.displayed_like_count(video), 42u);
  model.toggle_like("v1");
  EXPECT_FALSE(model.is_liked("v1"));
  EXPECT_EQ(model.displayed_like_count(video), 41u);

  // At the top of the range the count stays put instead of wrapping to 0.
  model.toggle_like("v1");
  // Liked again with the stored count at the largest uint64_t: adding one would wrap to 0, so the
  // maximum is shown instead.
  video.likes = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(model.displayed_like_count(video), std::numeric_limits<std::uint64_t>::max());
}

// A stored 0 is a known count and comes back as 0, while an id with no entry gives nullopt, so
// "none" and "zero" stay apart.
TEST(Dislikes, StoredCountOrNone) {
  Model model;
  model.dislikes["v1"] = 0;
  EXPECT_EQ(model.dislike_count("v1"), std::optional<std::uint64_t>(0));
  EXPECT_EQ(model.dislike_count("v2"), std::nullopt);
}

// The stored community thumbnail is used only when DeArrow and DeArrowThumbnails are both on and
// the stored URL is non-empty; otherwise the video's own URL is shown.
TEST(DisplayThumbnailUrl, CommunityThumbnailNeedsBothSettingsAndAUrl) {
  struct Row {
    bool dearrow;
    bool thumbnails;
    std::string stored;
    std::string expected;
  };
  const Row rows[] = {
      {true, true, "community", "community"},
      {false, true, "community", "own"},
      {true, false, "community", "own"},
      {true, true, "", "own"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.dearrow << row.thumbnails << row.stored);
    Model model;
    model.settings.set_flag(SettingFlag::DeArrow, row.dearrow);
    model.settings.set_flag(SettingFlag::DeArrowThumbnails, row.thumbnails);
    model.community_thumbnails["v1"] = row.stored;
    Video video = make_video("v1");
    video.thumbnail_url = "own";
    EXPECT_EQ(model.display_thumbnail_url(video), row.expected);
    // v2 has no stored entry and its own thumbnail URL is empty, so the empty string comes back.
    EXPECT_EQ(model.display_thumbnail_url(make_video("v2")), "");
  }
}

// --- History ---

// Every operation that changes the history keeps its rules: most recent first, no duplicates, at most
// MAX_HISTORY entries.
TEST(HistoryRules, EveryChangeKeepsMostRecentFirstWithoutDuplicatesAndAtMostFifty) {
  // Only the fields a kind uses are set: an id for Record and Remove, a watched map for Set, a
  // list for Replace.
  struct Step {
    enum Kind { Record, Remove, Clear, Set, Replace } kind;
    std::string video_id = {};
    std::map<std::string, std::uint64_t> watched = {};
    Ids list = {};
  };
  struct Row {
    std::string name;
    Ids seeded;
    std::vector<Step> steps;
    Ids expected;
  };
  // fifty runs v49 down to v0, newest first, so v0 is the oldest entry and the first to go when
  // the history is full.
  Ids fifty;
  for (int i = 49; i >= 0; --i) fifty.push_back(fmt::format("v{}", i));
  // Fifty-two entries: the second "v3" is a duplicate, so after removing duplicates 51 remain and
  // the fifty-entry cap drops "older".
  Ids fifty_and_more = fifty;
  fifty_and_more.insert(fifty_and_more.end(), {"older", "v3"});
  Ids fifty_after_record = {"new"};
  fifty_after_record.insert(fifty_after_record.end(), fifty.begin(), fifty.end() - 1);
  Ids fifty_after_rewatch = {"v0"};
  fifty_after_rewatch.insert(fifty_after_rewatch.end(), fifty.begin(), fifty.end() - 1);
  // In the rebuild rows the larger watch value comes first, so y (3) leads x (2). A watch of x
  // afterwards moves it to the front.
  const std::vector<Row> rows = {
      {"a new watch goes first", {"a", "b"}, {{Step::Record, "c"}}, {"c", "a", "b"}},
      {"a watch again moves to the front", {"a", "b", "c"}, {{Step::Record, "c"}}, {"c", "a", "b"}},
      {"a watch of the front entry keeps the order", {"a", "b"}, {{Step::Record, "a"}}, {"a", "b"}},
      {"a full history drops the oldest", fifty, {{Step::Record, "new"}}, fifty_after_record},
      {"the oldest watched again comes back to the front", fifty, {{Step::Record, "v0"}}, fifty_after_rewatch},
      {"a removal keeps the order of the rest", {"a", "b", "c"}, {{Step::Remove, "b"}}, {"a", "c"}},
      {"removing what is not there changes nothing", {"a", "b"}, {{Step::Remove, "x"}}, {"a", "b"}},
      {"removed then watched comes back once", {"a", "b"}, {{Step::Remove, "a"}, {Step::Record, "a"}}, {"a", "b"}},
      {"a clear empties it", {"a", "b"}, {{Step::Clear}}, {}},
      {"a watch after a clear starts over", {"a", "b"}, {{Step::Clear}, {Step::Record, "b"}}, {"b"}},
      {"a rebuild replaces the list", {"stale"}, {{Step::Set, "", {{"x", 2}, {"y", 3}}}}, {"y", "x"}},
      {"a replacement keeps the first of each id",
       {"old"},
       {{Step::Replace, "", {}, {"b", "a", "b", "c", "a"}}},
       {"b", "a", "c"}},
      {"a replacement keeps the fifty most recent", {}, {{Step::Replace, "", {}, fifty_and_more}}, fifty},
      {"a rebuild then a watch", {}, {{Step::Set, "", {{"x", 2}, {"y", 3}}}, {Step::Record, "x"}}, {"x", "y"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model model;
    seed_history(model, row.seeded);
    for (const Step& step : row.steps) {
      switch (step.kind) {
        case Step::Record: model.record_history(step.video_id); break;
        case Step::Remove: model.remove_history(step.video_id); break;
        case Step::Clear: model.clear_history(); break;
        case Step::Set: model.set_history(step.watched); break;
        case Step::Replace: model.replace_history(step.list); break;
      }
      // The cap and the uniqueness are checked after every step, so even a step that is later
      // undone must keep them.
      const Ids& history = model.history();
      EXPECT_LE(history.size(), MAX_HISTORY);
      EXPECT_EQ(std::set<std::string>(history.begin(), history.end()).size(), history.size()) << "no duplicates";
    }
    EXPECT_EQ(model.history(), row.expected);
    // in_history must agree with the list for every expected id, and must reject an id never
    // recorded.
    for (const std::string& id : row.expected) EXPECT_TRUE(model.in_history(id)) << id;
    EXPECT_FALSE(model.in_history("never-watched"));
  }
}

TEST(RecordHistory, SameVideoTwiceLeavesItOnceAtFront) {
  Model model;
  model.record_history("a");
  model.record_history("b");
  model.record_history("a");
  EXPECT_EQ(model.history(), (Ids{"a", "b"}));
}

// Recording v0 through v50 is 51 watches: v0, the oldest, is dropped, leaving v50 at the front and
// v1 at the back.
TEST(RecordHistory, KeepsTheFiftyLatest) {
  Model model;
  for (int i = 0; i < 51; ++i) model.record_history(fmt::format("v{}", i));
  ASSERT_EQ(model.history().size(), 50u);
  EXPECT_EQ(model.history().front(), "v50");
  EXPECT_EQ(model.history().back(), "v1");
}

// Larger values come first: c (300), then the three at 200, then d (100). Ties are ordered by id
// in byte order, so "B" comes before "a", which comes before "b".
TEST(SetHistory, LatestFirstTiesByIdAndAtMostFifty) {
  Model model;
  seed_history(model, {"stale"});
  model.set_history({{"b", 200}, {"a", 200}, {"c", 300}, {"d", 100}, {"B", 200}});
  EXPECT_EQ(model.history(), (Ids{"c", "B", "a", "b", "d"}));

  // Sixty entries valued 1000 + i: the fifty largest are kept, v59 down to v10. The stale seeded
  // entry is gone because the whole list is rebuilt.
  std::map<std::string, std::uint64_t> many;
  for (int i = 0; i < 60; ++i) many[fmt::format("v{}", i)] = 1000 + i;
  model.set_history(many);
  ASSERT_EQ(model.history().size(), 50u);
  EXPECT_EQ(model.history().front(), "v59");
  EXPECT_EQ(model.history().back(), "v10");

  model.set_history({});
  EXPECT_TRUE(model.history().empty());
}

// Follows history order and skips "gone", which has no stored video, instead of leaving a hole for
// it.
TEST(HistoryVideos, HistoryOrderSkippingUnknownIds) {
  Model model;
  model.videos = {make_video("a"), make_video("b"), make_video("c")};
  seed_history(model, {"c", "gone", "a"});
  EXPECT_EQ(ids_of(model.history_videos()), (Ids{"c", "a"}));
}

// --- Search and related lists ---

class CatalogueTest : public ::testing::Test {
 protected:
  // UC3 has videos but no creator record, and neither playlist lists any entries, so search
  // results can name ids the fixture never stored.
  CatalogueTest() {
    model.videos = {make_video("v1", "Rust Tutorial", "UC1", "Ferris", "Programming"),
                    make_video("v2", "ÜBER die Alpen", "UC2", "Wandern", "Travel"),
                    make_video("v3", "Cooking", "UC3", "RUSTY Pans", "Food"),
                    make_video("v4", "Ferry ride", "UC2", "Wandern", "Travel"),
                    make_video("v5", "Pasta", "UC3", "RUSTY Pans", "Food")};
    model.channels = {make_channel("UC1", "Ferris"), make_channel("UC2", "Wandern")};
    model.playlists = {Playlist{"PL1", "Mix", "", "", "", "PL1", {}, 0},
                       Playlist{"PL2", "Two", "", "", "", "PL2", {}, 0}};
  }
  Model model;
};

TEST_F(CatalogueTest, SearchCatalogueMatchesTitleChannelOrCategory) {
  // Blank and whitespace-only queries list the whole catalogue, and queries are trimmed and
  // Unicode lower-cased. "rust" finds v1 by title and v3 and v5 by creator name. "ferr" finds v1
  // by creator name (Ferris) and v4 by title (Ferry ride).
  const std::pair<std::string, Ids> rows[] = {
      {"", {"v1", "v2", "v3", "v4", "v5"}},
      {"   ", {"v1", "v2", "v3", "v4", "v5"}},
      {"rust", {"v1", "v3", "v5"}},
      {"  TRAVEL\t", {"v2", "v4"}},
      {"über", {"v2"}},
      {"ÜBER DIE", {"v2"}},
      {"ferr", {"v1", "v4"}},
      {"nothing", {}},
  };
  for (const auto& [query, expected] : rows) {
    SCOPED_TRACE(query);
    EXPECT_EQ(ids_of(model.search_catalogue(query)), expected);
  }
}

TEST_F(CatalogueTest, SearchCatalogueFindsTheTitleOnScreen) {
  // Gives v3 a community title; the rows show it is searchable only while DeArrow and
  // DeArrowTitles are both on, while the own title "Cooking" is always found.
  model.videos[2].dearrow_title = "Seasoning Cast Iron";
  struct Row {
    std::string name;
    bool dearrow, titles;
    std::string query;
    Ids expected;
  };
  const Row rows[] = {
      {"community title shown", true, true, "cast iron", {"v3"}},
      {"own title still found", true, true, "cooking", {"v3"}},
      {"titles setting off", true, false, "cast iron", {}},
      {"DeArrow off", false, true, "SEASONING", {}},
      {"own title with DeArrow off", false, true, "cooking", {"v3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model.settings.set_flag(SettingFlag::DeArrow, row.dearrow);
    model.settings.set_flag(SettingFlag::DeArrowTitles, row.titles);
    EXPECT_EQ(ids_of(model.search_catalogue(row.query)), row.expected);
  }
}

// The results point into model.videos itself, so any change that reallocates that vector leaves
// earlier results dangling.
TEST_F(CatalogueTest, SearchListsPointAtStoredRecords) {
  std::vector<const Video*> found = model.search_catalogue("ferris");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], &model.videos[0]);
}

// Stored results are used only when search_query equals the query, and ids with no stored video
// are skipped.
TEST_F(CatalogueTest, SearchVideosUsesStoredResultsOfTheSameQuery) {
  model.search_query = "q";
  model.video_results = {"missing", "v3", "v1"};
  EXPECT_EQ(ids_of(model.search_videos("q")), (Ids{"v3", "v1"}));
  // Another query searches the catalogue.
  EXPECT_EQ(ids_of(model.search_videos("pasta")), (Ids{"v5"}));
  // Stored results naming no known video fall back to the catalogue.
  model.search_query = "travel";
  model.video_results = {"missing"};
  EXPECT_EQ(ids_of(model.search_videos("travel")), (Ids{"v2", "v4"}));
}

// Creators and playlists come only from the stored results of the same query, unknown ids skipped;
// another query gives an empty list, with no catalogue search behind it.
TEST_F(CatalogueTest, SearchCreatorsAndPlaylistsOnlyForTheStoredQuery) {
  model.search_query = "q";
  model.creator_results = {"UC2", "UC9", "UC1"};
  model.playlist_results = {"PL2", "nope"};
  EXPECT_EQ(ids_of(model.search_creators("q")), (Ids{"UC2", "UC1"}));
  EXPECT_EQ(ids_of(model.search_playlists("q")), (Ids{"PL2"}));
  EXPECT_TRUE(model.search_creators("other").empty());
  EXPECT_TRUE(model.search_playlists("other").empty());
}

// v4 is in Travel, so v2 comes first, then the rest in model order, and v4 itself is left out.
TEST_F(CatalogueTest, RelatedInCatalogueSameCategoryFirstNeverItself) {
  EXPECT_EQ(ids_of(model.related_in_catalogue("v4")), (Ids{"v2", "v1", "v3", "v5"}));
  EXPECT_EQ(ids_of(model.related_in_catalogue("v3")), (Ids{"v5", "v1", "v2", "v4"}));
  // An unknown id has the empty category: no video shares it.
  EXPECT_EQ(ids_of(model.related_in_catalogue("zz")), (Ids{"v1", "v2", "v3", "v4", "v5"}));
  // make_video leaves the category empty, so v6 shares the empty category of the unknown id and
  // moves to the front.
  model.videos.push_back(make_video("v6", "No category"));
  EXPECT_EQ(ids_of(model.related_in_catalogue("zz")), (Ids{"v6", "v1", "v2", "v3", "v4", "v5"}));
}

// The stored list is used only for the video named in related_for; v3 falls back to the catalogue
// order.
TEST_F(CatalogueTest, RelatedVideosUsesStoredListOfTheSameVideo) {
  model.related_for = "v1";
  model.related = {"v5", "missing", "v2"};
  EXPECT_EQ(ids_of(model.related_videos("v1")), (Ids{"v5", "v2"}));
  EXPECT_EQ(ids_of(model.related_videos("v3")), (Ids{"v5", "v1", "v2", "v4"}));
  // When no stored id resolves to a video, the catalogue is used again, and v1 is still left out
  // of its own list.
  model.related = {"missing"};
  EXPECT_EQ(ids_of(model.related_videos("v1")), (Ids{"v2", "v3", "v4", "v5"}));
}

// Lists a creator's videos in model order; an id no video names gives an empty list.
TEST_F(CatalogueTest, VideosOfChannelInModelOrder) {
  EXPECT_EQ(ids_of(model.videos_of_channel("UC3")), (Ids{"v3", "v5"}));
  EXPECT_TRUE(model.videos_of_channel("UC9").empty());
}

// --- Feeds ---

TEST(ReplaceVideos, RegistersCreatorsStoresFeedAndForgetsResults) {
  // Seeds search and related state so the test can show which parts replace_videos clears and
  // which it keeps.
  Model model;
  model.videos = {make_video("old")};
  model.channels = {make_channel("UC1", "Alpha"), make_channel("UC0", "BETA", "", "beta-avatar")};
  model.search_query = "q";
  model.video_results = {"old"};
  model.creator_results = {"UC1"};
  model.related_for = "old";
  model.related = {"old"};

  Video first = make_video("n1", "", "UC1", "Alpha");
  first.channel_avatar_url = "alpha-avatar";
  Video second = make_video("n2", "", "UC2", "Beta");
  Video third = make_video("n3", "", "", "Nobody");
  third.channel_avatar_url = "nobody-avatar";
  // A feed is stored as it comes, repeated ids included.
  std::vector<Video> feed = {first, second, third, first};
  // Afterwards three creators exist: Alpha got "alpha-avatar" from the feed, UC0 is untouched, and
  // UC2 was added as a placeholder. "Nobody" has no id, so it got no record.
  model.replace_videos(feed, "trending");

  EXPECT_EQ(model.videos, feed);
  ASSERT_EQ(model.channels.size(), 3u);
  // The known creator got its avatar from the feed.
  EXPECT_EQ(model.channels[0].avatar_url, "alpha-avatar");
  // The new creator is a placeholder that took the avatar of the creator of the same name.
  EXPECT_EQ(model.channels[2], (Channel{"UC2", "Beta", "UC2", 0, false, "", "UC2", "beta-avatar", ""}));
  EXPECT_TRUE(model.search_query.empty());
  EXPECT_TRUE(model.video_results.empty());
  EXPECT_TRUE(model.related_for.empty());
  EXPECT_TRUE(model.related.empty());
  // Creator results survive the replacement, while the video search results and the related list
  // are cleared; the label given is kept and the source is marked live.
  EXPECT_EQ(model.creator_results, (Ids{"UC1"}));
  EXPECT_EQ(model.source_label, "trending");
  EXPECT_TRUE(model.source_live);
}

}  // namespace
}  // namespace zuno::model
