/*
 * Turns counts, elapsed times and durations into short English texts with integer arithmetic only,
 * so every figure is cut down and never rounded up. relative() picks one unit of time and hands
 * the amount to ago(); timecode() pads its lower parts with two_digits().
 */
#include "platform/vesk_ui/core/format.h"

#include <array>
#include <string_view>

namespace vesk_ui::format {

namespace {

std::string two_digits(std::uint64_t value) {
  std::string text = std::to_string(value);
  // Pads 0 to 9 to two digits, so 5 gives "05"; values from 10 on pass unchanged.
  return value < 10 ? "0" + text : text;
}

std::string ago(std::uint64_t amount, std::string_view unit) {
  std::string text = std::to_string(amount);
  text += ' ';
  text += unit;
  // Any amount but 1 is plural; relative() never passes 0, since every unit is reached only once
  // its amount is at least 1.
  if (amount != 1) text += 's';
  text += " ago";
  return text;
}

}  // namespace

std::string compact_count(std::uint64_t count) {
  struct Unit {
    std::uint64_t size;
    char suffix;
  };
  static constexpr std::array<Unit, 3> UNITS{{{1'000'000'000, 'B'}, {1'000'000, 'M'}, {1'000, 'K'}}};
  for (const Unit& unit : UNITS) {
    // Units are tried from largest to smallest, so 2'500'000 skips B and stops at M: whole 2,
    // tenth 5, giving "2.5M".
    if (count < unit.size) continue;
    const std::uint64_t whole = count / unit.size;
    std::string text = std::to_string(whole);
    if (whole < 10) {
      // The first decimal, cut rather than rounded, so that 999'999 never reads as "1000K".
      const std::uint64_t tenth = (count % unit.size) / (unit.size / 10);
      if (tenth != 0) {
        text += '.';
        text += static_cast<char>('0' + tenth);
      }
    }
    text += unit.suffix;
    return text;
  }
  return std::to_string(count);
}

std::string relative(std::int64_t then, std::int64_t now) {
  if (now <= then) return "just now";
  // The difference of two signed values can exceed the signed range; in unsigned arithmetic it is exact.
  const std::uint64_t seconds = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then);
  constexpr std::uint64_t MINUTE = 60;
  constexpr std::uint64_t HOUR = 60 * MINUTE;
  constexpr std::uint64_t DAY = 24 * HOUR;
  if (seconds < MINUTE) return "just now";
  if (seconds < HOUR) return ago(seconds / MINUTE, "minute");
  if (seconds < DAY) return ago(seconds / HOUR, "hour");
  // Months and years count as 30 and 365 days, so 45 days give "1 month ago" and 400 days give "1
  // year ago".
  const std::uint64_t days = seconds / DAY;
  if (days < 7) return ago(days, "day");
  if (days < 30) return ago(days / 7, "week");
  if (days < 365) return ago(days / 30, "month");
  return ago(days / 365, "year");
}

std::string timecode(std::uint64_t seconds) {
  const std::uint64_t hours = seconds / 3600;
  // 3723 seconds give hours 1, minutes 2 and seconds 3, so "1:02:03"; 245 seconds give "4:05".
  const std::uint64_t minutes = (seconds / 60) % 60;
  const std::uint64_t secs = seconds % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(secs);
  return std::to_string(minutes) + ":" + two_digits(secs);
}

}  // namespace vesk_ui::format
