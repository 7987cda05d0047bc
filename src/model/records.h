#pragma once
// The plain catalogue records: videos, creators, comments, SponsorBlock skip segments and playlists. They are
// values: each owns its texts and lists, copies field by field, and carries no behaviour beyond a few small
// lookups and its debug form. Absent texts are empty unless a field is optional; counts are unsigned 64-bit
// unless stated otherwise. Fields keep their declared order, which is also the order of the debug form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/model/enums.h"

namespace zuno::model {

// One SponsorBlock skip segment. It covers the positions p (seconds) with start <= p < end.
struct Segment {
  SponsorCategory category = SponsorCategory::Sponsor;
  double start = 0.0;
  double end = 0.0;
  // The vote score as the service reports it; may be negative.
  std::int64_t votes = 0;

  // Segment { category: Sponsor, start: 1.0, end: 2.5, votes: 3 }
  std::string debug() const;
  bool operator==(const Segment&) const = default;
};

// One comment of a video.
struct Comment {
  std::string author;
  // Shown in the comment's avatar disc.
  std::string initials;
  std::string text;
  std::uint64_t likes = 0;
  // Relative time as the source words it ("2 weeks ago").
  std::string time_ago;
  bool pinned = false;
  // Hearted by the creator.
  bool hearted = false;
  std::uint32_t replies = 0;

  std::string debug() const;
  bool operator==(const Comment&) const = default;
};

// One video of the catalogue.
struct Video {
  std::string id;
  std::string title;
  // The community replacement title; absent until enrichment supplies one.
  std::optional<std::string> dearrow_title;
  // May be empty when the source names no creator.
  std::string channel_id;
  std::string channel_name;
  // Seed of the creator's placeholder art; records made from search results carry the creator id.
  std::string channel_seed;
  std::string channel_avatar_url;
  std::uint64_t views = 0;
  // Relative publication time as the source words it ("3 days ago"); may be empty.
  std::string published;
  // Length in seconds; 0 when unknown.
  std::uint32_t duration = 0;
  std::string description;
  std::uint64_t likes = 0;
  // Seed of the video's placeholder art; records made from search results carry the video id.
  std::string seed;
  std::string thumbnail_url;
  // Free-text category; search results carry "Search".
  std::string category;
  // A community thumbnail is known for this video.
  bool dearrow_thumb = false;
  // Skip segments; empty until enrichment supplies them.
  std::vector<Segment> sponsor;
  // Empty until fetched.
  std::vector<Comment> comments;
  bool live = false;

  // The community title when `use_community_title` is set and the video has one, else `title`.
  const std::string& display_title(bool use_community_title) const;

  // Video { id: "...", title: "...", dearrow_title: None, ... }
  std::string debug() const;
  bool operator==(const Video&) const = default;
};

// One creator.
struct Channel {
  std::string id;
  std::string name;
  // The creator's handle; a placeholder record carries the channel id here.
  std::string handle;
  std::uint64_t subscribers = 0;
  bool verified = false;
  std::string description;
  // Seed of the placeholder art.
  std::string seed;
  std::string avatar_url;
  std::string banner_url;

  std::string debug() const;
  bool operator==(const Channel&) const = default;
};

// One playlist known to the application.
struct Playlist {
  std::string id;
  std::string title;
  std::string channel_id;
  // The back ends write "Unknown" when the source names no creator.
  std::string channel_name;
  std::string thumbnail_url;
  // Seed of the thumbnail's placeholder art; the program always puts the playlist id here.
  std::string seed;
  // The playlist's videos in order; empty until the playlist itself has been fetched.
  std::vector<std::string> video_ids;
  // As the source reports it; 0 when it reports none.
  std::uint64_t video_count = 0;

  std::string debug() const;
  bool operator==(const Playlist&) const = default;
};

}  // namespace zuno::model
