#pragma once
// zuno::model::Route: the screen being shown. Six routes without text and four that carry one (a video id,
// a channel id, a playlist id, a search query). Two routes are equal when they are the same kind with equal
// texts.

#include <string>
#include <string_view>
#include <utility>

namespace zuno::model {

class Route {
 public:
  enum class Kind { Home, Trending, Subscriptions, Queue, Watch, Channel, Playlist, Search, History, Settings };

  Route() = default;
  static Route home() { return Route(Kind::Home, {}); }
  static Route trending() { return Route(Kind::Trending, {}); }
  static Route subscriptions() { return Route(Kind::Subscriptions, {}); }
  static Route queue() { return Route(Kind::Queue, {}); }
  static Route history() { return Route(Kind::History, {}); }
  static Route settings() { return Route(Kind::Settings, {}); }
  static Route watch(std::string video_id) { return Route(Kind::Watch, std::move(video_id)); }
  static Route channel(std::string channel_id) { return Route(Kind::Channel, std::move(channel_id)); }
  static Route playlist(std::string playlist_id) { return Route(Kind::Playlist, std::move(playlist_id)); }
  static Route search(std::string query) { return Route(Kind::Search, std::move(query)); }

  Kind kind() const { return m_kind; }
  // The carried text: a video, channel or playlist id, or a query; empty for the routes without text.
  const std::string& text() const { return m_text; }
  bool carries_text() const {
    return m_kind == Kind::Watch || m_kind == Kind::Channel || m_kind == Kind::Playlist || m_kind == Kind::Search;
  }

  // "home", "trending", "subs", "queue", "history", "settings", or "watch:", "channel:", "playlist:",
  // "search:" followed by the carried text.
  std::string key() const;
  // Debug form: Home, Watch("id"), ...
  std::string debug() const;

  bool operator==(const Route&) const = default;

 private:
  Route(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
  Kind m_kind = Kind::Home;
  std::string m_text;
};

}  // namespace zuno::model
