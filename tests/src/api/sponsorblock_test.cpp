#include "src/api/sponsorblock.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/api/community_client.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/timing.h"
#include "tests/src/api/community_service_cases.h"

namespace zuno::api {
namespace {

using model::Segment;
using model::SponsorCategory;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

constexpr const char* ALL_KEYS_JSON =
    R"(["sponsor","selfpromo","interaction","intro","outro","preview","music_offtopic","filler"])";

class SponsorBlockClient : public ::testing::Test {
 protected:
  void answer(HttpReply reply) {
    m_server.route("/api/skipSegments", [reply](const ReceivedRequest&) { return reply; });
  }
  Result<std::vector<Segment>> fetch(std::string_view id = "abc") {
    return fetch_skip_segments(m_client, id, m_server.base_url());
  }

  HttpTestServer m_server;
  http::Client m_client{community_client_options()};
};

TEST_F(SponsorBlockClient, MapsTheRecordedSegmentsAndAsksForEveryCategory) {
  std::string recorded =
      zuno::testing::read_shared_data("services/sponsorblock_skipSegments_hashprefix_castsponsorskip.json");
  if (recorded.empty()) GTEST_SKIP() << "shared data not available";
  // The hash-prefix answer wraps, per video, the same segment objects the videoID endpoint answers with.
  nlohmann::json wrapped = nlohmann::json::parse(recorded);
  answer(HttpReply::text(200, wrapped.at(0).at("segments").dump(), "application/json"));

  Result<std::vector<Segment>> segments = fetch("fy9jO8JHaPo");
  ASSERT_TRUE(segments.has_value()) << segments.error().message();
  EXPECT_EQ(*segments, (std::vector<Segment>{{SponsorCategory::Sponsor, 53.433, 57.705, 0},
                                             {SponsorCategory::Sponsor, 388.815, 421.601, -1},
                                             {SponsorCategory::Sponsor, 927.803, 997.758, 0}}));

  ASSERT_EQ(m_server.requests().size(), 1u);
  const ReceivedRequest request = m_server.requests().at(0);
  EXPECT_EQ(request.path, "/api/skipSegments");
  EXPECT_EQ(request.query_param("videoID"), "fy9jO8JHaPo");
  EXPECT_EQ(request.query_param("categories"), ALL_KEYS_JSON);
  EXPECT_EQ(request.header("User-Agent"), "zuno/0.1 (+vesk)");
}

TEST_F(SponsorBlockClient, VideoIdCannotAddParametersOrChangeThePath) {
  answer(HttpReply::text(200, "[]", "application/json"));
  const std::string hostile = "x&categories=[]#/../admin?y= z";
  ASSERT_TRUE(fetch(hostile).has_value());
  const ReceivedRequest request = m_server.requests().at(0);
  EXPECT_EQ(request.path, "/api/skipSegments");
  EXPECT_EQ(request.query_param("videoID"), hostile);
  EXPECT_EQ(request.query_param("categories"), ALL_KEYS_JSON);
}

TEST_F(SponsorBlockClient, NotFoundMeansNoSegments) {
  // What the service answers for a video without submissions.
  answer(HttpReply::text(404, "Not Found"));
  Result<std::vector<Segment>> segments = fetch();
  ASSERT_TRUE(segments.has_value()) << segments.error().message();
  EXPECT_TRUE(segments->empty());
}

TEST_F(SponsorBlockClient, FailingAnswersAreErrors) {
  for (const test::FailureCase& row : test::failing_answers()) {
    SCOPED_TRACE(row.name);
    answer(row.reply);
    Result<std::vector<Segment>> segments = fetch();
    ASSERT_FALSE(segments.has_value());
    EXPECT_NE(segments.error().message().find(row.error_part), std::string::npos) << segments.error().message();
  }
}

TEST_F(SponsorBlockClient, StalledAnswerEndsAtTheTimeOut) {
  answer(test::stalled_answer());
  http::Client quick = test::quick_client();
  auto started = std::chrono::steady_clock::now();
  Result<std::vector<Segment>> segments = fetch_skip_segments(quick, "abc", m_server.base_url());
  EXPECT_FALSE(segments.has_value());
  EXPECT_TRUE(testing::ended_at_time_out(std::chrono::steady_clock::now() - started, quick.options().timeout));
}

TEST(SponsorBlockMapping, OutsideShapesNeverFailTheMapping) {
  struct Row {
    const char* name;
    const char* body;
    std::vector<Segment> expected;
  };
  const Row rows[] = {
      {"not an array", R"({"segments": []})", {}},
      {"array of non-objects", R"([1, "sponsor", null, []])", {}},
      {"unknown category dropped",
       R"([{"category":"poi_highlight","segment":[1,2]},{"category":"intro","segment":[3,4],"votes":2}])",
       {{SponsorCategory::Intro, 3, 4, 2}}},
      {"category not a string", R"([{"category":1,"segment":[1,2]}])", {}},
      {"segment missing or not an array",
       R"([{"category":"sponsor"},{"category":"sponsor","segment":"1-2"},{"category":"sponsor","segment":{"0":1}}])",
       {}},
      {"one-element segment ends at its start",
       R"([{"category":"outro","segment":[42.5]}])",
       {{SponsorCategory::Outro, 42.5, 42.5, 0}}},
      {"empty segment starts and ends at 0",
       R"([{"category":"outro","segment":[]}])",
       {{SponsorCategory::Outro, 0, 0, 0}}},
      {"non-numeric bounds",
       R"([{"category":"filler","segment":["5", 9]},{"category":"filler","segment":[7,"x"]}])",
       {{SponsorCategory::Filler, 0, 9, 0}, {SponsorCategory::Filler, 7, 7, 0}}},
      {"votes not a whole number",
       R"([{"category":"preview","segment":[1,2],"votes":2.5},
                                      {"category":"preview","segment":[3,4],"votes":"7"},
                                      {"category":"preview","segment":[5,6],"votes":-3}])",
       {{SponsorCategory::Preview, 1, 2, 0},
        {SponsorCategory::Preview, 3, 4, 0},
        {SponsorCategory::Preview, 5, 6, -3}}},
      {"sorted by start, equal starts in received order",
       R"([{"category":"sponsor","segment":[30,40]},{"category":"intro","segment":[10,12]},
           {"category":"outro","segment":[10,20]}])",
       {{SponsorCategory::Intro, 10, 12, 0},
        {SponsorCategory::Outro, 10, 20, 0},
        {SponsorCategory::Sponsor, 30, 40, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::vector<Segment>> segments = skip_segments_from_json(row.body);
    ASSERT_TRUE(segments.has_value()) << segments.error().message();
    EXPECT_EQ(*segments, row.expected);
  }
}

TEST(SponsorBlockMapping, CategoriesQueryListsAllKeysInOrder) {
  EXPECT_EQ(sponsorblock_categories_json(), ALL_KEYS_JSON);
}

}  // namespace
}  // namespace zuno::api
