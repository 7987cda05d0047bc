/*
 * Table tests for saturating_cast from double to integer types. Each row gives an input and the
 * integer it must produce. check runs one table for one target type, and every type first gets the
 * shared rows from common_cases.
 */
#include "lib/base/numeric.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno {
namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

template <typename Int>
struct Case {
  double value;
  Int expected;
};

template <typename Int>
void check(const std::vector<Case<Int>>& cases) {
  for (const Case<Int>& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    EXPECT_EQ(saturating_cast<Int>(c.value), c.expected);
  }
}

// Every type: NaN gives 0, infinities and far-out values clamp, in-range values truncate toward zero.
template <typename Int>
std::vector<Case<Int>> common_cases() {
  constexpr Int MIN = std::numeric_limits<Int>::min();
  constexpr Int MAX = std::numeric_limits<Int>::max();
  return {
      {NAN_VALUE, 0}, {-NAN_VALUE, 0}, {INF, MAX}, {-INF, MIN}, {1e300, MAX}, {-1e300, MIN},
      {0.0, 0},       {-0.0, 0},       {0.99, 0},  {3.9, 3},    {-0.5, 0},
  };
}

// Near 2^31 truncation happens before clamping: 2147483647.9 truncates to the maximum and
// -2147483648.9 to the minimum. The minimum is written as -2147483647 - 1 because the literal
// 2147483648 does not fit in int.
TEST(SaturatingCast, Int32) {
  check<std::int32_t>(common_cases<std::int32_t>());
  check<std::int32_t>({
      {-3.9, -3},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {2147483648.0, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-2147483648.9, -2147483647 - 1},
      {-2147483649.0, -2147483647 - 1},
  });
}

// For unsigned targets every negative input gives 0, even -3.9, which would truncate to -3.
// 4294967295.5 truncates to the maximum rather than clamping.
TEST(SaturatingCast, UInt32) {
  check<std::uint32_t>(common_cases<std::uint32_t>());
  check<std::uint32_t>({
      {-3.9, 0},
      {-1.0, 0},
      {4294967295.0, 4294967295u},
      {4294967295.5, 4294967295u},
      {4294967296.0, 4294967295u},
  });
}

// A double cannot hold 2^63 - 1, so the largest in-range row uses the largest double below 2^63,
// and 2^63 itself already clamps. 1e15 + 0.5 is exactly representable and truncates down.
TEST(SaturatingCast, Int64) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  check<std::int64_t>(common_cases<std::int64_t>());
  check<std::int64_t>({
      {-3.9, -3},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {9223372036854775808.0, MAX},                  // 2^63
      {-9223372036854775808.0, MIN},
      {-9223372036854777856.0, MIN},  // the next double below -2^63
      {1e15 + 0.5, 1000000000000000},
  });
}

// Unlike the signed 64-bit case, 2^63 is in range here and converts exactly.
TEST(SaturatingCast, UInt64) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  check<std::uint64_t>(common_cases<std::uint64_t>());
  check<std::uint64_t>({
      {-1.0, 0},
      {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
      {18446744073709551616.0, MAX},                    // 2^64
      {9223372036854775808.0, 9223372036854775808u},    // 2^63 fits
  });
}

// With an 8-bit target, 256.0 and 1000.0 clamp to 255, while 255.9 and 127.5 truncate.
TEST(SaturatingCast, UInt8) {
  check<std::uint8_t>(common_cases<std::uint8_t>());
  check<std::uint8_t>({
      {-1.0, 0},
      {255.0, 255},
      {255.9, 255},
      {256.0, 255},
      {1000.0, 255},
      {127.5, 127},
  });
}

}  // namespace
}  // namespace zuno
