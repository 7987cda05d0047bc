#pragma once
// vesk_ui::format: the short texts the toolkit uses for numbers and times in English.
// Implements: compact counts ("999", "1.2K", "12K", "3.4M", "2B"), relative times against a given present
// ("just now", "5 minutes ago", "3 days ago", "2 weeks ago", "1 year ago") and time codes ("0:07", "4:05",
// "1:02:03").
// Leaves out: other languages, calendar dates and reading the clock (callers pass the present in).
//
// Pure functions; any thread.

#include <cstdint>
#include <string>

namespace vesk_ui::format {

// Counts below 1000 are written in full. Larger counts use the largest of K (thousand), M (million) and
// B (billion) that fits, with one decimal below 10 of that unit and none from 10 on. Digits are cut, never
// rounded up, so a count never reads larger than it is (1999 gives "1.9K", 999999 gives "999K"); a decimal
// of 0 is left out ("1K", not "1.0K").
std::string compact_count(std::uint64_t count);

// How long ago `then` was, seen from `now` (both Unix times in seconds): under a minute, or a time in the
// future, is "just now"; then whole minutes, hours, days (up to 6), weeks (up to 29 days), months of 30 days
// (up to 364 days) and years of 365 days, each cut down ("1 minute ago", "2 hours ago", "1 month ago").
std::string relative(std::int64_t then, std::int64_t now);

// A duration as "M:SS" under an hour and "H:MM:SS" from an hour on; minutes and hours are not padded.
std::string timecode(std::uint64_t seconds);

}  // namespace vesk_ui::format
