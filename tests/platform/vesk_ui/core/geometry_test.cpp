/*
 * Checks that enclosing_pixels turns a rectangle given by its two corners into the smallest pixel
 * rectangle (origin, width, height) that covers it, and how it treats NaN, reversed and
 * out-of-range edges.
 */
#include "platform/vesk_ui/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk_ui {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t MAX = MAX_PIXEL_COORDINATE;

TEST(EnclosingPixels, RoundsOutwardsAndSaturates) {
  struct Row {
    const char* what;
    Rect rect;
    PixelRect expected;
  };
  // Edges round outwards, then width is end minus origin: {0.5, 1.25, 10.1, 20.9} floors to origin
  // (0, 1) and ceils to end (11, 21), giving width 11 and height 20. Ends clamp at MAX, so a size
  // can reach 2 * MAX.
  const Row rows[] = {
      {"whole pixels stay", {1, 2, 11, 22}, {1, 2, 10, 20}},
      {"fractions round outwards", {0.5, 1.25, 10.1, 20.9}, {0, 1, 11, 20}},
      {"negative fractions round outwards", {-0.5, -1.5, -0.25, 0.5}, {-1, -2, 1, 3}},
      {"reversed rectangle is empty", {10, 10, 5, 5}, {10, 10, 0, 0}},
      {"NaN counts as zero", {NaN, NaN, 4, 4}, {0, 0, 4, 4}},
      {"infinite edges saturate", {-INF, -INF, INF, INF}, {-MAX, -MAX, 2 * MAX, 2 * MAX}},
      {"huge edges saturate", {1e300, -1e300, 1e300, 1e300}, {MAX, -MAX, 0, 2 * MAX}},
      {"infinite origin with finite end", {-INF, 0, 3, 3}, {-MAX, 0, MAX + 3, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(enclosing_pixels(row.rect), row.expected);
  }
  // pixel_length rounds up, gives 0 for NaN or negative lengths, and caps at MAX.
  EXPECT_EQ(pixel_length(NaN), 0);
  EXPECT_EQ(pixel_length(-3.0), 0);
  EXPECT_EQ(pixel_length(2.5), 3);
  EXPECT_EQ(pixel_length(INF), MAX);
}

}  // namespace
}  // namespace vesk_ui
