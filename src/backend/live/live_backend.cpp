/*
 * Adapts the innertube client's answers into the backend API's results. Each LiveBackend method
 * makes one or two client calls. A client error becomes a backend failure prefixed with the
 * operation's name. The answer's items are mapped through the record converters into model videos,
 * channels, playlists and comments. Detail answers whose ids lack their kind's shape are refused
 * before they reach the model. The backend owns the client and the calls are independent, except
 * comments, which needs the watch page's continuation before it can fetch a comments page.
 */
#include "src/backend/live/live_backend.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "lib/base/text_format.h"
#include "lib/base/unicode.h"
#include "src/backend/live/live_records.h"
#include "src/model/links.h"

namespace zuno::backend::live {

namespace {

// Puts the operation name before the client error's message, e.g. prefix "search" and message
// "timeout" give "search: timeout".
tl::unexpected<api::BackendError> failure(std::string_view prefix, const Error& error) {
  return api::backend_fail(fmt::format("{}: {}", prefix, error.message()));
}

// How much of a refused id the error quotes.
constexpr std::size_t QUOTED_ID_CHARS = 100;

// An id that names what a detail answer is about (the video of a watch page, the playlist asked for) without the
// shape of its kind refuses the answer: its ids would become keys of the model and of the shared library,
// addresses and links pushed to paired devices.
api::BackendOutcome<void> check_id(std::string_view prefix, std::string_view what, bool shaped, std::string_view id) {
  // A shaped id yields an empty success so ZUNO_TRY carries on; otherwise the error quotes the id
  // cut by take_chars to QUOTED_ID_CHARS.
  if (shaped) return {};
  return api::backend_fail(
      fmt::format("{}: the {} is not one: {}", prefix, what, debug_quote(take_chars(id, QUOTED_ID_CHARS))));
}

// Keeps only the video entries of a search answer, dropping every other item kind, then converts
// them all at once with videos_of.
std::vector<model::Video> search_videos(const innertube::SearchResult& result) {
  std::vector<innertube::VideoItem> items;
  for (const innertube::SearchItem& item : result.items) {
    if (const auto* video = std::get_if<innertube::VideoItem>(&item)) items.push_back(*video);
  }
  return videos_of(items);
}

}  // namespace

LiveBackend::LiveBackend(innertube::ClientOptions options) : m_client(std::move(options)) {}

std::string_view LiveBackend::name() const { return LIVE_MODE_TEXT; }

api::BackendOutcome<api::BackendResult> LiveBackend::search(std::string_view query) {
  auto result = m_client.search(query);
  if (!result.has_value()) return failure("search", result.error());
  return api::BackendResult::videos(search_videos(*result));
}

api::BackendOutcome<api::BackendResult> LiveBackend::popular_search(std::string_view topic) {
  // Same client call as search plus the params for videos by views; the error names the topic.
  auto result = m_client.search(topic, innertube::SEARCH_PARAMS_VIDEOS_BY_VIEWS);
  if (!result.has_value()) return failure(fmt::format("popular_search \"{}\"", topic), result.error());
  return api::BackendResult::videos(search_videos(*result));
}

api::BackendOutcome<api::BackendResult> LiveBackend::video(std::string_view video_id) {
  auto details = m_client.video_details(video_id);
  if (!details.has_value()) return failure("video", details.error());
  // Checks the id the answer carries, not video_id, so a malformed answer fails here instead of
  // becoming a model key.
  ZUNO_TRY(check_id("video", "answer's video id", model::is_site_id(details->id), details->id));
  return api::BackendResult::video(video_of(*details));
}

api::BackendOutcome<api::BackendResult> LiveBackend::related(std::string_view video_id) {
  // Fetches the whole watch page but uses only its recommended list, and checks no id.
  auto details = m_client.video_details(video_id);
  if (!details.has_value()) return failure("related", details.error());
  return api::BackendResult::videos(videos_of(details->recommended));
}

api::BackendOutcome<api::BackendResult> LiveBackend::channel(std::string_view channel_id) {
  auto page = m_client.channel_videos(channel_id);
  if (!page.has_value()) return failure("channel", page.error());
  // The channel asked for keeps its id when the answer names none that looks like one.
  if (!model::is_channel_reference(page->id)) page->id = model::kept_channel_reference(channel_id);
  return api::BackendResult::channel(api::ChannelPage{channel_of(*page), videos_of(page->videos.items)});
}

api::BackendOutcome<api::BackendResult> LiveBackend::trending() {
  auto page = m_client.trending();
  if (!page.has_value()) return failure("trending", page.error());
  return api::BackendResult::videos(videos_of(page->items));
}

api::BackendOutcome<std::vector<model::Comment>> LiveBackend::comments(std::string_view video_id) {
  auto details = m_client.video_details(video_id);
  // The error names the video and which of the two requests failed, details here and page below.
  if (!details.has_value()) return failure(fmt::format("comments details {}", video_id), details.error());
  // Comments turned off: the watch page announces no comments page.
  if (details->comments_continuation.empty()) return std::vector<model::Comment>{};
  auto page = m_client.comments(details->comments_continuation);
  if (!page.has_value()) return failure(fmt::format("comments page {}", video_id), page.error());
  std::vector<model::Comment> comments;
  for (const innertube::Comment& comment : page->items) {
    // Stops at MAX_COMMENTS; later items of this page are dropped and no further comments page is
    // requested.
    if (comments.size() == MAX_COMMENTS) break;
    comments.push_back(comment_of(comment));
  }
  return comments;
}

api::BackendOutcome<api::SearchItems> LiveBackend::map_search_items(std::string_view query) {
  auto result = m_client.search(query);
  if (!result.has_value()) return failure("search_items", result.error());
  api::SearchItems items;
  // Sorts each search item into videos, playlists or channels, skipping any item is_usable rejects
  // and any other variant alternative.
  for (const innertube::SearchItem& item : result->items) {
    if (const auto* video = std::get_if<innertube::VideoItem>(&item)) {
      // Videos go through the search-item record before the model conversion, unlike search(),
      // which uses videos_of.
      if (is_usable(*video)) items.videos.push_back(model::video_from_search_item(search_item_of(*video)));
    } else if (const auto* playlist = std::get_if<innertube::PlaylistItem>(&item)) {
      if (is_usable(*playlist)) items.playlists.push_back(playlist_of(*playlist));
    } else if (const auto* channel = std::get_if<innertube::ChannelItem>(&item)) {
      if (is_usable(*channel)) items.channels.push_back(channel_of(*channel));
    }
  }
  return items;
}

api::BackendOutcome<api::PlaylistPage> LiveBackend::fetch_live_playlist(std::string_view playlist_id) {
  // The id goes into the request; the answer is read as the playlist of that id.
  ZUNO_TRY(check_id("playlist", "playlist id asked for", model::is_playlist_id(playlist_id), playlist_id));
  auto playlist = m_client.playlist(playlist_id);
  if (!playlist.has_value()) return failure(fmt::format("playlist {}", playlist_id), playlist.error());
  // Entries are converted first because playlist_of is given them to build the record; both go
  // into the page.
  std::vector<model::Video> entries = videos_of(playlist->videos.items);
  model::Playlist record = playlist_of(*playlist, entries);
  return api::PlaylistPage{std::move(record), std::move(entries)};
}

Result<std::unique_ptr<api::EnrichmentBackend>> make_live_backend() {
  // Built with default client options and handed out as the enrichment interface.
  return std::unique_ptr<api::EnrichmentBackend>(std::make_unique<LiveBackend>());
}

}  // namespace zuno::backend::live
