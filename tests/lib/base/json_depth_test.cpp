/*
 * Checks that json_nesting_depth returns the deepest bracket nesting. Brackets inside quoted
 * strings, including after an escaped quote, do not count, and closers with no opener do not lower
 * the depth seen by a later opener.
 */
#include "lib/base/json_depth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuno {
namespace {

TEST(JsonNestingDepth, CountsBracketsOutsideStrings) {
  struct Row {
    std::string json;
    std::size_t depth;
  };
  const std::vector<Row> rows = {
      {"", 0},
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"(["[[[[", "{{"])", 1},
      {R"(["\"[[", 1])", 1},
      {R"(["\\", [[]]])", 3},
      {"]]]][", 1},
      {std::string(1000, '[') + std::string(1000, ']'), 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json.substr(0, 40));
    EXPECT_EQ(json_nesting_depth(row.json), row.depth);
  }
}

}  // namespace
}  // namespace zuno
