#pragma once
// The text forms the diagnostic modes print: shortened URLs, the sampled checksum of a decoded picture, the
// format a fetched image's first bytes name, creator names as the avatar probe compares them, and the debug
// form of a back-end value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/api/catalog_backend.h"

namespace zuno::main {

// URLs longer than this (after the query is dropped) are cut.
inline constexpr std::size_t SHORT_URL_BYTES = 72;

// "<none>" for an empty text; otherwise the text before its first "?", cut to SHORT_URL_BYTES bytes followed by
// "…" when longer. When the cut would split a character the whole text is kept, followed by "…".
std::string short_url(std::string_view url);

// 64-bit FNV-1a over every 97th byte of a picture's pixels (positions 0, 97, 194, ...): cheap enough to run on
// every poll of a large picture, and different for pictures that differ anywhere visible.
std::uint64_t frame_checksum(std::span<const std::uint8_t> bytes);

// "JPEG", "PNG", "WEBP", "GIF" or "OTHER", from the first bytes of an encoded image.
std::string_view sniff_image_format(std::span<const std::uint8_t> bytes);

// Trimmed of surrounding white space and lowered with full Unicode case rules.
std::string normalized_channel_name(std::string_view name);

// "Video(Video { ... })", "Videos([...])" or "Channel { channel: Channel { ... }, uploads: [...] }".
std::string backend_result_debug(const api::BackendResult& result);

// "Some(n)" or "None".
std::string optional_debug(const std::optional<std::uint64_t>& value);

// "true" or "false".
inline std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace zuno::main
