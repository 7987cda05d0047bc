#include "src/api/return_dislike.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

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

class ReturnDislikeClient : public ::testing::Test {
 protected:
  void answer(HttpReply reply) {
    m_server.route("/votes", [reply](const ReceivedRequest&) { return reply; });
  }
  Result<std::uint64_t> fetch(std::string_view id = "abc") { return fetch_dislikes(m_client, id, m_server.base_url()); }

  HttpTestServer m_server;
  http::Client m_client{community_client_options()};
};

TEST_F(ReturnDislikeClient, ReadsTheRecordedAnswers) {
  struct Row {
    const char* file;
    const char* id;
    std::uint64_t dislikes;
  };
  const Row rows[] = {
      {"services/ryd_votes_readme_example.json", "kxOuG8jMIgI", 498153},
      {"services/ryd_votes_pythonryd_readme_example.json", "SvcttIw9qBM", 167},
  };
  if (!zuno::testing::shared_data_available()) GTEST_SKIP() << "shared data not available";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::string recorded = zuno::testing::read_shared_data(row.file);
    ASSERT_FALSE(recorded.empty()) << "the shared data lacks " << row.file;
    answer(HttpReply::text(200, recorded, "application/json"));
    Result<std::uint64_t> dislikes = fetch(row.id);
    ASSERT_TRUE(dislikes.has_value()) << dislikes.error().message();
    EXPECT_EQ(*dislikes, row.dislikes);
    const ReceivedRequest request = m_server.requests().back();
    EXPECT_EQ(request.path, "/votes");
    EXPECT_EQ(request.query_param("videoId"), row.id);
    EXPECT_EQ(request.header("User-Agent"), "zuno/0.1 (+vesk)");
  }
}

TEST_F(ReturnDislikeClient, VideoIdIsPercentEncoded) {
  answer(HttpReply::text(200, R"({"dislikes": 1})", "application/json"));
  ASSERT_TRUE(fetch("a&videoId=b c").has_value());
  EXPECT_EQ(m_server.requests().at(0).query, "videoId=a%26videoId%3Db%20c");
}

TEST_F(ReturnDislikeClient, FailingAnswersAreErrors) {
  auto rows = test::failing_answers();
  rows.push_back(
      {"not found", HttpReply::text(404, R"({"title":"Not Found"})", "application/json"), "HTTP status 404"});
  for (const test::FailureCase& row : rows) {
    SCOPED_TRACE(row.name);
    answer(row.reply);
    Result<std::uint64_t> dislikes = fetch();
    ASSERT_FALSE(dislikes.has_value());
    EXPECT_NE(dislikes.error().message().find(row.error_part), std::string::npos) << dislikes.error().message();
  }
}

TEST_F(ReturnDislikeClient, StalledAnswerEndsAtTheTimeOut) {
  answer(test::stalled_answer());
  http::Client quick = test::quick_client();
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetch_dislikes(quick, "abc", m_server.base_url()).has_value());
  EXPECT_TRUE(testing::ended_at_time_out(std::chrono::steady_clock::now() - started, quick.options().timeout));
}

TEST(ReturnDislikeMapping, OnlyWholeNonNegativeNumbersCount) {
  struct Row {
    const char* body;
    std::optional<std::uint64_t> expected;
  };
  const Row rows[] = {
      {R"({"dislikes": 0})", 0},
      {R"({"dislikes": 18446744073709551615})", UINT64_MAX},
      {R"({"likes": 5})", std::nullopt},
      {R"({"dislikes": -1})", std::nullopt},
      {R"({"dislikes": 1.5})", std::nullopt},
      {R"({"dislikes": 2.0})", std::nullopt},
      {R"({"dislikes": "12"})", std::nullopt},
      {R"({"dislikes": null})", std::nullopt},
      {R"([{"dislikes": 3}])", std::nullopt},
      {R"(7)", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    Result<std::uint64_t> dislikes = dislikes_from_json(row.body);
    if (row.expected) {
      ASSERT_TRUE(dislikes.has_value()) << dislikes.error().message();
      EXPECT_EQ(*dislikes, *row.expected);
    } else {
      ASSERT_FALSE(dislikes.has_value());
      EXPECT_EQ(dislikes.error().message(), "no dislikes field in RYD response");
    }
  }
}

}  // namespace
}  // namespace zuno::api
