#pragma once
// One video item of a search (or a feed, a channel's uploads, a related list) as the video service's client
// library gives it, in plain types, and its conversion into a Video record. The live back end fills these.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/model/links.h"
#include "src/model/records.h"

namespace zuno::model {

// The creator named by a search item.
struct SearchItemChannel {
  std::string id;
  std::string name;
  // The avatar in the sizes the service offers.
  std::vector<Thumbnail> avatar;

  bool operator==(const SearchItemChannel&) const = default;
};

struct SearchVideoItem {
  std::string id;
  std::string name;
  std::optional<SearchItemChannel> channel;
  // Relative publication time ("3 days ago").
  std::optional<std::string> publish_date_txt;
  std::optional<std::string> short_description;
  std::optional<std::uint64_t> view_count;
  // Length in seconds.
  std::optional<std::uint32_t> length;
  bool is_live = false;

  bool operator==(const SearchVideoItem&) const = default;
};

// A Video of category "Search": id and seed from the item's id, the creator's id, name ("Unknown" without a
// creator) and best avatar, the default thumbnail of the id (never an image of the item), counts 0 where the item has
// none, and no community title, community thumbnail, segments or comments.
Video video_from_search_item(const SearchVideoItem& item);

}  // namespace zuno::model
