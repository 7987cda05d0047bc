#include "lib/base/text_format.h"

// Provisional forms; the full Unicode-aware versions replace these.
namespace zuno {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string display_f64(double value) { return std::to_string(value); }
std::string debug_f64(double value) { return std::to_string(value); }
std::string fixed2_f64(double value) { return std::to_string(value); }
std::string pad_left(std::string_view text, std::size_t) { return std::string(text); }

}  // namespace zuno
