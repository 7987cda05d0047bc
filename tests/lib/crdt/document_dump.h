/*
 * Renders everything a document shows, starting from one object, as one string. dump branches on
 * the object's kind: a map gives each key in the order keys() returns, with every value get_all
 * holds for it, and a list or text gives its elements by index. render_value recurses into nested
 * objects, so a whole tree can be checked with one string equality. dump is declared ahead of
 * render_value because each of the two calls the other.
 */
#pragma once
// Test helpers: a readable, complete rendering of a document's visible state (every key with all its
// conflicting values, every list element, nested objects), so that two replicas can be compared in one
// assertion, and a few value constructors.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/crdt/document.h"

namespace zuno::crdt::testing {

inline Bytes actor_of(std::uint8_t fill) { return Bytes(16, fill); }

inline Value scalar_value(Scalar s) { return Value{std::move(s)}; }

inline std::string render_scalar(const Scalar& s) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return fmt::format("\"{}\"", v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          // Signed and unsigned integers get different prefixes, so i5 and u5 never render alike
          // even though the numbers are equal.
          return fmt::format("i{}", v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return fmt::format("u{}", v);
        } else if constexpr (std::is_same_v<T, double>) {
          char buf[64];
          // Seventeen significant digits are enough to tell any two distinct doubles apart, so a
          // value that changed in its last bit still shows in the dump.
          std::snprintf(buf, sizeof buf, "f%.17g", v);
          return buf;
        } else {
          std::string out = "b[";
          for (auto b : v) out += std::to_string(b) + ",";
          return out + "]";
        }
      },
      s);
}

inline std::string dump(const Document& doc, const ObjId& obj = ObjId::root());

inline std::string render_value(const Document& doc, const Value& v) {
  if (const Scalar* s = v.scalar()) return render_scalar(*s);
  const Value::Object& o = *v.object();
  // The id is the counter, then the actor bytes separated by dots, so two maps that conflict under
  // one key stay distinguishable.
  std::string id = std::to_string(o.id.counter()) + "@";
  for (auto b : o.id.actor()) id += std::to_string(b) + ".";
  return "obj" + id + dump(doc, o.id);
}

inline std::string dump(const Document& doc, const ObjId& obj) {
  auto type = doc.object_type(obj);
  // An id naming no object renders as a marker instead of failing, so a dump of a deleted or
  // never-created object can still be compared.
  if (!type.has_value()) return "<missing>";
  std::string out;
  if (*type == ObjType::Map) {
    out += "{";
    const std::vector<std::string> keys = doc.keys(obj).value();
    for (const std::string& key : keys) {
      out += key + ":";
      auto all = doc.get_all(obj, key).value();
      // The marker sets a key holding several concurrent values apart from one holding a single
      // value.
      if (all.size() > 1) out += "<conflict>";
      for (const Value& v : all) out += render_value(doc, v) + "|";
      out += ",";
    }
    return out + "}";
  }
  out += *type == ObjType::Text ? "text[" : "list[";
  std::size_t n = doc.length(obj).value();
  for (std::size_t i = 0; i < n; ++i) out += render_value(doc, *doc.get_at(obj, i).value()) + ",";
  return out + "]";
}

}  // namespace zuno::crdt::testing
