/*
 * Turns a Route into two texts: a stable key, where a route with text appends it after a prefix
 * and a colon, and a debug form made of the kind's name with the quoted text in parentheses.
 * Route::search("rust") gives the key "search:rust" and the debug form Search(...) around the
 * quoted query.
 */
#include "src/model/route.h"

#include "lib/base/text_format.h"

namespace zuno::model {

namespace {

std::string_view kind_name(Route::Kind kind) {
  switch (kind) {
    case Route::Kind::Home: return "Home";
    case Route::Kind::Trending: return "Trending";
    case Route::Kind::Subscriptions: return "Subscriptions";
    case Route::Kind::Queue: return "Queue";
    case Route::Kind::Watch: return "Watch";
    case Route::Kind::Channel: return "Channel";
    case Route::Kind::Playlist: return "Playlist";
    case Route::Kind::Search: return "Search";
    case Route::Kind::History: return "History";
    case Route::Kind::Settings: return "Settings";
  }
  // Reached only when the kind holds a value outside the enumerators, which the switch lists in
  // full.
  return "Home";
}

}  // namespace

std::string Route::key() const {
  switch (m_kind) {
    case Kind::Home: return "home";
    case Kind::Trending: return "trending";
    case Kind::Subscriptions: return "subs";
    case Kind::Queue: return "queue";
    case Kind::History: return "history";
    case Kind::Settings: return "settings";
    // The carried text is appended unchanged, so Route::watch("") gives just "watch:".
    case Kind::Watch: return "watch:" + m_text;
    case Kind::Channel: return "channel:" + m_text;
    case Kind::Playlist: return "playlist:" + m_text;
    case Kind::Search: return "search:" + m_text;
  }
  return "home";
}

std::string Route::debug() const {
  std::string out(kind_name(m_kind));
  if (carries_text()) {
    out += '(';
    out += debug_quote(m_text);
    out += ')';
  }
  return out;
}

}  // namespace zuno::model
