/*
 * Builds the debug text of each record type through DebugStruct, chaining one call per field in
 * declaration-like order and ending with finish(). It also picks the title a video shows. None of
 * these methods change the record.
 */
#include "src/model/records.h"

#include "src/model/debug_form.h"

namespace zuno::model {

using detail::DebugStruct;

std::string Segment::debug() const {
  // Segment's category goes through name() and raw_field, unlike the other values, which use
  // field.
  return DebugStruct("Segment")
      .raw_field("category", name(category))
      .field("start", start)
      .field("end", end)
      .field("votes", votes)
      .finish();
}

std::string Comment::debug() const {
  return DebugStruct("Comment")
      .field("author", author)
      .field("initials", initials)
      .field("text", text)
      .field("likes", likes)
      .field("time_ago", time_ago)
      .field("pinned", pinned)
      .field("hearted", hearted)
      .field("replies", replies)
      .finish();
}

const std::string& Video::display_title(bool use_community_title) const {
  // A present community title wins even when it is an empty string; only a missing one falls back
  // to `title`.
  if (use_community_title && dearrow_title.has_value()) return *dearrow_title;
  return title;
}

std::string Video::debug() const {
  // The field order here is the order the merge in upsert_video is checked against.
  return DebugStruct("Video")
      .field("id", id)
      .field("title", title)
      .field("dearrow_title", dearrow_title)
      .field("channel_id", channel_id)
      .field("channel_name", channel_name)
      .field("channel_seed", channel_seed)
      .field("channel_avatar_url", channel_avatar_url)
      .field("views", views)
      .field("published", published)
      .field("duration", duration)
      .field("description", description)
      .field("likes", likes)
      .field("seed", seed)
      .field("thumbnail_url", thumbnail_url)
      .field("category", category)
      .field("dearrow_thumb", dearrow_thumb)
      .field("sponsor", sponsor)
      .field("comments", comments)
      .field("live", live)
      .finish();
}

std::string Channel::debug() const {
  return DebugStruct("Channel")
      .field("id", id)
      .field("name", name)
      .field("handle", handle)
      .field("subscribers", subscribers)
      .field("verified", verified)
      .field("description", description)
      .field("seed", seed)
      .field("avatar_url", avatar_url)
      .field("banner_url", banner_url)
      .finish();
}

std::string Playlist::debug() const {
  // video_ids is printed as the whole list, next to the separate video_count.
  return DebugStruct("Playlist")
      .field("id", id)
      .field("title", title)
      .field("channel_id", channel_id)
      .field("channel_name", channel_name)
      .field("thumbnail_url", thumbnail_url)
      .field("seed", seed)
      .field("video_ids", video_ids)
      .field("video_count", video_count)
      .finish();
}

}  // namespace zuno::model
