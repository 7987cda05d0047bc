/*
 * Converts the internal API's parsed items into the application's records. Listed items are
 * checked with is_usable first. videos_of chains is_usable, search_item_of and
 * model::video_from_search_item, so search videos reuse the model's search-item conversion.
 * Channel and playlist records each come from one shared helper that the public overloads feed
 * with their own description or count. Every creator id passes through
 * model::kept_channel_reference before it is stored. Missing counts become 0 through value_or, and
 * no function reports an error.
 */
#include "src/backend/live/live_records.h"

#include <utility>

#include "lib/base/unicode.h"
#include "src/model/links.h"

namespace zuno::backend::live {

std::vector<model::Thumbnail> thumbnails_of(const std::vector<innertube::Image>& images) {
  std::vector<model::Thumbnail> out;
  out.reserve(images.size());
  for (const innertube::Image& image : images) out.push_back(model::Thumbnail{image.url, image.width, image.height});
  return out;
}

bool is_usable(const innertube::VideoItem& item) { return model::is_site_id(item.id); }

bool is_usable(const innertube::PlaylistItem& item) { return model::is_playlist_id(item.id); }

bool is_usable(const innertube::ChannelItem& item) { return model::is_channel_id(item.id); }

// The channel stays unset when the row names no creator; when it does, its id is filtered by
// kept_channel_reference while the name and avatar are kept as given.
model::SearchVideoItem search_item_of(const innertube::VideoItem& item) {
  model::SearchVideoItem out;
  out.id = item.id;
  out.name = item.title;
  if (item.channel) {
    out.channel = model::SearchItemChannel{model::kept_channel_reference(item.channel->id), item.channel->name,
                                           thumbnails_of(item.channel->avatar)};
  }
  out.publish_date_txt = item.publish_date_txt;
  out.short_description = item.short_description;
  out.view_count = item.view_count;
  out.length = item.length;
  out.is_live = item.is_live;
  return out;
}

// Items failing is_usable are dropped without a gap, so the result can be shorter than the input;
// the reserve uses the input size as an upper bound.
std::vector<model::Video> videos_of(const std::vector<innertube::VideoItem>& items) {
  std::vector<model::Video> videos;
  videos.reserve(items.size());
  for (const innertube::VideoItem& item : items) {
    if (is_usable(item)) videos.push_back(model::video_from_search_item(search_item_of(item)));
  }
  return videos;
}

model::Video video_of(const innertube::VideoDetails& details) {
  model::Video video;
  video.id = details.id;
  video.seed = details.id;
  video.title = details.title;
  video.channel_id = model::kept_channel_reference(details.channel.id);
  // The seed takes the filtered reference, not the raw id, so both stay empty together when the
  // creator is not accepted.
  video.channel_seed = video.channel_id;
  video.channel_name = details.channel.name;
  video.channel_avatar_url = model::best_thumbnail_url(thumbnails_of(details.channel.avatar));
  video.published = details.publish_date_txt.value_or("");
  video.description = details.description;
  video.thumbnail_url = model::default_thumbnail_url(details.id);
  video.category = "Video";
  video.views = details.view_count.value_or(0);
  video.likes = details.like_count.value_or(0);
  video.duration = 0;
  video.live = details.is_live;
  return video;
}

namespace {

// A channel page and a channel search item carry the same fields but for the description, which each names in
// its own way.
template <typename Source>
model::Channel channel_record(const Source& source, const std::string& description) {
  model::Channel channel;
  channel.id = source.id;
  channel.seed = source.id;
  channel.name = source.name;
  // When kept_channel_reference rejects the handle or there is none, the id stands in, so the
  // handle is empty only when the id is.
  channel.handle = model::kept_channel_reference(source.handle);
  if (channel.handle.empty()) channel.handle = source.id;
  channel.description = description;
  channel.avatar_url = model::best_thumbnail_url(thumbnails_of(source.avatar));
  channel.subscribers = source.subscriber_count.value_or(0);
  channel.verified = source.verified;
  return channel;
}

}  // namespace

model::Channel channel_of(const innertube::ChannelVideos& page) { return channel_record(page, page.description); }

model::Channel channel_of(const innertube::ChannelItem& item) { return channel_record(item, item.short_description); }

namespace {

// Shared by both playlist_of overloads: without an owner the channel id stays empty and the name
// is UNKNOWN_NAME; the thumbnail is the best of the playlist's own images.
model::Playlist playlist_record(const std::string& id, const std::string& title,
                                const std::optional<innertube::ChannelTag>& owner,
                                const std::vector<innertube::Image>& images) {
  model::Playlist playlist;
  playlist.id = id;
  playlist.seed = id;
  playlist.title = title;
  if (owner) {
    playlist.channel_id = model::kept_channel_reference(owner->id);
    playlist.channel_name = owner->name;
  } else {
    playlist.channel_name = std::string(UNKNOWN_NAME);
  }
  playlist.thumbnail_url = model::best_thumbnail_url(thumbnails_of(images));
  return playlist;
}

}  // namespace

model::Playlist playlist_of(const innertube::PlaylistItem& item) {
  model::Playlist playlist = playlist_record(item.id, item.title, item.channel, item.thumbnails);
  playlist.video_count = item.video_count.value_or(0);
  return playlist;
}

model::Playlist playlist_of(const innertube::Playlist& source, const std::vector<model::Video>& entries) {
  model::Playlist playlist = playlist_record(source.id, source.title, source.channel, source.thumbnails);
  // Only when the playlist's images gave nothing does the first entry's thumbnail fill in; with no
  // entries it stays empty.
  if (playlist.thumbnail_url.empty() && !entries.empty()) playlist.thumbnail_url = entries.front().thumbnail_url;
  // The ids follow the entries' order; video_count is the reported total, which can differ from
  // the number of ids kept here.
  for (const model::Video& entry : entries) playlist.video_ids.push_back(entry.id);
  playlist.video_count = source.video_count.value_or(0);
  return playlist;
}

// Example: "ada lovelace byron" gives "AL", since only the first two words count. Only a to z is
// raised, so "émile zola" gives "éZ". A word that decodes to nothing is skipped.
std::string comment_initials(std::string_view author) {
  std::string initials;
  const std::vector<std::string_view> words = split_white_space(author);
  for (std::size_t i = 0; i < words.size() && i < 2; ++i) {
    const std::u32string chars = to_u32(words[i]);
    if (chars.empty()) continue;
    char32_t first = chars.front();
    if (first >= U'a' && first <= U'z') first = first - U'a' + U'A';
    append_utf8(initials, first);
  }
  return initials.empty() ? std::string("?") : initials;
}

model::Comment comment_of(const innertube::Comment& source) {
  model::Comment comment;
  // The initials are taken from this final name, so an authorless comment gets "U" from
  // UNKNOWN_NAME.
  comment.author = source.author ? source.author->name : std::string(UNKNOWN_NAME);
  comment.initials = comment_initials(comment.author);
  comment.text = source.text;
  comment.likes = source.like_count.value_or(0);
  comment.time_ago = source.publish_date_txt;
  comment.pinned = source.pinned;
  comment.hearted = source.hearted;
  comment.replies = source.reply_count;
  return comment;
}

}  // namespace zuno::backend::live
