#pragma once
// Private helpers of this folder: lenient access to the service's JSON (a missing or mistyped member is
// nullptr or an empty value, never an exception) and the renderers of its text shapes. Included by .cpp files
// of this folder only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/result.h"
#include "lib/innertube/items.h"

namespace zuno::innertube::detail {

using Json = nlohmann::json;

// Parses a whole body without exceptions. Fails with "the answer is not valid JSON" (also for nesting deeper
// than MAX_JSON_DEPTH) or "the answer is not a JSON object".
Result<Json> parse_body(std::string_view body);

inline const Json* get(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

inline const Json* get(const Json* value, std::size_t index) {
  if (value == nullptr || !value->is_array() || index >= value->size()) return nullptr;
  return &(*value)[index];
}

inline const Json* get(const Json* value, int index) {
  return index < 0 ? nullptr : get(value, static_cast<std::size_t>(index));
}

// get() along a path of member names and array indices: dig(v, "a", 0, "b").
template <typename... Keys>
const Json* dig(const Json* value, const Keys&... keys) {
  ((value = get(value, keys)), ...);
  return value;
}

// The elements of an array; none for anything else.
const std::vector<Json>& elements(const Json* value);

// A string member's value; empty for anything else.
std::string string_of(const Json* value);
// True only for the JSON value true.
bool bool_of(const Json* value);
// A non-negative whole number (a JSON number, or a string of digits), saturated to 32 bits.
std::optional<std::uint32_t> u32_of(const Json* value);

// The text of the service's text shapes: a plain string, {"simpleText": ...}, {"runs": [{"text": ...}]}
// joined, or {"content": ...}. Links are not written out; see rich_text for that.
std::string text_of(const Json* value);
// The same shapes, with every link written out as its address: a link out of the site as its target (the
// site's redirect links unwrapped), a link within the site as SITE_ORIGIN followed by its path. Runs of
// {"content", "commandRuns"} texts count their offsets in UTF-16 units, as the service's pages do.
std::string rich_text(const Json* value);

// The images of {"thumbnails": [...]}, {"sources": [...]}, {"image": {"sources": ...}} or a bare list; entries
// without a URL are skipped.
std::vector<Image> images_of(const Json* value);

// The browse id of a command or endpoint ({"browseEndpoint": {"browseId": ...}}, also inside
// "navigationEndpoint", "innertubeCommand", "onTap" and "command"); empty when there is none.
std::string browse_id_of(const Json* value);

// The first element found under `key` anywhere below `value`, searched depth first; nullptr when none.
const Json* find_key(const Json* value, std::string_view key);

// Percent-decodes a URL component; "+" stands for a space. Invalid escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace zuno::innertube::detail
