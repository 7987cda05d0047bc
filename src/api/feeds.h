#pragma once
// Named video lists (`FeedSource`) and the round-robin merge of several lists (`interleave_feeds`).
//
// A FeedSource names one list that a catalogue back end can produce: a search, a single video, a creator's
// uploads, the related videos of a video, the trending feed, or the merged uploads of several creators. The
// fetch worker prints a source's debug form in its failure notes ("live Search(\"cats\"): ...").

#include <string>
#include <vector>

#include "src/model/records.h"

namespace zuno::api {

class FeedSource {
 public:
  enum class Kind { Search, Video, Channel, Related, Trending, SubscriptionFeed };

  static FeedSource search(std::string query) { return FeedSource(Kind::Search, std::move(query)); }
  static FeedSource video(std::string video_id) { return FeedSource(Kind::Video, std::move(video_id)); }
  static FeedSource channel(std::string channel_id) { return FeedSource(Kind::Channel, std::move(channel_id)); }
  static FeedSource related(std::string video_id) { return FeedSource(Kind::Related, std::move(video_id)); }
  static FeedSource trending() { return FeedSource(Kind::Trending, {}); }
  static FeedSource subscription_feed(std::vector<std::string> channel_ids) {
    FeedSource source(Kind::SubscriptionFeed, {});
    source.m_channel_ids = std::move(channel_ids);
    return source;
  }

  Kind kind() const { return m_kind; }
  // The query or id of Search, Video, Channel and Related; empty for the others.
  const std::string& text() const { return m_text; }
  // The channel ids of SubscriptionFeed; empty for the others.
  const std::vector<std::string>& channel_ids() const { return m_channel_ids; }

  // The variant name, and for a variant with an argument the argument in parentheses, texts quoted:
  // Search("cats"), Trending, SubscriptionFeed(["UCa", "UCb"]).
  std::string debug() const;

  bool operator==(const FeedSource&) const = default;

 private:
  FeedSource(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

  Kind m_kind;
  std::string m_text;
  std::vector<std::string> m_channel_ids;
};

// Round-robin merge: the first video of each list in list order, then the second of each, and so on; shorter
// lists drop out of later passes. Every video of every list appears exactly once (no duplicate removal).
std::vector<model::Video> interleave_feeds(std::vector<std::vector<model::Video>> lists);

}  // namespace zuno::api
