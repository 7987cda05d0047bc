/*
 * Holds a parsed JSON tree whose texts and object keys are zeroed when destroyed, builds it from
 * the strict reader while refusing duplicate keys, and reads typed fields out of it for record
 * decoders. JsonValue::parse opens a reader with input-size and depth bounds, lets JsonParser
 * build the tree, then checks the end of the input. JsonRecord::open maps a record's field names
 * to the members of an object, or to the elements of an array by position, and the typed getters
 * turn each slot into a value or an error text naming the field. A JsonRecord keeps only a span of
 * the field names and pointers into the tree, so both must outlive it.
 */
#include "src/sync/json_value.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/base/secret.h"
#include "lib/base/strict_json.h"

namespace zuno::sync {

namespace {

// Zeros the whole buffer, not only the live text: a moved-from short string keeps its old bytes inline.
void wipe_buffer(std::string& text) noexcept {
  wipe_bytes(text.data(), text.capacity());
  // clear keeps the capacity, so the zeroed buffer stays with the string until the string is
  // released.
  text.clear();
}

}  // namespace

// Wipes this node's text and each member key. Member values and array items are JsonValues
// themselves, so each wipes its own when destroyed.
JsonValue::~JsonValue() {
  wipe_buffer(m_text);
  for (auto& member : m_members) wipe_buffer(member.first);
}

std::optional<std::int64_t> JsonValue::as_i64() const {
  // Floats and integers beyond 64 bits give nothing.
  if (m_kind != Kind::Integer || m_overflow) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!m_negative) {
    if (m_magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(m_magnitude);
  }
  // The negative range reaches one further than the positive one. Magnitude 2^63
  // (9223372036854775808) is INT64_MIN, which negating an int64 cannot produce, hence its own
  // case; 2^63 + 1 is out of range.
  if (m_magnitude > max + 1) return std::nullopt;
  if (m_magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(m_magnitude);
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  if (m_kind != Kind::Integer || m_overflow) return std::nullopt;
  // A negative zero, as "-0" parses, has magnitude 0 and passes as 0; any other negative is
  // refused.
  if (m_negative && m_magnitude != 0) return std::nullopt;
  return m_magnitude;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  // A linear scan that returns the first match; the parser refuses duplicate keys, so a parsed
  // object has at most one.
  for (const auto& [name, value] : m_members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Each phrase carries its article so it can follow "invalid type: " in error texts.
std::string_view JsonValue::kind_name() const {
  switch (m_kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Integer: return "an integer";
    case Kind::Float: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  // Reached only for a value outside the enumerators.
  return "a value";
}

namespace {

// The keys of one object being read, for the duplicate check: each key is looked up once, in a table of member
// numbers that reads the keys from the object itself (so no extra copy of a secret key is made, and the members
// may move while the object grows). Keys come from files and invites that others may have written, so they are
// hashed with SipHash under a key drawn once per process: no crafted set of keys can be made to collide.
class SeenKeys {
 public:
  // The functors point at the member vector, not at its elements, so the stored indices stay valid
  // when emplace_back reallocates; the vector must outlive this table.
  explicit SeenKeys(const std::vector<std::pair<std::string, JsonValue>>& members)
      : m_set(0, Hash{&members}, Equal{&members}) {}
  // Both functors are transparent, so a string_view is hashed and compared against stored indices
  // without building a key.
  bool contains(std::string_view key) const { return m_set.find(key) != m_set.end(); }
  void add(std::size_t member) { m_set.insert(member); }

 private:
  using Members = std::vector<std::pair<std::string, JsonValue>>;
  // Resolves a stored member index to its key. The overload below passes a lookup key through
  // unchanged, so Hash and Equal treat indices and views alike.
  static std::string_view key_of(const Members* members, std::size_t member) { return (*members)[member].first; }
  static std::string_view key_of(const Members*, std::string_view key) { return key; }

  struct Hash {
    using is_transparent = void;
    const Members* members;
    template <typename K>
    std::size_t operator()(const K& key) const {
      return sip_hash(key_of(members, key));
    }
  };
  struct Equal {
    using is_transparent = void;
    const Members* members;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return key_of(members, a) == key_of(members, b);
    }
  };

  static std::size_t sip_hash(std::string_view text) {
    // Drawn once, on first use, under the thread-safe initialization of function-local statics.
    static const std::array<unsigned char, crypto_shorthash_KEYBYTES> secret = [] {
      std::array<unsigned char, crypto_shorthash_KEYBYTES> bytes{};
      if (sodium_init() >= 0) randombytes_buf(bytes.data(), bytes.size());
      return bytes;
    }();
    std::array<unsigned char, crypto_shorthash_BYTES> out{};
    crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), secret.data());
    std::uint64_t value = 0;
    // The first eight bytes of the short hash, in host byte order, become the bucket hash.
    std::memcpy(&value, out.data(), sizeof value);
    return static_cast<std::size_t>(value);
  }

  std::unordered_set<std::size_t, Hash, Equal> m_set;
};

}  // namespace

// Builds the tree from the strict reader's pieces: the reader checks the syntax and words the errors, this
// keeps what it reads in wiped buffers and refuses a key given twice. Recursion is bounded by the reader's
// nesting limit.
class JsonParser {
 public:
  // Holds the reader by reference. The reader's position is the parser's only state, so each parse
  // call consumes input in order.
  explicit JsonParser(json::Reader& reader) : m_reader(reader) {}

  json::Parsed<JsonValue> parse_value() {
    // Looks at the next value's kind without consuming it; each case then reads exactly one value
    // of that kind.
    auto kind = m_reader.peek_kind();
    if (!kind.has_value()) return tl::unexpected(kind.error());
    JsonValue value;
    switch (*kind) {
      case json::ValueKind::Null: {
        // A null leaves the value as it was constructed.
        if (auto r = m_reader.read_null(); !r.has_value()) return tl::unexpected(r.error());
        return value;
      }
      case json::ValueKind::Bool: {
        auto flag = m_reader.read_bool();
        if (!flag.has_value()) return tl::unexpected(flag.error());
        value.m_kind = JsonValue::Kind::Bool;
        value.m_bool = *flag;
        return value;
      }
      case json::ValueKind::Number: return parse_number();
      case json::ValueKind::String: {
        value.m_kind = JsonValue::Kind::String;
        // The text is read straight into the node's own buffer, which the destructor wipes.
        if (auto r = m_reader.read_string_into(value.m_text); !r.has_value()) return tl::unexpected(r.error());
        return value;
      }
      case json::ValueKind::Seq: return parse_array();
      case json::ValueKind::Map: return parse_object();
    }
    // Reached only for a kind outside the reader's enumerators.
    return value;
  }

 private:
  // Integers keep their sign and magnitude, and whether they are past 64 bits, so that a field can tell "out of
  // range" from "not an integer".
  json::Parsed<JsonValue> parse_number() {
    auto number = m_reader.read_number();
    if (!number.has_value()) return tl::unexpected(number.error());
    JsonValue value;
    value.m_kind = number->integral ? JsonValue::Kind::Integer : JsonValue::Kind::Float;
    if (!number->integral) return value;
    switch (number->kind) {
      case json::Number::Kind::Unsigned: value.m_magnitude = number->unsigned_value; break;
      // For -5 the magnitude is 5. For -9223372036854775808 it is 2^63: 0 minus the converted
      // unsigned value, which is well defined in unsigned arithmetic.
      case json::Number::Kind::Signed:
        value.m_negative = true;
        value.m_magnitude = 0 - static_cast<std::uint64_t>(number->signed_value);
        break;
      case json::Number::Kind::Float:
        // "-0", or digits past 64 bits.
        value.m_negative = std::signbit(number->float_value);
        // "-0" becomes a negative integer of magnitude 0 with no overflow. Digits such as
        // 18446744073709551616 (2^64) set the overflow flag, so as_i64 and as_u64 give nothing and
        // the field reports out of range.
        value.m_overflow = number->float_value != 0;
        break;
    }
    return value;
  }

  json::Parsed<JsonValue> parse_array() {
    if (auto r = m_reader.begin_seq(); !r.has_value()) return tl::unexpected(r.error());
    JsonValue value;
    value.m_kind = JsonValue::Kind::Array;
    bool first = true;
    while (true) {
      auto more = m_reader.next_element(first);
      // Any reader error ends the whole parse; the partly built array is destroyed, and its
      // buffers wiped, on return.
      if (!more.has_value()) return tl::unexpected(more.error());
      if (!*more) break;
      auto item = parse_value();
      // The item's error is passed up as it is.
      if (!item.has_value()) return item;
      value.m_items.push_back(std::move(*item));
    }
    if (auto r = m_reader.end_seq(); !r.has_value()) return tl::unexpected(r.error());
    return value;
  }

  // Each member is read straight into its place in the object rather than through a temporary copy.
  json::Parsed<JsonValue> parse_object() {
    if (auto r = m_reader.begin_map(); !r.has_value()) return tl::unexpected(r.error());
    JsonValue value;
    value.m_kind = JsonValue::Kind::Object;
    SeenKeys seen(value.m_members);
    bool first = true;
    while (true) {
      auto more = m_reader.next_member(first);
      if (!more.has_value()) return tl::unexpected(more.error());
      if (!*more) break;
      // The member is added before its key is read, so on any later error it is destroyed, and
      // wiped, with the rest of the object.
      auto& [key, member] = value.m_members.emplace_back();
      // The offset before the key, so a duplicate error points at where the repeated key starts.
      const std::size_t key_at = m_reader.offset();
      if (auto r = m_reader.read_string_into(key); !r.has_value()) return tl::unexpected(r.error());
      // The current member is not in the table yet, so only earlier keys are compared. For
      // {"a":1,"a":2} the second "a" fails.
      if (seen.contains(key)) return tl::unexpected(m_reader.error_at("duplicate key", key_at));
      if (auto r = m_reader.read_colon(); !r.has_value()) return tl::unexpected(r.error());
      auto item = parse_value();
      if (!item.has_value()) return item;
      member = std::move(*item);
      // Added only once its value has parsed; the index is the new member's place in the vector.
      seen.add(value.m_members.size() - 1);
    }
    if (auto r = m_reader.end_map(); !r.has_value()) return tl::unexpected(r.error());
    return value;
  }

  json::Reader& m_reader;
};

tl::expected<JsonValue, std::string> JsonValue::parse(std::string_view text) {
  auto reader = json::Reader::open(text, json::MAX_INPUT_BYTES, MAX_JSON_DEPTH);
  // Every error leaves as its display text, so callers get a string, not the reader's error type.
  if (!reader.has_value()) return tl::unexpected(reader.error().display());
  auto value = JsonParser(*reader).parse_value();
  if (!value.has_value()) return tl::unexpected(value.error().display());
  // end() decides what may follow the single top-level value; its error becomes the result.
  if (auto end = reader->end(); !end.has_value()) return tl::unexpected(end.error().display());
  return std::move(*value);
}

tl::expected<JsonRecord, std::string> JsonRecord::open(const JsonValue& value, std::span<const std::string_view> fields,
                                                       std::string_view record_name) {
  JsonRecord record;
  record.m_fields = fields;
  record.m_record = record_name;
  // One slot per field; a null slot means the field is absent, and required() turns it into a
  // missing-field error.
  record.m_values.assign(fields.size(), nullptr);
  if (value.kind() == JsonValue::Kind::Object) {
    // Object members that are not among the fields are ignored, and a field the object lacks keeps
    // its null slot.
    for (std::size_t i = 0; i < fields.size(); ++i) record.m_values[i] = value.find(fields[i]);
    return record;
  }
  if (value.kind() == JsonValue::Kind::Array) {
    // An array maps by position and may be shorter than the field list, leaving the last fields
    // absent. A longer one is refused, for example 5 elements against the 4 device-info fields.
    if (value.items().size() > fields.size()) {
      return tl::unexpected(
          json::invalid_length(value.items().size(), fmt::format("{} with {} elements", record_name, fields.size()))
              .message());
    }
    for (std::size_t i = 0; i < value.items().size(); ++i) record.m_values[i] = &value.items()[i];
    return record;
  }
  return tl::unexpected(fmt::format("invalid type: {}, expected {}", value.kind_name(), record_name));
}

std::size_t JsonRecord::index_of(std::string_view field) const {
  // Gives fields.size() for an unknown field, which get() treats as absent.
  return static_cast<std::size_t>(std::find(m_fields.begin(), m_fields.end(), field) - m_fields.begin());
}

const JsonValue* JsonRecord::get(std::string_view field) const {
  const std::size_t index = index_of(field);
  return index < m_values.size() ? m_values[index] : nullptr;
}

bool JsonRecord::has(std::string_view field) const {
  const JsonValue* value = get(field);
  // A JSON null counts as absent here, so the optional getters give their fallback for it.
  // required() still returns it, and the typed getters then report "null" as the wrong type.
  return value != nullptr && value->kind() != JsonValue::Kind::Null;
}

tl::expected<const JsonValue*, std::string> JsonRecord::required(std::string_view field) const {
  const JsonValue* value = get(field);
  if (value == nullptr) return tl::unexpected(json::missing_field(field).message());
  return value;
}

namespace {

std::string wrong_type(const JsonValue& value, std::string_view field, std::string_view expected) {
  return fmt::format("invalid type for field `{}`: {}, expected {}", field, value.kind_name(), expected);
}

std::string out_of_range(std::string_view field, std::string_view expected) {
  return fmt::format("number out of range for field `{}`, expected {}", field, expected);
}

}  // namespace

tl::expected<std::string, std::string> JsonRecord::string(std::string_view field) const {
  auto value = required(field);
  if (!value.has_value()) return tl::unexpected(std::move(value).error());
  if ((*value)->kind() != JsonValue::Kind::String) return tl::unexpected(wrong_type(**value, field, "a string"));
  // The result is a new std::string that the node's wiping does not cover.
  return (*value)->text();
}

tl::expected<std::optional<std::string>, std::string> JsonRecord::optional_string(std::string_view field) const {
  // Absent or null gives an empty optional; a present value that is not a string is still an
  // error.
  if (!has(field)) return std::optional<std::string>();
  return string(field).map([](std::string text) { return std::optional<std::string>(std::move(text)); });
}

tl::expected<std::int64_t, std::string> JsonRecord::i64(std::string_view field) const {
  auto value = required(field);
  if (!value.has_value()) return tl::unexpected(std::move(value).error());
  if ((*value)->kind() != JsonValue::Kind::Integer) return tl::unexpected(wrong_type(**value, field, "i64"));
  auto number = (*value)->as_i64();
  if (!number.has_value()) return tl::unexpected(out_of_range(field, "i64"));
  return *number;
}

tl::expected<std::optional<std::int64_t>, std::string> JsonRecord::optional_i64(std::string_view field) const {
  if (!has(field)) return std::optional<std::int64_t>();
  return i64(field).map([](std::int64_t number) { return std::optional<std::int64_t>(number); });
}

tl::expected<std::int32_t, std::string> JsonRecord::i32(std::string_view field) const {
  // i64 does the presence, kind and 64-bit checks; only its failures need rewording for i32.
  auto wide = i64(field);
  if (!wide.has_value()) {
    // An integer beyond 64 bits is out of range for 32 bits too; keep the field's own type in the message.
    const JsonValue* value = get(field);
    if (value != nullptr && value->kind() == JsonValue::Kind::Integer) {
      return tl::unexpected(out_of_range(field, "i32"));
    }
    // A value of any other kind, null included, is worded as expecting i32; only a missing field
    // keeps the i64 message.
    if (value != nullptr) return tl::unexpected(wrong_type(*value, field, "i32"));
    return tl::unexpected(std::move(wide).error());
  }
  // For example, 2147483648 passes i64 but fails here, while -2147483648 fits.
  if (*wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max()) {
    return tl::unexpected(out_of_range(field, "i32"));
  }
  return static_cast<std::int32_t>(*wide);
}

tl::expected<std::uint32_t, std::string> JsonRecord::u32(std::string_view field) const {
  auto value = required(field);
  if (!value.has_value()) return tl::unexpected(std::move(value).error());
  if ((*value)->kind() != JsonValue::Kind::Integer) return tl::unexpected(wrong_type(**value, field, "u32"));
  auto number = (*value)->as_u64();
  // "-0" passes as 0 because as_u64 accepts a negative zero; 4294967296 is out of range.
  if (!number.has_value() || *number > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(out_of_range(field, "u32"));
  }
  return static_cast<std::uint32_t>(*number);
}

tl::expected<bool, std::string> JsonRecord::optional_bool(std::string_view field, bool fallback) const {
  // Absent or null yields the fallback; any other value that is not a boolean is an error.
  if (!has(field)) return fallback;
  const JsonValue* value = get(field);
  if (value->kind() != JsonValue::Kind::Bool) return tl::unexpected(wrong_type(*value, field, "a boolean"));
  return value->boolean();
}

tl::expected<std::vector<std::string>, std::string> JsonRecord::string_list(std::string_view field) const {
  auto value = required(field);
  if (!value.has_value()) return tl::unexpected(std::move(value).error());
  if ((*value)->kind() != JsonValue::Kind::Array) {
    return tl::unexpected(wrong_type(**value, field, "an array of strings"));
  }
  std::vector<std::string> texts;
  texts.reserve((*value)->items().size());
  for (const auto& item : (*value)->items()) {
    // Every element must be a string; the error names the field but not the element's position.
    if (item.kind() != JsonValue::Kind::String) {
      return tl::unexpected(wrong_type(item, field, "an array of strings"));
    }
    texts.push_back(item.text());
  }
  return texts;
}

}  // namespace zuno::sync
