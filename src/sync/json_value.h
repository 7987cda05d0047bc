#pragma once
// zuno::sync::JsonValue: the tree of a peer store file or a pairing invite, read with the strict JSON reader
// (lib/base/strict_json.h), and typed field access for their records.
//
// Strict where these files need it: a key given twice in one object is an error, numbers keep whether they were
// integral and whether they fit 64 bits, nesting is bounded, strings must be UTF-8 without raw control
// characters. Error texts name the position (line and column) and, for record fields, only the program's own
// field names: they never repeat the input, since an invite's text is a secret. Every string the reader holds
// (keys included) is wiped when the value is released.
//
// Plain values; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace zuno::sync {

// Objects and arrays nest at most this deep.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

class JsonValue {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

  JsonValue() = default;
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  JsonValue(JsonValue&& other) noexcept = default;
  JsonValue& operator=(JsonValue&& other) noexcept = default;
  ~JsonValue();

  // Parses one JSON value followed by nothing but white space. The error text is the parser's own.
  static tl::expected<JsonValue, std::string> parse(std::string_view text);

  Kind kind() const { return m_kind; }
  bool boolean() const { return m_bool; }
  // Integers: the value when it fits a signed or an unsigned 64-bit integer.
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  const std::string& text() const { return m_text; }
  const std::vector<JsonValue>& items() const { return m_items; }
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return m_members; }

  // The member with that key, or null.
  const JsonValue* find(std::string_view key) const;

  // "null", "a boolean", "an integer", "a number", "a string", "an array", "an object".
  std::string_view kind_name() const;

 private:
  friend class JsonParser;

  Kind m_kind = Kind::Null;
  bool m_bool = false;
  // Integers: magnitude, sign, and whether the magnitude overflowed 64 bits.
  std::uint64_t m_magnitude = 0;
  bool m_negative = false;
  bool m_overflow = false;
  std::string m_text;
  std::vector<JsonValue> m_items;
  std::vector<std::pair<std::string, JsonValue>> m_members;
};

// A record read from an object (keys in any order, unknown keys ignored) or from an array holding the fields in
// declaration order (trailing optional fields may be left out). Errors name the record's own field names.
class JsonRecord {
 public:
  static tl::expected<JsonRecord, std::string> open(const JsonValue& value, std::span<const std::string_view> fields,
                                                    std::string_view record_name);

  // Present and not null.
  bool has(std::string_view field) const;
  const JsonValue* get(std::string_view field) const;
  // Present (null included), or "missing field `name`".
  tl::expected<const JsonValue*, std::string> required(std::string_view field) const;

  tl::expected<std::string, std::string> string(std::string_view field) const;
  tl::expected<std::optional<std::string>, std::string> optional_string(std::string_view field) const;
  tl::expected<std::int64_t, std::string> i64(std::string_view field) const;
  tl::expected<std::optional<std::int64_t>, std::string> optional_i64(std::string_view field) const;
  tl::expected<std::int32_t, std::string> i32(std::string_view field) const;
  tl::expected<std::uint32_t, std::string> u32(std::string_view field) const;
  // Absent or null gives the fallback.
  tl::expected<bool, std::string> optional_bool(std::string_view field, bool fallback) const;
  tl::expected<std::vector<std::string>, std::string> string_list(std::string_view field) const;

 private:
  std::span<const std::string_view> m_fields;
  std::vector<const JsonValue*> m_values;  // per field; null when absent
  std::string_view m_record;

  std::size_t index_of(std::string_view field) const;
};

}  // namespace zuno::sync
