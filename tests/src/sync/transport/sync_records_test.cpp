#include "src/sync/transport/sync_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/sync/transport/packet.h"
#include "support/peak_memory.h"

namespace {

using namespace zuno::sync::transport;
using Urls = std::vector<std::string>;

constexpr const char* CHANNEL =
    R"({"id":{"platform":"YouTube","value":"v","pluginId":null,"claimType":2,"claimFieldType":-1},"name":"N",)"
    R"("thumbnail":null,"banner":"b","subscribers":5,"description":null,"url":"U","links":{"x":"y"},)"
    R"("urlAlternatives":["a"]})";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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
      {"links of distinct keys",
       package_with(R"({"channel":{"id":{"platform":"P"},"name":"N","url":"U","links":{"b":"1","a":"2","ab":"3"}}})"),
       true},
      {"link key given twice",
       package_with(R"({"channel":{"id":{"platform":"P"},"name":"N","url":"U","links":{"b":"1","a":"2","b":"3"}}})"),
       false},
      {"link key given twice, once escaped",
       package_with(R"({"channel":{"id":{"platform":"P"},"name":"N","url":"U","links":{"a":"1","\u0061":"2"}}})"),
       false},
      {"removal key given twice", package_with(subscription, R"(,"subscriptionRemovals":{"u":3,"v":4,"u":5})"), false},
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

// Records a device could send, up to the 8 MiB a payload may hold, each read once in a child process: the
// reading keeps only the urls, so its peak memory stays a small multiple of the record whatever the record holds
// (building a tree of the whole record took 276 MB for the 2.7 million empty objects that a gzip payload of 8 KB
// inflates to), and an error quotes only a short part of the device's text.
TEST(SyncRecords, HostileRecordsAreReadInBoundedMemoryWithShortErrors) {
  const std::string long_text(1 << 20, 'k');
  const std::string empty_objects = "[" + repeat("{}", 2'700'000) + "]";
  const std::vector<std::uint8_t> bomb = gzip_compress(bytes_of(empty_objects)).value();
  ASSERT_LT(bomb.size(), 10'000u);
  struct Row {
    const char* name;
    std::string json;
    bool history;  // else a subscriptions package
    bool parses;
  };
  const std::vector<Row> rows = {
      {"2.7 million empty objects", empty_objects, true, true},
      {"a million empty lists", "[" + repeat("[]", 1'000'000) + "]", true, true},
      {"100,000 honest history items", honest_history(100'000), true, true},
      {"a package of a million empty subscriptions", package_with(repeat("{}", 1'000'000)), false, false},
      {"an object of 300,000 keys", "[{" + many_keys(300'000) + "}]", true, true},
      // Keys of a map are all kept until the map ends, to find one given twice.
      {"removals of 600,000 keys", package_with("", ",\"subscriptionRemovals\":{" + many_keys(600'000) + "}"), false,
       true},
      {"removals of 600,000 keys, the first given again last",
       package_with("", ",\"subscriptionRemovals\":{" + many_keys(600'000) + ",\"k0\":1}"), false, false},
      // Unknown keys are skipped unread, as in every other record.
      {"a 1 MiB unknown key given twice", "[{\"" + long_text + "\":0,\"" + long_text + "\":1}]", true, true},
      {"a field given twice after a 1 MiB url",
       "[{\"video\":{\"url\":\"" + long_text + "\",\"url\":\"" + long_text + "\"}}]", true, false},
      {"a 1 MiB string where an item belongs", "[\"" + long_text + "\"]", true, false},
      {"a 1 MiB string never closed", "[{\"video\":{\"url\":\"" + long_text, true, false},
      {"a 1 MiB number", "[" + std::string(1 << 20, '7') + "x]", true, false},
  };
  // The whole payload text is the parent's; what the reading adds must stay below this.
  constexpr double MAX_PEAK_MIB = 32;
  constexpr std::size_t MAX_ERROR_BYTES = 400;
  enum Status { READ_AS_EXPECTED, PARSED_WRONGLY, LONG_ERROR };
  const auto read = [&](const Row& row, std::string_view text) {
    const auto parsed = row.history ? parse_history(text) : parse_subscriptions_package(text);
    if (parsed.has_value() != row.parses) return PARSED_WRONGLY;
    if (!parsed.has_value() && parsed.error().size() >= MAX_ERROR_BYTES) return LONG_ERROR;
    return READ_AS_EXPECTED;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::testing::ChildCost cost = zuno::testing::run_in_child_measured([&] { return read(row, row.json); });
    ASSERT_TRUE(cost.exited);
    EXPECT_EQ(cost.status, READ_AS_EXPECTED);
    EXPECT_LT(cost.peak_growth_mib, MAX_PEAK_MIB);
  }
  // The payload as it arrives: 8 KB of gzip, inflated and read.
  const zuno::testing::ChildCost cost = zuno::testing::run_in_child_measured([&] {
    auto payload = decompress_payload(ENCODING_GZIP, bomb);
    if (!payload.has_value()) return PARSED_WRONGLY;
    return read(rows.front(), std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  });
  ASSERT_TRUE(cost.exited);
  EXPECT_EQ(cost.status, READ_AS_EXPECTED);
  EXPECT_LT(cost.peak_growth_mib, MAX_PEAK_MIB);
}

// A record too large to read before the exchange's deadline stops being read there: with the deadline passed,
// the reading ends within the first few thousand items, before the fault the record ends with.
TEST(SyncRecords, ReadingStopsAtTheDeadline) {
  const std::string items = "[" + repeat("{}", 2'000'000);
  const auto now = std::chrono::steady_clock::now();
  struct Row {
    const char* name;
    std::string json;
    std::optional<RecordDeadline> deadline;
    std::string error_start;  // empty: the record parses
  };
  const std::vector<Row> rows = {
      {"deadline passed", items + ",5]", now - std::chrono::milliseconds(1),
       "record could not be read before the exchange's deadline"},
      {"deadline an hour away", items + ",5]", now + std::chrono::hours(1),
       "invalid type: integer `5`, expected struct Hist"},
      {"no deadline", items + ",5]", std::nullopt, "invalid type: integer `5`, expected struct Hist"},
      {"a whole record, deadline an hour away", items + "]", now + std::chrono::hours(1), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_history(row.json, row.deadline);
    ASSERT_EQ(parsed.has_value(), row.error_start.empty());
    if (!parsed.has_value()) {
      EXPECT_TRUE(parsed.error().starts_with(row.error_start)) << parsed.error();
    }
  }
}

}  // namespace
