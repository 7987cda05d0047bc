#include "src/sync/transport/sync_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

std::string repeat(std::string_view unit, std::size_t times, std::string_view separator = ",") {
  std::string out;
  out.reserve((unit.size() + separator.size()) * times);
  for (std::size_t i = 0; i < times; ++i) {
    if (i != 0) out += separator;
    out += unit;
  }
  return out;
}

// An honest history list as a device sends it, each item's video with its url and its watch position: 100,000
// items come to 7.5 MB, close to the 8 MiB a payload may hold.
std::string honest_history(std::size_t items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items; ++i) {
    if (i != 0) out += ",";
    out += R"({"video":{"url":"https://www.youtube.com/watch?v=)" + std::to_string(10000000000 + i) +
           R"("},"position":12})";
  }
  return out + "]";
}

// "k0":0,"k1":0,...
std::string many_keys(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
  return out;
}

// Records a device could send, up to the 8 MiB a payload may hold: each is read in time in proportion to its
// size (a list of a million empty objects took 378 s while each object's end rescanned the list), and an error
// quotes only a short part of the device's text.
TEST(SyncRecords, HostileRecordsAreReadInLinearTimeWithShortErrors) {
  const std::string long_key(1 << 20, 'k');
  struct Row {
    const char* name;
    std::string json;
    bool history;  // else a subscriptions package
    bool parses;
    std::chrono::milliseconds bound;  // a sanitizer build on a loaded machine; see the figures below
  };
  // Release build: a million empty objects 0.3 s, 100,000 honest items 0.1 s (a quadratic reader: 378 s, 2 s).
  const std::vector<Row> rows = {
      {"a list of 100,000 empty objects", "[" + repeat("{}", 100'000) + "]", true, true, std::chrono::seconds(3)},
      {"a list of a million empty objects", "[" + repeat("{}", 1'000'000) + "]", true, true, std::chrono::seconds(15)},
      {"a list of a million empty lists", "[" + repeat("[]", 1'000'000) + "]", true, true, std::chrono::seconds(15)},
      {"100,000 honest history items", honest_history(100'000), true, true, std::chrono::seconds(10)},
      {"a package of a million empty subscriptions", package_with(repeat("{}", 1'000'000)), false, false,
       std::chrono::seconds(15)},
      {"an object of 300,000 keys", "[{" + many_keys(300'000) + "}]", true, true, std::chrono::seconds(10)},
      {"a 1 MiB key given twice", "[{\"" + long_key + "\":0,\"" + long_key + "\":1}]", true, false,
       std::chrono::seconds(3)},
      {"a 1 MiB string never closed", "[{\"video\":{\"url\":\"" + long_key, true, false, std::chrono::seconds(3)},
      {"a 1 MiB number", "[" + std::string(1 << 20, '7') + "x]", true, false, std::chrono::seconds(3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto started = std::chrono::steady_clock::now();
    const auto parsed = row.history ? parse_history(row.json) : parse_subscriptions_package(row.json);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(parsed.has_value(), row.parses) << (parsed.has_value() ? "" : parsed.error().substr(0, 300));
    EXPECT_LT(elapsed, row.bound);
    std::printf("%-45s %8zu bytes: %6lld ms\n", row.name, row.json.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    if (!parsed.has_value()) {
      // 200 characters of the device's text, with the reader's own words around them.
      EXPECT_LT(parsed.error().size(), 600u) << parsed.error().substr(0, 300);
    }
  }
}

// A record too large to read before the exchange's deadline stops being read there.
TEST(SyncRecords, ReadingStopsAtTheDeadline) {
  const std::string json = "[" + repeat("{}", 2'000'000) + "]";
  struct Row {
    const char* name;
    std::chrono::milliseconds from_now;
    bool parses;
  };
  const Row rows[] = {
      {"deadline passed", std::chrono::milliseconds(-1), false},
      {"deadline 50 ms away", std::chrono::milliseconds(50), false},
      {"deadline a minute away", std::chrono::minutes(1), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + row.from_now;
    const auto parsed = parse_history(json, deadline);
    const auto finished = std::chrono::steady_clock::now();
    ASSERT_EQ(parsed.has_value(), row.parses);
    if (!row.parses) {
      EXPECT_EQ(parsed.error(), "record could not be read before the exchange's deadline");
      // The clock is looked at every 4,096 values: the reading ends just past the deadline.
      EXPECT_LT(finished, std::max(deadline, started) + std::chrono::milliseconds(500));
    }
  }
}

}  // namespace
