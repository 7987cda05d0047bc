#include "src/sync/transport/sync_records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/strict_json.h"
#include "lib/base/unicode.h"

namespace zuno::sync::transport {

namespace {

using json::FieldSpec;
using json::Parsed;
using json::Reader;
using json::StructShape;

// Objects and arrays open at once; the records nest five levels.
constexpr std::size_t MAX_RECORD_DEPTH = 64;
// A message quotes the device's text only where it describes a value found in place of another (a string
// where a record belongs), and then the whole value: it is cut to this many characters, so that a record of
// 8 MiB is not copied into every error and log line that reports it.
constexpr std::size_t MAX_MESSAGE_CHARS = 300;
// How many list items are read between two looks at the clock.
constexpr std::size_t ITEMS_PER_CLOCK_CHECK = 4096;

constexpr char TOO_SLOW[] = "record could not be read before the exchange's deadline";

// The reader's error with its message cut (marked when cut) and its position.
std::string error_text(const json::Error& error) {
  const std::string_view message = error.message();
  const std::string_view kept = take_chars(message, MAX_MESSAGE_CHARS);
  std::string text(kept);
  if (kept.size() != message.size()) text += "\u2026";
  if (error.has_position()) {
    text += " at line " + std::to_string(error.line()) + " column " + std::to_string(error.column());
  }
  return text;
}

constexpr std::array<FieldSpec, 5> PLATFORM_ID_FIELDS = {
    {{"platform"}, {"value", true}, {"pluginId", true}, {"claimType", true}, {"claimFieldType", true}}};
constexpr std::array<FieldSpec, 9> CHANNEL_FIELDS = {{{"id"},
                                                      {"name"},
                                                      {"thumbnail", true},
                                                      {"banner", true},
                                                      {"subscribers", true},
                                                      {"description", true},
                                                      {"url"},
                                                      {"links", true},
                                                      {"urlAlternatives", true}}};
constexpr std::array<FieldSpec, 2> SUBSCRIPTION_FIELDS = {{{"channel"}, {"creationTime", true}}};
constexpr std::array<FieldSpec, 2> PACKAGE_FIELDS = {{{"subscriptions"}, {"subscriptionRemovals", true}}};
constexpr std::array<FieldSpec, 1> HIST_FIELDS = {{{"video", true}}};
constexpr std::array<FieldSpec, 1> VID_FIELDS = {{{"url", true}}};

constexpr StructShape PLATFORM_ID = {"struct PlatformID", PLATFORM_ID_FIELDS};
constexpr StructShape CHANNEL = {"struct SerializedChannel", CHANNEL_FIELDS};
constexpr StructShape SUBSCRIPTION = {"struct Subscription", SUBSCRIPTION_FIELDS};
constexpr StructShape PACKAGE = {"struct SyncSubscriptionsPackage", PACKAGE_FIELDS};
constexpr StructShape HIST = {"struct Hist", HIST_FIELDS};
constexpr StructShape VID = {"struct Vid", VID_FIELDS};

// A whole number within [min, max]; anything else is refused where the number ends.
Parsed<void> read_integer(Reader& reader, std::int64_t min, std::int64_t max, std::string_view expected) {
  auto number = reader.read_number();
  if (!number.has_value()) return tl::unexpected(number.error());
  json::Unexpected found = json::Unexpected::floating(number->float_value);
  bool fits = false;
  if (number->kind == json::Number::Kind::Unsigned) {
    found = json::Unexpected::unsigned_integer(number->unsigned_value);
    fits = number->unsigned_value <= static_cast<std::uint64_t>(max);
  } else if (number->kind == json::Number::Kind::Signed) {
    found = json::Unexpected::signed_integer(number->signed_value);
    fits = number->signed_value >= min && number->signed_value <= max;
  }
  if (fits) return {};
  const bool integral = number->kind != json::Number::Kind::Float;
  const json::Error error = integral ? json::invalid_value(found, expected) : json::invalid_type(found, expected);
  return tl::unexpected(reader.error_at(error.message(), reader.offset()));
}

Parsed<void> read_i64(Reader& reader) {
  return read_integer(reader, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      "i64");
}

Parsed<void> read_i32(Reader& reader) {
  return read_integer(reader, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                      "i32");
}

// A string, checked and dropped.
Parsed<void> read_text(Reader& reader) {
  auto text = reader.read_string();
  if (!text.has_value()) return tl::unexpected(text.error());
  return {};
}

// A string (read into `out`, when given) or null (which leaves `out` alone).
Parsed<void> read_optional_text(Reader& reader, std::optional<std::string>* out = nullptr) {
  auto kind = reader.peek_kind();
  if (!kind.has_value()) return tl::unexpected(kind.error());
  if (*kind == json::ValueKind::Null) return reader.read_null();
  if (out == nullptr) return read_text(reader);
  std::string text;
  if (auto r = reader.read_string_into(text); !r.has_value()) return r;
  *out = std::move(text);
  return {};
}

// The keys of one map, for the check that none is given twice once the map is read: the keys one after another
// in one buffer, and where each stands in it. Eight bytes a key beside the key itself, so a map that fills a whole
// payload with short keys stays within a few times the payload; sorting takes n log n comparisons whatever the
// keys are, where a hash table could be fed keys that collide. Records are below 4 GiB (RecordText), so 32 bits
// place every key.
class MapKeys {
 public:
  void add(std::string_view key) {
    m_keys.push_back({static_cast<std::uint32_t>(m_bytes.size()), static_cast<std::uint32_t>(key.size())});
    m_bytes += key;
  }

  // The first key, in reading order, that an earlier one repeats; none when every key is distinct.
  std::optional<std::string> first_repeated() {
    // Equal keys end up side by side in reading order, which is the order of their places in the buffer.
    std::sort(m_keys.begin(), m_keys.end(), [this](const Key& a, const Key& b) {
      const std::string_view ka = text(a);
      const std::string_view kb = text(b);
      return ka != kb ? ka < kb : a.start < b.start;
    });
    const Key* first = nullptr;
    for (std::size_t i = 1; i < m_keys.size(); ++i) {
      const Key& key = m_keys[i];
      if (text(key) == text(m_keys[i - 1]) && (first == nullptr || key.start < first->start)) first = &key;
    }
    if (first == nullptr) return std::nullopt;
    return std::string(text(*first));
  }

 private:
  struct Key {
    std::uint32_t start;
    std::uint32_t size;
  };
  std::string_view text(const Key& key) const { return std::string_view(m_bytes).substr(key.start, key.size); }

  std::string m_bytes;
  std::vector<Key> m_keys;
};

// A map whose keys are strings and whose values `read_value` reads; a key given twice is refused where the map
// ends, as a record's duplicate field is.
template <typename ReadValue>
Parsed<void> read_map(Reader& reader, ReadValue read_value) {
  if (auto r = reader.begin_map(); !r.has_value()) return r;
  MapKeys keys;
  std::string key;
  bool first = true;
  while (true) {
    auto more = reader.next_member(first);
    if (!more.has_value()) return tl::unexpected(more.error());
    if (!*more) break;
    if (auto r = reader.read_string_into(key); !r.has_value()) return r;
    keys.add(key);
    if (auto r = reader.read_colon(); !r.has_value()) return r;
    if (auto r = read_value(reader); !r.has_value()) return r;
  }
  if (auto r = reader.end_map(); !r.has_value()) return r;
  if (std::optional<std::string> repeated = keys.first_repeated()) {
    return tl::unexpected(reader.error_at(json::duplicate_field(*repeated).message(), reader.offset()));
  }
  return {};
}

Parsed<void> read_text_list(Reader& reader) {
  if (auto r = reader.begin_seq(); !r.has_value()) return r;
  bool first = true;
  while (true) {
    auto more = reader.next_element(first);
    if (!more.has_value()) return tl::unexpected(more.error());
    if (!*more) break;
    if (auto r = read_text(reader); !r.has_value()) return r;
  }
  return reader.end_seq();
}

Parsed<void> read_platform_id(Reader& reader) {
  return reader.read_struct(PLATFORM_ID, [](Reader& r, std::size_t field) -> Parsed<void> {
    switch (field) {
      case 0: return read_text(r);
      case 1:
      case 2: return read_optional_text(r);
      default: return read_i32(r);
    }
  });
}

// A channel, every field checked, of which only the url is kept.
Parsed<void> read_channel(Reader& reader, std::string& url) {
  return reader.read_struct(CHANNEL, [&url](Reader& r, std::size_t field) -> Parsed<void> {
    switch (field) {
      case 0: return read_platform_id(r);
      case 1: return read_text(r);
      case 4: return read_i64(r);
      case 6: return r.read_string_into(url);
      case 7: return read_map(r, read_text);
      case 8: return read_text_list(r);
      default: return read_optional_text(r);
    }
  });
}

// The items of a list, each read by `read_item`, with a look at the clock every few thousand items.
template <typename ReadItem>
Decoded<void> read_list(Reader& reader, std::optional<RecordDeadline> deadline, ReadItem read_item) {
  if (auto r = reader.begin_seq(); !r.has_value()) return tl::unexpected(error_text(r.error()));
  bool first = true;
  for (std::size_t items = 1;; ++items) {
    auto more = reader.next_element(first);
    if (!more.has_value()) return tl::unexpected(error_text(more.error()));
    if (!*more) break;
    if (items % ITEMS_PER_CLOCK_CHECK == 0 && deadline.has_value() && std::chrono::steady_clock::now() >= *deadline) {
      return tl::unexpected(std::string(TOO_SLOW));
    }
    if (auto r = read_item(reader); !r.has_value()) return tl::unexpected(error_text(r.error()));
  }
  if (auto r = reader.end_seq(); !r.has_value()) return tl::unexpected(error_text(r.error()));
  return {};
}

// The record's text: peer texts are UTF-8 with invalid sequences replaced, so one bad byte in a title does not
// cost the record.
class RecordText {
 public:
  explicit RecordText(std::string_view bytes) : m_text(bytes) {
    if (!is_valid_utf8(bytes)) {
      m_repaired = lossy_utf8(bytes);
      m_text = m_repaired;
    }
  }
  Decoded<Reader> open() const {
    // The payload was bounded (MAX_SYNC_PAYLOAD) before it became a record; the bound here only keeps every
    // position within 32 bits, as a map's keys are placed (MapKeys).
    auto reader = Reader::open(m_text, std::numeric_limits<std::uint32_t>::max(), MAX_RECORD_DEPTH);
    if (!reader.has_value()) return tl::unexpected(error_text(reader.error()));
    return std::move(*reader);
  }

 private:
  std::string m_repaired;
  std::string_view m_text;
};

Decoded<void> end_of(Reader& reader) {
  if (auto r = reader.end(); !r.has_value()) return tl::unexpected(error_text(r.error()));
  return {};
}

}  // namespace

Decoded<std::string> encode_state_exchange(std::string_view public_key) {
  std::string record = R"({"publicKey":)";
  json::append_string(record, public_key);
  record += R"(,"lastHistory":-1,"lastSubscription":-1})";
  return record;
}

Decoded<std::string> encode_subscriptions_package(const std::vector<std::string>& links, std::int64_t creation_time) {
  std::string package = R"({"subscriptions":[)";
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (i != 0) package += ',';
    package += R"({"channel":{"id":{"platform":"YouTube","value":)";
    json::append_string(package, links[i]);
    package += R"(,"pluginId":null,"claimType":0,"claimFieldType":-1},"name":)";
    json::append_string(package, links[i]);
    package += R"(,"thumbnail":null,"banner":null,"subscribers":0,"description":null,"url":)";
    json::append_string(package, links[i]);
    package += R"(,"links":{},"urlAlternatives":[]},"creationTime":)";
    package += std::to_string(creation_time);
    package += '}';
  }
  package += R"(],"subscriptionRemovals":{}})";
  return package;
}

Decoded<std::vector<std::string>> parse_subscriptions_package(std::string_view record,
                                                              std::optional<RecordDeadline> deadline) {
  const RecordText record_text(record);
  Reader reader = ZUNO_TRY(record_text.open());
  std::vector<std::string> urls;
  // The list is read inside the package's record; its own errors (the deadline) pass through as they are.
  std::optional<std::string> list_error;
  const auto read_subscription = [&urls](Reader& r) {
    std::string url;
    auto read = r.read_struct(SUBSCRIPTION, [&url](Reader& inner, std::size_t field) -> Parsed<void> {
      return field == 0 ? read_channel(inner, url) : read_i64(inner);
    });
    if (read.has_value()) urls.push_back(std::move(url));
    return read;
  };
  auto package = reader.read_struct(PACKAGE, [&](Reader& r, std::size_t field) -> Parsed<void> {
    if (field == 1) return read_map(r, read_i64);
    auto list = read_list(r, deadline, read_subscription);
    if (list.has_value()) return {};
    list_error = std::move(list).error();
    return tl::unexpected(json::Error(*list_error));
  });
  if (list_error.has_value()) return tl::unexpected(std::move(*list_error));
  if (!package.has_value()) return tl::unexpected(error_text(package.error()));
  ZUNO_TRY(end_of(reader));
  return urls;
}

Decoded<std::vector<std::string>> parse_history(std::string_view record, std::optional<RecordDeadline> deadline) {
  const RecordText record_text(record);
  Reader reader = ZUNO_TRY(record_text.open());
  std::vector<std::string> urls;
  ZUNO_TRY(read_list(reader, deadline, [&urls](Reader& r) {
    // An item without a video, or a video without a url, is passed over.
    std::optional<std::string> url;
    auto read = r.read_struct(HIST, [&url](Reader& item, std::size_t) -> Parsed<void> {
      auto kind = item.peek_kind();
      if (!kind.has_value()) return tl::unexpected(kind.error());
      if (*kind == json::ValueKind::Null) return item.read_null();
      return item.read_struct(
          VID, [&url](Reader& video, std::size_t) -> Parsed<void> { return read_optional_text(video, &url); });
    });
    if (read.has_value() && url.has_value()) urls.push_back(std::move(*url));
    return read;
  }));
  ZUNO_TRY(end_of(reader));
  return urls;
}

}  // namespace zuno::sync::transport
