#pragma once
// The messages between the application and the fetch worker: `FetchRequest` (application to worker) and
// `FetchReply` (worker to application). They are plain values moved through the two bounded channels of
// spawn_fetch_worker; nothing else crosses between the UI thread and the worker.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/api/catalog_backend.h"
#include "src/model/records.h"

namespace zuno::api {

// One request: a tag and at most one text.
class FetchRequest {
 public:
  enum class Kind { Enrich, Search, Trending, OpenVideo, Channel, Playlist, Stream };

  // Skip segments, community title and thumbnail, and dislike count of one video.
  static FetchRequest enrich(std::string video_id) { return FetchRequest(Kind::Enrich, std::move(video_id)); }
  static FetchRequest search(std::string query) { return FetchRequest(Kind::Search, std::move(query)); }
  // The trending feed, else the composed popular feed.
  static FetchRequest trending() { return FetchRequest(Kind::Trending, {}); }
  // Details, related videos and comments of one video.
  static FetchRequest open_video(std::string video_id) { return FetchRequest(Kind::OpenVideo, std::move(video_id)); }
  static FetchRequest channel(std::string channel_id) { return FetchRequest(Kind::Channel, std::move(channel_id)); }
  static FetchRequest playlist(std::string playlist_id) { return FetchRequest(Kind::Playlist, std::move(playlist_id)); }
  // A directly playable stream.
  static FetchRequest stream(std::string video_id) { return FetchRequest(Kind::Stream, std::move(video_id)); }

  Kind kind() const { return m_kind; }
  // The id or query; empty for Trending.
  const std::string& text() const { return m_text; }

  bool operator==(const FetchRequest&) const = default;

 private:
  FetchRequest(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

  Kind m_kind;
  std::string m_text;
};

// The reply variants, in their fixed order.
namespace reply {

struct Segments {
  std::string video_id;
  std::vector<model::Segment> segments;
  bool operator==(const Segments&) const = default;
};

struct Branding {
  std::string video_id;
  std::optional<std::string> title;
  std::optional<std::string> thumbnail_url;
  bool operator==(const Branding&) const = default;
};

struct Dislikes {
  std::string video_id;
  std::uint64_t count = 0;
  bool operator==(const Dislikes&) const = default;
};

struct SearchResults {
  std::string query;
  std::vector<model::Video> videos;
  std::vector<model::Playlist> playlists;
  std::vector<model::Channel> channels;
  bool operator==(const SearchResults&) const = default;
};

struct Playlist {
  std::vector<model::Video> entries;
  model::Playlist playlist;
  bool operator==(const Playlist&) const = default;
};

struct Trending {
  std::vector<model::Video> videos;
  bool operator==(const Trending&) const = default;
};

struct Video {
  std::vector<model::Video> related;
  model::Video video;
  bool operator==(const Video&) const = default;
};

struct Comments {
  std::string video_id;
  std::vector<model::Comment> comments;
  bool operator==(const Comments&) const = default;
};

// A creator's page and the id it was asked for, which the answer's own id need not match: a creator asked for
// by handle is answered under its channel id.
struct Channel {
  std::string requested_id;
  ChannelPage page;
  bool operator==(const Channel&) const = default;
};

// The connection text shown in the interface and whether the data is live.
struct Status {
  std::string text;
  bool live = false;
  bool operator==(const Status&) const = default;
};

struct Stream {
  std::string video_id;
  std::string url;
  std::string quality;
  bool has_audio = false;
  bool operator==(const Stream&) const = default;
};

// One line for the log; the application never shows it.
struct Note {
  std::string text;
  bool operator==(const Note&) const = default;
};

// A request the worker could not serve at all: the request, and why in a short sentence for the screen (see
// failure_reason). The raw failure went to the log in a Note before it.
struct Failure {
  FetchRequest request;
  std::string reason;
  bool operator==(const Failure&) const = default;
};

}  // namespace reply

using FetchReply = std::variant<reply::Segments, reply::Branding, reply::Dislikes, reply::SearchResults,
                                reply::Playlist, reply::Trending, reply::Video, reply::Comments, reply::Channel,
                                reply::Status, reply::Stream, reply::Note, reply::Failure>;

}  // namespace zuno::api
