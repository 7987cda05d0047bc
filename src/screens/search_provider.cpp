#include "src/screens/search_provider.h"

#include <algorithm>
#include <utility>

namespace zuno::screens {

namespace {

using vesk_ui::search::SearchCatalog;
using vesk_ui::search::SearchResult;

struct Entry {
  std::string_view section;
  std::string resource;
  std::string title;
  std::string subtitle;
  std::uint8_t icon = vesk_ui::search::NO_ICON;
  std::string search_text;
};

// Searches match the item's own words: its title as the service gives it, the creator and the id.
std::string search_text_of(std::string_view first, std::string_view second, std::string_view id) {
  std::string text;
  text.reserve(first.size() + second.size() + id.size() + 2);
  text.append(first).append(" ").append(second).append(" ").append(id);
  return text;
}

// A video is found by its own words and also by the title the entry shows, when that is a community title:
// a user types what they see.
std::string video_search_text(const model::Video& video, std::string_view shown_title) {
  std::string text = search_text_of(video.title, video.channel_name, video.id);
  if (shown_title != video.title) text.append(" ").append(shown_title);
  return text;
}

void add(SearchCatalog& catalog, Entry entry) {
  vesk_actions::ActionAddress address{entry.resource, std::string(SEARCH_OPEN_ACTION)};
  SearchResult result =
      SearchResult::make(std::string(entry.section), std::move(entry.title), SearchResult::action_target(address))
          .with_subtitle(std::move(entry.subtitle))
          .with_icon(entry.icon);
  // A refused entry (an id the action address cannot carry) is left out; the rest of the catalogue stands.
  (void)catalog.upsert(entry.resource, entry.search_text, std::move(result));
}

Entry video_entry(std::string_view section, std::string prefix, const model::Video& video, bool community,
                  std::uint8_t icon) {
  const std::string& shown = video.display_title(community);
  return Entry{section, std::move(prefix) + video.id, shown, video.channel_name, icon, video_search_text(video, shown)};
}

}  // namespace

SearchCatalog register_search_entries(const model::Model& model) {
  SearchCatalog catalog{std::string(SEARCH_PROVIDER_NAME)};
  const bool community = model.shows_community_titles();

  const std::size_t videos = std::min(model.videos.size(), SEARCH_SECTION_LIMIT);
  for (std::size_t i = 0; i < videos; ++i) {
    add(catalog, video_entry("Videos", "zuno.video:", model.videos[i], community, SEARCH_ICON_VIDEO));
  }
  const std::size_t channels = std::min(model.channels.size(), SEARCH_SECTION_LIMIT);
  for (std::size_t i = 0; i < channels; ++i) {
    const model::Channel& channel = model.channels[i];
    add(catalog, Entry{"Creators", "zuno.channel:" + channel.id, channel.name, channel.handle, SEARCH_ICON_CREATOR,
                       search_text_of(channel.name, channel.handle, channel.id)});
  }
  const std::size_t playlists = std::min(model.playlists.size(), SEARCH_SECTION_LIMIT);
  for (std::size_t i = 0; i < playlists; ++i) {
    const model::Playlist& playlist = model.playlists[i];
    add(catalog, Entry{"Playlists", "zuno.playlist:" + playlist.id, playlist.title, playlist.channel_name,
                       SEARCH_ICON_PLAYLIST, search_text_of(playlist.title, playlist.channel_name, playlist.id)});
  }
  // Ids of unknown videos still count toward the limit: the section covers the most recent entries only.
  const std::size_t history = std::min(model.history().size(), SEARCH_SECTION_LIMIT);
  for (std::size_t i = 0; i < history; ++i) {
    const model::Video* video = model.find_video(model.history()[i]);
    if (video == nullptr) continue;
    add(catalog, video_entry("Watch history", "zuno.history:", *video, community, SEARCH_ICON_HISTORY));
  }
  return catalog;
}

std::vector<std::shared_ptr<vesk_ui::search::SearchProvider>> search_providers_for(const model::Model& model) {
  return {std::make_shared<ZunoSearchProvider>(register_search_entries(model))};
}

}  // namespace zuno::screens
