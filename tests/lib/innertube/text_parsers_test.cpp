/*
 * Table-driven checks for three text parsers: counts, clock-style durations and relative times.
 * Each test builds a vector of input texts paired with the expected optional result, where
 * std::nullopt means the parser must reject the text. It then runs every case in order, and
 * SCOPED_TRACE attaches the input text to any failing expectation.
 */
#include "lib/innertube/text_parsers.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno::innertube {
namespace {

// The cases cover several count formats: thousands separators, the suffixes k, K, m, M and B,
// spelled magnitudes such as "thousand" and "million", leading words before the number, and "No"
// or "no" read as zero. A count too large for uint64 saturates instead of failing. For example,
// "20000000000B" is 2e19, which is above 2^64-1 (about 1.8e19), so it gives the maximum.
TEST(ParseCount, ReadsTheServicesEnglishCounts) {
  struct Case {
    std::string text;
    // std::nullopt marks a text that must be rejected, as opposed to a text that parses to zero.
    std::optional<std::uint64_t> count;
  };
  const std::vector<Case> cases = {
      {"3,456 views", 3456},
      {"390,201 views", 390201},
      {"1 view", 1},
      {"72", 72},
      {"1.2K", 1200},
      {"1.2k views", 1200},
      {"21k views", 21000},
      {"2.7m views", 2700000},
      {"3.5M views", 3500000},
      {"1B views", 1000000000},
      {"8.84k subscribers", 8840},
      {"1.15M subscribers", 1150000},
      {"23.2 thousand subscribers", 23200},
      {"3 million views", 3000000},
      {"581 watching", 581},
      {"6,857 watching now", 6857},
      {"14 videos", 14},
      {"along with 1,234 other people", 1234},
      {"No views", 0},
      {"no comments", 0},
      {"0 likes", 0},
      // A letter that begins a word is not a magnitude.
      {"5 books", 5},
      {"12 months", 12},
      // Digits past what the magnitude can hold are dropped, not rounded.
      {"1.23456K", 1234},
      {"1.5 views", 1},
      {"99999999999999999999999 views", std::numeric_limits<std::uint64_t>::max()},
      {"20000000000B", std::numeric_limits<std::uint64_t>::max()},
      {"Like", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"views", std::nullopt},
  };
  // SCOPED_TRACE puts the input text into any failure message, because the expectation on its own
  // only shows the two optionals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_count(c.text), c.count);
  }
}

// After the first field, each field must be below 60, so "1:75" and "1:60:00" are rejected, while
// the first field has no upper bound. Surrounding whitespace is ignored. A text needs two or three
// non-empty numeric fields. For example, "1:02:03" gives 3600 + 120 + 3 = 3723. An hour count of
// 99999999 times 3600 is about 3.6e11, which is past the uint32 limit, so it saturates.
TEST(ParseDuration, ReadsMinutesAndHours) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> seconds;
  };
  const std::vector<Case> cases = {
      {"1:02:03", 3723},
      {"47:20", 2840},
      {"0:05", 5},
      {"24:06", 1446},
      {"1:07:34", 4054},
      {" 3:14 ", 194},
      {"100:00:00", 360000},
      {"99999999:00:00", std::numeric_limits<std::uint32_t>::max()},
      {"1:75", std::nullopt},
      {"1:60:00", std::nullopt},
      {"12", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1::03", std::nullopt},
      {":30", std::nullopt},
      {"LIVE", std::nullopt},
      {"SHORTS", std::nullopt},
      {"1:0a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_duration(c.text), c.seconds);
  }
}

// The amount is either digits or "a"/"an", meaning 1. One leading word such as "Streamed" may come
// first, singular and plural units are both accepted, and case is ignored. The text must end
// exactly in " ago". Dates, live counts, magnitude suffixes, misspelled units and any trailing
// characters are rejected.
TEST(ParseRelativeTime, ReadsAmountAndUnit) {
  struct Case {
    std::string text;
    std::optional<RelativeTime> time;
  };
  const std::vector<Case> cases = {
      {"3 days ago", RelativeTime{3, TimeUnit::Day}},
      {"1 day ago", RelativeTime{1, TimeUnit::Day}},
      {"11 years ago", RelativeTime{11, TimeUnit::Year}},
      {"21 hours ago", RelativeTime{21, TimeUnit::Hour}},
      {"2 weeks ago", RelativeTime{2, TimeUnit::Week}},
      {"10 months ago", RelativeTime{10, TimeUnit::Month}},
      {"14 minutes ago", RelativeTime{14, TimeUnit::Minute}},
      {"30 seconds ago", RelativeTime{30, TimeUnit::Second}},
      {"an hour ago", RelativeTime{1, TimeUnit::Hour}},
      {"a year ago", RelativeTime{1, TimeUnit::Year}},
      {"Streamed 14 minutes ago", RelativeTime{14, TimeUnit::Minute}},
      {"Premiered 2 days ago", RelativeTime{2, TimeUnit::Day}},
      {"3 DAYS AGO", RelativeTime{3, TimeUnit::Day}},
      {"28 Jan 2015", std::nullopt},
      {"581 watching", std::nullopt},
      {"3 days", std::nullopt},
      {"3 daysago", std::nullopt},
      {"3 days ago!", std::nullopt},
      {"3 dayz ago", std::nullopt},
      {"21k views", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_relative_time(c.text), c.time);
  }
}

}  // namespace
}  // namespace zuno::innertube
