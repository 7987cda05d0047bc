#pragma once
// Readers of the English texts in which the video service words its numbers: counts ("1.2K", "3,456 views",
// "23.2 thousand subscribers"), lengths ("1:02:03") and relative times ("3 days ago"). The client asks for
// English answers (hl=en), so other languages are not understood; a text that does not match gives nothing,
// never an error.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuno::innertube {

// The first number of the text with its magnitude: "3,456 views" 3456, "1.2K" 1200, "2.7m views" 2700000,
// "8.84k subscribers" 8840, "23.2 thousand" 23200, "1B" 1000000000. A text that begins with "No" and holds no
// digit ("No views", "No comments") is 0. Digits after a decimal point are kept only as far as the magnitude
// allows (no rounding); a value past the 64-bit range saturates. Nothing for a text without a number.
std::optional<std::uint64_t> parse_count(std::string_view text);

// A length in the form "M:SS" or "H:MM:SS" (surrounding white space allowed): "1:02:03" 3723, "47:20" 2840.
// Minutes and seconds after the first field must be below 60; the total saturates at the 32-bit maximum.
// Nothing for anything else ("LIVE", "SHORTS", "12", "1:75").
std::optional<std::uint32_t> parse_duration(std::string_view text);

enum class TimeUnit { Second, Minute, Hour, Day, Week, Month, Year };

struct RelativeTime {
  std::uint64_t amount = 0;
  TimeUnit unit = TimeUnit::Second;

  bool operator==(const RelativeTime&) const = default;
};

// "3 days ago", "1 hour ago", "an hour ago", also after "Streamed" or "Premiered" ("Streamed 2 weeks ago");
// letter case is ignored. Nothing for any other text ("28 Jan 2015", "581 watching").
std::optional<RelativeTime> parse_relative_time(std::string_view text);

}  // namespace zuno::innertube
