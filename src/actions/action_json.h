#pragma once
// Internal to the actions folder: the JSON form and the debug form shared by ZunoAction and ZunoOperation.
// Each record variant describes itself once through RecordTraits (its name, its fields in declaration order
// and the members that hold them); the templates below derive from that the externally tagged JSON text, the
// reading of it through the strict reader, and the structural debug text. The value enums carried in fields
// (SettingFlag, SponsorCategory, SponsorMode, Route) are read and written by their variant names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "lib/base/secret.h"
#include "lib/base/strict_json.h"
#include "src/model/enums.h"
#include "src/model/route.h"

namespace zuno::actions::detail {

// Specialised for every variant struct: NAME, FIELDS (std::array of json::FieldSpec) and MEMBERS (a tuple of
// pointers to the members, in the order of FIELDS). A variant without fields has empty FIELDS and MEMBERS.
template <typename T>
struct RecordTraits;

using model::SETTING_FLAG_NAMES;
using model::SPONSOR_CATEGORY_NAMES;
using model::SPONSOR_MODE_NAMES;
inline constexpr std::array<std::string_view, 10> ROUTE_NAMES = {
    "Home", "Trending", "Subscriptions", "Queue", "Watch", "Channel", "Playlist", "Search", "History", "Settings"};

json::Parsed<void> read_value(json::Reader& reader, std::string& out);
// A secret text field: the text read is moved into the wiped buffer and its plain copy wiped.
json::Parsed<void> read_value(json::Reader& reader, SecretText& out);
json::Parsed<void> read_value(json::Reader& reader, bool& out);
json::Parsed<void> read_value(json::Reader& reader, std::uint64_t& out);
json::Parsed<void> read_value(json::Reader& reader, model::SettingFlag& out);
json::Parsed<void> read_value(json::Reader& reader, model::SponsorCategory& out);
json::Parsed<void> read_value(json::Reader& reader, model::SponsorMode& out);
json::Parsed<void> read_value(json::Reader& reader, model::Route& out);

void write_value(std::string& out, const std::string& value);
void write_value(std::string& out, const SecretText& value);
void write_value(std::string& out, bool value);
void write_value(std::string& out, std::uint64_t value);
void write_value(std::string& out, model::SettingFlag value);
void write_value(std::string& out, model::SponsorCategory value);
void write_value(std::string& out, model::SponsorMode value);
void write_value(std::string& out, const model::Route& value);

std::string debug_value(const std::string& value);
// "<redacted>": a secret never reaches a debug text.
std::string debug_value(const SecretText& value);
std::string debug_value(bool value);
std::string debug_value(std::uint64_t value);
std::string debug_value(model::SettingFlag value);
std::string debug_value(model::SponsorCategory value);
std::string debug_value(model::SponsorMode value);
std::string debug_value(const model::Route& value);

template <typename T>
inline constexpr bool IS_UNIT_RECORD = std::tuple_size_v<std::remove_cv_t<decltype(RecordTraits<T>::MEMBERS)>> == 0;

// Unit variants as their bare name, the others as {"Name":{"field":value,...}}, compact.
template <typename T>
void write_record(std::string& out, const T& value) {
  using Traits = RecordTraits<T>;
  if constexpr (IS_UNIT_RECORD<T>) {
    json::append_string(out, Traits::NAME);
  } else {
    out += '{';
    json::append_string(out, Traits::NAME);
    out += ":{";
    std::size_t i = 0;
    std::apply(
        [&](auto... members) {
          ((out += (i == 0 ? "" : ","), json::append_string(out, Traits::FIELDS[i].name), out += ':',
            write_value(out, value.*members), ++i),
           ...);
        },
        Traits::MEMBERS);
    out += "}}";
  }
}

// "Name { field: value, ... }", or the bare name.
template <typename T>
std::string debug_record(const T& value) {
  using Traits = RecordTraits<T>;
  std::string out(Traits::NAME);
  if constexpr (!IS_UNIT_RECORD<T>) {
    std::size_t i = 0;
    std::apply(
        [&](auto... members) {
          ((out += (i == 0 ? " { " : ", "), out += Traits::FIELDS[i].name, out += ": ",
            out += debug_value(value.*members), ++i),
           ...);
        },
        Traits::MEMBERS);
    out += " }";
  }
  return out;
}

// Reads the content of variant T; `owner` is the record type's name used in its description
// ("struct variant ZunoAction::LikeVideo").
template <typename T>
json::Parsed<T> read_record(json::VariantAccess& access, std::string_view owner) {
  using Traits = RecordTraits<T>;
  T value{};
  if constexpr (IS_UNIT_RECORD<T>) {
    if (auto r = access.unit(); !r.has_value()) return tl::unexpected(r.error());
  } else {
    static const std::string description = "struct variant " + std::string(owner) + "::" + std::string(Traits::NAME);
    const json::StructShape shape{description, Traits::FIELDS};
    auto r = access.struct_variant(shape, [&](json::Reader& reader, std::size_t field) -> json::Parsed<void> {
      json::Parsed<void> result;
      std::size_t i = 0;
      std::apply(
          [&](auto... members) {
            ((i++ == field ? (void)(result = read_value(reader, value.*members)) : void()), ...);
          },
          Traits::MEMBERS);
      return result;
    });
    if (!r.has_value()) return tl::unexpected(r.error());
  }
  return value;
}

// The variant names of a std::variant of record structs, in variant order.
template <typename Variant, std::size_t... I>
constexpr auto variant_names_of(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{RecordTraits<std::variant_alternative_t<I, Variant>>::NAME...};
}

template <typename Variant>
constexpr auto variant_names() {
  return variant_names_of<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

template <typename Variant, std::size_t... I>
json::Parsed<void> read_alternative(std::size_t index, json::VariantAccess& access, std::string_view owner,
                                    std::optional<Variant>& out, std::index_sequence<I...>) {
  json::Parsed<void> result;
  (
      [&] {
        if (index != I) return;
        auto value = read_record<std::variant_alternative_t<I, Variant>>(access, owner);
        if (value.has_value()) {
          out.emplace(std::in_place_index<I>, std::move(*value));
        } else {
          result = tl::unexpected(value.error());
        }
      }(),
      ...);
  return result;
}

// Parses one whole JSON text as a record of `Variant` (nothing but white space may follow).
template <typename Variant>
json::Parsed<Variant> parse_record_text(std::string_view text, std::string_view owner) {
  static constexpr auto NAMES = variant_names<Variant>();
  auto reader = json::Reader::open(text);
  if (!reader.has_value()) return tl::unexpected(reader.error());
  std::optional<Variant> out;
  auto read = reader->read_enum(NAMES, [&](std::size_t index, json::VariantAccess& access) {
    return read_alternative<Variant>(index, access, owner, out,
                                     std::make_index_sequence<std::variant_size_v<Variant>>{});
  });
  if (!read.has_value()) return tl::unexpected(read.error());
  if (auto end = reader->end(); !end.has_value()) return tl::unexpected(end.error());
  return std::move(*out);
}

}  // namespace zuno::actions::detail
