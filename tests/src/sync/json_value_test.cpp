#include "src/sync/json_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zuno::sync {
namespace {

std::string parse_error(std::string_view text) {
  auto parsed = JsonValue::parse(text);
  return parsed.has_value() ? "(parsed)" : parsed.error();
}

// Integers keep what a field needs to tell a value from one out of its range, whatever their size or sign.
TEST(JsonValue, NumbersKeepWhetherTheyAreIntegersAndWhetherTheyFit) {
  struct Row {
    const char* text;
    JsonValue::Kind kind;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  const Row rows[] = {
      {"0", JsonValue::Kind::Integer, 0, 0u},
      {"-0", JsonValue::Kind::Integer, 0, 0u},
      {"-7", JsonValue::Kind::Integer, -7, std::nullopt},
      {"9223372036854775807", JsonValue::Kind::Integer, INT64_MAX, 9223372036854775807u},
      {"9223372036854775808", JsonValue::Kind::Integer, std::nullopt, 9223372036854775808u},
      {"18446744073709551615", JsonValue::Kind::Integer, std::nullopt, UINT64_MAX},
      {"18446744073709551616", JsonValue::Kind::Integer, std::nullopt, std::nullopt},
      {"-9223372036854775808", JsonValue::Kind::Integer, INT64_MIN, std::nullopt},
      {"-9223372036854775809", JsonValue::Kind::Integer, std::nullopt, std::nullopt},
      {"1.0", JsonValue::Kind::Float, std::nullopt, std::nullopt},
      {"1e2", JsonValue::Kind::Float, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto value = JsonValue::parse(row.text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->kind(), row.kind);
    EXPECT_EQ(value->as_i64(), row.i64);
    EXPECT_EQ(value->as_u64(), row.u64);
  }
}

// A key given twice is refused where the second one starts, at any depth and however it is escaped; nesting
// stops at its bound. The messages are the strict reader's and never quote the text.
TEST(JsonValue, RefusesRepeatedKeysAndDeepNestingWithPlacedMessages) {
  const std::string deepest = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
  const std::string too_deep = "[" + deepest + "]";
  struct Row {
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"{\"a\":1,\"b\":{\"a\":2}}", "(parsed)"},
      {"{\"a\":1,\"a\":1}", "duplicate key at line 1 column 8"},
      {"{\"a\":1,\n  \"\\u0061\":2}", "duplicate key at line 2 column 3"},
      {"[{}, {\"secret-key\":{\"x\":[],\"x\":[]}}]", "duplicate key at line 1 column 28"},
      {deepest, "(parsed)"},
      {too_deep, "recursion limit exceeded at line 1 column 65"},
      {"{\"secret\":\"text\" \"x\":1}", "expected `,` or `}` at line 1 column 18"},
      {"{\"secret\":\"text\"", "EOF while parsing an object at line 1 column 16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 40));
    EXPECT_EQ(parse_error(row.text), row.error);
    EXPECT_EQ(parse_error(row.text).find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace zuno::sync
