/*
 * Builds a Video record from a search item field by field, with 0 or empty text for each absent
 * optional.
 */
#include "src/model/search_item.h"

namespace zuno::model {

Video video_from_search_item(const SearchVideoItem& item) {
  Video video;
  video.id = item.id;
  video.title = item.name;
  if (item.channel.has_value()) {
    video.channel_id = item.channel->id;
    video.channel_name = item.channel->name;
    video.channel_avatar_url = best_thumbnail_url(item.channel->avatar);
  } else {
    video.channel_name = "Unknown";
  }
  // The creator seed copies the id set just above, so it stays empty when the item names no
  // creator, even though the name then reads "Unknown".
  video.channel_seed = video.channel_id;
  video.views = item.view_count.value_or(0);
  video.published = item.publish_date_txt.value_or(std::string());
  video.duration = item.length.value_or(0);
  video.description = item.short_description.value_or(std::string());
  video.likes = 0;
  video.seed = item.id;
  video.thumbnail_url = default_thumbnail_url(item.id);
  video.category = "Search";
  video.live = item.is_live;
  return video;
}

}  // namespace zuno::model
