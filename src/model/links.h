#pragma once
// The text functions that belong with the model: canonical video-site links, the application's deep links,
// and thumbnail URLs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::model {

// The canonical link prefix of the video site (https, bare host, "/"); canonical_site_url produces links that
// begin with it, and subscription entries may hold such a link followed by a creator's handle.
inline constexpr std::string_view CANONICAL_SITE_PREFIX = "https://youtube.com/";
// The other two hosts whose links canonical_site_url accepts.
inline constexpr std::string_view WWW_SITE_PREFIX = "https://www.youtube.com/";
inline constexpr std::string_view MOBILE_SITE_PREFIX = "https://m.youtube.com/";
// The site's image host.
inline constexpr std::string_view IMAGE_HOST_PREFIX = "https://i.ytimg.com/";

inline constexpr std::string_view WATCH_DEEP_LINK_PREFIX = "zuno://watch/";
inline constexpr std::string_view CHANNEL_DEEP_LINK_PREFIX = "zuno://channel/";

// The longest path (in bytes) a canonical link may carry after its prefix.
inline constexpr std::size_t MAX_SITE_PATH_BYTES = 232;

// Longest video or playlist id accepted; real ones are 11 and at most a few dozen characters.
inline constexpr std::size_t MAX_SITE_ID_BYTES = 128;
// A channel id: "UC" and 22 more id characters.
inline constexpr std::size_t CHANNEL_ID_BYTES = 24;
// Longest handle accepted after its "@"; the site allows 30 characters, of any script.
inline constexpr std::size_t MAX_HANDLE_BYTES = 100;

// The shapes of the video site's ids. Ids from outside (yt-dlp's answers, the internal API's) become keys of the
// model and of the shared library, parts of addresses and of what is pushed to paired devices; one that does not
// have its shape (an 8 MB text, a path, a scheme) is not used.
//
// 1 to `max_bytes` ASCII letters, digits, "_" and "-": the characters of every id of the site.
bool is_site_id(std::string_view text, std::size_t max_bytes = MAX_SITE_ID_BYTES);
// "UC" and 22 id characters.
bool is_channel_id(std::string_view text);
// A handle without its "@": 1 to MAX_HANDLE_BYTES bytes of letters of any script, digits, "_", "-" and ".".
bool is_handle(std::string_view text);
// What names a creator: a channel id, or "@" and a handle.
bool is_channel_reference(std::string_view text);
// The text when it names a creator, else empty: a creator named any other way in an answer is read as not named,
// and the rest of the answer is kept.
std::string kept_channel_reference(std::string_view text);
// Two ASCII capitals (the list's kind: "PL", "UU", "OL" of "OLAK5uy_", "RD", "LL", "WL" ...) and id characters,
// at most MAX_SITE_ID_BYTES in all.
bool is_playlist_id(std::string_view text);

// The canonical form of a video-site link: the text trimmed of white space must begin with the canonical,
// www or mobile prefix, and the rest must be 1 to MAX_SITE_PATH_BYTES bytes without control characters. The
// result is CANONICAL_SITE_PREFIX followed by that rest; none otherwise.
std::optional<std::string> canonical_site_url(std::string_view text);

// True when the text holds a character with code point 0 to 31 or 127 to 159.
bool has_control_char(std::string_view text);

// "zuno://watch/<id>" and "zuno://channel/<id>".
std::string watch_deep_link(std::string_view video_id);
std::string channel_deep_link(std::string_view channel_id);

// The rest after the prefix when the text begins with it (possibly empty, never trimmed), else none.
std::optional<std::string> parse_watch_deep_link(std::string_view text);
std::optional<std::string> parse_channel_deep_link(std::string_view text);

// The image host's default high-quality thumbnail of a video, "https://i.ytimg.com/vi/<id>/hqdefault.jpg";
// empty for an empty id.
std::string default_thumbnail_url(std::string_view video_id);

// One image offered by the video service in several sizes.
struct Thumbnail {
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Thumbnail&) const = default;
};

// The URL of the largest image by area (a later image wins a tie), with "https:" put before a
// protocol-relative "//" URL; empty for an empty list.
std::string best_thumbnail_url(const std::vector<Thumbnail>& thumbnails);

}  // namespace zuno::model
