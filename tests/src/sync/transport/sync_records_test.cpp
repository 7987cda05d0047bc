#include "src/sync/transport/sync_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zuno::sync::transport;
using Urls = std::vector<std::string>;

constexpr const char* CHANNEL =
    R"({"id":{"platform":"YouTube","value":"v","pluginId":null,"claimType":2,"claimFieldType":-1},"name":"N",)"
    R"("thumbnail":null,"banner":"b","subscribers":5,"description":null,"url":"U","links":{"x":"y"},)"
    R"("urlAlternatives":["a"]})";

std::string package_with(const std::string& subscription, const std::string& tail = "") {
  return R"({"subscriptions":[)" + subscription + "]" + tail + "}";
}

TEST(SyncRecords, StateExchangeIsCompactWithItsKeysInOrder) {
  EXPECT_EQ(encode_state_exchange("AAAA+/==").value(),
            R"({"publicKey":"AAAA+/==","lastHistory":-1,"lastSubscription":-1})");
  EXPECT_EQ(encode_subscriptions_package({}, 5).value(), R"({"subscriptions":[],"subscriptionRemovals":{}})");
  const std::string one = encode_subscriptions_package({"https://www.youtube.com/@a\"b"}, 1700000000).value();
  EXPECT_EQ(one,
            R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube","value":"https://www.youtube.com/@a\"b",)"
            R"("pluginId":null,"claimType":0,"claimFieldType":-1},"name":"https://www.youtube.com/@a\"b",)"
            R"("thumbnail":null,"banner":null,"subscribers":0,"description":null,)"
            R"("url":"https://www.youtube.com/@a\"b","links":{},"urlAlternatives":[]},"creationTime":1700000000}],)"
            R"("subscriptionRemovals":{}})");
  // What this side writes, it reads back.
  EXPECT_EQ(parse_subscriptions_package(one).value(), Urls{"https://www.youtube.com/@a\"b"});
}

TEST(SyncRecords, SubscriptionsPackageReadingRules) {
  const std::string subscription = std::string(R"({"channel":)") + CHANNEL + R"(,"creationTime":1})";
  struct Row {
    const char* name;
    std::string json;
    bool parses;
  };
  const std::vector<Row> rows = {
      {"full package", package_with(subscription, R"(,"subscriptionRemovals":{"u":3})"), true},
      {"unknown keys ignored", package_with(R"({"doNotifications":true,"channel":)" + std::string(CHANNEL) + "}"),
       true},
      {"removals absent", package_with(subscription), true},
      {"channel as an array in key order",
       package_with(R"({"channel":[{"platform":"YouTube"},"N",null,null,0,null,"U",{},[]]})"), true},
      {"subscription as an array", package_with(std::string("[") + CHANNEL + ",7]"), true},
      {"minimal channel", package_with(R"({"channel":{"id":{"platform":"P"},"name":"N","url":"U"}})"), true},
      {"key given twice",
       package_with(R"({"channel":)" + std::string(CHANNEL) + R"(,"creationTime":1,"creationTime":2})"), false},
      {"url missing", package_with(R"({"channel":{"id":{"platform":"P"},"name":"N"}})"), false},
      {"platform missing", package_with(R"({"channel":{"id":{},"name":"N","url":"U"}})"), false},
      {"creation time beyond 64 bits",
       package_with(R"({"creationTime":9223372036854775808,"channel":)" + std::string(CHANNEL) + "}"), false},
      {"claim type beyond 32 bits",
       package_with(R"({"channel":{"id":{"platform":"P","claimType":2147483648},"name":"N","url":"U"}})"), false},
      {"fractional subscribers",
       package_with(R"({"channel":{"id":{"platform":"P"},"name":"N","url":"U","subscribers":1.5}})"), false},
      {"array with too many values", package_with(R"({"channel":[{"platform":"P"},"N",null,null,0,null,"U",{},[],1]})"),
       false},
      {"subscriptions missing", R"({"subscriptionRemovals":{}})", false},
      {"not JSON", "{", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_subscriptions_package(row.json);
    EXPECT_EQ(parsed.has_value(), row.parses) << (parsed.has_value() ? "" : parsed.error());
    if (row.parses) {
      EXPECT_EQ(parsed->size(), 1u);
      EXPECT_EQ(parsed->front(), "U");
    }
  }
}

TEST(SyncRecords, HistoryKeepsItemsWithAVideoUrl) {
  struct Row {
    const char* name;
    std::string json;
    bool parses;
    Urls urls;
  };
  const std::vector<Row> rows = {
      {"mixed items",
       R"([{"video":{"url":"a","name":"x"},"position":3},{"video":null},{},{"video":{"name":"n"}},{"video":{"url":null}},)"
       R"({"video":["b"]}])",
       true,
       {"a", "b"}},
      {"invalid UTF-8 replaced", "[{\"video\":{\"url\":\"a\xff\"}}]", true, {"a\xEF\xBF\xBD"}},
      {"empty list", "[]", true, {}},
      {"not a list", R"({"video":{"url":"a"}})", false, {}},
      {"url that is a number", R"([{"video":{"url":5}}])", false, {}},
      {"key given twice", R"([{"video":{"url":"a","url":"b"}}])", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_history(row.json);
    ASSERT_EQ(parsed.has_value(), row.parses);
    if (row.parses) {
      EXPECT_EQ(*parsed, row.urls);
    }
  }
}

}  // namespace
