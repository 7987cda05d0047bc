#pragma once
// The texts and target values of the published resource tree: labels cleaned of control characters and cut
// to a bounded length, the key and label of a comment's resource, and the next values of the two cycling
// settings (preferred quality, SponsorBlock category handling).
//
// Pure functions over plain values; any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "src/model/enums.h"
#include "src/model/records.h"

namespace zuno::actions {

// Labels taken from catalogue data are cut to this many characters, followed by LABEL_ELLIPSIS.
inline constexpr std::size_t MAX_LABEL_CHARS = 160;
inline constexpr std::string_view LABEL_ELLIPSIS = "…";
// A comment's text in its label: longer texts keep COMMENT_LABEL_KEEP characters and an ellipsis.
inline constexpr std::size_t MAX_COMMENT_LABEL_CHARS = 48;
inline constexpr std::size_t COMMENT_LABEL_KEEP = 45;

// Every control character (U+0000 to U+001F, U+007F to U+009F) becomes a space; a text of more than 160
// characters keeps its first 160 followed by "…". Invalid UTF-8 is read lossily.
std::string resource_label(std::string_view text);

// The key a comment's like and replies are stored under: the video id, "#" and 16 lower-case hex digits of
// FNV-1a 64 over the video id, author, initials and text, each followed by the byte 0xFF. The relative time
// ("2 days ago") is left out: it changes as the comment ages, and the like and replies must stay with it.
std::string comment_resource_key(std::string_view video_id, const model::Comment& comment);

// The comment's text trimmed with inner white space runs made one space, cut to 45 characters and "…" when
// longer than 48, after "author: " when there is an author; then cleaned as resource_label.
std::string comment_resource_label(const model::Comment& comment);

// The quality after `current` in "1080p", "720p", "480p", "auto" (after "auto" comes "1080p"); "720p" for any
// other text.
std::string_view next_preferred_quality(std::string_view current);

// Skip, Show, Disabled, Skip, ...
model::SponsorMode next_sponsor_mode(model::SponsorMode mode);

// "Auto-skip", "Show", "Off".
std::string_view sponsor_mode_word(model::SponsorMode mode);

}  // namespace zuno::actions
