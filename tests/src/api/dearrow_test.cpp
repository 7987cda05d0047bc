/*
 * Tests the DeArrow branding client in two ways: fetch_branding against a local HTTP server, and
 * branding_from_json on bodies given directly. The fixture routes /api/branding to a canned reply
 * and fetches through a client built from community_client_options, so every call carries the
 * shared user agent and limits. The ranking tests pass THUMBS as the thumbnail base. They pin the
 * rules: locked entries outrank votes, a later entry wins a tie, original entries are never
 * picked, unlocked negative votes are unusable, and unexpected shapes give an empty Branding
 * rather than an error.
 */
#include "src/api/dearrow.h"

#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/api/community_client.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/timing.h"
#include "tests/src/api/community_service_cases.h"

namespace zuno::api {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

// Thumbnail base handed to every call; the expected addresses are this base followed by
// /api/v1/getThumbnail with the video id and the chosen time.
constexpr const char* THUMBS = "https://thumbs.test";

class DeArrowClient : public ::testing::Test {
 protected:
  // The reply is captured by value and the route set again on each call, so a loop can give one
  // server a different answer per row before each fetch.
  void answer(HttpReply reply) {
    m_server.route("/api/branding", [reply](const ReceivedRequest&) { return reply; });
  }
  Result<Branding> fetch(std::string_view id = "abc") {
    return fetch_branding(m_client, id, m_server.base_url(), THUMBS);
  }
  // Returns the server's answer recorded in the shared expectation file, re-serialised as compact
  // JSON. An empty read gives an empty string, which makes the test skip instead of failing; a
  // file without the expected_partial_response field throws.
  std::string recorded_answer() {
    std::string recorded = zuno::testing::read_shared_data("services/dearrow_branding_server_test_expectation.json");
    if (recorded.empty()) return {};
    return nlohmann::json::parse(recorded).at("expected_partial_response").dump();
  }

  HttpTestServer m_server;
  http::Client m_client{community_client_options()};
};

TEST_F(DeArrowClient, PicksFromTheRecordedAnswer) {
  std::string body = recorded_answer();
  if (body.empty()) GTEST_SKIP() << "shared data not available";
  answer(HttpReply::text(200, body, "application/json"));

  Result<Branding> branding = fetch("videoID2Locked");
  ASSERT_TRUE(branding.has_value()) << branding.error().message();
  // title3 is the original title (never shown); title1 has the most votes of the rest. The locked thumbnail
  // outranks the better-voted one.
  EXPECT_EQ(branding->title, "title1");
  EXPECT_EQ(branding->thumbnail_url, "https://thumbs.test/api/v1/getThumbnail?videoID=videoID2Locked&time=3");

  // at(0) throws rather than reading past the end when the server saw no request.
  const ReceivedRequest request = m_server.requests().at(0);
  EXPECT_EQ(request.path, "/api/branding");
  EXPECT_EQ(request.query_param("videoID"), "videoID2Locked");
  EXPECT_EQ(request.header("User-Agent"), "zuno/0.1 (+vesk)");
}

TEST_F(DeArrowClient, NotFoundMeansNothingKnown) {
  // The service answers 404 with its usual JSON when it has nothing for a video; a plain text or an entry in
  // the body changes nothing.
  const std::pair<const char*, HttpReply> rows[] = {
      {"usual empty body",
       HttpReply::text(404, R"({"titles":[],"thumbnails":[],"randomTime":0.5,"videoDuration":null})",
                       "application/json")},
      {"plain text", HttpReply::text(404, "Not Found")},
      {"entries in the body", HttpReply::text(404, R"({"titles":[{"title":"t","votes":3}]})", "application/json")},
  };
  for (const auto& [name, reply] : rows) {
    SCOPED_TRACE(name);
    answer(reply);
    Result<Branding> branding = fetch();
    ASSERT_TRUE(branding.has_value()) << branding.error().message();
    EXPECT_EQ(*branding, Branding{});
  }
}

// Each shared failing answer must become an error whose message contains the row's error_part,
// e.g. a 500 reply must mention "HTTP status 500".
TEST_F(DeArrowClient, FailingAnswersAreErrors) {
  for (const test::FailureCase& row : test::failing_answers()) {
    SCOPED_TRACE(row.name);
    answer(row.reply);
    Result<Branding> branding = fetch();
    ASSERT_FALSE(branding.has_value());
    EXPECT_NE(branding.error().message().find(row.error_part), std::string::npos) << branding.error().message();
  }
}

// The stalled reply waits 30 s while the quick client gives up after 300 ms; ended_at_time_out
// checks the elapsed time against that time-out, so a client that waited for the body would fail.
TEST_F(DeArrowClient, StalledAnswerEndsAtTheTimeOut) {
  answer(test::stalled_answer());
  http::Client quick = test::quick_client();
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetch_branding(quick, "abc", m_server.base_url(), THUMBS).has_value());
  EXPECT_TRUE(testing::ended_at_time_out(std::chrono::steady_clock::now() - started, quick.options().timeout));
}

// Worked rows: in the first, b has 0 votes but is locked, so it beats c's 7. With missing votes, b
// counts as 0 and the locked a wins despite its -2. With fractional votes, b's 7.5 counts as 0 and
// a's 3 wins. With 9223372036854775807 locked votes, the lock bonus must not overflow into a low
// score.
TEST(DeArrowRanking, TitleChoice) {
  struct Row {
    const char* name;
    const char* titles;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"locked beats votes",
       R"([{"title":"a","votes":5,"locked":false},{"title":"b","votes":0,"locked":true},
           {"title":"c","votes":7,"locked":false}])",
       "b"},
      {"later wins a tie", R"([{"title":"a","votes":2},{"title":"b","votes":2}])", "b"},
      {"original never picked", R"([{"title":"a","votes":1},{"title":"orig","votes":99,"original":true}])", "a"},
      {"original false is fine", R"([{"title":"a","votes":1,"original":false}])", "a"},
      {"negative unlocked unusable", R"([{"title":"a","votes":-1}])", std::nullopt},
      {"negative unlocked unusable with lock field", R"([{"title":"a","votes":-1,"locked":false}])", std::nullopt},
      {"negative locked usable", R"([{"title":"a","votes":-5,"locked":true},{"title":"b","votes":100}])", "a"},
      {"lock that is not a boolean gives no bonus", R"([{"title":"a","votes":0,"locked":1},{"title":"b","votes":1}])",
       "b"},
      {"lock that is not a boolean with negative votes", R"([{"title":"a","votes":-1,"locked":"yes"}])", std::nullopt},
      {"missing votes count as 0", R"([{"title":"a","votes":-2,"locked":true},{"title":"b"}])", "a"},
      {"fractional votes count as 0", R"([{"title":"a","votes":3},{"title":"b","votes":7.5}])", "a"},
      {"winner without a text title gives none", R"([{"title":"a","votes":1},{"title":5,"votes":2}])", std::nullopt},
      {"huge locked votes do not wrap",
       R"([{"title":"huge","votes":9223372036854775807,"locked":true},{"title":"small","votes":1,"locked":true}])",
       "huge"},
      {"titles not an array", R"({"title":"a"})", std::nullopt},
      {"entries that are not objects", R"([1, "a", null])", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Thumbnails are always an empty list here, so every row must also leave thumbnail_url empty.
    std::string body = std::string(R"({"titles":)") + row.titles + R"(,"thumbnails":[]})";
    Result<Branding> branding = branding_from_json(body, "vid", THUMBS);
    ASSERT_TRUE(branding.has_value()) << branding.error().message();
    // A title that wins on votes but is not a string gives no title, rather than falling back to
    // the next-best entry.
    EXPECT_EQ(branding->title, row.expected);
    EXPECT_EQ(branding->thumbnail_url, std::nullopt);
  }
}

// The chosen timestamp is written as a whole number when it has no fraction, whether the JSON gave
// 30 or 30.0, and as 12.5 otherwise. Entries without a numeric timestamp are never chosen, even
// when they would rank highest.
TEST(DeArrowRanking, ThumbnailChoiceAndAddress) {
  struct Row {
    const char* name;
    const char* thumbnails;
    std::optional<std::string> time;
  };
  const Row rows[] = {
      {"whole timestamp has no fraction", R"([{"timestamp":30,"votes":0}])", "30"},
      {"float whole timestamp has no fraction", R"([{"timestamp":30.0,"votes":0}])", "30"},
      {"fraction kept", R"([{"timestamp":12.5,"votes":0}])", "12.5"},
      {"entry without timestamp skipped even when best",
       R"([{"timestamp":4,"votes":1},{"original":true,"votes":9},{"votes":8,"locked":true}])", "4"},
      {"timestamp must be a number", R"([{"timestamp":"4","votes":1}])", std::nullopt},
      {"locked wins", R"([{"timestamp":1,"votes":3,"locked":false},{"timestamp":3,"votes":1,"locked":true}])", "3"},
      {"later wins a tie", R"([{"timestamp":1,"votes":2},{"timestamp":2,"votes":2}])", "2"},
      {"none usable", R"([{"timestamp":1,"votes":-1},{"timestamp":2,"original":true}])", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = std::string(R"({"titles":[],"thumbnails":)") + row.thumbnails + "}";
    Result<Branding> branding = branding_from_json(body, "vid", THUMBS);
    ASSERT_TRUE(branding.has_value()) << branding.error().message();
    EXPECT_EQ(branding->title, std::nullopt);
    if (row.time) {
      EXPECT_EQ(branding->thumbnail_url, "https://thumbs.test/api/v1/getThumbnail?videoID=vid&time=" + *row.time);
    } else {
      EXPECT_EQ(branding->thumbnail_url, std::nullopt);
    }
  }
}

// Bodies that are not objects, or whose lists are not arrays, still map to an empty Branding, so
// only transport and JSON syntax failures are errors.
TEST(DeArrowRanking, OutsideShapesNeverFailTheMapping) {
  const char* const bodies[] = {"{}", "[]", "null", "42", R"({"titles":null,"thumbnails":"x"})"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Result<Branding> branding = branding_from_json(body, "vid", THUMBS);
    ASSERT_TRUE(branding.has_value()) << branding.error().message();
    EXPECT_EQ(*branding, Branding{});
  }
}

// The reserved characters in the id are percent-encoded (& as %26, = as %3D, space as %20, # as
// %23), so the id cannot add a second time parameter or cut the query off.
TEST(DeArrowRanking, VideoIdIsEncodedInTheThumbnailAddress) {
  Result<Branding> branding = branding_from_json(R"({"thumbnails":[{"timestamp":1,"votes":0}]})", "a&time=9 #", THUMBS);
  ASSERT_TRUE(branding.has_value());
  EXPECT_EQ(branding->thumbnail_url, "https://thumbs.test/api/v1/getThumbnail?videoID=a%26time%3D9%20%23&time=1");
}

}  // namespace
}  // namespace zuno::api
