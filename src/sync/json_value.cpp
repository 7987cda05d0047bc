#include "src/sync/json_value.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/base/secret.h"
#include "lib/base/unicode.h"

namespace zuno::sync {

using Parsed = tl::expected<JsonValue, std::string>;

namespace {

// Zeros the whole buffer, not only the live text: a moved-from short string keeps its old bytes inline.
void wipe_buffer(std::string& text) noexcept {
  wipe_bytes(text.data(), text.capacity());
  text.clear();
}

}  // namespace

JsonValue::~JsonValue() {
  wipe_buffer(m_text);
  for (auto& member : m_members) wipe_buffer(member.first);
}

std::optional<std::int64_t> JsonValue::as_i64() const {
  if (m_kind != Kind::Integer || m_overflow) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!m_negative) {
    if (m_magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(m_magnitude);
  }
  if (m_magnitude > max + 1) return std::nullopt;
  if (m_magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(m_magnitude);
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  if (m_kind != Kind::Integer || m_overflow) return std::nullopt;
  if (m_negative && m_magnitude != 0) return std::nullopt;
  return m_magnitude;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : m_members) {
    if (name == key) return &value;
  }
  return nullptr;
}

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
  return "a value";
}

namespace {

// The keys of one object being read, for the duplicate check: each key is looked up once, in a table of member
// numbers that reads the keys from the object itself (so no extra copy of a secret key is made, and the members
// may move while the object grows). Keys come from files and invites that others may have written, so they are
// hashed with SipHash under a key drawn once per process: no crafted set of keys can be made to collide.
class SeenKeys {
 public:
  explicit SeenKeys(const std::vector<std::pair<std::string, JsonValue>>& members)
      : m_set(0, Hash{&members}, Equal{&members}) {}
  bool contains(std::string_view key) const { return m_set.find(key) != m_set.end(); }
  void add(std::size_t member) { m_set.insert(member); }

 private:
  using Members = std::vector<std::pair<std::string, JsonValue>>;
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
    static const std::array<unsigned char, crypto_shorthash_KEYBYTES> secret = [] {
      std::array<unsigned char, crypto_shorthash_KEYBYTES> bytes{};
      if (sodium_init() >= 0) randombytes_buf(bytes.data(), bytes.size());
      return bytes;
    }();
    std::array<unsigned char, crypto_shorthash_BYTES> out{};
    crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), secret.data());
    std::uint64_t value = 0;
    std::memcpy(&value, out.data(), sizeof value);
    return static_cast<std::size_t>(value);
  }

  std::unordered_set<std::size_t, Hash, Equal> m_set;
};

}  // namespace

// A recursive-descent reader; recursion is bounded by MAX_JSON_DEPTH.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : m_text(text) {}

  Parsed parse_document() {
    auto value = parse_value(0);
    if (!value.has_value()) return value;
    skip_white_space();
    if (m_index != m_text.size()) return tl::unexpected(error("trailing characters"));
    return value;
  }

 private:
  std::string error(std::string_view what) const { return error_at(what, m_index); }

  std::string error_at(std::string_view what, std::size_t index) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index && i < m_text.size(); ++i) {
      if (m_text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return fmt::format("{} at line {} column {}", what, line, index - line_start + 1);
  }

  void skip_white_space() {
    while (m_index < m_text.size()) {
      const char c = m_text[m_index];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++m_index;
    }
  }

  bool at_end() const { return m_index >= m_text.size(); }
  char peek() const { return m_text[m_index]; }

  Parsed parse_value(std::size_t depth) {
    skip_white_space();
    if (at_end()) return tl::unexpected(error("EOF while parsing a value"));
    switch (peek()) {
      case '{': return parse_object(depth + 1);
      case '[': return parse_array(depth + 1);
      case '"': return parse_string_value();
      case 't': return parse_literal("true", JsonValue::Kind::Bool, true);
      case 'f': return parse_literal("false", JsonValue::Kind::Bool, false);
      case 'n': return parse_literal("null", JsonValue::Kind::Null, false);
      default: break;
    }
    if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
    return tl::unexpected(error("expected value"));
  }

  Parsed parse_literal(std::string_view word, JsonValue::Kind kind, bool flag) {
    if (m_text.substr(m_index, word.size()) != word) return tl::unexpected(error("expected value"));
    m_index += word.size();
    JsonValue value;
    value.m_kind = kind;
    value.m_bool = flag;
    return value;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::size_t skip_digits() {
    const std::size_t start = m_index;
    while (!at_end() && is_digit(peek())) ++m_index;
    return m_index - start;
  }

  Parsed parse_number() {
    JsonValue value;
    value.m_kind = JsonValue::Kind::Integer;
    if (peek() == '-') {
      value.m_negative = true;
      ++m_index;
    }
    const std::size_t int_start = m_index;
    const std::size_t digits = skip_digits();
    if (digits == 0) return tl::unexpected(error("invalid number"));
    if (digits > 1 && m_text[int_start] == '0') return tl::unexpected(error_at("invalid number", int_start + 1));
    for (std::size_t i = int_start; i < int_start + digits; ++i) {
      const auto digit = static_cast<std::uint64_t>(m_text[i] - '0');
      if (value.m_magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) value.m_overflow = true;
      value.m_magnitude = value.m_magnitude * 10 + digit;
    }
    if (!at_end() && peek() == '.') {
      ++m_index;
      if (skip_digits() == 0) return tl::unexpected(error("invalid number"));
      value.m_kind = JsonValue::Kind::Float;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++m_index;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++m_index;
      if (skip_digits() == 0) return tl::unexpected(error("invalid number"));
      value.m_kind = JsonValue::Kind::Float;
    }
    if (value.m_kind == JsonValue::Kind::Float) {
      value.m_magnitude = 0;
      value.m_overflow = false;
    }
    return value;
  }

  Parsed parse_string_value() {
    JsonValue value;
    value.m_kind = JsonValue::Kind::String;
    auto parsed = parse_string(value.m_text);
    if (!parsed.has_value()) return tl::unexpected(std::move(parsed).error());
    return value;
  }

  tl::expected<std::uint32_t, std::string> parse_hex4() {
    if (m_text.size() - m_index < 4) return tl::unexpected(error("EOF while parsing a string"));
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_index++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return tl::unexpected(error("invalid escape"));
    }
    return code;
  }

  tl::expected<void, std::string> parse_unicode_escape(std::string& out) {
    auto first = parse_hex4();
    if (!first.has_value()) return tl::unexpected(std::move(first).error());
    std::uint32_t code = *first;
    if (code >= 0xDC00 && code <= 0xDFFF) return tl::unexpected(error("lone leading surrogate in hex escape"));
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (m_text.substr(m_index, 2) != "\\u") return tl::unexpected(error("unexpected end of hex escape"));
      m_index += 2;
      auto second = parse_hex4();
      if (!second.has_value()) return tl::unexpected(std::move(second).error());
      if (*second < 0xDC00 || *second > 0xDFFF) return tl::unexpected(error("lone leading surrogate in hex escape"));
      code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(code));
    return {};
  }

  tl::expected<void, std::string> parse_escape(std::string& out) {
    if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
    const char c = m_text[m_index++];
    switch (c) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': return parse_unicode_escape(out);
      default: return tl::unexpected(error("invalid escape"));
    }
  }

  // Reads a string token into `out`. The buffer is sized once from the raw token (escapes only shrink), so no
  // grown-out-of copy of a secret is left in freed memory; on failure `out` is wiped.
  tl::expected<void, std::string> parse_string(std::string& out) {
    out.reserve(raw_string_length());
    auto result = parse_string_body(out);
    if (!result.has_value()) wipe_buffer(out);
    return result;
  }

  // Bytes up to the closing quote (or the end of the text), escapes counted as written.
  std::size_t raw_string_length() const {
    std::size_t i = m_index + 1;
    while (i < m_text.size() && m_text[i] != '"') i += m_text[i] == '\\' ? 2 : 1;
    return std::min(i, m_text.size()) - (m_index + 1);
  }

  tl::expected<void, std::string> parse_string_body(std::string& out) {
    ++m_index;  // the opening quote
    const std::size_t start = m_index;
    while (true) {
      if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
      const char c = m_text[m_index];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return tl::unexpected(error("control character in string"));
      ++m_index;
      if (c == '\\') {
        auto escaped = parse_escape(out);
        if (!escaped.has_value()) return escaped;
      } else {
        out.push_back(c);
      }
    }
    ++m_index;
    if (!is_valid_utf8(out)) return tl::unexpected(error_at("invalid UTF-8 in string", start));
    return {};
  }

  Parsed parse_array(std::size_t depth) {
    if (depth > MAX_JSON_DEPTH) return tl::unexpected(error("recursion limit exceeded"));
    ++m_index;
    JsonValue value;
    value.m_kind = JsonValue::Kind::Array;
    skip_white_space();
    if (!at_end() && peek() == ']') {
      ++m_index;
      return value;
    }
    while (true) {
      auto item = parse_value(depth);
      if (!item.has_value()) return item;
      value.m_items.push_back(std::move(*item));
      skip_white_space();
      if (at_end()) return tl::unexpected(error("EOF while parsing a list"));
      const char c = m_text[m_index++];
      if (c == ']') return value;
      if (c != ',') return tl::unexpected(error_at("expected `,` or `]`", m_index - 1));
    }
  }

  Parsed parse_object(std::size_t depth) {
    if (depth > MAX_JSON_DEPTH) return tl::unexpected(error("recursion limit exceeded"));
    ++m_index;
    JsonValue value;
    value.m_kind = JsonValue::Kind::Object;
    skip_white_space();
    if (!at_end() && peek() == '}') {
      ++m_index;
      return value;
    }
    SeenKeys seen(value.m_members);
    while (true) {
      skip_white_space();
      if (at_end()) return tl::unexpected(error("EOF while parsing an object"));
      if (peek() != '"') return tl::unexpected(error("key must be a string"));
      const std::size_t key_at = m_index;
      std::string key;
      auto parsed_key = parse_string(key);
      if (!parsed_key.has_value()) return tl::unexpected(std::move(parsed_key).error());
      if (seen.contains(key)) {
        wipe_buffer(key);
        return tl::unexpected(error_at("duplicate key", key_at));
      }
      skip_white_space();
      if (at_end() || peek() != ':') {
        wipe_buffer(key);
        return tl::unexpected(error("expected `:`"));
      }
      ++m_index;
      auto member = parse_value(depth);
      if (!member.has_value()) {
        wipe_buffer(key);
        return member;
      }
      value.m_members.emplace_back(std::move(key), std::move(*member));
      seen.add(value.m_members.size() - 1);
      skip_white_space();
      if (at_end()) return tl::unexpected(error("EOF while parsing an object"));
      const char c = m_text[m_index++];
      if (c == '}') return value;
      if (c != ',') return tl::unexpected(error_at("expected `,` or `}`", m_index - 1));
    }
  }

  std::string_view m_text;
  std::size_t m_index = 0;
};

tl::expected<JsonValue, std::string> JsonValue::parse(std::string_view text) {
  return JsonParser(text).parse_document();
}

tl::expected<JsonRecord, std::string> JsonRecord::open(const JsonValue& value, std::span<const std::string_view> fields,
                                                       std::string_view record_name) {
  JsonRecord record;
  record.m_fields = fields;
  record.m_record = record_name;
  record.m_values.assign(fields.size(), nullptr);
  if (value.kind() == JsonValue::Kind::Object) {
    for (std::size_t i = 0; i < fields.size(); ++i) record.m_values[i] = value.find(fields[i]);
    return record;
  }
  if (value.kind() == JsonValue::Kind::Array) {
    if (value.items().size() > fields.size()) {
      return tl::unexpected(fmt::format("invalid length {}, expected {} with {} elements", value.items().size(),
                                        record_name, fields.size()));
    }
    for (std::size_t i = 0; i < value.items().size(); ++i) record.m_values[i] = &value.items()[i];
    return record;
  }
  return tl::unexpected(fmt::format("invalid type: {}, expected {}", value.kind_name(), record_name));
}

std::size_t JsonRecord::index_of(std::string_view field) const {
  return static_cast<std::size_t>(std::find(m_fields.begin(), m_fields.end(), field) - m_fields.begin());
}

const JsonValue* JsonRecord::get(std::string_view field) const {
  const std::size_t index = index_of(field);
  return index < m_values.size() ? m_values[index] : nullptr;
}

bool JsonRecord::has(std::string_view field) const {
  const JsonValue* value = get(field);
  return value != nullptr && value->kind() != JsonValue::Kind::Null;
}

tl::expected<const JsonValue*, std::string> JsonRecord::required(std::string_view field) const {
  const JsonValue* value = get(field);
  if (value == nullptr) return tl::unexpected(fmt::format("missing field `{}`", field));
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
  return (*value)->text();
}

tl::expected<std::optional<std::string>, std::string> JsonRecord::optional_string(std::string_view field) const {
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
  auto wide = i64(field);
  if (!wide.has_value()) {
    // An integer beyond 64 bits is out of range for 32 bits too; keep the field's own type in the message.
    const JsonValue* value = get(field);
    if (value != nullptr && value->kind() == JsonValue::Kind::Integer) {
      return tl::unexpected(out_of_range(field, "i32"));
    }
    if (value != nullptr) return tl::unexpected(wrong_type(*value, field, "i32"));
    return tl::unexpected(std::move(wide).error());
  }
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
  if (!number.has_value() || *number > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(out_of_range(field, "u32"));
  }
  return static_cast<std::uint32_t>(*number);
}

tl::expected<bool, std::string> JsonRecord::optional_bool(std::string_view field, bool fallback) const {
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
    if (item.kind() != JsonValue::Kind::String) {
      return tl::unexpected(wrong_type(item, field, "an array of strings"));
    }
    texts.push_back(item.text());
  }
  return texts;
}

}  // namespace zuno::sync
