#include "src/sync/transport/sync_records.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>

#include "lib/base/json_depth.h"
#include "lib/base/unicode.h"

namespace zuno::sync::transport {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr std::size_t MAX_RECORD_DEPTH = 64;

struct DuplicateKey {
  std::string key;
};

// Parses with nlohmann, refusing a key given twice in one object (nlohmann would keep the last silently).
Decoded<Json> parse_strict(std::string_view bytes) {
  // Peer texts are UTF-8 with invalid sequences replaced, so one bad byte in a title does not cost the record.
  std::string repaired;
  std::string_view text = bytes;
  if (!is_valid_utf8(bytes)) {
    repaired = lossy_utf8(bytes);
    text = repaired;
  }
  if (json_nesting_depth(text) > MAX_RECORD_DEPTH) return tl::unexpected(std::string("record nests too deeply"));
  std::vector<std::set<std::string>> keys;
  const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == Json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      throw DuplicateKey{parsed.get<std::string>()};
    return true;
  };
  try {
    return Json::parse(text, check);
  } catch (const DuplicateKey& duplicate) {
    return tl::unexpected("duplicate field `" + duplicate.key + "`");
  } catch (const Json::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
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

Decoded<std::vector<std::string>> parse_subscriptions_package(std::string_view json) {
  const Json document = RECORD_TRY(parse_strict(json));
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

Decoded<std::vector<std::string>> parse_history(std::string_view json) {
  const Json document = RECORD_TRY(parse_strict(json));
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
