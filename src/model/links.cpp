/*
 * Checks the shapes of site ids, channel ids, handles and playlist ids, and builds or reads the
 * app's deep links and image URLs. Deep links are plain prefix plus id in both directions. Site
 * URLs are accepted only under three known prefixes and rewritten onto the canonical one.
 */
#include "src/model/links.h"

#include <array>

#include "lib/base/unicode.h"

namespace zuno::model {

namespace {

// The rest is not checked, and text equal to the prefix gives an empty string, not nullopt.
std::optional<std::string> rest_after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return std::string(text.substr(prefix.size()));
}

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

// Only ASCII letters, digits, '_' and '-', with 1 to max_bytes bytes.
bool is_site_id(std::string_view text, std::size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return false;
  for (char c : text) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

// Exact length with a "UC" start, as well as the site id character set.
bool is_channel_id(std::string_view text) {
  return text.size() == CHANNEL_ID_BYTES && text.starts_with("UC") && is_site_id(text, CHANNEL_ID_BYTES);
}

// Nothing that could change an address: no "/", "?", "#", "%", white space or control character.
bool is_handle(std::string_view text) {
  // ASCII is limited to id characters and '.', while other code points pass unless they are white
  // space or control; invalid UTF-8 fails first.
  if (text.empty() || text.size() > MAX_HANDLE_BYTES || !is_valid_utf8(text)) return false;
  for (char32_t c : to_u32(text)) {
    if (c < 0x80) {
      if (!is_id_char(static_cast<char>(c)) && c != '.') return false;
    } else if (is_white_space(c) || is_control(c)) {
      return false;
    }
  }
  return true;
}

bool is_channel_reference(std::string_view text) {
  // A lone "@" fails because the handle after it is empty.
  return is_channel_id(text) || (text.starts_with('@') && is_handle(text.substr(1)));
}

std::string kept_channel_reference(std::string_view text) {
  return is_channel_reference(text) ? std::string(text) : std::string();
}

bool is_playlist_id(std::string_view text) {
  // Two capital letters first, then the site id rule with its default byte limit.
  return text.size() >= 2 && is_capital(text[0]) && is_capital(text[1]) && is_site_id(text);
}

std::optional<std::string> canonical_site_url(std::string_view text) {
  // The first prefix the trimmed text starts with is replaced by the canonical one, keeping the
  // rest. Text under no prefix, with an empty or overlong rest, or with a control character gives
  // nullopt.
  std::string_view trimmed = trim(text);
  constexpr std::array<std::string_view, 3> prefixes = {CANONICAL_SITE_PREFIX, WWW_SITE_PREFIX, MOBILE_SITE_PREFIX};
  for (std::string_view prefix : prefixes) {
    if (!trimmed.starts_with(prefix)) continue;
    std::string_view rest = trimmed.substr(prefix.size());
    if (rest.empty() || rest.size() > MAX_SITE_PATH_BYTES || has_control_char(rest)) return std::nullopt;
    std::string url(CANONICAL_SITE_PREFIX);
    url += rest;
    return url;
  }
  return std::nullopt;
}

bool has_control_char(std::string_view text) { return has_control(text); }

std::string watch_deep_link(std::string_view video_id) {
  // The id is not checked, so an empty id gives the bare prefix.
  std::string link(WATCH_DEEP_LINK_PREFIX);
  link += video_id;
  return link;
}

std::string channel_deep_link(std::string_view channel_id) {
  std::string link(CHANNEL_DEEP_LINK_PREFIX);
  link += channel_id;
  return link;
}

std::optional<std::string> parse_watch_deep_link(std::string_view text) {
  return rest_after(text, WATCH_DEEP_LINK_PREFIX);
}

std::optional<std::string> parse_channel_deep_link(std::string_view text) {
  return rest_after(text, CHANNEL_DEEP_LINK_PREFIX);
}

std::string default_thumbnail_url(std::string_view video_id) {
  // An empty id gives an empty URL rather than a path with an empty segment.
  if (video_id.empty()) return {};
  std::string url(IMAGE_HOST_PREFIX);
  url += "vi/";
  url += video_id;
  url += "/hqdefault.jpg";
  return url;
}

std::string best_thumbnail_url(const std::vector<Thumbnail>& thumbnails) {
  const Thumbnail* best = nullptr;
  std::uint64_t best_area = 0;
  for (const Thumbnail& thumbnail : thumbnails) {
    // Widened to 64 bits first so that width times height cannot overflow 32 bits.
    std::uint64_t area = std::uint64_t{thumbnail.width} * thumbnail.height;
    // With >=, the last of equal areas wins, e.g. 120x90, 480x360, 480x360 picks the third.
    // Zero-size entries still win when nothing larger exists.
    if (best == nullptr || area >= best_area) {
      best = &thumbnail;
      best_area = area;
    }
  }
  if (best == nullptr) return {};
  // Protocol-relative URLs get "https:" so the image store receives a full address.
  if (best->url.starts_with("//")) return "https:" + best->url;
  return best->url;
}

}  // namespace zuno::model
