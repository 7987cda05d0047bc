/*
 * Supplies the default bodies of CatalogBackend's optional operations and BackendError's debug
 * text. The defaults call the back end's own virtual operations (search, channel and the rest). A
 * subclass that overrides only the required operations therefore gets popular_search,
 * subscription_feed and feed built on its own overrides.
 */
#include "src/api/catalog_backend.h"

#include "lib/base/text_format.h"

namespace zuno::api {

std::string BackendError::debug() const { return "BackendError(" + debug_quote(m_text) + ")"; }

BackendOutcome<PlaylistPage> CatalogBackend::playlist(std::string_view) {
  return backend_fail(std::string(CANNOT_RESOLVE_PLAYLISTS));
}

BackendOutcome<std::vector<model::Comment>> CatalogBackend::comments(std::string_view) {
  // An empty list is a success, so a caller cannot tell a back end without comments from a video
  // that has none.
  return std::vector<model::Comment>{};
}

BackendOutcome<BackendResult> CatalogBackend::popular_search(std::string_view topic) { return search(topic); }

BackendOutcome<ResolvedStream> CatalogBackend::resolve_stream(std::string_view) {
  return backend_fail(std::string(CANNOT_RESOLVE_STREAM));
}

BackendOutcome<BackendResult> CatalogBackend::subscription_feed(const std::vector<std::string>& channel_ids) {
  // No ids returns an empty success before any channel call, unlike the all-failed case below.
  if (channel_ids.empty()) return BackendResult::videos({});
  std::vector<std::vector<model::Video>> uploads;
  // Channels are fetched one after another in id order, and each call blocks. The per-creator
  // lists keep that order when they reach interleave_feeds.
  for (const std::string& id : channel_ids) {
    // A failing creator is hidden as long as another one gives uploads.
    auto result = channel(id);
    if (!result.has_value()) continue;
    ChannelPage* page = result->as_channel();
    // A success of a kind other than Channel, or a creator without uploads, is skipped just like a
    // failure.
    if (page == nullptr || page->uploads.empty()) continue;
    uploads.push_back(std::move(page->uploads));
  }
  // Reached when ids were given but every channel failed, answered another kind, or had no
  // uploads.
  if (uploads.empty()) return backend_fail(std::string(NO_SUBSCRIPTION_UPLOADS));
  return BackendResult::videos(interleave_feeds(std::move(uploads)));
}

BackendOutcome<BackendResult> CatalogBackend::feed(FeedSource source) {
  switch (source.kind()) {
    case FeedSource::Kind::Search: return search(source.text());
    case FeedSource::Kind::Video: return video(source.text());
    case FeedSource::Kind::Channel: return channel(source.text());
    case FeedSource::Kind::Related: return related(source.text());
    case FeedSource::Kind::Trending: return trending();
    case FeedSource::Kind::SubscriptionFeed: return subscription_feed(source.channel_ids());
  }
  // Reached only for a kind value outside the enumerators, since every case returns.
  return backend_fail("unknown feed source");
}

}  // namespace zuno::api
