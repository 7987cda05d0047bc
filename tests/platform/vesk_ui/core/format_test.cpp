/*
 * Known-answer tests for the number, elapsed-time and duration formatters, each checking a table
 * of inputs against exact strings, including the extreme values of the integer types.
 */
#include "platform/vesk_ui/core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vesk_ui::format {
namespace {

// Counts below 1000 print exactly. Larger counts are scaled to K, M or B and cut, not rounded, to
// one decimal. The decimal is dropped when it is 0 or the whole part has two or more digits, so
// 1234 gives "1.2K" and 12345 gives "12K". B is the largest unit, so the maximum count shows as
// 18446744073B.
TEST(FormatCompactCount, KnownAnswers) {
  struct Row {
    std::uint64_t count;
    const char* text;
  };
  const Row rows[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1K"},
      {1050, "1K"},  // the decimal is 0 after cutting: left out
      {1234, "1.2K"},
      {1999, "1.9K"},  // cut, not rounded up to 2K
      {9999, "9.9K"},
      {10000, "10K"},
      {12345, "12K"},
      {999999, "999K"},  // never "1000K"
      {1000000, "1M"},
      {1250000, "1.2M"},
      {6400000, "6.4M"},
      {48000, "48K"},
      {999999999, "999M"},
      {1000000000, "1B"},
      {2500000000, "2.5B"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(compact_count(row.count), row.text);
  }
}

// The age picks the unit: under 60 s gives "just now", then minutes, hours, days under 7, weeks
// under 30 days (29 days / 7 = 4), months under 365 days (364 / 30 = 12), then years (1105 days /
// 365 = 3).
TEST(FormatRelative, KnownAnswers) {
  constexpr std::int64_t NOW = 1'700'000'000;
  constexpr std::int64_t MIN = 60;
  constexpr std::int64_t HOUR = 3600;
  constexpr std::int64_t DAY = 86400;
  struct Row {
    std::int64_t age;
    const char* text;
  };
  const Row rows[] = {
      {-5 * DAY, "just now"},  // a clock that runs behind a peer's does not give "-5 days"
      {0, "just now"},
      {59, "just now"},
      {MIN, "1 minute ago"},
      {180, "3 minutes ago"},
      {HOUR - 1, "59 minutes ago"},
      {HOUR, "1 hour ago"},
      {23 * HOUR + 59 * MIN, "23 hours ago"},
      {DAY, "1 day ago"},
      {3 * DAY + 5 * HOUR, "3 days ago"},
      {6 * DAY, "6 days ago"},
      {7 * DAY, "1 week ago"},
      {13 * DAY, "1 week ago"},
      {14 * DAY, "2 weeks ago"},
      {29 * DAY, "4 weeks ago"},
      {30 * DAY, "1 month ago"},
      {59 * DAY, "1 month ago"},
      {60 * DAY, "2 months ago"},
      {364 * DAY, "12 months ago"},
      {365 * DAY, "1 year ago"},
      {3 * 365 * DAY + 10 * DAY, "3 years ago"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.age);
    EXPECT_EQ(relative(NOW - row.age, NOW), row.text);
  }
}

// The span from the minimum to the maximum `int64` is 2^64 − 1 seconds. Divided by 365 days of
// 86400 s, that gives 584942417355 years, so the difference must be taken without signed overflow.
TEST(FormatRelative, ExtremeTimesDoNotOverflow) {
  constexpr std::int64_t MIN_T = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t MAX_T = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(relative(MIN_T, MAX_T), "584942417355 years ago");
  EXPECT_EQ(relative(MAX_T, MIN_T), "just now");
  EXPECT_EQ(relative(0, 0), "just now");
}

// Durations print as m:ss below an hour and h:mm:ss from an hour on, with hours unbounded. For
// example, 3723 s is 1 h 2 min 3 s, which gives "1:02:03".
TEST(FormatTimecode, KnownAnswers) {
  struct Row {
    std::uint64_t seconds;
    const char* text;
  };
  const Row rows[] = {
      {0, "0:00"},       {7, "0:07"},         {62, "1:02"},         {245, "4:05"},
      {599, "9:59"},     {1620, "27:00"},     {3599, "59:59"},      {3600, "1:00:00"},
      {3723, "1:02:03"}, {36000, "10:00:00"}, {359999, "99:59:59"}, {360000, "100:00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(timecode(row.seconds), row.text);
  }
  // The maximum `uint64` is 5124095576030431 hours plus 15 seconds.
  EXPECT_EQ(timecode(std::numeric_limits<std::uint64_t>::max()), "5124095576030431:00:15");
}

}  // namespace
}  // namespace vesk_ui::format
