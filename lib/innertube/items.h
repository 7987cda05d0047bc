#pragma once
// The answers of the video service's internal API in plain types: what the client reads out of the service's
// page JSON, with nothing of the JSON left. Optional fields are absent when the answer did not carry them (or
// carried something unreadable); texts that were missing are empty, flags false. Lists keep the service's
// order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zuno::innertube {

// One image offered in several sizes; URLs are as the service wrote them (some begin with "//").
struct Image {
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Image&) const = default;
};

// A creator as an item names it.
struct ChannelTag {
  // "UC..."; empty when the item names the creator without a link.
  std::string id;
  std::string name;
  std::vector<Image> avatar;
  bool verified = false;

  bool operator==(const ChannelTag&) const = default;
};

struct VideoItem {
  std::string id;
  std::string title;
  std::optional<ChannelTag> channel;
  // Seconds; absent for live streams and where the answer shows no length.
  std::optional<std::uint32_t> length;
  // Views, or viewers of a live stream.
  std::optional<std::uint64_t> view_count;
  // Relative publication time as the service words it ("3 days ago").
  std::optional<std::string> publish_date_txt;
  std::optional<std::string> short_description;
  std::vector<Image> thumbnails;
  bool is_live = false;

  bool operator==(const VideoItem&) const = default;
};

struct PlaylistItem {
  std::string id;
  std::string title;
  std::optional<ChannelTag> channel;
  std::vector<Image> thumbnails;
  std::optional<std::uint64_t> video_count;

  bool operator==(const PlaylistItem&) const = default;
};

struct ChannelItem {
  std::string id;
  std::string name;
  // "@name"; empty when the answer shows none.
  std::string handle;
  std::vector<Image> avatar;
  std::optional<std::uint64_t> subscriber_count;
  std::string short_description;
  bool verified = false;

  bool operator==(const ChannelItem&) const = default;
};

using SearchItem = std::variant<VideoItem, PlaylistItem, ChannelItem>;

struct SearchResult {
  std::vector<SearchItem> items;

  bool operator==(const SearchResult&) const = default;
};

// One page of videos and the token of the next page (empty on the last page).
struct VideoPage {
  std::vector<VideoItem> items;
  std::string continuation;

  bool operator==(const VideoPage&) const = default;
};

// The watch page of one video, without its streams.
struct VideoDetails {
  std::string id;
  std::string title;
  // Plain text; every link is written out as its address, links within the site against its default origin.
  std::string description;
  ChannelTag channel;
  std::optional<std::uint64_t> channel_subscriber_count;
  std::optional<std::uint64_t> view_count;
  // Absent when the creator hides it.
  std::optional<std::uint64_t> like_count;
  // The date line as the service words it ("28 Jan 2015", "Streamed live on 3 Mar 2024").
  std::optional<std::string> publish_date_txt;
  bool is_live = false;
  std::vector<VideoItem> recommended;
  // Token of the first page of top comments; empty when comments are turned off.
  std::string comments_continuation;

  bool operator==(const VideoDetails&) const = default;
};

struct Comment {
  std::string id;
  // Absent when the comment names no author.
  std::optional<ChannelTag> author;
  // Plain text, links written out as in VideoDetails::description.
  std::string text;
  // Absent when the count is not shown.
  std::optional<std::uint64_t> like_count;
  std::string publish_date_txt;
  bool pinned = false;
  // Hearted by the creator.
  bool hearted = false;
  std::uint32_t reply_count = 0;

  bool operator==(const Comment&) const = default;
};

struct CommentsPage {
  std::vector<Comment> items;
  std::string continuation;

  bool operator==(const CommentsPage&) const = default;
};

// The videos tab of a channel with the channel's own record.
struct ChannelVideos {
  std::string id;
  std::string name;
  // "@name"; empty when the page shows none.
  std::string handle;
  std::string description;
  std::vector<Image> avatar;
  std::optional<std::uint64_t> subscriber_count;
  bool verified = false;
  // Each video names the channel, also where the page left that out.
  VideoPage videos;

  bool operator==(const ChannelVideos&) const = default;
};

struct Playlist {
  std::string id;
  std::string title;
  // Absent for playlists without an owner (mixes, some automatic lists).
  std::optional<ChannelTag> channel;
  std::vector<Image> thumbnails;
  std::optional<std::uint64_t> video_count;
  // The first page of entries; an entry without a creator of its own names the owner.
  VideoPage videos;

  bool operator==(const Playlist&) const = default;
};

}  // namespace zuno::innertube
