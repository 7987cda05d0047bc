/*
 * Lenient reading of the service's JSON for this folder's parsers: accessors that turn a missing
 * or mistyped value into an empty result, the text renderers, and the link handling behind
 * rich_text. A run's command passes through link_of and absolute_link to an address. For content
 * texts, content_with_links first maps the service's UTF-16 offsets to byte offsets with
 * utf16_offsets, then replaces each linked span with its address.
 */
#include "lib/innertube/json_reader.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "lib/base/json_depth.h"
#include "lib/innertube/client.h"
#include "lib/innertube/response_parser.h"

namespace zuno::innertube::detail {

namespace {

// Only the two web schemes count; a scheme-relative "//host" address does not.
bool is_http_url(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

// A link's address: paths within the site against its origin, the site's redirect links unwrapped to their
// target. Anything that is not http or https gives nothing, so the link's own text is kept.
std::string absolute_link(std::string url) {
  // A path such as "/watch?v=x" becomes SITE_ORIGIN followed by it; "//" is left alone because it
  // names a host, not a path.
  if (url.starts_with("/") && !url.starts_with("//")) url = std::string(SITE_ORIGIN) + url;
  if (!is_http_url(url)) return {};
  const std::size_t redirect = url.find("youtube.com/redirect?");
  if (redirect != std::string::npos && redirect < url.find('?')) {
    std::string_view query = std::string_view(url).substr(url.find('?') + 1);
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      if (pair.starts_with("q=")) {
        std::string target = percent_decode(pair.substr(2));
        // A q target that is not http or https ends the search, and the redirect address itself is
        // returned.
        if (is_http_url(target)) return target;
        break;
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return url;
}

// The address a command leads to, or nothing.
std::string link_of(const Json* command) {
  if (command == nullptr) return {};
  // One level of "innertubeCommand" wrapping is removed, and a urlEndpoint is preferred over the
  // command's metadata URL.
  if (const Json* inner = get(command, "innertubeCommand")) command = inner;
  if (const Json* endpoint = get(command, "urlEndpoint")) return absolute_link(string_of(get(endpoint, "url")));
  return absolute_link(string_of(dig(command, "commandMetadata", "webCommandMetadata", "url")));
}

// Byte offset of every UTF-16 unit of the text, and of its end. Both units of a surrogate pair point at the
// start of their character; each invalid byte counts as one unit, as its U+FFFD would.
std::vector<std::size_t> utf16_offsets(std::string_view text) {
  // Example: "a" followed by a four-byte character gives [0, 1, 1, 5]: one unit for "a", two units
  // both at byte 1, then the end. Reserving size + 1 covers the worst case of one unit per byte.
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // Lead bytes 0xF5 to 0xFF fall into the three-byte branch here and are cut back to one unit by
    // the lead > 0xF4 test below.
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    }
    if (length > 1) {
      // A sequence cut off by the end of the text, or holding a byte that is not 10xxxxxx, counts
      // as one invalid unit, and reading resumes at the next byte.
      bool valid = i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (!valid || lead > 0xF4) length = 1;
    }
    offsets.push_back(i);
    if (length == 4) offsets.push_back(i);
    i += length;
  }
  offsets.push_back(text.size());
  return offsets;
}

std::string content_with_links(const std::string& content, const Json* command_runs) {
  struct Link {
    std::size_t start;
    std::size_t end;
    std::string url;
  };
  const std::vector<std::size_t> offsets = utf16_offsets(content);
  const std::size_t units = offsets.size() - 1;
  std::vector<Link> links;
  for (const Json& run : elements(command_runs)) {
    const auto start = u32_of(get(&run, "startIndex"));
    const auto length = u32_of(get(&run, "length"));
    // Runs that reach past the text are dropped; the length test is written as units - start so
    // that start + length cannot overflow.
    if (!start || !length || *start > units || *length > units - *start) continue;
    std::string url = link_of(get(&run, "onTap"));
    if (!url.empty()) links.push_back(Link{*start, *start + *length, std::move(url)});
  }
  // The sort is stable, so links with the same start keep the service's order.
  std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.start < b.start; });

  std::string out;
  std::size_t at = 0;
  // Example: content "see here now" with a run at start 4 and length 4 gives "see " + the address
  // + " now"; the linked words themselves are replaced.
  for (const Link& link : links) {
    if (link.start < at) continue;  // overlaps a link already written
    out.append(content, offsets[at], offsets[link.start] - offsets[at]);
    out += link.url;
    at = link.end;
  }
  out.append(content, offsets[at], std::string::npos);
  return out;
}

// A static, so elements() can return a reference that stays valid whatever it is given.
const std::vector<Json>& empty_elements() {
  static const std::vector<Json> none;
  return none;
}

}  // namespace

Result<Json> parse_body(std::string_view body) {
  // The depth is checked before parsing, so an overly nested body is refused before the parser
  // descends into it.
  if (json_nesting_depth(body) > MAX_JSON_DEPTH) return fail("the answer is not valid JSON", ErrorKind::InvalidData);
  try {
    // Parsing runs with exceptions off and marks bad input as discarded; the catch turns any
    // exception that still escapes into the same failure.
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded()) return fail("the answer is not valid JSON", ErrorKind::InvalidData);
    if (!parsed.is_object()) return fail("the answer is not a JSON object", ErrorKind::InvalidData);
    return parsed;
  } catch (const std::exception&) {
    return fail("the answer is not valid JSON", ErrorKind::InvalidData);
  }
}

const std::vector<Json>& elements(const Json* value) {
  if (value == nullptr || !value->is_array()) return empty_elements();
  // The reference points into value, so it is valid only while that JSON lives.
  return value->get_ref<const Json::array_t&>();
}

std::string string_of(const Json* value) {
  if (value == nullptr || !value->is_string()) return {};
  return value->get<std::string>();
}

bool bool_of(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

std::optional<std::uint32_t> u32_of(const Json* value) {
  // Example: 5000000000, as a number or as the string "5000000000", gives 4294967295; -1, "-1",
  // "", a float and a bool give nothing.
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint32_t>::max();
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned())
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), MAX));
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    if (number < 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(number), MAX));
  }
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    // At most 19 digits: 9999999999999999999 still fits in 64 bits, so the sum below cannot
    // overflow before it is saturated.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return static_cast<std::uint32_t>(std::min(number, MAX));
  }
  return std::nullopt;
}

std::string text_of(const Json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  // The shapes are tried in order: string, simpleText, runs, content. A runs array wins even when
  // it is empty.
  if (const Json* simple = get(value, "simpleText"); simple != nullptr && simple->is_string())
    return simple->get<std::string>();
  if (const Json* runs = get(value, "runs"); runs != nullptr && runs->is_array()) {
    std::string out;
    for (const Json& run : elements(runs)) out += string_of(get(&run, "text"));
    return out;
  }
  return string_of(get(value, "content"));
}

std::string rich_text(const Json* value) {
  if (value == nullptr) return {};
  // Each run is written as its link's address, or as its own text when it has no link or the link
  // is not http or https.
  if (const Json* runs = get(value, "runs"); runs != nullptr && runs->is_array()) {
    std::string out;
    for (const Json& run : elements(runs)) {
      const std::string url = link_of(get(&run, "navigationEndpoint"));
      out += url.empty() ? string_of(get(&run, "text")) : url;
    }
    return out;
  }
  if (const Json* content = get(value, "content"); content != nullptr && content->is_string())
    return content_with_links(content->get<std::string>(), get(value, "commandRuns"));
  return text_of(value);
}

std::vector<Image> images_of(const Json* value) {
  if (value == nullptr) return {};
  const Json* list = value;
  // An object gives the first member it has among thumbnails, sources and image.sources; a member
  // that is not an array yields no images. An array is read as the list itself.
  if (value->is_object()) {
    if (const Json* thumbnails = get(value, "thumbnails")) {
      list = thumbnails;
    } else if (const Json* sources = get(value, "sources")) {
      list = sources;
    } else if (const Json* image = get(value, "image")) {
      list = get(image, "sources");
    } else {
      return {};
    }
  }
  std::vector<Image> out;
  for (const Json& entry : elements(list)) {
    std::string url = string_of(get(&entry, "url"));
    if (url.empty()) continue;
    out.push_back(
        Image{std::move(url), u32_of(get(&entry, "width")).value_or(0), u32_of(get(&entry, "height")).value_or(0)});
  }
  return out;
}

std::string browse_id_of(const Json* value) {
  // Follows at most six levels of command wrappers, taking at each level the first key present in
  // the list below; a browseEndpoint ends the walk even when its browseId is empty.
  for (int level = 0; value != nullptr && level < 6; ++level) {
    if (const Json* endpoint = get(value, "browseEndpoint")) return string_of(get(endpoint, "browseId"));
    const Json* next = nullptr;
    for (std::string_view key : {"navigationEndpoint", "innertubeCommand", "onTap", "command", "endpoint"}) {
      if ((next = get(value, key)) != nullptr) break;
    }
    value = next;
  }
  return {};
}

const Json* find_key(const Json* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  if (value->is_object()) {
    // A direct member is found before any nested one; nested members are then searched in the JSON
    // library's own key order.
    if (const Json* found = get(value, key)) return found;
    for (const auto& [name, member] : value->items()) {
      if (const Json* found = find_key(&member, key)) return found;
    }
  } else if (value->is_array()) {
    for (const Json& element : elements(value)) {
      if (const Json* found = find_key(&element, key)) return found;
    }
  }
  return nullptr;
}

std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  // Example: "a%2Fb+c" gives "a/b c"; "%zz" and a "%4" at the very end are copied unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zuno::innertube::detail
