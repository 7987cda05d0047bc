/*
 * Checks video_from_search_item, which turns a search result item into a model::Video. One test
 * fills every item field and compares the whole Video; the other sets only the id and name and
 * checks the fallbacks. The thumbnail URL is built from the id, the category is fixed as "Search",
 * and both seeds copy the matching ids.
 */
#include "src/model/search_item.h"

#include <gtest/gtest.h>

namespace zuno::model {
namespace {

TEST(VideoFromSearchItem, FullItem) {
  SearchVideoItem item;
  item.id = "abc123";
  item.name = "Learning C++";
  // The channel holds an id, a name and a list of thumbnails given as url, width and height. The
  // expected avatar is the 176-pixel entry, with "https:" put in front of its protocol-relative
  // "//img/large".
  item.channel = SearchItemChannel{"UC9", "Teacher", {{"//img/small", 48, 48}, {"//img/large", 176, 176}}};
  item.publish_date_txt = "3 days ago";
  item.short_description = "A course";
  item.view_count = 1234;
  item.length = 605;
  item.is_live = true;

  Video expected;
  expected.id = "abc123";
  expected.title = "Learning C++";
  expected.channel_id = "UC9";
  expected.channel_name = "Teacher";
  expected.channel_seed = "UC9";
  expected.channel_avatar_url = "https://img/large";
  expected.views = 1234;
  expected.published = "3 days ago";
  expected.duration = 605;
  expected.description = "A course";
  expected.seed = "abc123";
  // The id "abc123" is placed into the fixed hqdefault.jpg path.
  expected.thumbnail_url = "https://i.ytimg.com/vi/abc123/hqdefault.jpg";
  expected.category = "Search";
  expected.live = true;
  EXPECT_EQ(video_from_search_item(item), expected);
}

TEST(VideoFromSearchItem, MissingPartsGiveUnknownCreatorAndZeros) {
  SearchVideoItem item;
  item.id = "xyz";
  item.name = "Untitled";

  Video video = video_from_search_item(item);
  // With no channel on the item, the creator name falls back to "Unknown" while the id, seed and
  // avatar stay empty.
  EXPECT_EQ(video.channel_name, "Unknown");
  EXPECT_EQ(video.channel_id, "");
  EXPECT_EQ(video.channel_seed, "");
  EXPECT_EQ(video.channel_avatar_url, "");
  EXPECT_EQ(video.published, "");
  EXPECT_EQ(video.description, "");
  EXPECT_EQ(video.views, 0u);
  EXPECT_EQ(video.duration, 0u);
  EXPECT_EQ(video.likes, 0u);
  EXPECT_FALSE(video.live);
  EXPECT_FALSE(video.dearrow_title.has_value());
  EXPECT_FALSE(video.dearrow_thumb);
  // The thumbnail URL is still built from the id even when everything else is missing.
  EXPECT_EQ(video.thumbnail_url, "https://i.ytimg.com/vi/xyz/hqdefault.jpg");
  EXPECT_EQ(video.category, "Search");
}

}  // namespace
}  // namespace zuno::model
