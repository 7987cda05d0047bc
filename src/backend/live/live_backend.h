#pragma once
// zuno::backend::live::LiveBackend: the catalogue back end over the video service's internal JSON API
// (lib/innertube). It serves metadata only (search, watch pages, related videos, channels, playlists,
// comments, trending) and never streams: it runs none of the service's bot checks, so resolve_stream and
// playlist keep the interface's failing defaults.
//
// The fetch worker builds it as its primary back end when yt-dlp is missing, and always as its enrichment
// back end (map_search_items, fetch_live_playlist, comments); the diagnostic modes build their own. Every
// operation makes one or two blocking HTTP requests on the calling thread; there is no runtime or thread of
// its own, and no time-out beyond the client's (20 s per attempt, two retries on server errors and
// time-outs).
//
// Ownership and threads: an owned value used from one thread at a time; it holds only the client's options.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/innertube/client.h"
#include "src/api/enrichment_backend.h"

namespace zuno::backend::live {

// Its name: this back end cannot run the service's bot checks, so it offers metadata and no streams.
inline constexpr std::string_view LIVE_MODE_TEXT = "no_botguard (metadata only)";
// Comments come as one page of top comments, cut to this many.
inline constexpr std::size_t MAX_COMMENTS = 60;

class LiveBackend : public api::EnrichmentBackend {
 public:
  // The options choose the service's address (tests point it at 127.0.0.1), time-outs and retries.
  explicit LiveBackend(innertube::ClientOptions options = {});

  // LIVE_MODE_TEXT.
  std::string_view name() const override;
  // Videos: the search's video rows, in order; playlist and channel rows are dropped. "search: {}".
  api::BackendOutcome<api::BackendResult> search(std::string_view query) override;
  // Video: the watch page's record. "video: {}".
  api::BackendOutcome<api::BackendResult> video(std::string_view video_id) override;
  // Channel: the channel's record and the first page of its videos tab. "channel: {}".
  api::BackendOutcome<api::BackendResult> channel(std::string_view channel_id) override;
  // Videos: the watch page's related videos. "related: {}".
  api::BackendOutcome<api::BackendResult> related(std::string_view video_id) override;
  // Videos: the trending page (withdrawn by the service, so today an error). "trending: {}".
  api::BackendOutcome<api::BackendResult> trending() override;
  // The first page of top comments, at most MAX_COMMENTS, none when comments are off.
  // "comments details {id}: {}" or "comments page {id}: {}".
  api::BackendOutcome<std::vector<model::Comment>> comments(std::string_view video_id) override;
  // Videos: the search sorted by view count, videos only. "popular_search \"{topic}\": {}".
  api::BackendOutcome<api::BackendResult> popular_search(std::string_view topic) override;

  // The same search as `search`, all three kinds of row. "search_items: {}".
  api::BackendOutcome<api::SearchItems> map_search_items(std::string_view query) override;
  // The playlist's record and its first page of entries. "playlist {id}: {}".
  api::BackendOutcome<api::PlaylistPage> fetch_live_playlist(std::string_view playlist_id) override;

 private:
  innertube::Client m_client;
};

// The back end with the service's real address: the factory the fetch worker and the diagnostic modes use.
// Building it cannot fail today; the Result keeps the factory's shape.
Result<std::unique_ptr<api::EnrichmentBackend>> make_live_backend();

}  // namespace zuno::backend::live
