#include "lib/base/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "lib/base/unicode.h"

namespace zuno {

namespace {

// Room for the longest form written here: a fixed form with two decimals of the largest double has 309
// digits before the point.
constexpr std::size_t FLOAT_BUFFER = 400;

const char* non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return nullptr;
}

// The shortest digits that read back to the same double, as 0.DIGITS x 10^point. The fixed forms are laid
// out from these digits, padded with zeros: to_chars in fixed notation would print the exact binary value of
// a large number instead (1e23 as 99999999999999991611392).
struct ShortestDecimal {
  bool negative = false;
  std::string digits;  // no leading zeros, except "0" for zero
  int point = 0;       // digits before the decimal point; negative for leading zeros after it
};

ShortestDecimal shortest_decimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // "-d.ddde+XX"
  ShortestDecimal decimal;
  std::size_t pos = 0;
  if (text[pos] == '-') {
    decimal.negative = true;
    ++pos;
  }
  const std::size_t e = text.find('e');
  for (; pos < e; ++pos) {
    if (text[pos] != '.') decimal.digits += text[pos];
  }
  int exponent = 0;
  const char* first = text.data() + e + 1;
  if (*first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), exponent);
  decimal.point = exponent + 1;
  return decimal;
}

std::string fixed_form(const ShortestDecimal& d) {
  std::string out = d.negative ? "-" : "";
  const int count = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= count) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point), std::string::npos);
  }
  return out;
}

// "1e16", "1.5e-7": no plus sign, no leading zeros in the exponent.
std::string exponent_form(const ShortestDecimal& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1, std::string::npos);
  }
  out += 'e';
  out += std::to_string(d.point - 1);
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
  return fixed_form(shortest_decimal(value));
}

std::string debug_f64(double value) {
  if (const char* text = non_finite(value)) return text;
  const double magnitude = std::fabs(value);
  const ShortestDecimal decimal = shortest_decimal(value);
  if ((magnitude != 0.0 && magnitude < 1e-4) || magnitude >= 1e16) return exponent_form(decimal);
  std::string text = fixed_form(decimal);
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
