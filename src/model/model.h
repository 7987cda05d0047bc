#pragma once
// zuno::model::Model: the application's in-memory library state. It holds the known catalogue records, the
// user's lists (likes, subscriptions, queue, watch history), the settings, the last search and related list,
// per-video enrichment, a few interface flags and status texts.
//
// Ownership and threads: a model is owned by one object and used by one thread at a time (the application's
// model lives on the UI thread; the offline back end owns its own on the fetch worker).
//
// Lookups return pointers into the stored lists. Any change of `videos`, `channels` or `playlists` (an upsert,
// ensure_channel, replace_videos, or a direct edit) may move the records and invalidates every pointer
// obtained before it; a lookup's result is meant to be used at once.
//
// Every lookup is a linear scan in list order where the first match wins; the model is meant for catalogues of
// a few hundred records.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/records.h"
#include "src/model/route.h"
#include "src/model/settings.h"

namespace zuno::model {

inline constexpr std::size_t MAX_HISTORY = 50;
inline constexpr std::size_t MAX_NOTICES = 8;

// Why the player of a watch page shows no picture of its video.
struct StreamProblem {
  std::string video_id;
  // The sentence shown in the player's place.
  std::string text;
  // Asking again may help: the page offers "Try again".
  bool retry = false;
  bool operator==(const StreamProblem&) const = default;
};

// The owner id of a library that belongs to no identified user.
std::string_view local_profile_id();

// The fields that carry a rule (the watch history, the notices, the search result types) are private and change
// only through the operations that keep it; every other field is plain data that any value is valid for.
class Model {
 public:
  Route route = Route::home();
  // Known videos in arrival order.
  std::vector<Video> videos;
  std::vector<Channel> channels;
  std::vector<Playlist> playlists;
  // Subscription entries: a channel id, a handle, or a canonical channel link (CANONICAL_SITE_PREFIX followed
  // by a handle).
  std::vector<std::string> subscriptions;
  // Video ids of the shared watch queue.
  std::vector<std::string> queue;
  std::string profile_id = std::string(local_profile_id());
  Settings settings;
  // Text of the search field.
  std::string search_text;
  std::vector<std::string> liked;
  std::string palette_query;
  // Name of the data source shown in the interface.
  std::string source_label = "sample data";
  bool source_live = false;
  // The query whose results are stored in the three result lists.
  std::string search_query;
  std::vector<std::string> video_results;
  std::vector<std::string> playlist_results;
  std::vector<std::string> creator_results;
  // The video whose related list is stored in `related`.
  std::string related_for;
  std::vector<std::string> related;
  // Shown when a watch-history change failed to be saved.
  std::optional<std::string> history_banner;
  // Shown on the home feed / the search page when their request was refused.
  std::optional<std::string> home_error;
  std::optional<std::string> search_error;
  // The stored home / search error is a failure of the catalogue; otherwise its request was refused.
  bool home_failed = false;
  bool search_failed = false;
  // Set while the watch page's video has no stream to show.
  std::optional<StreamProblem> stream_problem;
  // The quality of the stream loaded in the player, as its source names it ("360p"); empty while none is.
  std::string stream_quality;
  // Playback position of the open video, seconds.
  double position = 0.0;
  // Keys of liked comments, as read from the shared library document.
  std::set<std::string> comment_likes;
  // Dislike count per video id.
  std::map<std::string, std::uint64_t> dislikes;
  // Community thumbnail URL per video id.
  std::map<std::string, std::string> community_thumbnails;
  bool playing = false;
  bool palette_open = false;
  bool home_loading = false;
  bool search_pending = false;

  // --- Notices ---
  // Short notices for the user, newest first, at most MAX_NOTICES.
  const std::vector<std::string>& notices() const { return m_notices; }
  // Counts every push_notice, so that a notice repeating the text of the one before is still seen as new.
  std::uint64_t notices_posted() const { return m_notices_posted; }
  // Inserts the notice at the front, in place of an equal one, and keeps the newest MAX_NOTICES.
  void push_notice(std::string text);
  // The notices leave the screen; the count of those posted stays.
  void clear_notices() { m_notices.clear(); }

  // --- Search result types ---
  // The result types the search page shows; at least one always is. Until the user picks a type, all are shown
  // and all_result_types holds.
  bool show_videos() const { return m_show_videos; }
  bool show_playlists() const { return m_show_playlists; }
  bool show_creators() const { return m_show_creators; }
  bool all_result_types() const { return m_all_result_types; }
  // The user picked a type (0 videos, 1 playlists, 2 creators; any other value is ignored): the first pick shows
  // only that type; a later one flips it, and when no type would be left shown, all are shown as at first.
  void toggle_result_type(std::uint8_t result_type);

  // --- Watch history ---
  // Watched video ids, most recent first, at most MAX_HISTORY, no duplicates.
  const std::vector<std::string>& history() const { return m_history; }
  bool in_history(std::string_view video_id) const;

  // --- Lookups ---
  const Video* find_video(std::string_view id) const;
  Video* find_video(std::string_view id);
  const Channel* find_channel(std::string_view id) const;
  Channel* find_channel(std::string_view id);
  const Playlist* find_playlist(std::string_view id) const;
  Playlist* find_playlist(std::string_view id);

  bool is_liked(std::string_view video_id) const;
  bool is_queued(std::string_view video_id) const;
  // The first subscription entry that matches the channel: the entry is the channel id, or, when the creator is
  // known, its handle or CANONICAL_SITE_PREFIX followed by the handle without leading "/".
  const std::string* find_subscription(std::string_view channel_id) const;
  bool is_subscribed(std::string_view channel_id) const;
  std::optional<std::uint64_t> dislike_count(std::string_view video_id) const;
  // The video's likes, plus one when the user likes it.
  std::uint64_t displayed_like_count(const Video& video) const;
  // Whether titles show a video's community title: DeArrow and DeArrowTitles are both on.
  bool shows_community_titles() const;
  // The stored community thumbnail when DeArrow and DeArrowThumbnails are both on and one is stored, else the
  // video's own thumbnail_url. The reference points into the model or into `video`.
  const std::string& display_thumbnail_url(const Video& video) const;
  // Known videos of the creator, in model order.
  std::vector<const Video*> videos_of_channel(std::string_view channel_id) const;
  // Known videos of the history, most recent first; ids without a known video are skipped.
  std::vector<const Video*> history_videos() const;
  // Known videos whose creator is subscribed, in model order.
  std::vector<const Video*> subscription_feed_videos() const;

  // --- Search and related lists ---
  // The query trimmed and lower-cased; empty gives every known video, otherwise the videos whose lower-cased
  // own title, shown title (the community title, see shows_community_titles), channel name or category
  // contains it, in model order.
  std::vector<const Video*> search_catalogue(std::string_view query) const;
  // The stored video results when they belong to this query and name at least one known video, else
  // search_catalogue.
  std::vector<const Video*> search_videos(std::string_view query) const;
  // The known creators / playlists of the stored results when they belong to this query, else empty.
  std::vector<const Channel*> search_creators(std::string_view query) const;
  std::vector<const Playlist*> search_playlists(std::string_view query) const;
  // The stored related list when it belongs to this video and names at least one known video, else
  // related_in_catalogue.
  std::vector<const Video*> related_videos(std::string_view video_id) const;
  // The other videos of the video's category, then every other video, each in model order; never the video
  // itself.
  std::vector<const Video*> related_in_catalogue(std::string_view video_id) const;

  // --- Updates ---
  // Append a record with a new id; replace a known one, keeping what the new record lacks: for a video every
  // field it leaves empty or at 0 (its two flags come from the new record); for a creator its avatar and
  // banner; for a playlist its video ids. A creator without an id is no record: nothing could find or open it.
  void upsert_video(Video video);
  void upsert_channel(Channel channel);
  void upsert_playlist(Playlist playlist);
  // Appends a placeholder creator (handle and seed = id) unless the id is empty or already known.
  void ensure_channel(std::string_view channel_id, std::string_view name);
  // Sets the avatar of the first creator with this id when both are non-empty and it has none yet.
  void fill_channel_avatar(std::string_view channel_id, std::string_view avatar_url);
  // Gives the avatar to every creator without one whose id equals the non-empty id or whose lower-cased name
  // equals the non-empty lower-cased name; true when any creator was filled.
  bool set_channel_avatar(std::string_view channel_id, std::string_view name, std::string_view avatar_url);
  // Creators without an avatar take the first avatar of a creator with the same lower-cased name.
  void share_avatars_by_name();
  // A feed arrived: registers its creators and avatars, stores the feed as it comes, forgets the stored search
  // and related lists, and marks the data as live from `source_label`.
  void replace_videos(std::vector<Video> new_videos, std::string_view label);
  void toggle_like(std::string_view video_id);
  // Removes the first entry that matches the channel, or subscribes to the channel id.
  void toggle_subscription(std::string_view channel_id);
  // Moves the video to the front of the history, keeping MAX_HISTORY entries.
  void record_history(std::string_view video_id);
  void remove_history(std::string_view video_id);
  void clear_history() { m_history.clear(); }
  // The history becomes `most_recent_first`: its first occurrence of each id, at most MAX_HISTORY of them.
  void replace_history(std::vector<std::string> most_recent_first);
  // Rebuilds the history from video id -> watched time (ms since the Unix epoch): latest first, equal times by
  // id in byte order, at most MAX_HISTORY.
  void set_history(const std::map<std::string, std::uint64_t>& watched);

 private:
  std::vector<std::string> m_history;
  std::vector<std::string> m_notices;
  std::uint64_t m_notices_posted = 0;
  bool m_show_videos = true;
  bool m_show_playlists = true;
  bool m_show_creators = true;
  bool m_all_result_types = true;
};

// A new empty model: home route, no records, default settings, "profile:local", "sample data".
Model initial_library_state();

}  // namespace zuno::model
