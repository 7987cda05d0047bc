/*
 * Implements the printed text forms: URLs cut at their query and at a byte limit, a strided FNV-1a
 * checksum, image format detection by leading magic bytes, trimmed and lowered names, and debug
 * forms of back-end values.
 */
#include "src/main/probe_text.h"

#include "lib/base/fnv.h"
#include "lib/base/unicode.h"

namespace zuno::main {

namespace {

// Hashing every 97th byte keeps the checksum cheap: an 8,294,400-byte picture takes 85,510 hash
// steps.
constexpr std::size_t CHECKSUM_STRIDE = 97;

// A UTF-8 continuation byte (10xxxxxx) never starts a character.
bool is_char_boundary(std::string_view text, std::size_t index) {
  // An index at or past the end counts as a boundary.
  return index >= text.size() || (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view pattern) {
  // A buffer too short to hold the pattern at this offset never matches.
  if (bytes.size() < offset + pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (bytes[offset + i] != static_cast<std::uint8_t>(pattern[i])) return false;
  }
  return true;
}

std::string videos_debug(const std::vector<model::Video>& videos) {
  std::string out = "[";
  for (std::size_t i = 0; i < videos.size(); ++i) {
    if (i > 0) out += ", ";
    out += videos[i].debug();
  }
  return out + "]";
}

}  // namespace

std::string short_url(std::string_view url) {
  if (url.empty()) return "<none>";
  // With no '?', find returns npos, and substr(0, npos) keeps the whole URL.
  const std::string_view cut = url.substr(0, url.find('?'));
  if (cut.size() <= SHORT_URL_BYTES) return std::string(cut);
  // Instead of stepping back to an earlier boundary, the whole cut text is kept when byte 72
  // continues a character.
  if (!is_char_boundary(cut, SHORT_URL_BYTES)) return std::string(cut) + "…";
  return std::string(cut.substr(0, SHORT_URL_BYTES)) + "…";
}

std::uint64_t frame_checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = FNV64_OFFSET;
  for (std::size_t i = 0; i < bytes.size(); i += CHECKSUM_STRIDE) hash = fnv1a64_byte(hash, bytes[i]);
  return hash;
}

std::string_view sniff_image_format(std::span<const std::uint8_t> bytes) {
  if (starts_with_bytes(bytes, 0, "\xFF\xD8\xFF")) return "JPEG";
  if (starts_with_bytes(bytes, 0, "\x89PNG")) return "PNG";
  // WEBP sits at offset 8, after the four-byte RIFF tag and four size bytes.
  if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "WEBP";
  if (starts_with_bytes(bytes, 0, "GIF8")) return "GIF";
  return "OTHER";
}

std::string normalized_channel_name(std::string_view name) { return to_lower(trim(name)); }

std::string backend_result_debug(const api::BackendResult& result) {
  if (const model::Video* video = result.as_video()) return "Video(" + video->debug() + ")";
  if (const auto* videos = result.as_videos()) return "Videos(" + videos_debug(*videos) + ")";
  // Any result that is neither a video nor a video list is taken to be a channel page and
  // dereferenced as one.
  const api::ChannelPage& page = *result.as_channel();
  return "Channel { channel: " + page.channel.debug() + ", uploads: " + videos_debug(page.uploads) + " }";
}

std::string optional_debug(const std::optional<std::uint64_t>& value) {
  return value.has_value() ? "Some(" + std::to_string(*value) + ")" : "None";
}

}  // namespace zuno::main
