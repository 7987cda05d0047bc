/*
 * Builds the command palette's rows from a search and a creator scan. video_rows turns the
 * catalogue's search answer into video rows, and palette_creator_results then fills the room left
 * under MAX_PALETTE_ROWS with known creators whose lower-cased name or handle contains the
 * lower-cased query. Video rows always come first, so a search that yields 50 videos leaves no
 * room for creators.
 */
#include "src/actions/palette_results.h"

#include <algorithm>

#include "lib/base/unicode.h"
#include "src/model/links.h"

namespace zuno::actions {

namespace {

std::vector<PaletteRow> video_rows(std::string_view query, api::CatalogBackend& catalogue, bool community_titles) {
  std::vector<PaletteRow> rows;
  const api::BackendOutcome<api::BackendResult> found = catalogue.search(query);
  // A failed search and an answer that is not a list of videos both give no video rows, and the
  // creator scan still runs.
  if (!found.has_value()) return rows;
  const std::vector<model::Video>* videos = found->as_videos();
  if (videos == nullptr) return rows;
  // Only the first 50 videos are turned into rows; the rest of the answer is ignored.
  const std::size_t count = std::min(videos->size(), MAX_PALETTE_ROWS);
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const model::Video& video = (*videos)[i];
    rows.push_back({video.display_title(community_titles), video.channel_name, video.seed,
                    model::watch_deep_link(video.id), "zuno.video", video.duration});
  }
  return rows;
}

}  // namespace

std::vector<PaletteRow> palette_creator_results(std::string_view query, api::CatalogBackend& catalogue,
                                                const std::vector<model::Channel>& channels, bool community_titles) {
  // A blank query returns before the catalogue is searched at all.
  if (trim(query).empty()) return {};
  std::vector<PaletteRow> rows = video_rows(query, catalogue, community_titles);
  const std::string needle = to_lower(query);
  // This bounds the creators examined, not the creators matched: with 45 video rows only the first
  // 5 channels are tested, so a matching sixth channel is never listed.
  const std::size_t examined = std::min(channels.size(), MAX_PALETTE_ROWS - rows.size());
  for (std::size_t i = 0; i < examined; ++i) {
    const model::Channel& channel = channels[i];
    if (to_lower(channel.name).find(needle) == std::string::npos &&
        to_lower(channel.handle).find(needle) == std::string::npos) {
      continue;
    }
    // A creator known only from its videos carries its id where the handle goes: that is no text to show.
    std::string handle = channel.handle == channel.id ? std::string() : channel.handle;
    rows.push_back(
        {channel.name, std::move(handle), channel.seed, model::channel_deep_link(channel.id), "zuno.channel", 0});
  }
  if (rows.size() > MAX_PALETTE_ROWS) rows.resize(MAX_PALETTE_ROWS);
  return rows;
}

}  // namespace zuno::actions
