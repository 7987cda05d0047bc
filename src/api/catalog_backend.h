#pragma once
// zuno::api::CatalogBackend: the one synchronous interface every source of catalogue data answers (the yt-dlp
// back end, the live back end over the video service's client library, the offline sample catalogue), with
// its result and error types.
//
// Ownership and threads: a back end is an owned value (held through std::unique_ptr<CatalogBackend>) used
// from one thread at a time: the fetch worker, a diagnostic mode, or the UI thread for the palette's copy of
// the model. Every operation blocks its caller until the answer is there.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "src/api/feeds.h"
#include "src/model/records.h"

namespace zuno::api {

// The failure of a back-end operation: one text, shown as it stands ("search: connection refused"). It never
// carries a code.
class BackendError {
 public:
  BackendError() = default;
  explicit BackendError(std::string text) : m_text(std::move(text)) {}

  const std::string& text() const { return m_text; }
  // BackendError("search: connection refused")
  std::string debug() const;

  bool operator==(const BackendError&) const = default;

 private:
  std::string m_text;
};

// The value of a back-end operation, or its BackendError.
template <typename T>
using BackendOutcome = tl::expected<T, BackendError>;

inline tl::unexpected<BackendError> backend_fail(std::string text) {
  return tl::unexpected<BackendError>(BackendError(std::move(text)));
}

// A creator with its uploads.
struct ChannelPage {
  model::Channel channel;
  std::vector<model::Video> uploads;

  bool operator==(const ChannelPage&) const = default;
};

// A playlist record with its entries.
struct PlaylistPage {
  model::Playlist playlist;
  std::vector<model::Video> entries;

  bool operator==(const PlaylistPage&) const = default;
};

// What the data operations answer: one video, a list of videos, or a channel page. Each operation documents
// the kind it gives; a caller that receives another kind discards it.
class BackendResult {
 public:
  enum class Kind { Video, Videos, Channel };

  static BackendResult video(model::Video video) { return BackendResult(std::in_place_type<model::Video>, video); }
  static BackendResult videos(std::vector<model::Video> videos) {
    return BackendResult(std::in_place_type<std::vector<model::Video>>, videos);
  }
  static BackendResult channel(ChannelPage page) { return BackendResult(std::in_place_type<ChannelPage>, page); }

  Kind kind() const { return static_cast<Kind>(m_value.index()); }

  // The payload of that kind, or nullptr when the result is of another kind.
  const model::Video* as_video() const { return std::get_if<model::Video>(&m_value); }
  model::Video* as_video() { return std::get_if<model::Video>(&m_value); }
  const std::vector<model::Video>* as_videos() const { return std::get_if<std::vector<model::Video>>(&m_value); }
  std::vector<model::Video>* as_videos() { return std::get_if<std::vector<model::Video>>(&m_value); }
  const ChannelPage* as_channel() const { return std::get_if<ChannelPage>(&m_value); }
  ChannelPage* as_channel() { return std::get_if<ChannelPage>(&m_value); }

  bool operator==(const BackendResult&) const = default;

 private:
  using Value = std::variant<model::Video, std::vector<model::Video>, ChannelPage>;
  // The payload is moved straight into its alternative, without a variant in between.
  template <typename Payload>
  BackendResult(std::in_place_type_t<Payload> type, Payload& payload) : m_value(type, std::move(payload)) {}

  Value m_value;
};

// A directly playable stream.
struct ResolvedStream {
  std::string url;
  // The container and the video codec joined by "; " ("mp4; avc1.64001F").
  std::string codecs;
  std::string quality;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_audio = false;
  // 1 to 255.
  std::uint8_t fps = 1;

  bool operator==(const ResolvedStream&) const = default;
};

inline constexpr std::string_view CANNOT_RESOLVE_PLAYLISTS = "this backend cannot resolve playlists";
inline constexpr std::string_view CANNOT_RESOLVE_STREAM = "this backend cannot resolve a playback source";
inline constexpr std::string_view NO_SUBSCRIPTION_UPLOADS = "no uploads across subscriptions";

class CatalogBackend {
 public:
  virtual ~CatalogBackend() = default;

  // Display name, valid as long as the back end.
  virtual std::string_view name() const = 0;
  // Videos.
  virtual BackendOutcome<BackendResult> search(std::string_view query) = 0;
  // Video.
  virtual BackendOutcome<BackendResult> video(std::string_view video_id) = 0;
  // Channel, given a channel id or handle.
  virtual BackendOutcome<BackendResult> channel(std::string_view channel_id) = 0;
  // Videos.
  virtual BackendOutcome<BackendResult> related(std::string_view video_id) = 0;
  // Videos.
  virtual BackendOutcome<BackendResult> trending() = 0;
  // Default: fails with CANNOT_RESOLVE_PLAYLISTS.
  virtual BackendOutcome<PlaylistPage> playlist(std::string_view playlist_id);
  // Default: no comments, never an error.
  virtual BackendOutcome<std::vector<model::Comment>> comments(std::string_view video_id);
  // Videos of a topic word. Default: search(topic).
  virtual BackendOutcome<BackendResult> popular_search(std::string_view topic);
  // Default: fails with CANNOT_RESOLVE_STREAM.
  virtual BackendOutcome<ResolvedStream> resolve_stream(std::string_view video_id);
  // Videos. Default: the uploads of every channel that has some, merged with interleave_feeds; an empty id
  // list gives an empty list; failing channels are skipped; NO_SUBSCRIPTION_UPLOADS when none gave uploads.
  virtual BackendOutcome<BackendResult> subscription_feed(const std::vector<std::string>& channel_ids);
  // Default: the operation the source names, with its argument, answered unchanged.
  virtual BackendOutcome<BackendResult> feed(FeedSource source);
};

}  // namespace zuno::api
