#pragma once
// zuno::api::failure_reason: the short sentence the screens show for a catalogue failure, made from the
// failure's raw text (a back end's error, yt-dlp's last error line, an HTTP client error). The raw text itself
// goes to the log only; the screen gets "No connection" when the host could not be resolved or reached, and
// otherwise the first line of the failure without the program and operation prefixes in front of it.

#include <string>
#include <string_view>

namespace zuno::api {

inline constexpr std::string_view NO_CONNECTION = "No connection";
// A stream request that found no playable stream without any back end failing.
inline constexpr std::string_view NO_PLAYABLE_STREAM = "No playable stream was found";
// A failure that left no text at all.
inline constexpr std::string_view UNKNOWN_FAILURE = "The catalogue gave no reason";
// At most this many characters of a failure's line reach the screen.
inline constexpr std::size_t MAX_REASON_CHARS = 160;

// Whether the text says that a host could not be resolved or reached.
bool is_connection_failure(std::string_view raw);
// "No connection", or the cleaned first line: prefixes such as "yt-dlp failed: ", "ERROR: ", an extractor tag
// "[youtube] id: " and an operation name "search: " removed, control characters replaced by spaces, the first
// letter upper-cased, cut at MAX_REASON_CHARS characters followed by "…".
std::string failure_reason(std::string_view raw);

}  // namespace zuno::api
