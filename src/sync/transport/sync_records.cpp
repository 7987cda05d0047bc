#include "src/sync/transport/sync_records.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "lib/base/json_depth.h"
#include "lib/base/unicode.h"

namespace zuno::sync::transport {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr std::size_t MAX_RECORD_DEPTH = 64;

// Error texts quote at most this many characters of what the device sent: a record may be 8 MiB, and its
// text must not be copied into every error and log line that reports it.
constexpr std::size_t MAX_QUOTED_CHARS = 200;
// How many values are read between two looks at the clock.
constexpr std::size_t VALUES_PER_CLOCK_CHECK = 4096;

constexpr char TOO_SLOW[] = "record could not be read before the exchange's deadline";

// At most MAX_QUOTED_CHARS characters of a text that holds the device's words, marked when cut.
std::string peer_text(std::string_view text) {
  const std::string_view kept = take_chars(text, MAX_QUOTED_CHARS);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "\u2026";
}

// Builds the document from nlohmann's parse events, so that a key given twice in one object is refused (the
// library would keep the last silently) at the cost of one lookup in that object. Each value costs the same
// however many came before it: the library's own filtering parser rescans a container's children whenever
// one of them ends, which made a list of 100,000 objects take seconds. The clock is looked at every few
// thousand values, so that a record too large to read in time ends the reading at the deadline.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(std::optional<RecordDeadline> deadline) : m_deadline(deadline) {}

  Json take() { return std::move(m_root); }
  const std::string& error() const { return m_error; }

  bool null() override { return place(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return place(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return place(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return place(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override { return place(Json(value)) != nullptr; }
  bool string(string_t& value) override { return place(Json(std::move(value))) != nullptr; }
  // JSON text holds no binary values; only the library's binary formats report them.
  bool binary(binary_t&) override { return fail("record holds a binary value"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (m_open.back()->contains(key)) return fail("duplicate field `" + peer_text(key) + "`");
    m_key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return fail(peer_text(error.what()));
  }

 private:
  // Puts a value where the parse stands: the root, the next element of the open array, or the open object's
  // member under the key just read. Returns it, or null when reading is to stop.
  Json* place(Json value) {
    if (++m_values % VALUES_PER_CLOCK_CHECK == 0 && m_deadline.has_value() &&
        std::chrono::steady_clock::now() >= *m_deadline) {
      fail(TOO_SLOW);
      return nullptr;
    }
    if (m_open.empty()) {
      m_root = std::move(value);
      return &m_root;
    }
    Json& parent = *m_open.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& member = parent[m_key];
    member = std::move(value);
    return &member;
  }

  // A container stays where it was placed while it is open: nothing is added to its parent until it closes.
  bool open(Json container) {
    Json* placed = place(std::move(container));
    if (placed == nullptr) return false;
    m_open.push_back(placed);
    return true;
  }

  bool close() {
    m_open.pop_back();
    return true;
  }

  bool fail(std::string message) {
    if (m_error.empty()) m_error = std::move(message);
    return false;
  }

  std::optional<RecordDeadline> m_deadline;
  Json m_root;
  std::vector<Json*> m_open;
  std::string m_key;
  std::size_t m_values = 0;
  std::string m_error;
};

// Parses a record's JSON, refusing a key given twice in one object, nesting past MAX_RECORD_DEPTH and a parse
// that runs past the deadline.
Decoded<Json> parse_strict(std::string_view bytes, std::optional<RecordDeadline> deadline) {
  // Peer texts are UTF-8 with invalid sequences replaced, so one bad byte in a title does not cost the record.
  std::string repaired;
  std::string_view text = bytes;
  if (!is_valid_utf8(bytes)) {
    repaired = lossy_utf8(bytes);
    text = repaired;
  }
  if (json_nesting_depth(text) > MAX_RECORD_DEPTH) return tl::unexpected(std::string("record nests too deeply"));
  StrictBuilder builder(deadline);
  try {
    if (!Json::sax_parse(text, &builder)) {
      return tl::unexpected(builder.error().empty() ? std::string("record does not parse") : builder.error());
    }
  } catch (const Json::exception& error) {
    return tl::unexpected(peer_text(error.what()));
  }
  return builder.take();
}

// One record's fields, given as an object or as an array of its values in key order.
class Record {
 public:
  static Decoded<Record> open(const Json& value, std::span<const std::string_view> names, std::string_view what) {
    if (value.is_object() || (value.is_array() && value.size() <= names.size())) return Record(value, names);
    return tl::unexpected("invalid type, expected " + std::string(what));
  }

  // The field's value, or null when it is absent.
  const Json* get(std::size_t index) const {
    if (m_value.is_array()) return index < m_value.size() ? &m_value[index] : nullptr;
    auto it = m_value.find(std::string(m_names[index]));
    return it == m_value.end() ? nullptr : &*it;
  }

  Decoded<const Json*> required(std::size_t index) const {
    const Json* value = get(index);
    if (value == nullptr) return tl::unexpected("missing field `" + std::string(m_names[index]) + "`");
    return value;
  }

 private:
  Record(const Json& value, std::span<const std::string_view> names) : m_value(value), m_names(names) {}
  const Json& m_value;
  std::span<const std::string_view> m_names;
};

Decoded<void> expect(bool ok, std::string_view what) {
  if (!ok) return tl::unexpected("invalid type, expected " + std::string(what));
  return {};
}

bool fits_signed(const Json& value, std::int64_t min, std::int64_t max) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max);
  if (value.is_number_integer()) return value.get<std::int64_t>() >= min && value.get<std::int64_t>() <= max;
  return false;
}

Decoded<void> optional_i64(const Json* value) {
  if (value == nullptr) return {};
  return expect(fits_signed(*value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
                "i64");
}

Decoded<void> optional_i32(const Json* value) {
  if (value == nullptr) return {};
  return expect(fits_signed(*value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()),
                "i32");
}

Decoded<void> optional_text_or_null(const Json* value) {
  if (value == nullptr) return {};
  return expect(value->is_string() || value->is_null(), "a string or null");
}

Decoded<void> text_map(const Json* value) {
  if (value == nullptr) return {};
  if (!value->is_object()) return expect(false, "a map");
  for (const auto& [key, item] : value->items()) {
    if (!item.is_string()) return expect(false, "a string");
  }
  return {};
}

Decoded<void> text_list(const Json* value) {
  if (value == nullptr) return {};
  if (!value->is_array()) return expect(false, "a sequence");
  for (const Json& item : *value) {
    if (!item.is_string()) return expect(false, "a string");
  }
  return {};
}

constexpr std::array<std::string_view, 5> PLATFORM_ID_FIELDS = {"platform", "value", "pluginId", "claimType",
                                                                "claimFieldType"};
constexpr std::array<std::string_view, 9> CHANNEL_FIELDS = {
    "id", "name", "thumbnail", "banner", "subscribers", "description", "url", "links", "urlAlternatives"};
constexpr std::array<std::string_view, 2> SUBSCRIPTION_FIELDS = {"channel", "creationTime"};
constexpr std::array<std::string_view, 2> PACKAGE_FIELDS = {"subscriptions", "subscriptionRemovals"};
constexpr std::array<std::string_view, 1> HIST_FIELDS = {"video"};
constexpr std::array<std::string_view, 1> VID_FIELDS = {"url"};

#define RECORD_TRY(expr)                                                                               \
  ({                                                                                                   \
    auto&& record_try_result_ = (expr);                                                                \
    if (!record_try_result_.has_value()) return tl::unexpected(std::move(record_try_result_).error()); \
    std::move(*record_try_result_);                                                                    \
  })

#define RECORD_CHECK(expr)                                                                                 \
  do {                                                                                                     \
    auto&& record_check_result_ = (expr);                                                                  \
    if (!record_check_result_.has_value()) return tl::unexpected(std::move(record_check_result_).error()); \
  } while (false)

Decoded<void> check_platform_id(const Json& value) {
  const Record id = RECORD_TRY(Record::open(value, PLATFORM_ID_FIELDS, "struct PlatformID"));
  RECORD_CHECK(expect(RECORD_TRY(id.required(0))->is_string(), "a string"));
  RECORD_CHECK(optional_text_or_null(id.get(1)));
  RECORD_CHECK(optional_text_or_null(id.get(2)));
  RECORD_CHECK(optional_i32(id.get(3)));
  RECORD_CHECK(optional_i32(id.get(4)));
  return {};
}

// The channel's url, once every field of it has been checked.
Decoded<std::string> channel_url(const Json& value) {
  const Record channel = RECORD_TRY(Record::open(value, CHANNEL_FIELDS, "struct SerializedChannel"));
  RECORD_CHECK(check_platform_id(*RECORD_TRY(channel.required(0))));
  RECORD_CHECK(expect(RECORD_TRY(channel.required(1))->is_string(), "a string"));
  RECORD_CHECK(optional_text_or_null(channel.get(2)));
  RECORD_CHECK(optional_text_or_null(channel.get(3)));
  RECORD_CHECK(optional_i64(channel.get(4)));
  RECORD_CHECK(optional_text_or_null(channel.get(5)));
  const Json* url = RECORD_TRY(channel.required(6));
  RECORD_CHECK(expect(url->is_string(), "a string"));
  RECORD_CHECK(text_map(channel.get(7)));
  RECORD_CHECK(text_list(channel.get(8)));
  return url->get<std::string>();
}

Ordered platform_id_for(const std::string& link) {
  Ordered id = Ordered::object();
  id["platform"] = "YouTube";
  id["value"] = link;
  id["pluginId"] = nullptr;
  id["claimType"] = 0;
  id["claimFieldType"] = -1;
  return id;
}

Ordered serialized_channel_for(const std::string& link) {
  Ordered channel = Ordered::object();
  channel["id"] = platform_id_for(link);
  channel["name"] = link;
  channel["thumbnail"] = nullptr;
  channel["banner"] = nullptr;
  channel["subscribers"] = 0;
  channel["description"] = nullptr;
  channel["url"] = link;
  channel["links"] = Ordered::object();
  channel["urlAlternatives"] = Ordered::array();
  return channel;
}

Decoded<std::string> dump(const Ordered& value) {
  try {
    return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
  } catch (const Ordered::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
}

}  // namespace

Decoded<std::string> encode_state_exchange(std::string_view public_key) {
  Ordered record = Ordered::object();
  record["publicKey"] = std::string(public_key);
  record["lastHistory"] = -1;
  record["lastSubscription"] = -1;
  return dump(record);
}

Decoded<std::string> encode_subscriptions_package(const std::vector<std::string>& links, std::int64_t creation_time) {
  Ordered subscriptions = Ordered::array();
  for (const std::string& link : links) {
    Ordered subscription = Ordered::object();
    subscription["channel"] = serialized_channel_for(link);
    subscription["creationTime"] = creation_time;
    subscriptions.push_back(std::move(subscription));
  }
  Ordered package = Ordered::object();
  package["subscriptions"] = std::move(subscriptions);
  package["subscriptionRemovals"] = Ordered::object();
  return dump(package);
}

Decoded<std::vector<std::string>> parse_subscriptions_package(std::string_view json,
                                                              std::optional<RecordDeadline> deadline) {
  const Json document = RECORD_TRY(parse_strict(json, deadline));
  const Record package = RECORD_TRY(Record::open(document, PACKAGE_FIELDS, "struct SyncSubscriptionsPackage"));
  const Json* subscriptions = RECORD_TRY(package.required(0));
  RECORD_CHECK(expect(subscriptions->is_array(), "a sequence"));
  if (const Json* removals = package.get(1)) {
    RECORD_CHECK(expect(removals->is_object(), "a map"));
    for (const auto& [key, time] : removals->items()) RECORD_CHECK(optional_i64(&time));
  }
  std::vector<std::string> urls;
  for (const Json& item : *subscriptions) {
    const Record subscription = RECORD_TRY(Record::open(item, SUBSCRIPTION_FIELDS, "struct Subscription"));
    urls.push_back(RECORD_TRY(channel_url(*RECORD_TRY(subscription.required(0)))));
    RECORD_CHECK(optional_i64(subscription.get(1)));
  }
  return urls;
}

Decoded<std::vector<std::string>> parse_history(std::string_view json, std::optional<RecordDeadline> deadline) {
  const Json document = RECORD_TRY(parse_strict(json, deadline));
  RECORD_CHECK(expect(document.is_array(), "a sequence"));
  std::vector<std::string> urls;
  for (const Json& item : document) {
    const Record hist = RECORD_TRY(Record::open(item, HIST_FIELDS, "struct Hist"));
    const Json* video = hist.get(0);
    if (video == nullptr || video->is_null()) continue;
    const Record vid = RECORD_TRY(Record::open(*video, VID_FIELDS, "struct Vid"));
    const Json* url = vid.get(0);
    RECORD_CHECK(optional_text_or_null(url));
    if (url != nullptr && url->is_string()) urls.push_back(url->get<std::string>());
  }
  return urls;
}

}  // namespace zuno::sync::transport
