/*
 * Tests the pure mapping functions that turn yt-dlp output into model values: calendar day
 * numbers, relative upload dates, thumbnail choice, video entries, playlists, channels,
 * tab-separated printed fields and playable streams. Almost every test is table-driven: each Row
 * goes through one function, and SCOPED_TRACE labels any failure with that row's name or input.
 * Every date-dependent call is given a fixed "today" (MARCH_5_2024 plus an offset), so results
 * never depend on the clock. Two tests read recorded listings through shared_json and skip
 * themselves when that data is absent.
 */
#include "src/backend/ytdlp/ytdlp_mapping.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.h"
#include "tests/src/backend/ytdlp/resolved_stream_printer.h"

namespace zuno::backend::ytdlp {
namespace {

using nlohmann::json;

// 2024-03-05.
constexpr std::int64_t MARCH_5_2024 = 19787;

// Reads a recorded listing from the shared test data under ytdlp/ and returns a null json for
// empty text, which callers treat as "not available" and skip on. Empty text is not handed to
// json::parse, which would throw on it.
json shared_json(std::string_view name) {
  const std::string text = testing::read_shared_data(std::string("ytdlp/") + std::string(name));
  return text.empty() ? json() : json::parse(text);
}

// Day numbers count days from 1970-01-01, so earlier dates are negative. Worked example:
// 2024-02-29 is 19782, and 2024-03-05 is five days later, at 19787. The row for year 1 checks that
// the proleptic calendar holds far back.
TEST(YtDlpDates, DayNumbersFollowTheProlepticGregorianCalendar) {
  struct Row {
    std::int64_t year;
    unsigned month;
    unsigned day;
    std::int64_t days;
  };
  const Row rows[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},  {2000, 3, 1, 11017},
      {2024, 2, 29, 19782}, {2024, 3, 5, 19787}, {1, 1, 1, -719162},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.year) + "-" + std::to_string(row.month) + "-" + std::to_string(row.day));
    EXPECT_EQ(days_from_civil(row.year, row.month, row.day), row.days);
  }
  // today_day_number reads the clock, so it is only checked to fall after the fixed date rather
  // than compared to an exact value.
  EXPECT_GT(today_day_number(), MARCH_5_2024);
}

// The rows trace the thresholds of relative_upload_date. An age of 0 days gives "today", 1 to 6
// days give days, and 7 to 29 days give whole weeks (29/7 = 4). From 30 to 364 days the text is
// whole 30-day months (59/30 = 1, 364/30 = 12). At 365 days or more, or for a date after "today",
// the absolute "Mon D, YYYY" form is used. For example, 2023-12-25 seen on day 19787 is 71 days
// old, and 71/30 gives "2 months ago".
TEST(YtDlpDates, UploadDateBecomesARelativeText) {
  struct Row {
    const char* text;
    std::int64_t today;
    const char* published;
  };
  const Row rows[] = {
      {"20240305", MARCH_5_2024, "today"},
      {"20240305", MARCH_5_2024 + 1, "1 day ago"},
      {"20240305", MARCH_5_2024 + 2, "2 days ago"},
      {"20240305", MARCH_5_2024 + 6, "6 days ago"},
      {"20240305", MARCH_5_2024 + 7, "1 week ago"},
      {"20240305", MARCH_5_2024 + 13, "1 week ago"},
      {"20240305", MARCH_5_2024 + 14, "2 weeks ago"},
      {"20240305", MARCH_5_2024 + 29, "4 weeks ago"},
      {"20240305", MARCH_5_2024 + 30, "1 month ago"},
      {"20240305", MARCH_5_2024 + 59, "1 month ago"},
      {"20240305", MARCH_5_2024 + 60, "2 months ago"},
      {"20240305", MARCH_5_2024 + 364, "12 months ago"},
      {"20240305", MARCH_5_2024 + 365, "Mar 5, 2024"},
      {"20240305", MARCH_5_2024 - 1, "Mar 5, 2024"},
      {"20231225", MARCH_5_2024, "2 months ago"},
      {"19991231", MARCH_5_2024, "Dec 31, 1999"},
      {"20240110", 0, "Jan 10, 2024"},
      // Not eight digits, or not a month and day: kept as it is.
      {"2024-03-05", MARCH_5_2024, "2024-03-05"},
      {"202403051", MARCH_5_2024, "202403051"},
      {"2024035", MARCH_5_2024, "2024035"},
      {"20241305", MARCH_5_2024, "20241305"},
      {"20240300", MARCH_5_2024, "20240300"},
      {"20240332", MARCH_5_2024, "20240332"},
      {"２０２４０３０５", MARCH_5_2024, "２０２４０３０５"},
      {"", MARCH_5_2024, ""},
  };
  // Text that is not exactly eight ASCII digits, or has an impossible month or day, comes back
  // unchanged. Full-width digits and the empty string count as such text.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " at day " + std::to_string(row.today));
    EXPECT_EQ(relative_upload_date(row.text, row.today), row.published);
  }
}

// The score of each element is max(preference, 0) plus width × height, and a later element wins a
// tie. For example, a 1×1 image with preference 100 scores 101, which beats a 10×10 image at 100.
// A preference of −10 counts as 0, so 2×1 (2) beats 1×1 (1). Elements with a missing or empty URL
// are never chosen. The product 2^32 × 2^32 saturates rather than wrapping to 0, so it still beats
// 1000 × 1000. A null or non-array value gives "".
TEST(YtDlpThumbnails, BestScoresPreferencePlusArea) {
  struct Row {
    const char* name;
    json thumbnails;
    std::string best;
  };
  const Row rows[] = {
      {"largest area", json::parse(R"([{"url":"a","width":168,"height":94},{"url":"b","width":336,"height":188},
                                      {"url":"c","width":246,"height":138}])"),
       "b"},
      {"tie goes to the later",
       json::parse(R"([{"url":"a","width":10,"height":10},{"url":"b","width":20,"height":5}])"), "b"},
      {"preference adds to the area",
       json::parse(R"([{"url":"a","width":10,"height":10},{"url":"b","width":1,"height":1,"preference":100}])"), "b"},
      {"negative preference counts as 0",
       json::parse(R"([{"url":"a","width":2,"height":1,"preference":-10},{"url":"b","width":1,"height":1}])"), "a"},
      {"elements without a URL are skipped",
       json::parse(
           R"([{"url":"a","width":1,"height":1},{"width":900,"height":900},{"url":"","width":900,"height":9}])"),
       "a"},
      {"no size at all: the last one with a URL", json::parse(R"([{"url":"a"},{"url":"b"},{"id":"x"}])"), "b"},
      {"huge sizes saturate instead of wrapping",
       json::parse(R"([{"url":"a","width":4294967296,"height":4294967296},{"url":"b","width":1000,"height":1000}])"),
       "a"},
      {"no URL anywhere", json::parse(R"([{"width":1,"height":1}])"), ""},
      {"not an array", json::parse(R"({"url":"a"})"), ""},
      {"null", json(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(best_ytdlp_thumbnail(row.thumbnails), row.best);
  }
}

// An avatar needs a near-square shape: the width and height may differ by at most a quarter of the
// width, and by at least 1. So 100×125 passes (25 ≤ 25) and 100×126 fails. For 3×4 the quarter
// rounds to 0, the tolerance of 1 admits it, and 2×4 (difference 2) fails. A banner needs width ≥
// 3 × height: 300×100 qualifies and 299×100 does not. Among the matches the widest wins and a
// later one wins a tie, so 900×880 beats the earlier 900×900. Zero or missing sizes never match.
TEST(YtDlpThumbnails, AvatarAndBannerShapes) {
  struct Row {
    const char* name;
    json thumbnails;
    std::string avatar;
    std::string banner;
  };
  const Row rows[] = {
      {"square and wide",
       json::parse(R"([{"url":"sq","width":900,"height":900},{"url":"wide","width":2560,"height":424}])"), "sq",
       "wide"},
      {"avatar within a quarter of the width",
       json::parse(R"([{"url":"a","width":100,"height":125},{"url":"b","width":100,"height":126}])"), "a", ""},
      {"tolerance at least 1", json::parse(R"([{"url":"a","width":3,"height":4},{"url":"b","width":2,"height":4}])"),
       "a", ""},
      {"banner at exactly three to one",
       json::parse(R"([{"url":"a","width":300,"height":100},{"url":"b","width":299,"height":100}])"), "", "a"},
      {"widest wins, later on a tie",
       json::parse(R"([{"url":"a","width":88,"height":88},{"url":"b","width":900,"height":900},
                       {"url":"c","width":900,"height":880},{"url":"d","width":48,"height":48}])"),
       "c", ""},
      {"zero sizes are no shape", json::parse(R"([{"url":"a","width":0,"height":0},{"url":"b","width":30}])"), "", ""},
      {"no URL", json::parse(R"([{"width":900,"height":900},{"width":3000,"height":100}])"), "", ""},
      {"not an array", json("x"), "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pick_channel_avatar(row.thumbnails), row.avatar);
    EXPECT_EQ(pick_channel_banner(row.thumbnails), row.banner);
  }
}

// The full entry checks the preferred sources. "title" is used over "fulltitle" and "channel" over
// "uploader". The seed is the id, and the channel seed is the channel id. A fractional duration of
// 212.9 truncates to 212. At fourteen days after upload the date reads "2 weeks ago".
TEST(YtDlpEntries, EntryFieldsAndFallbacks) {
  const json full = json::parse(R"({
    "id": "dQw4w9WgXcQ", "title": "Title", "fulltitle": "Full", "channel_id": "UCxxxxxxxxxxxxxxxxxxxxxx", "uploader_id": "@up",
    "channel": "Chan", "uploader": "Up", "view_count": 1234, "like_count": 56, "duration": 212.9,
    "upload_date": "20240305", "description": "Desc", "is_live": true,
    "thumbnails": [{"url": "https://i.ytimg.com/small.jpg", "width": 1, "height": 1}]})");
  const model::Video video = map_ytdlp_entry(full, "Search", MARCH_5_2024 + 14);
  model::Video expected;
  expected.id = "dQw4w9WgXcQ";
  expected.seed = "dQw4w9WgXcQ";
  expected.title = "Title";
  expected.channel_id = "UCxxxxxxxxxxxxxxxxxxxxxx";
  expected.channel_name = "Chan";
  expected.channel_seed = "UCxxxxxxxxxxxxxxxxxxxxxx";
  expected.views = 1234;
  expected.likes = 56;
  expected.duration = 212;
  expected.published = "2 weeks ago";
  expected.description = "Desc";
  expected.category = "Search";
  expected.thumbnail_url = "https://i.ytimg.com/small.jpg";
  expected.live = true;
  EXPECT_EQ(video, expected);

  // Each row isolates one fallback. With no usable channel name the name is "Unknown". The channel
  // seed falls back to the video id. The thumbnail falls back to the hqdefault image built from
  // the id.
  struct Row {
    const char* name;
    const char* entry;
    std::string title;
    std::string channel_id;
    std::string channel_name;
    std::string channel_seed;
    std::uint64_t views;
    std::uint32_t duration;
    std::string thumbnail;
    bool live;
  };
  // An empty title defers to "fulltitle", and an empty "uploader" defers to "uploader_id" for the
  // name. A channel id such as "../x" or "UCshort" is dropped on its own, and then the "@" handle
  // in "uploader_id" serves as the id. Values of the wrong JSON type give defaults instead of
  // throwing. Fractional or negative counts and durations give 0. A duration of 1e30 saturates at
  // the 32-bit maximum, while the largest 64-bit view count is kept exactly.
  const Row rows[] = {
      {"only an id", R"({"id":"abc"})", "", "", "Unknown", "abc", 0, 0, "https://i.ytimg.com/vi/abc/hqdefault.jpg",
       false},
      {"fulltitle and uploader_id fill in",
       R"({"id":"abc","title":"","fulltitle":"Full","uploader_id":"@up","uploader":""})", "Full", "@up", "@up", "@up",
       0, 0, "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"uploader before uploader_id", R"({"id":"abc","uploader":"Up","uploader_id":"@up"})", "", "@up", "Up", "@up", 0,
       0, "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"malformed values give defaults",
       R"({"id":"abc","title":5,"channel":["x"],"view_count":-3,"duration":"12","is_live":"true","thumbnails":{}})", "",
       "", "Unknown", "abc", 0, 0, "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      // A creator named in no shape of the site's is not named; the name and the rest stay.
      {"a creator of no shape is dropped alone",
       R"({"id":"abc","title":"T","channel_id":"../x","channel":"Chan","view_count":3})", "T", "", "Chan", "abc", 3, 0,
       "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"a channel id of no shape gives way to the uploader's handle",
       R"({"id":"abc","channel_id":"UCshort","uploader_id":"@up"})", "", "@up", "@up", "@up", 0, 0,
       "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"fractional count is no count", R"({"id":"abc","view_count":12.5})", "", "", "Unknown", "abc", 0, 0,
       "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"negative duration", R"({"id":"abc","duration":-5.5})", "", "", "Unknown", "abc", 0, 0,
       "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"oversized duration saturates", R"({"id":"abc","duration":1e30})", "", "", "Unknown", "abc", 0, 4294967295u,
       "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
      {"huge view count", R"({"id":"abc","view_count":18446744073709551615})", "", "", "Unknown", "abc",
       18446744073709551615ull, 0, "https://i.ytimg.com/vi/abc/hqdefault.jpg", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const model::Video v = map_ytdlp_entry(json::parse(row.entry), "Video", MARCH_5_2024);
    EXPECT_EQ(v.title, row.title);
    EXPECT_EQ(v.channel_id, row.channel_id);
    EXPECT_EQ(v.channel_name, row.channel_name);
    EXPECT_EQ(v.channel_seed, row.channel_seed);
    EXPECT_EQ(v.views, row.views);
    EXPECT_EQ(v.duration, row.duration);
    EXPECT_EQ(v.thumbnail_url, row.thumbnail);
    EXPECT_EQ(v.live, row.live);
    EXPECT_EQ(v.category, "Video");
    // An entry alone never supplies a channel avatar, whatever fields it has.
    EXPECT_EQ(v.channel_avatar_url, "");
  }
}

// Only object entries with a non-empty string "id" survive, so null, text, an empty id and the
// number 7 are all dropped while the order of the rest is kept. Each kept video carries the
// category passed in.
TEST(YtDlpEntries, ListingSkipsEntriesWithoutAnId) {
  const json listing = json::parse(
      R"({"entries":[null,{"id":"a"},{"title":"no id"},{"id":""},"text",{"id":7},{"id":"b","title":"B"}]})");
  const auto videos = map_ytdlp_entries(listing, "Trending", MARCH_5_2024);
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].id, "a");
  EXPECT_EQ(videos[1].title, "B");
  EXPECT_EQ(videos[1].category, "Trending");

  // A listing that is not an object, or whose "entries" is missing, null or not an array, gives no
  // videos rather than an error.
  for (const char* text : {"null", "[]", R"({"entries":null})", R"({"entries":{"id":"a"}})", R"("entries")"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(map_ytdlp_entries(json::parse(text), "Search", MARCH_5_2024).empty());
  }
}

// Checks a recorded flat playlist end to end. The listing's own id wins over the requested one,
// entry ids fill video_ids in order, and entries take the "Playlist" category. The playlist
// thumbnail is the first entry's thumbnail, query string included.
TEST(YtDlpEntries, RecordedPlaylistListing) {
  const json listing = shared_json("flat_playlist_PLIF2opf2.json");
  if (listing.is_null()) GTEST_SKIP() << "shared data not available";
  const api::PlaylistPage page = map_ytdlp_playlist(listing, "requested", MARCH_5_2024);
  EXPECT_EQ(page.playlist.id, "PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM");
  EXPECT_EQ(page.playlist.seed, page.playlist.id);
  EXPECT_EQ(page.playlist.title, "HighAction/Preparing for War");
  EXPECT_EQ(page.playlist.channel_id, "UC0Xy-rOR0lzrEm9Is87LZQQ");
  EXPECT_EQ(page.playlist.channel_name, "Sukadia");
  EXPECT_EQ(page.playlist.video_ids,
            (std::vector<std::string>{"Je8iIWgavh4", "nvQNUxoN8gw", "ZxnMdkQ-OXE", "M0_Zvp59TaA"}));
  EXPECT_EQ(page.playlist.video_count, 4u);
  ASSERT_EQ(page.entries.size(), 4u);
  const model::Video& first = page.entries[0];
  EXPECT_EQ(first.title, "Lost Odyssey OST - Disc1 - Track16 - March to War");
  EXPECT_EQ(first.channel_name, "Synapsidae");
  EXPECT_EQ(first.channel_id, "UCQtGAW6DyhZOzblV7XPnVLA");
  EXPECT_EQ(first.views, 51000u);
  EXPECT_EQ(first.duration, 115u);
  EXPECT_EQ(first.description, "");
  EXPECT_EQ(first.category, "Playlist");
  EXPECT_EQ(first.thumbnail_url,
            "https://i.ytimg.com/vi/Je8iIWgavh4/hqdefault.jpg?sqp=-oaymwEcCNACELwBSFXyq4qpAw4IARUAAIhCGAFwAcABBg==&rs="
            "AOn4CLCwmic63fflAG90E5_xQKZX2SYL5Q");
  EXPECT_EQ(page.playlist.thumbnail_url, first.thumbnail_url);
  EXPECT_EQ(page.entries[2].channel_name, "GilvaSunner: Archive");
}

// The fallbacks work as follows. The requested id stands in when the listing has none. A
// "playlist_count" that is a number, even 0 or more than the listed entries, is taken as the
// count. When it is absent or null, the count is the number of kept entries, so [a, null, b] gives
// 2. The channel comes from "uploader_id" and "uploader". The thumbnail is the first entry's
// hqdefault image.
TEST(YtDlpEntries, PlaylistFallbacks) {
  struct Row {
    const char* name;
    const char* listing;
    std::string id;
    std::string title;
    std::string channel_id;
    std::string channel_name;
    std::uint64_t count;
    std::string thumbnail;
  };
  const Row rows[] = {
      {"nothing", "{}", "PLreq", "", "", "", 0, ""},
      {"entries counted without playlist_count",
       R"({"playlist_title":"T","uploader_id":"@u","uploader":"U","entries":[{"id":"a"},null,{"id":"b"}]})", "PLreq",
       "T", "@u", "U", 2, "https://i.ytimg.com/vi/a/hqdefault.jpg"},
      {"null playlist_count", R"({"id":"PLx","playlist_count":null,"entries":[{"id":"a"}]})", "PLx", "", "", "", 1,
       "https://i.ytimg.com/vi/a/hqdefault.jpg"},
      {"playlist_count over the listed entries", R"({"id":"PLx","playlist_count":250,"entries":[{"id":"a"}]})", "PLx",
       "", "", "", 250, "https://i.ytimg.com/vi/a/hqdefault.jpg"},
      {"zero playlist_count is present", R"({"id":"PLx","playlist_count":0,"entries":[{"id":"a"}]})", "PLx", "", "", "",
       0, "https://i.ytimg.com/vi/a/hqdefault.jpg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const api::PlaylistPage page = map_ytdlp_playlist(json::parse(row.listing), "PLreq", MARCH_5_2024);
    EXPECT_EQ(page.playlist.id, row.id);
    EXPECT_EQ(page.playlist.seed, row.id);
    EXPECT_EQ(page.playlist.title, row.title);
    EXPECT_EQ(page.playlist.channel_id, row.channel_id);
    EXPECT_EQ(page.playlist.channel_name, row.channel_name);
    EXPECT_EQ(page.playlist.video_count, row.count);
    EXPECT_EQ(page.playlist.thumbnail_url, row.thumbnail);
    // video_ids and entries are built from the same kept entries, so their sizes always match.
    EXPECT_EQ(page.playlist.video_ids.size(), page.entries.size());
  }
}

// In the recorded channel, the "avatar_uncropped" and "banner_uncropped" thumbnails are taken
// directly over any shape rule. With no "uploader_id" the handle falls back to the channel id. The
// listing has no uploads.
TEST(YtDlpChannel, RecordedChannelListing) {
  json listing = shared_json("ytdlsub_channel_UCcRSMoQqXc_JrBZRHDFGbqA.info.json");
  if (listing.is_null()) GTEST_SKIP() << "shared data not available";
  const api::ChannelPage page = map_ytdlp_channel(listing, "", MARCH_5_2024);
  model::Channel expected;
  expected.id = "UCcRSMoQqXc_JrBZRHDFGbqA";
  expected.seed = expected.id;
  expected.name = "Project Zombie";
  expected.handle = "UCcRSMoQqXc_JrBZRHDFGbqA";
  expected.subscribers = 2710;
  expected.description = "Plugin and map updates for the server Project Zombie.";
  expected.avatar_url = "https://yt3.ggpht.com/ytc/AMLnZu_H2CZwR-Rj1D1WJZ1iagbHHLy9yHNxTVMBLdoB=s0";
  expected.banner_url =
      "https://yt3.ggpht.com/JTVn6Fc3T9tFqL4gUfXVSFg069jVn-Y68eRS8W_ffbKpd2Q-cskP0fM_wssYnW9pBuS8cu_X=s0";
  EXPECT_EQ(page.channel, expected);
  EXPECT_TRUE(page.uploads.empty());

  // Without the uncropped images the shapes decide.
  for (json& element : listing["thumbnails"]) {
    // Blanking these two URLs makes those elements ineligible, so the near-square and three-to-one
    // shape rules pick the avatar and the banner instead.
    if (element["id"] == "avatar_uncropped" || element["id"] == "banner_uncropped") element["url"] = "";
  }
  const api::ChannelPage shaped = map_ytdlp_channel(listing, "", MARCH_5_2024);
  EXPECT_EQ(shaped.channel.avatar_url,
            "https://yt3.ggpht.com/ytc/AMLnZu_H2CZwR-Rj1D1WJZ1iagbHHLy9yHNxTVMBLdoB=s900-c-k-c0x00ffffff-no-rj");
  EXPECT_EQ(
      shaped.channel.banner_url,
      "https://yt3.ggpht.com/JTVn6Fc3T9tFqL4gUfXVSFg069jVn-Y68eRS8W_ffbKpd2Q-cskP0fM_wssYnW9pBuS8cu_X=w2560-fcrop64=1,"
      "00005a57ffffa5a8-k-c0xffffffff-no-nd-rj");
}

// Every upload is given the listing's channel id and channel seed, even one that names a guest
// channel. Only an upload's name is kept when it has one. An upload whose only name is the
// uploader "Unknown" takes the channel's name like one with no name at all. The handle comes from
// "uploader_id" and the verified flag from "channel_is_verified".
TEST(YtDlpChannel, UploadsTakeTheChannelsIdAndMissingName) {
  const json listing = json::parse(R"({
    "channel_id": "UCaaaaaaaaaaaaaaaaaaaaaa", "channel": "The Channel", "uploader_id": "@the", "channel_is_verified": true,
    "entries": [
      {"id": "v1"},
      {"id": "v2", "channel": "Guest", "channel_id": "UCbbbbbbbbbbbbbbbbbbbbbb"},
      {"id": "v3", "uploader": "Unknown"}]})");
  const api::ChannelPage page = map_ytdlp_channel(listing, "", MARCH_5_2024);
  EXPECT_EQ(page.channel.handle, "@the");
  EXPECT_TRUE(page.channel.verified);
  ASSERT_EQ(page.uploads.size(), 3u);
  const char* names[] = {"The Channel", "Guest", "The Channel"};
  const char* rows[] = {"upload without a channel of its own", "upload naming a guest channel",
                        "upload naming only an uploader"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(page.uploads[i].channel_id, "UCaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(page.uploads[i].channel_seed, "UCaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(page.uploads[i].channel_name, names[i]);
    EXPECT_EQ(page.uploads[i].category, "Channel");
  }

  // A listing without any id leaves the uploads' own ids alone; "id" stands in for "channel_id", and "title"
  // for the names.
  const api::ChannelPage bare = map_ytdlp_channel(
      json::parse(R"({"title":"Titled","entries":[{"id":"v1","channel_id":"UCownownownownownownown0"}]})"), "",
      MARCH_5_2024);
  // With no channel id of any kind, the channel id stays empty and each upload keeps its own id
  // and seed. "title" still fills both the channel name and the names of the uploads.
  EXPECT_EQ(bare.channel.id, "");
  EXPECT_EQ(bare.channel.name, "Titled");
  EXPECT_EQ(bare.uploads[0].channel_id, "UCownownownownownownown0");
  EXPECT_EQ(bare.uploads[0].channel_seed, "UCownownownownownownown0");
  EXPECT_EQ(bare.uploads[0].channel_name, "Titled");
  // A bare "id" is accepted as the channel id, and the handle then falls back to it.
  EXPECT_EQ(map_ytdlp_channel(json::parse(R"({"id":"UCidAfter000000000000000"})"), "", MARCH_5_2024).channel.handle,
            "UCidAfter000000000000000");
}

// The channel asked for stands in for an id the listing does not give (or gives in no shape of the site's), when
// it is a channel id or a handle; the listing's own id comes first.
TEST(YtDlpChannel, TheChannelAskedForStandsInForAMissingId) {
  // The requested channel only fills a missing or malformed id, and only when it is an "@" handle
  // or a UC-style id. A plain word or a full URL gives an empty id. A valid "channel_id" in the
  // listing beats the request. The id, seed and handle are always equal here.
  struct Row {
    const char* listing;
    const char* requested;
    const char* id;
  };
  const Row rows[] = {
      {R"({"title":"T"})", "@asked", "@asked"},
      {R"({"title":"T"})", "UCaskedaskedaskedasked00", "UCaskedaskedaskedasked00"},
      {R"({"title":"T","channel_id":"../x"})", "@asked", "@asked"},
      {R"({"title":"T","channel_id":"UCgivengivengivengiven00"})", "@asked", "UCgivengivengivengiven00"},
      {R"({"title":"T"})", "asked", ""},
      {R"({"title":"T"})", "https://youtube.com/@asked", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.listing) + " " + row.requested);
    const api::ChannelPage page = map_ytdlp_channel(json::parse(row.listing), row.requested, MARCH_5_2024);
    EXPECT_EQ(page.channel.id, row.id);
    EXPECT_EQ(page.channel.seed, row.id);
    EXPECT_EQ(page.channel.handle, row.id);
    EXPECT_EQ(page.channel.name, "T");
  }
}

// Only the first line is read. A trailing carriage return is stripped, and the line is split on
// real tab characters, one JSON value per named field. The placeholder "NA", bare or quoted,
// becomes null, but only in exactly that case, so "NAN" and "na" stay strings. Missing parts and
// parts that fail to parse become null, and extra parts are ignored. A tab escaped inside a JSON
// string is not a separator. Nesting one level beyond MAX_JSON_DEPTH makes a part null, while
// exactly MAX_JSON_DEPTH levels still parse.
TEST(YtDlpPrinted, FieldsAreReadFromTheFirstLine) {
  const std::array<std::string_view, 4> fields = {"a", "b", "c", "d"};
  struct Row {
    const char* name;
    std::string output;
    json expected;
  };
  const Row rows[] = {
      {"all parts", "\"x\"\t12\tnull\ttrue\n", json::parse(R"({"a":"x","b":12,"c":null,"d":true})")},
      {"NA placeholder, quoted and bare", "\"NA\"\tNA\t\"NAN\"\t\"na\"\n",
       json::parse(R"({"a":null,"b":null,"c":"NAN","d":"na"})")},
      {"missing parts", "1\t2", json::parse(R"({"a":1,"b":2,"c":null,"d":null})")},
      {"invalid parts", "{\t\"open\t1.5\t[1,2]", json::parse(R"({"a":null,"b":null,"c":1.5,"d":[1,2]})")},
      {"carriage return and later lines", "\"x\"\t\"y\"\t3\t4\r\n\"z\"\t9\n",
       json::parse(R"({"a":"x","b":"y","c":3,"d":4})")},
      {"escaped tab inside a value", "\"t\\tab\"\t2\t3\t4", json::parse(R"({"a":"t\tab","b":2,"c":3,"d":4})")},
      {"extra parts ignored", "1\t2\t3\t4\t5\t6", json::parse(R"({"a":1,"b":2,"c":3,"d":4})")},
      {"empty output", "", json::parse(R"({"a":null,"b":null,"c":null,"d":null})")},
      {"part nested past the depth limit",
       std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']') + "\t" +
           std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']') + "\t3\t4",
       json{{"a", nullptr},
            {"b", json::parse(std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']'))},
            {"c", 3},
            {"d", 4}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_printed_fields(row.output, fields), row.expected);
  }
}

// Each field is printed with the j conversion, so yt-dlp writes it as JSON, with tabs and newlines
// inside values escaped. That is why parse_printed_fields can split the line on raw tabs.
TEST(YtDlpPrinted, TemplatesJoinJsonFieldsWithTabs) {
  EXPECT_EQ(print_template(VIDEO_FIELDS),
            "%(id)j\t%(title)j\t%(channel)j\t%(channel_id)j\t%(uploader_id)j\t%(view_count)j\t%(like_count)j\t"
            "%(duration)j\t%(upload_date)j\t%(description)j\t%(is_live)j");
  EXPECT_EQ(print_template(STREAM_FIELDS),
            "%(url)j\t%(width)j\t%(height)j\t%(fps)j\t%(format_note)j\t%(resolution)j\t%(ext)j\t%(vcodec)j\t"
            "%(acodec)j");
}

// Every field after the id is the "NA" placeholder, so every text field must fall back to its
// default. The debug dump is searched so that no placeholder leaks into any field of the video.
TEST(YtDlpPrinted, NoPlaceholderReachesAVideo) {
  const std::string line = "\"abc\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\t\"NA\"\n";
  const model::Video video = map_ytdlp_entry(parse_printed_fields(line, VIDEO_FIELDS), "Video", MARCH_5_2024);
  EXPECT_EQ(video.title, "");
  EXPECT_EQ(video.channel_name, "Unknown");
  EXPECT_EQ(video.channel_id, "");
  EXPECT_EQ(video.published, "");
  EXPECT_EQ(video.description, "");
  EXPECT_EQ(video.debug().find("\"NA\""), std::string::npos) << video.debug();
}

// The codec text is "ext; vcodec", and the quality is "format_note", else "resolution". Audio is
// present unless "acodec" is "none", empty or missing. The frame rate rounds half away from zero
// (29.97 to 30, 2.5 to 3) and is clamped to the range 1 to 255, so 0, 0.4 and −30 give 1. Negative
// or non-numeric sizes give 0, and a width over 32 bits saturates at 4294967295.
TEST(YtDlpStream, PrintedFieldsBecomeAStream) {
  struct Row {
    const char* name;
    const char* fields;
    api::ResolvedStream stream;
  };
  const Row rows[] = {
      {"muxed",
       R"({"url":"https://r.example/v.mp4","width":640,"height":360,"fps":29.97,"format_note":"360p",
           "resolution":"640x360","ext":"mp4","vcodec":"avc1.42001E","acodec":"mp4a.40.2"})",
       {"https://r.example/v.mp4", "mp4; avc1.42001E", "360p", 640, 360, true, 30}},
      {"video only, resolution as quality",
       R"({"url":"https://r.example/u","width":1920,"height":1080,"fps":0,"resolution":"1920x1080","ext":"webm","vcodec":"vp9",
           "acodec":"none"})",
       {"https://r.example/u", "webm; vp9", "1920x1080", 1920, 1080, false, 1}},
      {"fps above 255",
       R"({"url":"https://r.example/u","fps":300,"acodec":""})",
       {"https://r.example/u", "; ", "", 0, 0, false, 255}},
      {"fps half rounds away from zero",
       R"({"url":"https://r.example/u","fps":2.5})",
       {"https://r.example/u", "; ", "", 0, 0, false, 3}},
      {"fps below one half",
       R"({"url":"https://r.example/u","fps":0.4})",
       {"https://r.example/u", "; ", "", 0, 0, false, 1}},
      {"negative fps and sizes",
       R"({"url":"https://r.example/u","fps":-30,"width":-1,"height":"720"})",
       {"https://r.example/u", "; ", "", 0, 0, false, 1}},
      {"width beyond 32 bits saturates",
       R"({"url":"https://r.example/u","width":5000000000,"height":7})",
       {"https://r.example/u", "; ", "", 4294967295u, 7, false, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto stream = map_ytdlp_stream(json::parse(row.fields), "abc");
    ASSERT_TRUE(stream.has_value()) << stream.error().text();
    EXPECT_EQ(*stream, row.stream);
  }

  // No address, or one the media engine must not be given: a file, a device, another scheme, plain http to a
  // host on the network, an address of a single letter or one of 8 MB.
  const std::string huge = R"({"url":"https://r.example/)" + std::string(8u << 20, 'a') + R"("})";
  // Rejected inputs include a missing, empty, null, non-string or one-letter URL. Local files,
  // device paths, the v4l2 and rtsp schemes and plain http are rejected too, along with an https
  // URL padded to 8 MiB (8 << 20 bytes).
  for (const std::string& fields :
       {std::string("{}"), std::string(R"({"url":""})"), std::string(R"({"url":null,"ext":"mp4"})"),
        std::string(R"({"url":5})"), std::string(R"({"url":"x"})"), std::string(R"({"url":"file:///etc/passwd"})"),
        std::string(R"({"url":"/dev/video0"})"), std::string(R"({"url":"v4l2:///dev/video0"})"),
        std::string(R"({"url":"rtsp://r.example/live"})"), std::string(R"({"url":"http://r.example/v.mp4"})"), huge}) {
    SCOPED_TRACE(fields.substr(0, 80));
    const auto stream = map_ytdlp_stream(json::parse(fields), "abc");
    ASSERT_FALSE(stream.has_value());
    // Every rejection yields the same message, which names the video id that was passed in rather
    // than anything from the fields.
    EXPECT_EQ(stream.error().text(), "no directly-playable https format for abc (DRM-only or extraction changed)");
  }
}

}  // namespace
}  // namespace zuno::backend::ytdlp
