#pragma once
// Internal to the model folder: builds the conventional debug form of a record, "Name { field: value, ... }",
// with texts quoted and escaped, optional values as None or Some(...), lists in square brackets and maps in
// braces. Not part of the folder's public interface.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/text_format.h"

namespace zuno::model::detail {

inline std::string debug_value(const std::string& text) { return debug_quote(text); }
inline std::string debug_value(bool value) { return value ? "true" : "false"; }
inline std::string debug_value(double value) { return debug_f64(value); }
inline std::string debug_value(std::uint64_t value) { return std::to_string(value); }
inline std::string debug_value(std::int64_t value) { return std::to_string(value); }
inline std::string debug_value(std::uint32_t value) { return std::to_string(value); }

inline std::string debug_value(const std::optional<std::string>& value) {
  return value.has_value() ? "Some(" + debug_quote(*value) + ")" : "None";
}

// Records provide a debug() member of their own.
template <typename T>
requires requires(const T& t) { t.debug(); }
std::string debug_value(const T& value) { return value.debug(); }

template <typename T>
std::string debug_value(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_value(items[i]);
  }
  out += "]";
  return out;
}

class DebugStruct {
 public:
  explicit DebugStruct(std::string_view name) : m_out(name) {}

  template <typename T>
  DebugStruct& field(std::string_view name, const T& value) {
    return raw_field(name, debug_value(value));
  }

  // A field whose value is already in debug form (enum variant names, maps).
  DebugStruct& raw_field(std::string_view name, std::string_view value) {
    m_out += m_first ? " { " : ", ";
    m_first = false;
    m_out += name;
    m_out += ": ";
    m_out += value;
    return *this;
  }

  std::string finish() {
    m_out += m_first ? "" : " }";
    return std::move(m_out);
  }

 private:
  std::string m_out;
  bool m_first = true;
};

}  // namespace zuno::model::detail
