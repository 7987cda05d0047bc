/*
 * Tests the live backend against a local HTTP test server that stands in for the internal API's
 * search, next and browse endpoints. Each test routes those endpoints to a fixed body, a recorded
 * answer from the shared data, a small answer from the client's own tests, or a handler that
 * inspects the request. It then builds a fresh LiveBackend aimed at the server, calls one
 * operation, and checks both the mapped records and the JSON bodies the server received. Tests
 * that need recorded answers skip when the shared data is absent. Later tests check error
 * prefixes, the shape checks on channel, playlist and video ids, and comment initials.
 */
#include "src/backend/live/live_backend.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/backend/live/live_records.h"
#include "src/model/links.h"
#include "support/http_test_server.h"
#include "support/site_id_cases.h"
#include "support/test_support.h"

namespace zuno::backend::live {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

// Small answers of the internal API client's own tests.
std::string fixture(const std::string& name) {
  // An absent or unreadable file yields an empty string rather than a test failure, unlike
  // recorded below; binary mode plus the rdbuf copy keep the bytes unchanged.
  std::ifstream in(std::filesystem::path(ZUNO_SOURCE_DIR) / "tests/lib/innertube/fixtures" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every test gets its own server, so the request log that tests inspect through server.requests()
// starts empty.
class LiveBackendTest : public ::testing::Test {
 protected:
  // Answers requests to the endpoint through the handler, or with a fixed body and status.
  void answer(const std::string& endpoint, std::function<HttpReply(const ReceivedRequest&)> handler) {
    // The route prefix must match the base_url set in backend(). Tests that register an endpoint
    // again mid-test expect the newer answer to be served.
    server.route("/youtubei/v1/" + endpoint, std::move(handler));
  }
  void answer(const std::string& endpoint, std::string body, int status = 200) {
    // The body is moved into the handler once and served for every request to the endpoint. The
    // content type is always JSON, even for plain bodies such as "gone".
    answer(endpoint, [body = std::move(body), status](const ReceivedRequest&) {
      return HttpReply::text(status, body, "application/json");
    });
  }
  // A recorded answer of the shared data; a missing file fails the test (tests skip first when the whole
  // shared data is absent).
  std::string recorded(const std::string& file) {
    std::string body = zuno::testing::read_shared_data("innertube/" + file);
    // ADD_FAILURE is non-fatal, so the test runs on with an empty body and then fails at its own
    // parsing checks.
    if (body.empty()) ADD_FAILURE() << "shared data innertube/" << file << " is missing";
    return body;
  }

  // Each call builds a new backend with no state carried over from earlier calls. The 1ms retry
  // delay keeps the three tries per server error, counted at the end of
  // EveryOperationPrefixesItsFailure, fast.
  LiveBackend backend() const {
    innertube::ClientOptions options;
    options.base_url = server.url("/youtubei/v1");
    options.timeout = 10s;
    // The 10s timeout only bounds a hung request; the local server answers at once.
    options.retry_delay = 1ms;
    return LiveBackend(options);
  }

  static bool have_shared_data() { return zuno::testing::shared_data_available(); }

  HttpTestServer server;
};

// The do-while wrapper makes the macro a single statement. GTEST_SKIP returns from the enclosing
// function, so it has to be used directly in a test body.
#define REQUIRE_SHARED_DATA()                                          \
  do {                                                                 \
    if (!have_shared_data()) GTEST_SKIP() << "shared data is missing"; \
  } while (false)

// Both the factory and the fixture-built backend report the same mode name. The two unsupported
// operations fail with fixed texts.
TEST_F(LiveBackendTest, NamesItselfByItsModeAndKeepsTheFailingDefaults) {
  const auto made = make_live_backend();
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ((*made)->name(), "no_botguard (metadata only)");
  LiveBackend live = backend();
  EXPECT_EQ(live.name(), "no_botguard (metadata only)");
  const auto playlist = live.playlist("PL1");
  ASSERT_FALSE(playlist.has_value());
  EXPECT_EQ(playlist.error().text(), "this backend cannot resolve playlists");
  const auto stream = live.resolve_stream("abc");
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().text(), "this backend cannot resolve a playback source");
  // The unsupported operations fail before any request reaches the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LiveBackendTest, SearchGivesSearchVideoRecordsInOrder) {
  REQUIRE_SHARED_DATA();
  // search reads the recorded answer, and the test expects twenty video records in the answer's
  // order.
  answer("search", recorded("search_videos.json"));
  const auto result = backend().search("test");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const auto* videos = result->as_videos();
  ASSERT_NE(videos, nullptr);
  ASSERT_EQ(videos->size(), 20u);
  const model::Video& first = videos->front();
  EXPECT_EQ(first.id, "Z8KYabgkMbw");
  // A record's seed equals its id, and a channel_seed equals its channel_id.
  EXPECT_EQ(first.seed, "Z8KYabgkMbw");
  EXPECT_EQ(first.title, "Blind Test TOUT GENRE | 140 extraits");
  EXPECT_EQ(first.channel_id, "UCuEBTg6pcG7s3PpPGRtFKQA");
  EXPECT_EQ(first.channel_seed, "UCuEBTg6pcG7s3PpPGRtFKQA");
  EXPECT_EQ(first.channel_name, "Blind Test & Chill");
  EXPECT_EQ(first.channel_avatar_url,
            "https://yt3.ggpht.com/C4_UVIJWE72HNx2i-vqEPbseoMp_WJporYg2oJSz9dRb26t5Wpn5YwfQbuDe292dp_1N5YE8="
            "s68-c-k-c0x00ffffff-no-rj");
  EXPECT_EQ(first.views, 390201u);
  EXPECT_EQ(first.duration, 2840u);
  EXPECT_EQ(first.published, "9 months ago");
  EXPECT_TRUE(first.description.starts_with("Bienvenue sur ce Blind Test"));
  // The default thumbnail of the id, not one of the answer's images.
  EXPECT_EQ(first.thumbnail_url, "https://i.ytimg.com/vi/Z8KYabgkMbw/hqdefault.jpg");
  // Entries mapped from result lists carry the category "Search"; video() below gives "Video"
  // instead.
  EXPECT_EQ(first.category, "Search");
  // A search row gives no like count, so likes stays 0.
  EXPECT_EQ(first.likes, 0u);
  EXPECT_FALSE(first.live);
  EXPECT_EQ((*videos)[2].id, "UEQSkaqrMZA");
  // The search text travels as the "query" field of the JSON request body.
  EXPECT_EQ(nlohmann::json::parse(server.requests().at(0).body)["query"], "test");
}

// A single mixed answer is read two ways: search() keeps only its video rows, while
// map_search_items also returns channel and playlist rows.
TEST_F(LiveBackendTest, SearchDropsPlaylistAndChannelRowsThatMapSearchItemsKeeps) {
  answer("search", fixture("search_mixed.json"));
  LiveBackend live = backend();
  const auto result = live.search("cats");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  ASSERT_EQ(result->as_videos()->size(), 2u);
  EXPECT_EQ(result->as_videos()->at(0).id, "livelive001");
  // The first row is a live entry, and its live flag survives the mapping.
  EXPECT_TRUE(result->as_videos()->at(0).live);
  EXPECT_EQ(result->as_videos()->at(0).channel_name, "Streamer");
  // A row without a creator is "Unknown".
  EXPECT_EQ(result->as_videos()->at(1).channel_name, "Unknown");

  const auto items = live.map_search_items("cats");
  ASSERT_TRUE(items.has_value()) << items.error().text();
  // The video lists of both calls must compare equal element by element.
  EXPECT_EQ(items->videos, *result->as_videos());
  ASSERT_EQ(items->channels.size(), 2u);
  // Channel rows keep the answer's order.
  const model::Channel& handle_era = items->channels[0];
  EXPECT_EQ(handle_era.id, "UChandleera0000000000001");
  EXPECT_EQ(handle_era.seed, "UChandleera0000000000001");
  EXPECT_EQ(handle_era.name, "Handle Era");
  EXPECT_EQ(handle_era.handle, "@handleera");
  EXPECT_EQ(handle_era.subscribers, 1200000u);
  EXPECT_TRUE(handle_era.verified);
  EXPECT_EQ(handle_era.description, "Videos about cats");
  // The largest avatar, made absolute.
  EXPECT_EQ(handle_era.avatar_url, "https://yt3.ggpht.com/handle=s176");
  // A channel row without a banner gets an empty banner_url.
  EXPECT_EQ(handle_era.banner_url, "");
  EXPECT_EQ(items->channels[1].handle, "@oldstyle");
  // The second channel row has no avatar, so avatar_url stays empty rather than falling back.
  EXPECT_EQ(items->channels[1].avatar_url, "");

  ASSERT_EQ(items->playlists.size(), 3u);
  // Rows hold the expected playlist fields in answer order. The last row has no owner or image, so
  // it reads as an empty channel id, "Unknown", no thumbnail and a count of 0.
  struct Row {
    std::string id;
    std::string title;
    std::string channel_id;
    std::string channel_name;
    std::string thumbnail;
    std::uint64_t count;
  };
  const std::vector<Row> rows = {
      {"PLrenderer", "Renderer Playlist", "UCowner10000000000000000", "Owner One",
       "https://i.ytimg.com/vi/aaaaaaaaaaa/hqdefault.jpg", 12},
      {"PLlockup", "Lockup Playlist", "UCowner20000000000000000", "Owner Two",
       "https://i.ytimg.com/vi/bbbbbbbbbbb/hqdefault.jpg", 1024},
      {"RDmix", "Mix - Something", "", "Unknown", "", 0},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const model::Playlist& playlist = items->playlists[i];
    // SCOPED_TRACE labels any failure in this iteration with the row's id.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(playlist.id, row.id);
    EXPECT_EQ(playlist.seed, row.id);
    EXPECT_EQ(playlist.title, row.title);
    EXPECT_EQ(playlist.channel_id, row.channel_id);
    EXPECT_EQ(playlist.channel_name, row.channel_name);
    EXPECT_EQ(playlist.thumbnail_url, row.thumbnail);
    // Search rows never list a playlist's videos; only fetch_live_playlist fills video_ids.
    EXPECT_TRUE(playlist.video_ids.empty());
    EXPECT_EQ(playlist.video_count, row.count);
  }
}

// Only the entry count and the request body are checked here, not the order of the entries.
TEST_F(LiveBackendTest, PopularSearchSortsByViewsAmongVideos) {
  REQUIRE_SHARED_DATA();
  answer("search", recorded("search_videos.json"));
  const auto result = backend().popular_search("news");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->as_videos()->size(), 20u);
  const nlohmann::json body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["query"], "news");
  // popular_search sends this fixed params value next to the query.
  EXPECT_EQ(body["params"], "CAMSAhAB");
}

// video() maps a watch answer from the next endpoint into a single record.
TEST_F(LiveBackendTest, VideoIsTheWatchPagesRecord) {
  REQUIRE_SHARED_DATA();
  answer("next", recorded("next_video_details.json"));
  const auto result = backend().video("M4gD1WSo5mA");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const model::Video* video = result->as_video();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->id, "M4gD1WSo5mA");
  EXPECT_EQ(video->seed, "M4gD1WSo5mA");
  EXPECT_EQ(video->title,
            "William Fisher, CopyrightX: Lecture 3.2, The Subject Matter of Copyright: Drama and choreography");
  EXPECT_EQ(video->channel_id, "UCuLGmD72gJDBwmLw06X58SA");
  EXPECT_EQ(video->channel_seed, "UCuLGmD72gJDBwmLw06X58SA");
  EXPECT_EQ(video->channel_name, "The Berkman Klein Center for Internet & Society");
  EXPECT_EQ(video->channel_avatar_url,
            "https://yt3.ggpht.com/ytc/AIdro_krAkkJCCdO7F012_tlFVc-1xZoKHFvw7w_ye-S8Omo2A=s176-c-k-c0x00ffffff-no-rj");
  // The watch answer gives a dated published text, where search rows give a relative one.
  EXPECT_EQ(video->published, "28 Jan 2015");
  EXPECT_TRUE(video->description.starts_with("The terms on which this lecture may be used"));
  EXPECT_EQ(video->thumbnail_url, "https://i.ytimg.com/vi/M4gD1WSo5mA/hqdefault.jpg");
  EXPECT_EQ(video->category, "Video");
  EXPECT_EQ(video->views, 12916u);
  EXPECT_EQ(video->likes, 72u);
  // The watch answer's mapping gives no length, so duration stays 0.
  EXPECT_EQ(video->duration, 0u);
  EXPECT_FALSE(video->live);
  // The enrichment fields, sponsor segments and comments are left at their defaults by video().
  EXPECT_FALSE(video->dearrow_title.has_value());
  EXPECT_FALSE(video->dearrow_thumb);
  EXPECT_TRUE(video->sponsor.empty());
  EXPECT_TRUE(video->comments.empty());
  // The id travels as "videoId" in the next request body.
  EXPECT_EQ(nlohmann::json::parse(server.requests().at(0).body)["videoId"], "M4gD1WSo5mA");
}

// This answer hides its like count and is live, so likes and duration both stay 0.
TEST_F(LiveBackendTest, VideoWithHiddenLikesHasNoLikesAndNoLength) {
  answer("next", fixture("next_full.json"));
  const auto result = backend().video("abcdefghijk");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const model::Video* video = result->as_video();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->likes, 0u);
  EXPECT_EQ(video->duration, 0u);
  EXPECT_TRUE(video->live);
  EXPECT_EQ(video->views, 1234u);
  EXPECT_EQ(video->thumbnail_url, model::default_thumbnail_url("abcdefghijk"));
  EXPECT_EQ(video->channel_avatar_url, "https://yt3.ggpht.com/owner=s48");
}

// related() reads the recommendations of the same watch answer that video() maps.
TEST_F(LiveBackendTest, RelatedAreTheWatchPagesRecommendations) {
  REQUIRE_SHARED_DATA();
  answer("next", recorded("next_video_details.json"));
  const auto result = backend().related("M4gD1WSo5mA");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const auto* videos = result->as_videos();
  ASSERT_NE(videos, nullptr);
  ASSERT_EQ(videos->size(), 20u);
  const model::Video& first = videos->front();
  EXPECT_EQ(first.id, "2GGE_ToREPw");
  EXPECT_EQ(first.channel_id, "UCuLGmD72gJDBwmLw06X58SA");
  EXPECT_EQ(first.duration, 1446u);
  EXPECT_EQ(first.views, 21000u);
  EXPECT_EQ(first.published, "11 years ago");
  EXPECT_EQ(first.category, "Search");
  EXPECT_EQ(first.thumbnail_url, "https://i.ytimg.com/vi/2GGE_ToREPw/hqdefault.jpg");
  EXPECT_EQ(videos->back().id, "CCKPAkphTgA");
}

// channel() reads one browse answer for the channel's record and the entries of its videos tab.
TEST_F(LiveBackendTest, ChannelIsItsRecordWithTheVideosTab) {
  REQUIRE_SHARED_DATA();
  answer("browse", recorded("channel_videos_browse.json"));
  const auto result = backend().channel("UCTwECeGqMZee77BjdoYtI2Q");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const api::ChannelPage* page = result->as_channel();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->channel.id, "UCTwECeGqMZee77BjdoYtI2Q");
  EXPECT_EQ(page->channel.seed, "UCTwECeGqMZee77BjdoYtI2Q");
  EXPECT_EQ(page->channel.name, "Creative Commons");
  EXPECT_EQ(page->channel.handle, "@creativecommons");
  EXPECT_EQ(page->channel.subscribers, 8840u);
  EXPECT_FALSE(page->channel.verified);
  EXPECT_TRUE(page->channel.description.starts_with("A nonprofit building"));
  EXPECT_EQ(page->channel.avatar_url,
            "https://yt3.googleusercontent.com/ytc/AIdro_lSk0TpqM-SxI52i5LwI00Y_84Dd-2NLmGa8CsSNoFDF7E="
            "s900-c-k-c0x00ffffff-no-rj");
  // No banner is given in this answer, so banner_url is empty.
  EXPECT_EQ(page->channel.banner_url, "");
  ASSERT_EQ(page->uploads.size(), 30u);
  // Every upload takes its channel id and name from the page, not from its own row.
  for (const model::Video& upload : page->uploads) {
    SCOPED_TRACE(upload.id);
    EXPECT_EQ(upload.channel_id, "UCTwECeGqMZee77BjdoYtI2Q");
    EXPECT_EQ(upload.channel_name, "Creative Commons");
    EXPECT_EQ(upload.category, "Search");
  }
  EXPECT_EQ(page->uploads[0].id, "BD-LB23rRBE");
  EXPECT_EQ(page->uploads[0].duration, 4054u);
  EXPECT_EQ(page->uploads[0].views, 28u);
  const nlohmann::json body = nlohmann::json::parse(server.requests().at(0).body);
  // The channel id is sent as the browseId unchanged; playlists below get a "VL" prefix.
  EXPECT_EQ(body["browseId"], "UCTwECeGqMZee77BjdoYtI2Q");
}

// A browse answer with metadata alone still maps: the handle falls back to the external id,
// subscribers to 0, and uploads to an empty list.
TEST_F(LiveBackendTest, ChannelWithoutHandleUsesItsId) {
  answer("browse",
         R"({"metadata":{"channelMetadataRenderer":{"title":"Plain","externalId":"UCplainplainplainplain00"}}})");
  const auto result = backend().channel("UCplainplainplainplain00");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->as_channel()->channel.handle, "UCplainplainplainplain00");
  EXPECT_EQ(result->as_channel()->channel.subscribers, 0u);
  EXPECT_TRUE(result->as_channel()->uploads.empty());
}

TEST_F(LiveBackendTest, TrendingOf2025AndItsWithdrawalIn2026) {
  REQUIRE_SHARED_DATA();
  // First a recorded listing answer that maps to 49 entries.
  answer("browse", recorded("trending_FEtrending_2025-07.json"));
  const auto listed = backend().trending();
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  ASSERT_EQ(listed->as_videos()->size(), 49u);
  EXPECT_EQ(listed->as_videos()->front().id, "CgCVZdcKcqY");
  EXPECT_EQ(listed->as_videos()->front().views, 33295051u);
  EXPECT_EQ(listed->as_videos()->front().duration, 194u);

  // Re-routing browse to a recorded 400 answer turns the same call into a failure.
  answer("browse", recorded("trending_FEtrending_400.json"), 400);
  const auto withdrawn = backend().trending();
  ASSERT_FALSE(withdrawn.has_value());
  // The error joins the operation name, the status, the server host and the message carried in the
  // JSON answer.
  EXPECT_EQ(withdrawn.error().text(),
            "trending: HTTP status 400 from 127.0.0.1: Request contains an invalid argument.");
}

// comments() makes two next requests: the watch page by videoId, then the first comments page by
// the continuation token found in the watch answer.
TEST_F(LiveBackendTest, CommentsFetchTheWatchPageThenItsFirstCommentsPage) {
  REQUIRE_SHARED_DATA();
  const std::string page = recorded("comments_next_continuation.json");
  const std::string watch = fixture("next_full.json");
  answer("next", [page, watch](const ReceivedRequest& request) {
    // The handler tells the two requests apart by whether the request body has a "continuation"
    // key.
    const bool continuation = nlohmann::json::parse(request.body).contains("continuation");
    return HttpReply::text(200, continuation ? page : watch, "application/json");
  });
  const auto comments = backend().comments("abcdefghijk");
  ASSERT_TRUE(comments.has_value()) << comments.error().text();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body)["videoId"], "abcdefghijk");
  // COMMENTS_TOKEN is the token written in next_full.json.
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["continuation"], "COMMENTS_TOKEN");

  ASSERT_EQ(comments->size(), 3u);
  const model::Comment& first = comments->front();
  EXPECT_EQ(first.author, "@Nicky-mg4up");
  // The author's name is one word starting with "@", so the initials are that first character
  // alone.
  EXPECT_EQ(first.initials, "@");
  EXPECT_EQ(first.text, "Category: Education (now in 1080p)");
  EXPECT_EQ(first.likes, 1u);
  EXPECT_EQ(first.time_ago, "9 years ago");
  EXPECT_TRUE(first.hearted);
  EXPECT_FALSE(first.pinned);
  EXPECT_EQ(first.replies, 0u);
  EXPECT_EQ((*comments)[1].author, "@LicensedTaddus");
  EXPECT_EQ((*comments)[1].likes, 0u);
  EXPECT_FALSE((*comments)[1].hearted);
}

// A watch answer that yields no comments gives an empty list, not an error, and no continuation
// request is made.
TEST_F(LiveBackendTest, CommentsTurnedOffAreAnEmptyListWithoutASecondRequest) {
  REQUIRE_SHARED_DATA();
  answer("next", recorded("next_video_details.json"));
  const auto comments = backend().comments("M4gD1WSo5mA");
  ASSERT_TRUE(comments.has_value()) << comments.error().text();
  EXPECT_TRUE(comments->empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

// Builds a page of 75 threads whose text, author and counts live in separate entity mutations
// joined by key. Thread 0 is pinned and thread 1 has no author.
TEST_F(LiveBackendTest, APageOf75CommentsGives60WithPinsAndUnknownAuthors) {
  nlohmann::json items = nlohmann::json::array();
  nlohmann::json mutations = nlohmann::json::array();
  for (int i = 0; i < 75; ++i) {
    const std::string key = fmt::format("c{}", i);
    // Each thread names its comment by commentKey; pinnedText is non-empty only for thread 0.
    items.push_back(
        {{"commentThreadRenderer",
          {{"commentViewModel",
            {{"commentViewModel", {{"commentKey", key}, {"pinnedText", i == 0 ? "Pinned by @maker" : ""}}}}}}}});
    // The like count is written as a string equal to the index, and the reply count is always "3".
    nlohmann::json payload = {{"properties", {{"commentId", key}, {"content", {{"content", "text " + key}}}}},
                              {"toolbar", {{"likeCountNotliked", std::to_string(i)}, {"replyCount", "3"}}}};
    // Leaving out the author of thread 1 checks the "Unknown" fallback.
    if (i != 1) payload["author"] = {{"displayName", "viewer number " + std::to_string(i)}, {"channelId", "UC" + key}};
    // The mutation's entityKey equals the thread's commentKey; that is the join the backend has to
    // make.
    mutations.push_back({{"entityKey", key}, {"payload", {{"commentEntityPayload", payload}}}});
  }
  const nlohmann::json page = {
      {"onResponseReceivedEndpoints", {{{"reloadContinuationItemsCommand", {{"continuationItems", items}}}}}},
      {"frameworkUpdates", {{"entityBatchUpdate", {{"mutations", mutations}}}}}};
  const std::string watch = fixture("next_full.json");
  // The page is serialized once and captured as a string for the handler.
  answer("next", [page = page.dump(), watch](const ReceivedRequest& request) {
    const bool continuation = nlohmann::json::parse(request.body).contains("continuation");
    return HttpReply::text(200, continuation ? page : watch, "application/json");
  });

  const auto comments = backend().comments("abcdefghijk");
  ASSERT_TRUE(comments.has_value()) << comments.error().text();
  // Seventy-five threads give the first sixty, in order, as the last checked entry c59 shows.
  ASSERT_EQ(comments->size(), 60u);
  EXPECT_TRUE((*comments)[0].pinned);
  EXPECT_EQ((*comments)[0].author, "viewer number 0");
  // "viewer number 0" gives the uppercased first characters of its first two words.
  EXPECT_EQ((*comments)[0].initials, "VN");
  EXPECT_FALSE((*comments)[2].pinned);
  EXPECT_EQ((*comments)[1].author, "Unknown");
  EXPECT_EQ((*comments)[1].initials, "U");
  EXPECT_EQ((*comments)[59].text, "text c59");
  // Counts given as strings are parsed: likeCountNotliked "59" becomes 59 and replyCount "3"
  // becomes 3.
  EXPECT_EQ((*comments)[59].likes, 59u);
  EXPECT_EQ((*comments)[59].replies, 3u);
}

// Each of the two comment steps names itself and the video in its error.
TEST_F(LiveBackendTest, CommentFailuresNameTheStepAndTheVideo) {
  answer("next", "gone", 404);
  const auto details = backend().comments("abcdefghijk");
  ASSERT_FALSE(details.has_value());
  // The body "gone" is not JSON, so nothing follows the host, unlike the 400 answer in the
  // trending test.
  EXPECT_EQ(details.error().text(), "comments details abcdefghijk: HTTP status 404 from 127.0.0.1");

  const std::string watch = fixture("next_full.json");
  answer("next", [watch](const ReceivedRequest& request) {
    const bool continuation = nlohmann::json::parse(request.body).contains("continuation");
    // Only the continuation request gets HTML, so the watch step succeeds and the page step fails
    // parsing.
    return continuation ? HttpReply::text(200, "<html>", "text/html") : HttpReply::text(200, watch, "application/json");
  });
  const auto page = backend().comments("abcdefghijk");
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().text(), "comments page abcdefghijk: the answer is not valid JSON");
}

// fetch_live_playlist returns the playlist record together with its mapped entries.
TEST_F(LiveBackendTest, FetchLivePlaylistGivesTheRecordAndItsEntries) {
  REQUIRE_SHARED_DATA();
  answer("browse", recorded("playlist_browse.json"));
  const auto result = backend().fetch_live_playlist("PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const model::Playlist& playlist = result->playlist;
  EXPECT_EQ(playlist.id, "PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh");
  EXPECT_EQ(playlist.seed, "PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh");
  EXPECT_EQ(playlist.title, "C++ Template Metaprogramming");
  EXPECT_EQ(playlist.channel_id, "UCQCZ3qqDuojo9w9BrEE5nhw");
  EXPECT_EQ(playlist.channel_name, "BitsOfQ");
  EXPECT_EQ(playlist.thumbnail_url,
            "https://i.ytimg.com/vi/VBI6TSo8Zog/hqdefault.jpg?sqp=-oaymwEXCNACELwBSFryq4qpAwkIARUAAIhCGAE=&rs="
            "AOn4CLAD6l8vMDTql74ING-C4u7fdraBcA");
  EXPECT_EQ(playlist.video_count, 14u);
  ASSERT_EQ(result->entries.size(), 14u);
  ASSERT_EQ(playlist.video_ids.size(), 14u);
  // video_ids mirrors the entries' ids one for one, in the same order.
  for (std::size_t i = 0; i < result->entries.size(); ++i) EXPECT_EQ(playlist.video_ids[i], result->entries[i].id);
  EXPECT_EQ(result->entries[0].id, "VBI6TSo8Zog");
  EXPECT_EQ(result->entries[0].duration, 1015u);
  EXPECT_EQ(result->entries[0].channel_name, "BitsOfQ");
  // The playlist id is sent with a "VL" prefix as the browseId.
  EXPECT_EQ(nlohmann::json::parse(server.requests().at(0).body)["browseId"], "VLPLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh");
}

TEST_F(LiveBackendTest, PlaylistWithoutOwnerOrImagesFallsBack) {
  answer("browse", fixture("playlist_shapes.json"));
  const auto ownerless = backend().fetch_live_playlist("PLownerless");
  ASSERT_TRUE(ownerless.has_value()) << ownerless.error().text();
  EXPECT_EQ(ownerless->playlist.channel_name, "Unknown");
  EXPECT_EQ(ownerless->playlist.channel_id, "");
  // video_count stays 0 even with two entries, so it is not taken from the entry count.
  EXPECT_EQ(ownerless->playlist.video_count, 0u);
  EXPECT_EQ(ownerless->entries.size(), 2u);

  // No image of its own: the first entry's thumbnail; no entries either: none.
  answer("browse", R"({"metadata":{"playlistMetadataRenderer":{"title":"Bare"}},
    "onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[
      {"playlistVideoRenderer":{"videoId":"eeeeeeeeeee"}}]}}]})");
  const auto bare = backend().fetch_live_playlist("PLbare");
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  // With no image of its own, the thumbnail is the default one of the first entry's id.
  EXPECT_EQ(bare->playlist.thumbnail_url, "https://i.ytimg.com/vi/eeeeeeeeeee/hqdefault.jpg");
  answer("browse", R"({"metadata":{"playlistMetadataRenderer":{"title":"Empty"}}})");
  const auto empty = backend().fetch_live_playlist("PLempty");
  ASSERT_TRUE(empty.has_value()) << empty.error().text();
  EXPECT_EQ(empty->playlist.thumbnail_url, "");
  EXPECT_TRUE(empty->entries.empty());
}

// All three endpoints answer 503, and each operation's error must start with its own label.
// popular_search also quotes the query, and the playlist call names the id.
TEST_F(LiveBackendTest, EveryOperationPrefixesItsFailure) {
  answer("search", "down", 503);
  answer("next", "down", 503);
  answer("browse", "down", 503);
  LiveBackend live = backend();
  const std::string cause = "HTTP status 503 from 127.0.0.1";
  // run gives the error text, or nullopt when the call unexpectedly succeeds.
  struct Case {
    std::string expected;
    std::function<std::optional<std::string>()> run;
  };
  // Generic, so that one helper serves each operation's result type.
  const auto text_of = [](const auto& outcome) -> std::optional<std::string> {
    if (outcome.has_value()) return std::nullopt;
    return outcome.error().text();
  };
  // The lambdas capture the single backend by reference, so all cases share it.
  const std::vector<Case> cases = {
      {"search: " + cause, [&] { return text_of(live.search("q")); }},
      {"popular_search \"news\": " + cause, [&] { return text_of(live.popular_search("news")); }},
      {"video: " + cause, [&] { return text_of(live.video("v")); }},
      {"related: " + cause, [&] { return text_of(live.related("v")); }},
      {"channel: " + cause, [&] { return text_of(live.channel("UCx")); }},
      {"trending: " + cause, [&] { return text_of(live.trending()); }},
      {"search_items: " + cause, [&] { return text_of(live.map_search_items("q")); }},
      {"playlist PLx: " + cause, [&] { return text_of(live.fetch_live_playlist("PLx")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Comparing an optional with a string fails on nullopt, so an unexpected success is reported
    // as a mismatch.
    EXPECT_EQ(c.run(), c.expected);
  }
  // Server errors were tried three times each.
  EXPECT_EQ(server.requests().size(), 3 * cases.size());
}

// A creator link as the internal API writes it.
std::string owner_runs(const std::string& channel_id) {
  // The id is JSON-encoded with dump, so ids holding quotes or backslashes still give a valid
  // answer body.
  return R"({"runs":[{"text":"C","navigationEndpoint":{"browseEndpoint":{"browseId":)" +
         nlohmann::json(channel_id).dump() + "}}}]}";
}

// items must be the text of a JSON array; it is wrapped in the nested search results path that
// search and map_search_items read.
std::string search_answer(const std::string& items) {
  return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[)"
         R"({"itemSectionRenderer":{"contents":)" +
         items + "}}]}}}}}";
}

// Channel ids and handles in the internal API's answers become subscription keys, addresses and links pushed to
// paired devices: a creator named in any other shape is read as not named (a channel page's own id as the channel
// asked for, a handle as the channel's id) and the rest of the answer is kept. An item whose own id has the wrong
// shape is skipped, a watch answer about a video id of the wrong shape is refused, its error quoting a short part,
// and a playlist id of the wrong shape is not even asked for. The real forms are taken in every place.
TEST_F(LiveBackendTest, CreatorsOfNoShapeAreDroppedAndIdsOfNoShapeRefused) {
  // One backend serves every place; each read re-routes its endpoint right before calling it.
  LiveBackend live = backend();
  const std::string channel_id = "UCuLGmD72gJDBwmLw06X58SA";
  const std::string playlist_id = "PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM";
  // Encodes the text as a JSON string literal, quotes included.
  const auto quoted = [](const std::string& text) { return nlohmann::json(text).dump(); };
  using Read = zuno::testing::IdRead;
  // A failed call becomes a Read holding its error text and two empty strings; a success is passed
  // to pick.
  const auto read_of = [](const auto& outcome, const auto& pick) -> Read {
    if (!outcome.has_value()) return {outcome.error().text(), {}, {}};
    return pick(*outcome);
  };
  // Exactly one item must come out; an empty list reads as the error "skipped", which is how a
  // skipped row is told apart from a kept one.
  const auto only = [](const auto& list, const auto& pick) -> Read {
    if (list.size() != 1) return {list.empty() ? "skipped" : "more than the one item", {}, {}};
    return pick(list.front());
  };
  std::vector<std::string> channel_ids;
  std::vector<std::string> handles;
  // References starting with '@' are handles, and the rest are channel ids.
  for (const std::string& reference : zuno::testing::real_channel_references()) {
    (reference.starts_with('@') ? handles : channel_ids).push_back(reference);
  }
  std::vector<std::string> hostile_handles;
  for (const std::string& id : zuno::testing::hostile_ids()) {
    if (id.starts_with('@')) hostile_handles.push_back(id);
  }
  // A second, ordinary entry placed after the one under test must survive, so a bad creator cannot
  // drop the rest of the answer.
  const std::string plain_video = R"({"videoRenderer":{"videoId":"abcdefghijk","title":{"simpleText":"U"}}})";
  struct Place {
    const char* name;
    std::vector<std::string> real;
    std::vector<std::string> hostile;
    // What a hostile id reads as; none when the answer is refused or the item skipped.
    std::optional<std::string> hostile_reads_as;
    std::function<Read(const std::string& id)> read;
  };
  const std::vector<Place> places = {
      {"a search entry's creator", zuno::testing::real_channel_references(),
       zuno::testing::hostile_channel_references(), "",
       [&](const std::string& id) {
         answer("search", search_answer(R"([{"videoRenderer":{"videoId":"dQw4w9WgXcQ","title":{"simpleText":"T"},)"
                                        R"("ownerText":)" +
                                        owner_runs(id) + "}}," + plain_video + "]"));
         return read_of(live.search("q"), [](const api::BackendResult& result) {
           const std::vector<model::Video>& videos = *result.as_videos();
           // Fewer than two entries means a bad creator cost more than its own field.
           if (videos.size() != 2) return Read{"entries lost", {}, {}};
           return Read{std::nullopt, videos[0].channel_id, videos[0].title};
         });
       }},
      {"a search row's channel id", channel_ids, zuno::testing::hostile_channel_references(), std::nullopt,
       [&](const std::string& id) {
         answer("search",
                search_answer(R"([{"channelRenderer":{"title":{"simpleText":"T"},"channelId":)" + quoted(id) + "}}]"));
         return read_of(live.map_search_items("q"), [&](const api::SearchItems& items) {
           return only(items.channels, [](const model::Channel& c) { return Read{std::nullopt, c.id, c.name}; });
         });
       }},
      {"a search row's handle", handles, hostile_handles, channel_id,
       [&](const std::string& id) {
         // The handle is placed in subscriberCountText while the channelId stays real, so only the
         // handle is under test.
         answer("search",
                search_answer(R"([{"channelRenderer":{"title":{"simpleText":"T"},"channelId":)" + quoted(channel_id) +
                              R"(,"subscriberCountText":{"simpleText":)" + quoted(id) + "}}}]"));
         return read_of(live.map_search_items("q"), [&](const api::SearchItems& items) {
           return only(items.channels, [](const model::Channel& c) { return Read{std::nullopt, c.handle, c.name}; });
         });
       }},
      {"a search row's playlist id", zuno::testing::real_playlist_ids(), zuno::testing::hostile_ids(), std::nullopt,
       [&](const std::string& id) {
         answer("search", search_answer(R"([{"playlistRenderer":{"title":{"simpleText":"T"},"playlistId":)" +
                                        quoted(id) + "}}]"));
         return read_of(live.map_search_items("q"), [&](const api::SearchItems& items) {
           return only(items.playlists, [](const model::Playlist& p) { return Read{std::nullopt, p.id, p.title}; });
         });
       }},
      {"a search row playlist's owner", zuno::testing::real_channel_references(),
       zuno::testing::hostile_channel_references(), "",
       [&](const std::string& id) {
         answer("search", search_answer(R"([{"playlistRenderer":{"title":{"simpleText":"T"},"playlistId":)" +
                                        quoted(playlist_id) + R"(,"shortBylineText":)" + owner_runs(id) + "}}]"));
         return read_of(live.map_search_items("q"), [&](const api::SearchItems& items) {
           return only(items.playlists, [](const model::Playlist& p) {
             return Read{std::nullopt, p.channel_id, p.title};
           });
         });
       }},
      {"a watch page's video id",
       {"dQw4w9WgXcQ"},
       {zuno::testing::hostile_ids().front(), "a/b", "https://evil.example/v", "x y", std::string(1 << 20, 'v')},
       std::nullopt,
       [&](const std::string& id) {
         // The answer names its own video id in currentVideoEndpoint, while the call always asks
         // for the same real id.
         answer("next", R"({"currentVideoEndpoint":{"watchEndpoint":{"videoId":)" + quoted(id) +
                            R"(}},"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[)"
                            R"({"videoPrimaryInfoRenderer":{"title":{"simpleText":"T"}}}]}}}}})");
         return read_of(live.video("dQw4w9WgXcQ"), [](const api::BackendResult& result) {
           return Read{std::nullopt, result.as_video()->id, result.as_video()->title};
         });
       }},
      {"a watch page's creator", zuno::testing::real_channel_references(), zuno::testing::hostile_channel_references(),
       "",
       [&](const std::string& id) {
         answer("next", R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[)"
                        R"({"videoPrimaryInfoRenderer":{"title":{"simpleText":"T"}}},)"
                        R"({"videoSecondaryInfoRenderer":{"owner":{"videoOwnerRenderer":{"title":)" +
                            owner_runs(id) + "}}}}]}}}}}");
         return read_of(live.video("dQw4w9WgXcQ"), [](const api::BackendResult& result) {
           return Read{std::nullopt, result.as_video()->channel_id, result.as_video()->title};
         });
       }},
      {"a channel page's id", zuno::testing::real_channel_references(), zuno::testing::hostile_channel_references(),
       channel_id,
       [&](const std::string& id) {
         // The answer's external id is the value under test; a hostile one reads as the channel
         // asked for.
         answer("browse", R"({"metadata":{"channelMetadataRenderer":{"title":"T","externalId":)" + quoted(id) + "}}}");
         return read_of(live.channel(channel_id), [](const api::BackendResult& result) {
           return Read{std::nullopt, result.as_channel()->channel.id, result.as_channel()->channel.name};
         });
       }},
      {"a channel page's handle", handles, hostile_handles, channel_id,
       [&](const std::string& id) {
         // The handle is carried in the page header's metadata rows, next to a real external id.
         answer("browse", R"({"metadata":{"channelMetadataRenderer":{"title":"T","externalId":)" + quoted(channel_id) +
                              R"(}},"header":{"pageHeaderRenderer":{"content":{"pageHeaderViewModel":{"metadata":)"
                              R"({"contentMetadataViewModel":{"metadataRows":[{"metadataParts":[{"text":{"content":)" +
                              quoted(id) + "}}]}]}}}}}}}");
         return read_of(live.channel(channel_id), [](const api::BackendResult& result) {
           return Read{std::nullopt, result.as_channel()->channel.handle, result.as_channel()->channel.name};
         });
       }},
      {"a playlist's owner", zuno::testing::real_channel_references(), zuno::testing::hostile_channel_references(), "",
       [&](const std::string& id) {
         // The owner is read from the sidebar's secondary info.
         answer("browse", R"({"metadata":{"playlistMetadataRenderer":{"title":"T"}},)"
                          R"("sidebar":{"playlistSidebarRenderer":{"items":[)"
                          R"({"playlistSidebarSecondaryInfoRenderer":{"videoOwner":{"videoOwnerRenderer":{"title":)" +
                              owner_runs(id) + "}}}}]}}}");
         return read_of(live.fetch_live_playlist(playlist_id), [](const api::PlaylistPage& page) {
           return Read{std::nullopt, page.playlist.channel_id, page.playlist.title};
         });
       }},
      {"a playlist id asked for", zuno::testing::real_playlist_ids(), zuno::testing::hostile_ids(), std::nullopt,
       [&](const std::string& id) {
         answer("browse", R"({"metadata":{"playlistMetadataRenderer":{"title":"T"}}})");
         // Counting the log before and after isolates this call's requests from those of earlier
         // places.
         const std::size_t asked_before = server.requests().size();
         Read read = read_of(live.fetch_live_playlist(id), [&](const api::PlaylistPage& page) {
           // The answer is read as the playlist asked for.
           return Read{std::nullopt, id, page.playlist.title};
         });
         // A refused id never reaches the service.
         EXPECT_EQ(server.requests().size() - asked_before, read.error.has_value() ? 0u : 1u);
         return read;
       }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    // Each place feeds its real and hostile ids through its read and compares them with
    // hostile_reads_as.
    zuno::testing::expect_ids_read(place.real, place.hostile, place.hostile_reads_as, place.read);
  }
}

// Initials come from the first characters of the first two words. A two-byte first letter is kept
// whole and unchanged, a digit or '@' is kept as it is, tabs and the multi-byte wide space
// separate words, and a blank or empty name gives "?".
TEST(CommentInitials, FirstCharactersOfTheFirstTwoWords) {
  struct Case {
    std::string author;
    std::string initials;
  };
  const std::vector<Case> cases = {
      {"john ronald tolkien", "JR"},
      {"Ada Lovelace", "AL"},
      {"single", "S"},
      {"9lives cat", "9C"},
      {"\xC3\xA9mile zola", "\xC3\xA9Z"},
      {"@Nicky-mg4up", "@"},
      {"  spaced\t\tout  ", "SO"},
      {"\xE3\x80\x80wide\xE3\x80\x80space", "WS"},
      {"Unknown", "U"},
      {"   ", "?"},
      {"", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.author);
    EXPECT_EQ(comment_initials(c.author), c.initials);
  }
}

}  // namespace
}  // namespace zuno::backend::live
