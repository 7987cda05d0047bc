/*
 * Implements the per-type JSON reading, JSON writing and debug text that the record templates in
 * action_json.h call for each field. Each reader takes one value from the strict reader and stores
 * it only after it parsed, returning the reader's error unchanged otherwise. Value enums are read
 * and written by their position in the name tables, so each enum's numeric order must match its
 * table. Routes are written as a bare name when they carry no text and as {"Name":"text"} when
 * they do, and are read back through the same ROUTE_NAMES table.
 */
#include "src/actions/action_json.h"

#include "lib/base/text_format.h"

namespace zuno::actions::detail {

namespace {

// A value enum whose JSON form is the bare name of its variant ({"Name":null} is read too).
template <typename Enum, std::size_t N>
json::Parsed<void> read_unit_enum(json::Reader& reader, const std::array<std::string_view, N>& names, Enum& out) {
  // read_enum passes the index of the matched name; if access.unit() fails, its error is returned
  // before out is assigned, so out keeps its old value.
  return reader.read_enum(names, [&](std::size_t index, json::VariantAccess& access) -> json::Parsed<void> {
    if (auto r = access.unit(); !r.has_value()) return r;
    out = static_cast<Enum>(index);
    return {};
  });
}

// Only the four text-carrying kinds get their text; any other kind falls to home(), a branch
// read_value never takes because it calls this only after its carries_text check.
model::Route route_with_text(model::Route::Kind kind, std::string text) {
  switch (kind) {
    case model::Route::Kind::Watch: return model::Route::watch(std::move(text));
    case model::Route::Kind::Channel: return model::Route::channel(std::move(text));
    case model::Route::Kind::Playlist: return model::Route::playlist(std::move(text));
    case model::Route::Kind::Search: return model::Route::search(std::move(text));
    default: break;
  }
  return model::Route::home();
}

// Any kind not listed here, Home among them, takes the default and yields home(), so a bare "Home"
// still reads back as the home route.
model::Route route_without_text(model::Route::Kind kind) {
  switch (kind) {
    case model::Route::Kind::Trending: return model::Route::trending();
    case model::Route::Kind::Subscriptions: return model::Route::subscriptions();
    case model::Route::Kind::Queue: return model::Route::queue();
    case model::Route::Kind::History: return model::Route::history();
    case model::Route::Kind::Settings: return model::Route::settings();
    default: break;
  }
  return model::Route::home();
}

}  // namespace

json::Parsed<void> read_value(json::Reader& reader, std::string& out) {
  auto value = reader.read_string();
  // On failure the reader's error is forwarded and out keeps its previous value.
  if (!value.has_value()) return tl::unexpected(value.error());
  out = std::move(*value);
  return {};
}

json::Parsed<void> read_value(json::Reader& reader, SecretText& out) {
  auto value = reader.read_string();
  if (!value.has_value()) return tl::unexpected(value.error());
  out = SecretText(std::move(*value));
  return {};
}

json::Parsed<void> read_value(json::Reader& reader, bool& out) {
  auto value = reader.read_bool();
  if (!value.has_value()) return tl::unexpected(value.error());
  out = *value;
  return {};
}

json::Parsed<void> read_value(json::Reader& reader, std::uint64_t& out) {
  // The accepted range is whatever read_u64 accepts; a value it rejects surfaces as its error.
  auto value = reader.read_u64();
  if (!value.has_value()) return tl::unexpected(value.error());
  out = *value;
  return {};
}

json::Parsed<void> read_value(json::Reader& reader, model::SettingFlag& out) {
  return read_unit_enum(reader, SETTING_FLAG_NAMES, out);
}

json::Parsed<void> read_value(json::Reader& reader, model::SponsorCategory& out) {
  return read_unit_enum(reader, SPONSOR_CATEGORY_NAMES, out);
}

json::Parsed<void> read_value(json::Reader& reader, model::SponsorMode& out) {
  return read_unit_enum(reader, SPONSOR_MODE_NAMES, out);
}

// Six routes without text and four that carry one: {"Watch":"id"}.
json::Parsed<void> read_value(json::Reader& reader, model::Route& out) {
  // The matched index is cast straight to Route::Kind, so ROUTE_NAMES must list names in the
  // enum's order. Example: {"Watch":"abc"} matches index 4, carries text, and the newtype branch
  // turns "abc" into Route::watch("abc").
  return reader.read_enum(ROUTE_NAMES, [&](std::size_t index, json::VariantAccess& access) -> json::Parsed<void> {
    const auto kind = static_cast<model::Route::Kind>(index);
    const bool carries_text = kind == model::Route::Kind::Watch || kind == model::Route::Kind::Channel ||
                              kind == model::Route::Kind::Playlist || kind == model::Route::Kind::Search;
    // A route without text goes through access.unit(), and its error returns before out is set.
    if (!carries_text) {
      if (auto r = access.unit(); !r.has_value()) return r;
      out = route_without_text(kind);
      return {};
    }
    // A text-carrying route reads exactly one string as the variant's content; a non-string
    // payload returns the string reader's error.
    return access.newtype([&](json::Reader& inner) -> json::Parsed<void> {
      auto text = inner.read_string();
      if (!text.has_value()) return tl::unexpected(text.error());
      out = route_with_text(kind, std::move(*text));
      return {};
    });
  });
}

void write_value(std::string& out, const std::string& value) { json::append_string(out, value); }

void write_value(std::string& out, const SecretText& value) { json::append_string(out, value.view()); }

void write_value(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_value(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void write_value(std::string& out, model::SettingFlag value) {
  // Indexing the name table by the enum value is the inverse of read_unit_enum, so a written flag
  // reads back as the same value.
  json::append_string(out, SETTING_FLAG_NAMES[static_cast<std::size_t>(value)]);
}

void write_value(std::string& out, model::SponsorCategory value) {
  json::append_string(out, SPONSOR_CATEGORY_NAMES[static_cast<std::size_t>(value)]);
}

void write_value(std::string& out, model::SponsorMode value) {
  json::append_string(out, SPONSOR_MODE_NAMES[static_cast<std::size_t>(value)]);
}

void write_value(std::string& out, const model::Route& value) {
  // Example: Route::watch("abc") writes {"Watch":"abc"}, while Route::history() writes just
  // "History".
  const std::string_view name = ROUTE_NAMES[static_cast<std::size_t>(value.kind())];
  if (!value.carries_text()) {
    json::append_string(out, name);
    return;
  }
  out += '{';
  json::append_string(out, name);
  out += ':';
  json::append_string(out, value.text());
  out += '}';
}

std::string debug_value(const std::string& value) { return debug_quote(value); }
std::string debug_value(const SecretText& value) { return value.debug(); }
std::string debug_value(bool value) { return value ? "true" : "false"; }
std::string debug_value(std::uint64_t value) { return std::to_string(value); }
std::string debug_value(model::SettingFlag value) { return std::string(model::name(value)); }
std::string debug_value(model::SponsorCategory value) { return std::string(model::name(value)); }
std::string debug_value(model::SponsorMode value) { return std::string(model::name(value)); }
std::string debug_value(const model::Route& value) { return value.debug(); }

}  // namespace zuno::actions::detail
