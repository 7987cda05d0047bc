#include "lib/base/strict_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/base/secret.h"
#include "lib/base/text_format.h"
#include "lib/base/unicode.h"

namespace zuno::json {

// The syntax faults, each with its fixed sentence.
enum class Reader::Code {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

namespace {

Unexpected unexpected_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: return Unexpected::unsigned_integer(number.unsigned_value);
    case Number::Kind::Signed: return Unexpected::signed_integer(number.signed_value);
    case Number::Kind::Float: break;
  }
  return Unexpected::floating(number.float_value);
}

const char* code_text(int code) {
  static constexpr const char* TEXTS[] = {
      "EOF while parsing a list",
      "EOF while parsing an object",
      "EOF while parsing a string",
      "EOF while parsing a value",
      "expected `:`",
      "expected `,` or `]`",
      "expected `,` or `}`",
      "expected ident",
      "expected value",
      "invalid escape",
      "invalid number",
      "number out of range",
      "invalid unicode code point",
      "control character (\\u0000-\\u001F) found while parsing a string",
      "key must be a string",
      "lone leading surrogate in hex escape",
      "trailing comma",
      "trailing characters",
      "unexpected end of hex escape",
      "recursion limit exceeded",
  };
  return TEXTS[code];
}

bool is_digit(std::optional<unsigned char> c) { return c.has_value() && *c >= '0' && *c <= '9'; }

bool is_string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal exponent of the first significant digit of a JSON number text, with its exponent part applied;
// nullopt when every digit is zero. Only used to tell an overflow from an underflow.
std::optional<long long> decimal_magnitude(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long long leading = 0;
  bool found = false;
  long long integer_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (!found && text[i] != '0') {
      found = true;
      integer_digits = 0;
    }
    if (found) ++integer_digits;
    ++i;
  }
  if (found) leading = integer_digits - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    long long place = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++place;
      if (!found && text[i] != '0') {
        found = true;
        leading = -place;
      }
      ++i;
    }
  }
  if (!found) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return leading + exponent;
}

bool mantissa_is_zero(std::string_view text) {
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Errors and messages

std::string Error::display() const {
  if (m_line == 0) return m_message;
  return m_message + " at line " + std::to_string(m_line) + " column " + std::to_string(m_column);
}

zuno::Error Error::to_error() const { return zuno::Error(display(), ErrorKind::InvalidData); }

Unexpected Unexpected::boolean(bool value) {
  Unexpected u(Kind::Bool);
  u.m_bool = value;
  return u;
}

Unexpected Unexpected::unsigned_integer(std::uint64_t value) {
  Unexpected u(Kind::Unsigned);
  u.m_unsigned = value;
  return u;
}

Unexpected Unexpected::signed_integer(std::int64_t value) {
  Unexpected u(Kind::Signed);
  u.m_signed = value;
  return u;
}

Unexpected Unexpected::floating(double value) {
  Unexpected u(Kind::Float);
  u.m_float = value;
  return u;
}

Unexpected Unexpected::string(std::string_view value) {
  Unexpected u(Kind::Str);
  u.m_text = std::string(value);
  return u;
}

Unexpected Unexpected::null() { return Unexpected(Kind::Null); }
Unexpected Unexpected::sequence() { return Unexpected(Kind::Seq); }
Unexpected Unexpected::map() { return Unexpected(Kind::Map); }
Unexpected Unexpected::unit_variant() { return Unexpected(Kind::UnitVariant); }

std::string Unexpected::describe() const {
  switch (m_kind) {
    case Kind::Bool: return std::string("boolean `") + (m_bool ? "true" : "false") + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(m_unsigned) + "`";
    case Kind::Signed: return "integer `" + std::to_string(m_signed) + "`";
    case Kind::Float: return "floating point `" + float_text(m_float) + "`";
    case Kind::Str: return "string " + debug_quote(m_text);
    case Kind::Null: return "null";
    case Kind::Seq: return "sequence";
    case Kind::Map: return "map";
    case Kind::UnitVariant: return "unit variant";
  }
  return {};
}

Error invalid_type(const Unexpected& unexpected, std::string_view expected) {
  return Error("invalid type: " + unexpected.describe() + ", expected " + std::string(expected));
}

Error invalid_value(const Unexpected& unexpected, std::string_view expected) {
  return Error("invalid value: " + unexpected.describe() + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view field) { return Error("missing field `" + std::string(field) + "`"); }

Error duplicate_field(std::string_view field) { return Error("duplicate field `" + std::string(field) + "`"); }

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  std::string message = "unknown variant `";
  message += variant;
  message += "`, ";
  if (expected.empty()) return Error(message + "there are no variants");
  const auto append_name = [&message](std::string_view name) {
    message += '`';
    message += name;
    message += '`';
  };
  message += "expected ";
  if (expected.size() == 1) {
    append_name(expected[0]);
  } else if (expected.size() == 2) {
    append_name(expected[0]);
    message += " or ";
    append_name(expected[1]);
  } else {
    message += "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) message += ", ";
      append_name(expected[i]);
    }
  }
  return Error(std::move(message));
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  // Shortest round-trip digits and their exponent, then laid out by the decimal point's place: plain up to
  // sixteen integer digits or five leading zeros, scientific beyond.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = sign;
  if (point >= length && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(point - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Reader: bytes and positions

Parsed<Reader> Reader::open(std::string_view text, std::size_t max_input_bytes, std::size_t max_nesting) {
  if (text.size() > max_input_bytes) {
    return tl::unexpected(Error("JSON text is longer than " + std::to_string(max_input_bytes) + " bytes"));
  }
  return Reader(text, max_nesting);
}

std::optional<unsigned char> Reader::peek() const {
  if (m_index < m_text.size()) return static_cast<unsigned char>(m_text[m_index]);
  return std::nullopt;
}

std::optional<unsigned char> Reader::next() {
  if (m_index < m_text.size()) return static_cast<unsigned char>(m_text[m_index++]);
  return std::nullopt;
}

std::optional<unsigned char> Reader::parse_whitespace() {
  while (true) {
    const auto c = peek();
    if (c.has_value() && (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r')) {
      eat();
      continue;
    }
    return c;
  }
}

Reader::Position Reader::position_of(std::size_t index) const {
  const std::string_view before = m_text.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) {
    if (before[i] == '\n') ++line;
  }
  return {line, index - line_start};
}

// A fault found in a byte already consumed: placed after it.
Error Reader::error(Code code) const {
  const Position p = position_of(m_index);
  return Error(code_text(static_cast<int>(code)), p.line, p.column);
}

// A fault found in the byte only peeked at: placed on it (one further than error()).
Error Reader::peek_error(Code code) const {
  const Position p = position_of(std::min(m_text.size(), m_index + 1));
  return Error(code_text(static_cast<int>(code)), p.line, p.column);
}

Error Reader::error_at(std::string message, std::size_t offset) const {
  const Position p = position_of(std::min(m_text.size(), offset + 1));
  return Error(std::move(message), p.line, p.column);
}

Error Reader::fix_position(Error error) const {
  if (error.has_position()) return error;
  const Position p = position_of(m_index);
  return Error(error.message(), p.line, p.column);
}

bool Reader::enter_nesting() {
  --m_remaining_depth;
  return m_remaining_depth != 0;
}

// ---------------------------------------------------------------------------------------------------------
// Scalars

Parsed<void> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const auto c = next();
    if (!c.has_value()) return tl::unexpected(error(Code::EofWhileParsingValue));
    if (*c != static_cast<unsigned char>(expected)) return tl::unexpected(error(Code::ExpectedSomeIdent));
  }
  return {};
}

// Reads the value that is there instead of the expected one, to name it in the message.
Error Reader::peek_invalid_type(std::string_view expected) {
  const unsigned char c = peek().value_or(0);
  Error err;
  switch (c) {
    case 'n': {
      eat();
      if (auto r = parse_ident("ull"); !r.has_value()) return r.error();
      err = invalid_type(Unexpected::null(), expected);
      break;
    }
    case 't': {
      eat();
      if (auto r = parse_ident("rue"); !r.has_value()) return r.error();
      err = invalid_type(Unexpected::boolean(true), expected);
      break;
    }
    case 'f': {
      eat();
      if (auto r = parse_ident("alse"); !r.has_value()) return r.error();
      err = invalid_type(Unexpected::boolean(false), expected);
      break;
    }
    case '-': {
      const std::size_t start = m_index;
      eat();
      auto n = parse_integer(false, start);
      if (!n.has_value()) return n.error();
      err = invalid_type(unexpected_number(*n), expected);
      break;
    }
    case '"': {
      eat();
      auto s = parse_str();
      if (!s.has_value()) return s.error();
      err = invalid_type(Unexpected::string(*s), expected);
      break;
    }
    case '[': err = invalid_type(Unexpected::sequence(), expected); break;
    case '{': err = invalid_type(Unexpected::map(), expected); break;
    default:
      if (c >= '0' && c <= '9') {
        auto n = parse_integer(true, m_index);
        if (!n.has_value()) return n.error();
        err = invalid_type(unexpected_number(*n), expected);
        break;
      }
      return peek_error(Code::ExpectedSomeValue);
  }
  return fix_position(std::move(err));
}

// The integer part of a number whose sign (if any) has been consumed; `start` is where the number text began.
Parsed<Number> Reader::parse_integer(bool positive, std::size_t start) {
  const auto first = next();
  if (!first.has_value()) return tl::unexpected(error(Code::EofWhileParsingValue));
  std::uint64_t significand = 0;
  bool overflowed = false;
  if (*first == '0') {
    // Only one leading zero.
    if (is_digit(peek())) return tl::unexpected(peek_error(Code::InvalidNumber));
  } else if (*first >= '1' && *first <= '9') {
    significand = *first - '0';
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek())) {
      const std::uint64_t digit = *peek() - '0';
      if (significand >= MAX / 10 && (significand > MAX / 10 || digit > MAX % 10)) {
        // Too large for 64 bits: the rest is read as a double.
        overflowed = true;
        while (is_digit(peek())) eat();
        break;
      }
      eat();
      significand = significand * 10 + digit;
    }
  } else {
    return tl::unexpected(error(Code::InvalidNumber));
  }

  const auto c = peek();
  if (overflowed || c == '.' || c == 'e' || c == 'E') {
    auto number = parse_float_tail(positive, start);
    if (number.has_value()) number->integral = !(c == '.' || c == 'e' || c == 'E');
    return number;
  }
  Number number;
  if (positive) {
    number.kind = Number::Kind::Unsigned;
    number.unsigned_value = significand;
  } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    // "-0" keeps its sign as a float; so does a negative number past 64 bits.
    number.kind = Number::Kind::Float;
    number.float_value = -static_cast<double>(significand);
  } else {
    number.kind = Number::Kind::Signed;
    number.signed_value = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                  : -static_cast<std::int64_t>(significand);
  }
  return number;
}

// A fraction and/or exponent after the integer digits (or integer digits past 64 bits).
Parsed<Number> Reader::parse_float_tail(bool positive, std::size_t start) {
  if (peek() == '.') {
    if (auto r = parse_decimal(); !r.has_value()) return tl::unexpected(r.error());
  }
  bool forced_zero = false;
  if (const auto c = peek(); c == 'e' || c == 'E') {
    auto r = parse_exponent(start);
    if (!r.has_value()) return tl::unexpected(r.error());
    forced_zero = *r;
  }
  Number number;
  number.kind = Number::Kind::Float;
  number.integral = false;
  if (forced_zero) {
    number.float_value = positive ? 0.0 : -0.0;
    return number;
  }
  auto value = float_from_text(positive, start);
  if (!value.has_value()) return tl::unexpected(value.error());
  number.float_value = *value;
  return number;
}

Parsed<void> Reader::parse_decimal() {
  eat();  // '.'
  bool any = false;
  while (is_digit(peek())) {
    eat();
    any = true;
  }
  if (!any) {
    return tl::unexpected(peek().has_value() ? peek_error(Code::InvalidNumber)
                                             : peek_error(Code::EofWhileParsingValue));
  }
  return {};
}

// Answers true when the exponent is so negative (or the mantissa zero) that the value is zero.
Parsed<bool> Reader::parse_exponent(std::size_t start) {
  eat();  // 'e'
  bool positive_exponent = true;
  if (const auto c = peek(); c == '+' || c == '-') {
    positive_exponent = *c == '+';
    eat();
  }
  const auto first = next();
  if (!first.has_value()) return tl::unexpected(error(Code::EofWhileParsingValue));
  if (*first < '0' || *first > '9') return tl::unexpected(error(Code::InvalidNumber));
  std::int64_t exponent = *first - '0';
  constexpr std::int64_t MAX = std::numeric_limits<std::int32_t>::max();
  while (is_digit(peek())) {
    const std::int64_t digit = *peek() - '0';
    eat();
    if (exponent >= MAX / 10 && (exponent > MAX / 10 || digit > MAX % 10)) {
      const bool zero = mantissa_is_zero(m_text.substr(start, m_index - start));
      if (!zero && positive_exponent) return tl::unexpected(error(Code::NumberOutOfRange));
      while (is_digit(peek())) eat();
      return true;
    }
    exponent = exponent * 10 + digit;
  }
  return false;
}

Parsed<double> Reader::float_from_text(bool positive, std::size_t start) {
  const std::string_view text = m_text.substr(start, m_index - start);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const auto magnitude = decimal_magnitude(text);
    if (magnitude.has_value() && *magnitude >= 0) return tl::unexpected(error(Code::NumberOutOfRange));
    value = positive ? 0.0 : -0.0;
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return tl::unexpected(error(Code::InvalidNumber));
  }
  if (std::isinf(value)) return tl::unexpected(error(Code::NumberOutOfRange));
  return value;
}

Parsed<bool> Reader::read_bool() {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  if (*c == 't' || *c == 'f') {
    eat();
    if (auto r = parse_ident(*c == 't' ? "rue" : "alse"); !r.has_value()) return tl::unexpected(r.error());
    return *c == 't';
  }
  return tl::unexpected(peek_invalid_type("a boolean"));
}

Parsed<std::uint64_t> Reader::read_u64() {
  constexpr std::string_view EXPECTED = "u64";
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  Parsed<Number> number;
  if (*c == '-') {
    const std::size_t start = m_index;
    eat();
    number = parse_integer(false, start);
  } else if (*c >= '0' && *c <= '9') {
    number = parse_integer(true, m_index);
  } else {
    return tl::unexpected(peek_invalid_type(EXPECTED));
  }
  if (!number.has_value()) return tl::unexpected(number.error());
  switch (number->kind) {
    case Number::Kind::Unsigned: return number->unsigned_value;
    case Number::Kind::Signed:
      if (number->signed_value >= 0) return static_cast<std::uint64_t>(number->signed_value);
      return tl::unexpected(fix_position(invalid_value(unexpected_number(*number), EXPECTED)));
    case Number::Kind::Float: break;
  }
  return tl::unexpected(fix_position(invalid_type(unexpected_number(*number), EXPECTED)));
}

Parsed<Number> Reader::read_number() {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  if (*c == '-') {
    const std::size_t start = m_index;
    eat();
    return parse_integer(false, start);
  }
  if (*c >= '0' && *c <= '9') return parse_integer(true, m_index);
  return tl::unexpected(peek_invalid_type("a number"));
}

Parsed<std::string> Reader::read_string() {
  std::string out;
  if (auto r = read_string_into(out); !r.has_value()) return tl::unexpected(r.error());
  return out;
}

Parsed<void> Reader::read_string_into(std::string& out) {
  wipe(out);
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  if (*c == '"') {
    eat();
    return parse_str(out);
  }
  return tl::unexpected(peek_invalid_type("a string"));
}

Parsed<void> Reader::read_null() {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  if (*c == 'n') {
    eat();
    return parse_ident("ull");
  }
  return tl::unexpected(peek_invalid_type("unit"));
}

// ---------------------------------------------------------------------------------------------------------
// Strings

Parsed<std::string> Reader::parse_str() {
  std::string out;
  if (auto r = parse_str(out); !r.has_value()) return tl::unexpected(r.error());
  return out;
}

// The buffer grows at most once: a text without escapes is appended whole, and at the first escape it is sized
// for the rest of the raw token (escapes only shrink), so no grown-out-of copy of the text is left in freed
// memory.
Parsed<void> Reader::parse_str(std::string& out) {
  auto result = parse_str_body(out);
  if (!result.has_value()) wipe(out);
  return result;
}

// Bytes from the reader's position up to the closing quote (or the end of the text), escapes as written.
std::size_t Reader::raw_string_length() const {
  std::size_t i = m_index;
  while (i < m_text.size() && m_text[i] != '"') i += m_text[i] == '\\' ? 2 : 1;
  return std::min(i, m_text.size()) - m_index;
}

Parsed<void> Reader::parse_str_body(std::string& out) {
  std::size_t start = m_index;
  bool sized = false;
  while (true) {
    while (m_index < m_text.size() && !is_string_stop(static_cast<unsigned char>(m_text[m_index]))) ++m_index;
    if (m_index == m_text.size()) return tl::unexpected(error(Code::EofWhileParsingString));
    const unsigned char c = static_cast<unsigned char>(m_text[m_index]);
    if (c == '"') {
      out.append(m_text.substr(start, m_index - start));
      ++m_index;
      if (!is_valid_utf8(out)) return tl::unexpected(error(Code::InvalidUnicodeCodePoint));
      return {};
    }
    if (c == '\\') {
      if (!sized) {
        out.reserve(out.size() + (m_index - start) + raw_string_length());
        sized = true;
      }
      out.append(m_text.substr(start, m_index - start));
      ++m_index;
      if (auto r = parse_escape(out); !r.has_value()) return tl::unexpected(r.error());
      start = m_index;
      continue;
    }
    ++m_index;
    return tl::unexpected(error(Code::ControlCharacterWhileParsingString));
  }
}

Parsed<void> Reader::parse_escape(std::string& out) {
  const auto c = next();
  if (!c.has_value()) return tl::unexpected(error(Code::EofWhileParsingString));
  switch (*c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return tl::unexpected(error(Code::InvalidEscape));
  }
  auto first = decode_hex_escape();
  if (!first.has_value()) return tl::unexpected(first.error());
  const std::uint16_t n1 = *first;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return tl::unexpected(error(Code::LoneLeadingSurrogateInHexEscape));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    const auto p = peek();
    if (!p.has_value()) return tl::unexpected(error(Code::EofWhileParsingString));
    eat();
    if (*p != static_cast<unsigned char>(expected)) return tl::unexpected(error(Code::UnexpectedEndOfHexEscape));
  }
  auto second = decode_hex_escape();
  if (!second.has_value()) return tl::unexpected(second.error());
  const std::uint16_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return tl::unexpected(error(Code::LoneLeadingSurrogateInHexEscape));
  append_utf8(out, ((static_cast<char32_t>(n1 - 0xD800) << 10) | static_cast<char32_t>(n2 - 0xDC00)) + 0x10000);
  return {};
}

Parsed<std::uint16_t> Reader::decode_hex_escape() {
  if (m_text.size() - m_index < 4) {
    m_index = m_text.size();
    return tl::unexpected(error(Code::EofWhileParsingString));
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(static_cast<unsigned char>(m_text[m_index + i]));
    if (digit < 0) valid = false;
    value = value * 16 + (digit < 0 ? 0 : digit);
  }
  m_index += 4;
  if (!valid) return tl::unexpected(error(Code::InvalidEscape));
  return static_cast<std::uint16_t>(value);
}

Parsed<void> Reader::ignore_str() {
  while (true) {
    while (m_index < m_text.size() && !is_string_stop(static_cast<unsigned char>(m_text[m_index]))) ++m_index;
    if (m_index == m_text.size()) return tl::unexpected(error(Code::EofWhileParsingString));
    const unsigned char c = static_cast<unsigned char>(m_text[m_index]);
    if (c == '"') {
      ++m_index;
      return {};
    }
    if (c == '\\') {
      ++m_index;
      if (auto r = ignore_escape(); !r.has_value()) return r;
      continue;
    }
    return tl::unexpected(error(Code::ControlCharacterWhileParsingString));
  }
}

Parsed<void> Reader::ignore_escape() {
  const auto c = next();
  if (!c.has_value()) return tl::unexpected(error(Code::EofWhileParsingString));
  switch (*c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return {};
    case 'u': {
      // Whether the escape forms a valid scalar value does not matter for a skipped value.
      auto r = decode_hex_escape();
      if (!r.has_value()) return tl::unexpected(r.error());
      return {};
    }
    default: return tl::unexpected(error(Code::InvalidEscape));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Skipping a value

Parsed<void> Reader::ignore_integer() {
  const auto first = peek();
  if (first == '0') {
    eat();
    if (is_digit(peek())) return tl::unexpected(peek_error(Code::InvalidNumber));
  } else if (is_digit(first)) {
    eat();
    while (is_digit(peek())) eat();
  } else {
    if (first.has_value()) eat();
    return tl::unexpected(error(Code::InvalidNumber));
  }
  if (peek() == '.') {
    eat();
    bool any = false;
    while (is_digit(peek())) {
      eat();
      any = true;
    }
    if (!any) return tl::unexpected(peek_error(Code::InvalidNumber));
  }
  if (const auto c = peek(); c == 'e' || c == 'E') {
    eat();
    if (const auto sign = peek(); sign == '+' || sign == '-') eat();
    const auto digit = peek();
    if (digit.has_value()) eat();
    if (!is_digit(digit)) return tl::unexpected(error(Code::InvalidNumber));
    while (is_digit(peek())) eat();
  }
  return {};
}

// Walks any value with an explicit stack of the open containers, so that deep nesting in a skipped value
// costs heap (bounded by the input size), not call stack.
Parsed<void> Reader::skip_value() {
  std::vector<unsigned char> frames;
  std::optional<unsigned char> enclosing;
  while (true) {
    const auto c = parse_whitespace();
    if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));

    std::optional<unsigned char> opened;
    switch (*c) {
      case 'n':
        eat();
        if (auto r = parse_ident("ull"); !r.has_value()) return r;
        break;
      case 't':
        eat();
        if (auto r = parse_ident("rue"); !r.has_value()) return r;
        break;
      case 'f':
        eat();
        if (auto r = parse_ident("alse"); !r.has_value()) return r;
        break;
      case '-':
        eat();
        if (auto r = ignore_integer(); !r.has_value()) return r;
        break;
      case '"':
        eat();
        if (auto r = ignore_str(); !r.has_value()) return r;
        break;
      case '[':
      case '{':
        if (enclosing.has_value()) frames.push_back(*enclosing);
        enclosing.reset();
        eat();
        opened = *c;
        break;
      default:
        if (*c >= '0' && *c <= '9') {
          if (auto r = ignore_integer(); !r.has_value()) return r;
          break;
        }
        return tl::unexpected(peek_error(Code::ExpectedSomeValue));
    }

    bool accept_comma;
    unsigned char frame;
    if (opened.has_value()) {
      accept_comma = false;
      frame = *opened;
    } else if (enclosing.has_value()) {
      accept_comma = true;
      frame = *enclosing;
      enclosing.reset();
    } else if (!frames.empty()) {
      accept_comma = true;
      frame = frames.back();
      frames.pop_back();
    } else {
      return {};
    }

    // Close finished containers until one wants a further element.
    while (true) {
      const auto p = parse_whitespace();
      if (p == ',' && accept_comma) {
        eat();
        break;
      }
      if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
        eat();
        if (frames.empty()) return {};
        frame = frames.back();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (p.has_value()) {
        if (accept_comma) {
          return tl::unexpected(
              peek_error(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd));
        }
        break;
      }
      return tl::unexpected(peek_error(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject));
    }

    if (frame == '{') {
      const auto q = parse_whitespace();
      if (q != '"') {
        return tl::unexpected(peek_error(q.has_value() ? Code::KeyMustBeAString : Code::EofWhileParsingObject));
      }
      eat();
      if (auto r = ignore_str(); !r.has_value()) return r;
      const auto colon = parse_whitespace();
      if (colon != ':') {
        return tl::unexpected(peek_error(colon.has_value() ? Code::ExpectedColon : Code::EofWhileParsingObject));
      }
      eat();
    }
    enclosing = frame;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Records

Parsed<void> Reader::read_colon() {
  const auto c = parse_whitespace();
  if (c == ':') {
    eat();
    return {};
  }
  return tl::unexpected(peek_error(c.has_value() ? Code::ExpectedColon : Code::EofWhileParsingObject));
}

Parsed<void> Reader::close_seq() {
  const auto c = parse_whitespace();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    const auto after = parse_whitespace();
    return tl::unexpected(peek_error(after == ']' ? Code::TrailingComma : Code::TrailingCharacters));
  }
  return tl::unexpected(peek_error(c.has_value() ? Code::TrailingCharacters : Code::EofWhileParsingList));
}

Parsed<void> Reader::close_map() {
  const auto c = parse_whitespace();
  if (c == '}') {
    eat();
    return {};
  }
  if (c == ',') return tl::unexpected(peek_error(Code::TrailingComma));
  return tl::unexpected(peek_error(c.has_value() ? Code::TrailingCharacters : Code::EofWhileParsingObject));
}

Parsed<bool> Reader::next_element(bool& first) {
  auto c = parse_whitespace();
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (c.has_value()) {
    if (!first) return tl::unexpected(peek_error(Code::ExpectedListCommaOrEnd));
    first = false;
  } else {
    return tl::unexpected(peek_error(Code::EofWhileParsingList));
  }
  if (c == ']') return tl::unexpected(peek_error(Code::TrailingComma));
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  return true;
}

Parsed<bool> Reader::next_member(bool& first) {
  auto c = parse_whitespace();
  if (c == '}') return false;
  if (c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (c.has_value()) {
    if (!first) return tl::unexpected(peek_error(Code::ExpectedObjectCommaOrEnd));
    first = false;
  } else {
    return tl::unexpected(peek_error(Code::EofWhileParsingObject));
  }
  if (c == '"') return true;
  if (c == '}') return tl::unexpected(peek_error(Code::TrailingComma));
  if (c.has_value()) return tl::unexpected(peek_error(Code::KeyMustBeAString));
  return tl::unexpected(peek_error(Code::EofWhileParsingValue));
}

Parsed<std::optional<std::string>> Reader::next_key(bool& first) {
  auto member = next_member(first);
  if (!member.has_value()) return tl::unexpected(member.error());
  if (!*member) return std::optional<std::string>();
  eat();
  auto key = parse_str();
  if (!key.has_value()) return tl::unexpected(key.error());
  return std::optional<std::string>(std::move(*key));
}

Parsed<void> Reader::visit_seq(const StructShape& shape, const FieldReader& read_field) {
  const std::size_t count = shape.fields.size();
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    auto present = next_element(first);
    if (!present.has_value()) return tl::unexpected(present.error());
    if (!*present) {
      if (shape.fields[i].optional) continue;
      const std::string expected =
          std::string(shape.description) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
      return tl::unexpected(invalid_length(i, expected));
    }
    if (auto r = read_field(*this, i); !r.has_value()) return r;
  }
  return {};
}

namespace {

// Which fields of a record were read. Records have a handful of fields: up to 64 are kept in one word, so that
// reading a list of millions of small records allocates nothing per record.
class SeenFields {
 public:
  explicit SeenFields(std::size_t count) {
    if (count > 64) m_more.resize(count, false);
  }
  bool operator[](std::size_t field) const { return m_more.empty() ? ((m_bits >> field) & 1) != 0 : m_more[field]; }
  void set(std::size_t field) {
    if (m_more.empty()) {
      m_bits |= std::uint64_t{1} << field;
    } else {
      m_more[field] = true;
    }
  }

 private:
  std::uint64_t m_bits = 0;
  std::vector<bool> m_more;
};

}  // namespace

Parsed<void> Reader::visit_map(const StructShape& shape, const FieldReader& read_field) {
  SeenFields seen(shape.fields.size());
  bool first = true;
  while (true) {
    auto key = next_key(first);
    if (!key.has_value()) return tl::unexpected(key.error());
    if (!key->has_value()) break;
    std::size_t field = shape.fields.size();
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].name == **key) {
        field = i;
        break;
      }
    }
    if (field < shape.fields.size() && seen[field]) return tl::unexpected(duplicate_field(shape.fields[field].name));
    if (auto r = read_colon(); !r.has_value()) return r;
    if (field == shape.fields.size()) {
      // Unknown keys are skipped with their values.
      if (auto r = skip_value(); !r.has_value()) return r;
      continue;
    }
    if (auto r = read_field(*this, field); !r.has_value()) return r;
    seen.set(field);
  }
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && !shape.fields[i].optional) return tl::unexpected(missing_field(shape.fields[i].name));
  }
  return {};
}

// The closing bracket is looked for even after a failure inside, and a record-level message is placed where
// that leaves the reader, so the message points at the end of the record's value.
Parsed<void> Reader::read_struct(const StructShape& shape, const FieldReader& read_field) {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  Parsed<void> result;
  if (*c == '[' || *c == '{') {
    if (!enter_nesting()) return tl::unexpected(peek_error(Code::RecursionLimitExceeded));
    eat();
    Parsed<void> inner = *c == '[' ? visit_seq(shape, read_field) : visit_map(shape, read_field);
    leave_nesting();
    Parsed<void> closing = *c == '[' ? close_seq() : close_map();
    result = !inner.has_value() ? inner : closing;
  } else {
    result = tl::unexpected(peek_invalid_type(shape.description));
  }
  if (!result.has_value()) return tl::unexpected(fix_position(result.error()));
  return {};
}

Parsed<std::size_t> Reader::read_variant_name(std::span<const std::string_view> variants) {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  if (*c != '"') return tl::unexpected(peek_invalid_type("variant identifier"));
  eat();
  auto name = parse_str();
  if (!name.has_value()) return tl::unexpected(name.error());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == *name) return i;
  }
  return tl::unexpected(fix_position(unknown_variant(*name, variants)));
}

Parsed<void> Reader::read_enum(std::span<const std::string_view> variants, const VariantVisitor& visit) {
  const auto c = parse_whitespace();
  if (c == '{') {
    if (!enter_nesting()) return tl::unexpected(peek_error(Code::RecursionLimitExceeded));
    eat();
    auto index = read_variant_name(variants);
    if (!index.has_value()) return tl::unexpected(index.error());
    if (auto r = read_colon(); !r.has_value()) return r;
    VariantAccess access(*this, true);
    if (auto r = visit(*index, access); !r.has_value()) return r;
    leave_nesting();
    // Exactly one key: anything but the closing brace after the variant's value is refused.
    const auto closing = parse_whitespace();
    if (closing == '}') {
      eat();
      return {};
    }
    return tl::unexpected(error(closing.has_value() ? Code::ExpectedSomeValue : Code::EofWhileParsingObject));
  }
  if (c == '"') {
    auto index = read_variant_name(variants);
    if (!index.has_value()) return tl::unexpected(index.error());
    VariantAccess access(*this, false);
    return visit(*index, access);
  }
  return tl::unexpected(peek_error(c.has_value() ? Code::ExpectedSomeValue : Code::EofWhileParsingValue));
}

Parsed<void> Reader::end() {
  if (parse_whitespace().has_value()) return tl::unexpected(peek_error(Code::TrailingCharacters));
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// Values of no fixed shape

Parsed<ValueKind> Reader::peek_kind() {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  switch (*c) {
    case 'n': return ValueKind::Null;
    case 't':
    case 'f': return ValueKind::Bool;
    case '"': return ValueKind::String;
    case '[': return ValueKind::Seq;
    case '{': return ValueKind::Map;
    default: break;
  }
  if (*c == '-' || is_digit(*c)) return ValueKind::Number;
  return tl::unexpected(peek_error(Code::ExpectedSomeValue));
}

Parsed<void> Reader::begin_container(unsigned char open, std::string_view expected) {
  const auto c = parse_whitespace();
  if (!c.has_value()) return tl::unexpected(peek_error(Code::EofWhileParsingValue));
  if (*c != open) return tl::unexpected(peek_invalid_type(expected));
  if (!enter_nesting()) return tl::unexpected(peek_error(Code::RecursionLimitExceeded));
  eat();
  return {};
}

Parsed<void> Reader::begin_seq() { return begin_container('[', "a sequence"); }

Parsed<void> Reader::end_seq() {
  leave_nesting();
  return close_seq();
}

Parsed<void> Reader::begin_map() { return begin_container('{', "a map"); }

Parsed<void> Reader::end_map() {
  leave_nesting();
  return close_map();
}

Parsed<void> VariantAccess::unit() {
  if (!m_tagged) return {};
  return m_reader.read_null();
}

Parsed<void> VariantAccess::newtype(const std::function<Parsed<void>(Reader&)>& read_value) {
  if (!m_tagged) return tl::unexpected(invalid_type(Unexpected::unit_variant(), "newtype variant"));
  return read_value(m_reader);
}

Parsed<void> VariantAccess::struct_variant(const StructShape& shape, const FieldReader& read_field) {
  if (!m_tagged) return tl::unexpected(invalid_type(Unexpected::unit_variant(), "struct variant"));
  return m_reader.read_struct(shape, read_field);
}

// ---------------------------------------------------------------------------------------------------------
// Writing

void append_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string valid;
  if (!is_valid_utf8(text)) {
    valid = lossy_utf8(text);
    text = valid;
  }
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  // Callers write secrets (a pairing invite) through here into buffers they wipe; the repaired copy is wiped too.
  wipe(valid);
}

}  // namespace zuno::json
