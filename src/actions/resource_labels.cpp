/*
 * Produces the cleaned, bounded texts of the resource tree and the next values of the two cycling
 * settings. resource_label is the last step for outside text and comment_resource_label builds on
 * it. comment_resource_key hashes only a comment's stable fields so that its like and replies stay
 * keyed to the same comment.
 */
#include "src/actions/resource_labels.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "lib/base/fnv.h"
#include "lib/base/unicode.h"
#include "src/model/settings.h"

namespace zuno::actions {

namespace {

// Written after every hashed field so that field boundaries count: ("ab", "c") and ("a", "bc")
// feed different byte streams.
constexpr std::uint8_t FIELD_END = 0xFF;

std::uint64_t hash_field(std::uint64_t hash, std::string_view field) {
  return fnv1a64_byte(fnv1a64_update(hash, field), FIELD_END);
}

// The text with white space at both ends dropped and each inner run of it made one space.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (const std::string_view word : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::string resource_label(std::string_view text) {
  // Working in code points lets control characters be replaced and the cut be made without
  // splitting a multi-byte UTF-8 sequence.
  std::u32string chars = to_u32(text);
  for (char32_t& c : chars) {
    if (is_control(c)) c = U' ';
  }
  // Length is counted in code points: a 160-character text is returned unchanged, and a
  // 161-character one becomes its first 160 characters plus the ellipsis.
  if (chars.size() <= MAX_LABEL_CHARS) return to_utf8(chars);
  std::string out = to_utf8(std::u32string_view(chars).substr(0, MAX_LABEL_CHARS));
  out += LABEL_ELLIPSIS;
  return out;
}

std::string comment_resource_key(std::string_view video_id, const model::Comment& comment) {
  std::uint64_t hash = FNV64_OFFSET;
  for (const std::string_view field : {std::string_view(video_id), std::string_view(comment.author),
                                       std::string_view(comment.initials), std::string_view(comment.text)}) {
    hash = hash_field(hash, field);
  }
  // 16 hex digits plus the terminating NUL; "%016llx" pads with leading zeros so the key always
  // has the same length.
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
  std::string key(video_id);
  key += '#';
  key += hex.data();
  return key;
}

std::string comment_resource_label(const model::Comment& comment) {
  std::string text = collapse_white_space(comment.text);
  // A 48-character text is kept whole; a 49-character one becomes 45 characters plus "…", 46 in
  // all.
  if (char_count(text) > MAX_COMMENT_LABEL_CHARS) {
    text = std::string(take_chars(text, COMMENT_LABEL_KEEP)) + std::string(LABEL_ELLIPSIS);
  }
  // The author prefix is added after the comment cut, so resource_label may still cut the combined
  // text at 160 characters.
  if (!comment.author.empty()) text = comment.author + ": " + text;
  return resource_label(text);
}

std::string_view next_preferred_quality(std::string_view current) {
  const auto& qualities = model::PREFERRED_QUALITIES;
  for (std::size_t i = 0; i < qualities.size(); ++i) {
    if (qualities[i] == current) return qualities[(i + 1) % qualities.size()];
  }
  // Any text outside the known qualities, including an empty one, falls back to "720p".
  return "720p";
}

model::SponsorMode next_sponsor_mode(model::SponsorMode mode) {
  switch (mode) {
    case model::SponsorMode::Skip: return model::SponsorMode::Show;
    case model::SponsorMode::Show: return model::SponsorMode::Disabled;
    case model::SponsorMode::Disabled: return model::SponsorMode::Skip;
  }
  // Reached only for a value outside the three enumerators.
  return model::SponsorMode::Skip;
}

std::string_view sponsor_mode_word(model::SponsorMode mode) {
  switch (mode) {
    case model::SponsorMode::Skip: return "Auto-skip";
    case model::SponsorMode::Show: return "Show";
    case model::SponsorMode::Disabled: return "Off";
  }
  return "Auto-skip";
}

}  // namespace zuno::actions
