/*
 * Checks the text that debug() gives for each model record, which title Video::display_title
 * picks, and how Route values form keys and compare. Most debug strings are compared whole, so any
 * change to field order, quoting or number formatting in a record must be mirrored in the expected
 * text here. Each test builds its own records, so the tests do not depend on one another.
 */
#include "src/model/records.h"

#include <gtest/gtest.h>

#include "src/model/route.h"
#include "src/model/settings.h"

namespace zuno::model {
namespace {

// A whole-number double such as 1.0 must print with its ".0" and a negative vote count keeps its
// sign. The category prints as its enum variant name (MusicOfftopic), not as the settings key.
TEST(RecordDebug, SegmentShowsVariantNameAndFloatsWithFraction) {
  Segment segment{SponsorCategory::MusicOfftopic, 1.0, 2.5, -3};
  EXPECT_EQ(segment.debug(), "Segment { category: MusicOfftopic, start: 1.0, end: 2.5, votes: -3 }");
}

// Only some fields are set, and the rest must still appear with their defaults: empty strings as
// "", counts as 0, flags as false and lists as [].
TEST(RecordDebug, SmallVideoListsFieldsInDeclaredOrder) {
  Video video;
  video.id = "abc";
  video.title = "Say \"hi\"";
  video.dearrow_title = "Better";
  video.channel_id = "UC1";
  video.views = 12;
  video.duration = 61;
  video.description = "line\nbreak";
  video.sponsor.push_back(Segment{SponsorCategory::Sponsor, 0.0, 30.25, 7});
  video.live = true;
  // Strings are quoted with inner quotes and newlines escaped, so Say "hi" prints as \"hi\" and
  // the newline prints as \n. The optional community title prints as Some("Better").
  EXPECT_EQ(video.debug(),
            "Video { id: \"abc\", title: \"Say \\\"hi\\\"\", dearrow_title: Some(\"Better\"), channel_id: \"UC1\", "
            "channel_name: \"\", channel_seed: \"\", channel_avatar_url: \"\", views: 12, published: \"\", "
            "duration: 61, description: \"line\\nbreak\", likes: 0, seed: \"\", thumbnail_url: \"\", "
            "category: \"\", dearrow_thumb: false, sponsor: [Segment { category: Sponsor, start: 0.0, end: 30.25, "
            "votes: 7 }], comments: [], live: true }");
}

// The test searches for substrings rather than comparing the whole string, so the other fields
// need not be spelled out. Comments print in the order they were pushed.
TEST(RecordDebug, VideoWithoutCommunityTitleShowsNoneAndCommentsInBrackets) {
  Video video;
  video.id = "v";
  video.comments.push_back(Comment{"Ann", "A", "ok", 2, "1 day ago", true, false, 4});
  video.comments.push_back(Comment{"Bob", "B", "", 0, "", false, true, 0});
  std::string debug = video.debug();
  EXPECT_NE(debug.find("dearrow_title: None,"), std::string::npos) << debug;
  EXPECT_NE(debug.find("comments: [Comment { author: \"Ann\", initials: \"A\", text: \"ok\", likes: 2, "
                       "time_ago: \"1 day ago\", pinned: true, hearted: false, replies: 4 }, Comment { author: "
                       "\"Bob\", initials: \"B\", text: \"\", likes: 0, time_ago: \"\", pinned: false, hearted: "
                       "true, replies: 0 }], live: false }"),
            std::string::npos)
      << debug;
}

TEST(RecordDebug, ChannelAndPlaylist) {
  // Aggregate initialisation follows the declared order: id, name, handle, subscribers, verified,
  // description, seed, avatar_url, banner_url.
  Channel channel{"UC1", "Ferris", "@ferris", 1000, true, "crab", "UC1", "a.jpg", ""};
  EXPECT_EQ(channel.debug(),
            "Channel { id: \"UC1\", name: \"Ferris\", handle: \"@ferris\", subscribers: 1000, verified: true, "
            "description: \"crab\", seed: \"UC1\", avatar_url: \"a.jpg\", banner_url: \"\" }");
  // The video_ids field prints as a bracketed list of quoted strings, and video_count is printed
  // as stored. Nothing here checks it against the list length.
  Playlist playlist{"PL1", "Mix", "UC1", "Ferris", "t.jpg", "PL1", {"a", "b"}, 2};
  EXPECT_EQ(playlist.debug(),
            "Playlist { id: \"PL1\", title: \"Mix\", channel_id: \"UC1\", channel_name: \"Ferris\", thumbnail_url: "
            "\"t.jpg\", seed: \"PL1\", video_ids: [\"a\", \"b\"], video_count: 2 }");
}

// Map entries print sorted by key, so "filler" comes before "interaction". Each flag prints under
// its own name, and here only autoplay is false after the set_flag call.
TEST(RecordDebug, SettingsShowCategoryMapInKeyOrderAndFlagsByKey) {
  Settings settings = default_settings();
  settings.set_flag(SettingFlag::Autoplay, false);
  EXPECT_EQ(settings.debug(),
            "Settings { preferred_quality: \"1080p\", sponsor_categories: {\"filler\": Disabled, \"interaction\": "
            "Skip, \"intro\": Skip, \"music_offtopic\": Skip, \"outro\": Skip, \"preview\": Skip, \"selfpromo\": "
            "Skip, \"sponsor\": Skip}, sponsorblock: true, dearrow: true, dearrow_titles: true, dearrow_thumbnails: "
            "true, return_dislike: true, autoplay: false, show_comments: true }");
}

TEST(VideoDisplayTitle, CommunityTitleOnlyWhenAskedAndPresent) {
  struct Row {
    bool use_community;
    std::optional<std::string> dearrow_title;
    std::string expected;
  };
  // The community title is used only when it is both asked for and present. Every other case falls
  // back to the original title.
  const Row rows[] = {
      {true, "Community", "Community"},
      {false, "Community", "Original"},
      {true, std::nullopt, "Original"},
      {false, std::nullopt, "Original"},
      // An empty community title is still a community title.
      {true, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.use_community << " " << row.dearrow_title.value_or("<none>"));
    Video video;
    video.title = "Original";
    video.dearrow_title = row.dearrow_title;
    EXPECT_EQ(video.display_title(row.use_community), row.expected);
  }
}

TEST(RouteKey, EveryRoute) {
  // Fixed routes give a bare word, and the subscriptions route gives "subs", not its full name.
  // Routes that carry text give "kind:text" with the text kept verbatim, spaces included, and an
  // empty text leaves just "kind:".
  const std::pair<Route, std::string> rows[] = {
      {Route::home(), "home"},
      {Route::trending(), "trending"},
      {Route::subscriptions(), "subs"},
      {Route::queue(), "queue"},
      {Route::history(), "history"},
      {Route::settings(), "settings"},
      {Route::watch("abc"), "watch:abc"},
      {Route::watch(""), "watch:"},
      {Route::channel("UC1"), "channel:UC1"},
      {Route::playlist("PL1"), "playlist:PL1"},
      {Route::search("rust lang"), "search:rust lang"},
      {Route::search(""), "search:"},
  };
  for (const auto& [route, expected] : rows) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(route.key(), expected);
  }
}

TEST(RouteEquality, SameKindAndText) {
  // Equality needs both the same kind and the same text. Equal text under a different kind, as
  // with watch("a") and channel("a"), is not equal.
  EXPECT_EQ(Route::watch("a"), Route::watch("a"));
  EXPECT_NE(Route::watch("a"), Route::watch("b"));
  EXPECT_NE(Route::watch("a"), Route::channel("a"));
  // A default-constructed Route compares equal to the home route.
  EXPECT_EQ(Route(), Route::home());
}

}  // namespace
}  // namespace zuno::model
