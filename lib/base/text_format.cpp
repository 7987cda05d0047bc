#include "lib/base/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "lib/base/unicode.h"

namespace zuno {

namespace {

// The longest fixed form of a double: the smallest normal number has 307 zeros after the point before its 17
// digits, the largest 309 digits before it.
constexpr std::size_t FLOAT_BUFFER = 400;

const char* non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return nullptr;
}

std::string shortest(double value, std::chars_format format) {
  char buffer[FLOAT_BUFFER];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return std::string(buffer, result.ptr);
}

// to_chars writes "1.5e-07" and "1e+16"; the debug form has no plus sign and no leading zeros: "1.5e-7", "1e16".
std::string exponent_form(double value) {
  const std::string text = shortest(value, std::chars_format::scientific);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string out = text.substr(0, e + 1);
  std::size_t pos = e + 1;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') out += '-';
    ++pos;
  }
  while (pos + 1 < text.size() && text[pos] == '0') ++pos;
  out.append(text, pos, std::string::npos);
  return out;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char32_t c : to_u32(text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_control(c)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string display_f64(double value) {
  if (const char* text = non_finite(value)) return text;
  return shortest(value, std::chars_format::fixed);
}

std::string debug_f64(double value) {
  if (const char* text = non_finite(value)) return text;
  const double magnitude = std::fabs(value);
  if ((magnitude != 0.0 && magnitude < 1e-4) || magnitude >= 1e16) return exponent_form(value);
  std::string text = shortest(value, std::chars_format::fixed);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string fixed2_f64(double value) {
  if (const char* text = non_finite(value)) return text;
  char buffer[FLOAT_BUFFER];
  // With a precision, to_chars expands the exact binary value and rounds ties to even.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t count = char_count(text);
  if (count >= width) return std::string(text);
  return spaces(width - count) + std::string(text);
}

std::string pad_right(std::string_view text, std::size_t width) {
  const std::size_t count = char_count(text);
  if (count >= width) return std::string(text);
  return std::string(text) + spaces(width - count);
}

}  // namespace zuno
