/*
 * Implements the Model's queries and updates over its plain record vectors. Every lookup is a
 * linear scan through the find_by_id helpers, and the first match wins. Upserts merge a new record
 * into a known one with the same id. History and notices are kept newest first, without duplicates
 * and within fixed limits. Search and related queries use the stored service results when they
 * belong to the asked query or video and still name known records; otherwise they scan the
 * catalogue. replace_videos registers a feed's creators and avatars before storing the feed, and
 * drops the stored results that named the old one.
 */
#include "src/model/model.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "lib/base/unicode.h"
#include "src/model/links.h"

namespace zuno::model {

namespace {

// Returns a pointer into the vector itself. Any later push_back on that vector may move the
// records and leave the pointer dangling.
template <typename Record>
Record* find_by_id(std::vector<Record>& records, std::string_view id) {
  for (Record& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// The const twin that the const lookups and known_records use.
template <typename Record>
const Record* find_by_id(const std::vector<Record>& records, std::string_view id) {
  for (const Record& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// A field the incoming record left empty (no text, a count of 0, no list) keeps the value known before.
template <typename Field>
void keep_unless_given(Field& incoming, Field& known) {
  // Field{} is the empty value of each type: "" for text, 0 for counts, nullopt for an optional,
  // an empty vector for a list. Moving out of `known` is harmless because the caller overwrites
  // the whole known record right afterwards.
  if (incoming == Field{}) incoming = std::move(known);
}

// An exact, case-sensitive comparison of whole strings, scanned in list order.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether a subscription entry names the channel: its id, or (only for a known creator) its handle or the
// canonical link of its handle.
bool entry_matches_channel(std::string_view entry, std::string_view channel_id, const Channel* creator) {
  if (entry == channel_id) return true;
  if (creator == nullptr) return false;
  if (entry == creator->handle) return true;
  // Only the canonical prefix is tried here; www and mobile forms are not matched.
  if (!entry.starts_with(CANONICAL_SITE_PREFIX)) return false;
  std::string_view handle = creator->handle;
  std::size_t slashes = handle.find_first_not_of('/');
  handle.remove_prefix(slashes == std::string_view::npos ? handle.size() : slashes);
  return entry.substr(CANONICAL_SITE_PREFIX.size()) == handle;
}

// The known records named by `ids`, in that order; ids without a record are skipped.
template <typename Record>
std::vector<const Record*> known_records(const std::vector<Record>& records, const std::vector<std::string>& ids) {
  // Keeps the order of `ids`, so duplicates in `ids` give duplicate pointers.
  std::vector<const Record*> out;
  for (const std::string& id : ids) {
    if (const Record* record = find_by_id(records, id)) out.push_back(record);
  }
  return out;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view local_profile_id() { return "profile:local"; }

Model initial_library_state() { return Model{}; }

// For example, with notices [A, B], pushing B gives [B, A]. Pushing a ninth distinct text drops
// the oldest.
void Model::push_notice(std::string text) {
  // A notice equal to one shown replaces it: the same sentence twice on screen says nothing more.
  std::erase(m_notices, text);
  m_notices.insert(m_notices.begin(), std::move(text));
  if (m_notices.size() > MAX_NOTICES) m_notices.resize(MAX_NOTICES);
  // The counter grows even when the text only replaced an equal notice. A watcher comparing counts
  // therefore sees the repeat as new.
  ++m_notices_posted;
}

const Video* Model::find_video(std::string_view id) const { return find_by_id(videos, id); }
Video* Model::find_video(std::string_view id) { return find_by_id(videos, id); }
const Channel* Model::find_channel(std::string_view id) const { return find_by_id(channels, id); }
Channel* Model::find_channel(std::string_view id) { return find_by_id(channels, id); }
const Playlist* Model::find_playlist(std::string_view id) const { return find_by_id(playlists, id); }
Playlist* Model::find_playlist(std::string_view id) { return find_by_id(playlists, id); }

bool Model::is_liked(std::string_view video_id) const { return contains(liked, video_id); }
bool Model::is_queued(std::string_view video_id) const { return contains(queue, video_id); }

// The creator is looked up once, outside the loop, so that its handle can be matched against every
// entry.
const std::string* Model::find_subscription(std::string_view channel_id) const {
  const Channel* creator = find_channel(channel_id);
  for (const std::string& entry : subscriptions) {
    if (entry_matches_channel(entry, channel_id, creator)) return &entry;
  }
  return nullptr;
}

bool Model::is_subscribed(std::string_view channel_id) const { return find_subscription(channel_id) != nullptr; }

std::optional<std::uint64_t> Model::dislike_count(std::string_view video_id) const {
  // A std::map keyed by std::string with the default comparator has no lookup by string_view, so a
  // temporary string is built.
  auto found = dislikes.find(std::string(video_id));
  if (found == dislikes.end()) return std::nullopt;
  return found->second;
}

std::uint64_t Model::displayed_like_count(const Video& video) const {
  // Saturates rather than wrapping to 0 at the very top of the range.
  if (is_liked(video.id) && video.likes != UINT64_MAX) return video.likes + 1;
  return video.likes;
}

bool Model::shows_community_titles() const {
  return settings.flag(SettingFlag::DeArrow) && settings.flag(SettingFlag::DeArrowTitles);
}

const std::string& Model::display_thumbnail_url(const Video& video) const {
  // A stored but empty community thumbnail falls through to the video's own URL.
  if (settings.flag(SettingFlag::DeArrow) && settings.flag(SettingFlag::DeArrowThumbnails)) {
    auto found = community_thumbnails.find(video.id);
    if (found != community_thumbnails.end() && !found->second.empty()) return found->second;
  }
  return video.thumbnail_url;
}

std::vector<const Video*> Model::videos_of_channel(std::string_view channel_id) const {
  std::vector<const Video*> out;
  for (const Video& video : videos) {
    if (video.channel_id == channel_id) out.push_back(&video);
  }
  return out;
}

// Trace: at first all three are shown. Picking 1 shows only playlists. Picking 0 next shows videos
// and playlists. Picking 1 again then picking 0 would leave none, so all three return and
// all_result_types is set again.
void Model::toggle_result_type(std::uint8_t result_type) {
  // The flags in the order of the types' codes.
  bool* const flags[] = {&m_show_videos, &m_show_playlists, &m_show_creators};
  static_assert(code(SearchResultType::Video) == 0 && code(SearchResultType::Playlist) == 1 &&
                code(SearchResultType::Creator) == 2);
  // An out-of-range code returns before it could index past the three-element array.
  if (result_type >= std::size(flags)) return;
  if (m_all_result_types) {
    m_all_result_types = false;
    for (std::uint8_t type = 0; type < std::size(flags); ++type) *flags[type] = type == result_type;
    return;
  }
  *flags[result_type] = !*flags[result_type];
  if (!m_show_videos && !m_show_playlists && !m_show_creators) {
    m_show_videos = m_show_playlists = m_show_creators = true;
    m_all_result_types = true;
  }
}

bool Model::in_history(std::string_view video_id) const { return contains(m_history, video_id); }

std::vector<const Video*> Model::history_videos() const { return known_records(videos, m_history); }

// Each video runs is_subscribed, which looks up the channel and scans every subscription entry.
std::vector<const Video*> Model::subscription_feed_videos() const {
  std::vector<const Video*> out;
  for (const Video& video : videos) {
    if (is_subscribed(video.channel_id)) out.push_back(&video);
  }
  return out;
}

std::vector<const Video*> Model::search_catalogue(std::string_view query) const {
  // Lowering the query once lets each field be lowered and compared against the same needle.
  std::string needle = to_lower(trim(query));
  // The title on screen must find its video too, not only the service's title behind it.
  const bool community = shows_community_titles();
  const auto holds = [&](std::string_view text) { return to_lower(text).find(needle) != std::string::npos; };
  std::vector<const Video*> out;
  for (const Video& video : videos) {
    // An empty needle short-circuits, so every known video is returned without lowering any field.
    if (needle.empty() || holds(video.title) || holds(video.display_title(community)) || holds(video.channel_name) ||
        holds(video.category)) {
      out.push_back(&video);
    }
  }
  return out;
}

std::vector<const Video*> Model::search_videos(std::string_view query) const {
  // Stored results are used only for a byte-equal query. If none of their ids is a known video,
  // the catalogue scan answers instead.
  if (search_query == query) {
    std::vector<const Video*> stored = known_records(videos, video_results);
    if (!stored.empty()) return stored;
  }
  return search_catalogue(query);
}

std::vector<const Channel*> Model::search_creators(std::string_view query) const {
  // Creators and playlists have no catalogue fallback, so another query gives an empty list.
  if (search_query != query) return {};
  return known_records(channels, creator_results);
}

std::vector<const Playlist*> Model::search_playlists(std::string_view query) const {
  if (search_query != query) return {};
  return known_records(playlists, playlist_results);
}

std::vector<const Video*> Model::related_videos(std::string_view video_id) const {
  if (related_for == video_id) {
    std::vector<const Video*> stored = known_records(videos, related);
    if (!stored.empty()) return stored;
  }
  return related_in_catalogue(video_id);
}

std::vector<const Video*> Model::related_in_catalogue(std::string_view video_id) const {
  // For an unknown video the category is empty, so videos without a category come first.
  const Video* self = find_video(video_id);
  const std::string category = self != nullptr ? self->category : std::string();
  std::vector<const Video*> same;
  std::vector<const Video*> others;
  for (const Video& video : videos) {
    if (video.id == video_id) continue;
    (video.category == category ? same : others).push_back(&video);
  }
  // Appending keeps model order within each group, so the same-category videos lead.
  same.insert(same.end(), others.begin(), others.end());
  return same;
}

void Model::upsert_video(Video video) {
  // Only the not-found branch appends, so `known` is still valid when the merge writes through it.
  Video* known = find_video(video.id);
  if (known == nullptr) {
    videos.push_back(std::move(video));
    return;
  }
  // Records of one video come in different widths: a listing row carries a title, a thumbnail and a few counts,
  // the details reply also the description, the upload date and the likes. A narrower record arriving later
  // must not blank what a wider one filled. The two flags are taken as they come: false cannot say unknown.
  keep_unless_given(video.title, known->title);
  keep_unless_given(video.dearrow_title, known->dearrow_title);
  keep_unless_given(video.channel_id, known->channel_id);
  keep_unless_given(video.channel_name, known->channel_name);
  keep_unless_given(video.channel_seed, known->channel_seed);
  keep_unless_given(video.channel_avatar_url, known->channel_avatar_url);
  keep_unless_given(video.views, known->views);
  keep_unless_given(video.published, known->published);
  keep_unless_given(video.duration, known->duration);
  keep_unless_given(video.description, known->description);
  keep_unless_given(video.likes, known->likes);
  keep_unless_given(video.seed, known->seed);
  keep_unless_given(video.thumbnail_url, known->thumbnail_url);
  keep_unless_given(video.category, known->category);
  keep_unless_given(video.sponsor, known->sponsor);
  // Of the fields debug() prints, only id, dearrow_thumb and live are absent from this list, so
  // they always come from the new record.
  keep_unless_given(video.comments, known->comments);
  *known = std::move(video);
}

void Model::upsert_channel(Channel channel) {
  // An id-less creator is dropped before the lookup, so none is ever stored.
  if (channel.id.empty()) return;
  Channel* known = find_channel(channel.id);
  if (known == nullptr) {
    channels.push_back(std::move(channel));
    return;
  }
  // Only avatar and banner survive. Every other field, even when empty, is replaced by the new
  // record.
  if (channel.avatar_url.empty()) channel.avatar_url = std::move(known->avatar_url);
  if (channel.banner_url.empty()) channel.banner_url = std::move(known->banner_url);
  *known = std::move(channel);
}

void Model::upsert_playlist(Playlist playlist) {
  Playlist* known = find_playlist(playlist.id);
  if (known == nullptr) {
    playlists.push_back(std::move(playlist));
    return;
  }
  // An upsert can therefore never empty a known playlist's video list.
  if (playlist.video_ids.empty()) playlist.video_ids = std::move(known->video_ids);
  *known = std::move(playlist);
}

void Model::ensure_channel(std::string_view channel_id, std::string_view name) {
  if (channel_id.empty() || find_channel(channel_id) != nullptr) return;
  Channel placeholder;
  placeholder.id = channel_id;
  placeholder.name = name;
  // Using the id as the handle makes entry_matches_channel's handle test equal the id test for a
  // placeholder.
  placeholder.handle = channel_id;
  placeholder.seed = channel_id;
  channels.push_back(std::move(placeholder));
}

void Model::fill_channel_avatar(std::string_view channel_id, std::string_view avatar_url) {
  if (channel_id.empty() || avatar_url.empty()) return;
  Channel* creator = find_channel(channel_id);
  // An avatar that is already set is never overwritten.
  if (creator != nullptr && creator->avatar_url.empty()) creator->avatar_url = avatar_url;
}

// Matching by name ignores case and the id. For example, an avatar arriving for "Foo" also fills a
// creator named "foo" under another id, provided it has no avatar yet.
bool Model::set_channel_avatar(std::string_view channel_id, std::string_view name, std::string_view avatar_url) {
  if (avatar_url.empty()) return false;
  const std::string lowered = to_lower(name);
  bool filled = false;
  for (Channel& creator : channels) {
    bool matches =
        (!channel_id.empty() && creator.id == channel_id) || (!lowered.empty() && to_lower(creator.name) == lowered);
    if (matches && creator.avatar_url.empty()) {
      creator.avatar_url = avatar_url;
      filled = true;
    }
  }
  return filled;
}

void Model::share_avatars_by_name() {
  std::map<std::string, std::string> by_name;
  for (const Channel& creator : channels) {
    // emplace leaves an existing key alone, so the first creator in list order with a name gives
    // the avatar for it.
    if (!creator.avatar_url.empty()) by_name.emplace(to_lower(creator.name), creator.avatar_url);
  }
  if (by_name.empty()) return;
  for (Channel& creator : channels) {
    if (!creator.avatar_url.empty()) continue;
    auto found = by_name.find(to_lower(creator.name));
    if (found != by_name.end()) creator.avatar_url = found->second;
  }
}

// Creators and avatars are registered before the videos are moved in. Sharing by name runs
// afterwards, so this feed's avatars reach same-named creators that are already known.
void Model::replace_videos(std::vector<Video> new_videos, std::string_view label) {
  for (const Video& video : new_videos) {
    ensure_channel(video.channel_id, video.channel_name);
    set_channel_avatar(video.channel_id, video.channel_name, video.channel_avatar_url);
  }
  videos = std::move(new_videos);
  share_avatars_by_name();
  // The stored results name ids of the old feed and would no longer belong to it; channels and
  // playlists are kept.
  video_results.clear();
  search_query.clear();
  related.clear();
  related_for.clear();
  source_label = label;
  source_live = true;
}

void Model::toggle_like(std::string_view video_id) {
  auto found = std::find(liked.begin(), liked.end(), video_id);
  if (found != liked.end()) {
    liked.erase(found);
  } else {
    liked.emplace_back(video_id);
  }
}

// Only the first matching entry is removed. A new subscription is always stored as the plain
// channel id.
void Model::toggle_subscription(std::string_view channel_id) {
  const Channel* creator = find_channel(channel_id);
  auto found = std::find_if(subscriptions.begin(), subscriptions.end(), [&](const std::string& entry) {
    return entry_matches_channel(entry, channel_id, creator);
  });
  if (found != subscriptions.end()) {
    subscriptions.erase(found);
  } else {
    subscriptions.emplace_back(channel_id);
  }
}

// For example, [a, b, c] with b recorded becomes [b, a, c]; a new id pushes out the 51st entry.
void Model::record_history(std::string_view video_id) {
  std::erase(m_history, video_id);
  m_history.insert(m_history.begin(), std::string(video_id));
  if (m_history.size() > MAX_HISTORY) m_history.resize(MAX_HISTORY);
}

void Model::remove_history(std::string_view video_id) { std::erase(m_history, video_id); }

void Model::replace_history(std::vector<std::string> most_recent_first) {
  m_history.clear();
  for (std::string& id : most_recent_first) {
    // Once the history is full, the rest of the list is not scanned.
    if (m_history.size() == MAX_HISTORY) break;
    // A later repeat of an id is skipped, so its most recent position is the one kept.
    if (!contains(m_history, id)) m_history.push_back(std::move(id));
  }
}

void Model::set_history(const std::map<std::string, std::uint64_t>& watched) {
  std::vector<std::pair<std::uint64_t, const std::string*>> entries;
  entries.reserve(watched.size());
  // Pointers to the map's keys stay valid because the map is not changed while they are used.
  for (const auto& [video_id, watched_at] : watched) entries.emplace_back(watched_at, &video_id);
  // For example, {a: 5, b: 9, c: 5} sorts to b, a, c: the newest time first, and equal times by
  // id.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return *a.second < *b.second;
  });
  // Truncating after the sort keeps the MAX_HISTORY latest entries.
  if (entries.size() > MAX_HISTORY) entries.resize(MAX_HISTORY);
  m_history.clear();
  for (const auto& entry : entries) m_history.push_back(*entry.second);
}

}  // namespace zuno::model
