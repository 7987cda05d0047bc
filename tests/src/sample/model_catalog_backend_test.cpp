/*
 * Runs ModelCatalogBackend over sample_catalogue and checks each backend call against the model it
 * wraps. Trending must sort by views, lookups must return copies of the records, search and
 * related must match the model's own queries, and unsupported calls must fail with fixed texts.
 * Results are BackendOutcome values: has_value() and error().text() report failure, and the
 * as_videos, as_video and as_channel accessors give the payload.
 */
#include "src/sample/model_catalog_backend.h"

#include <gtest/gtest.h>

#include "src/sample/sample_catalogue.h"

namespace zuno::sample {
namespace {

std::vector<std::string> ids_of(const std::vector<model::Video>& videos) {
  std::vector<std::string> ids;
  for (const model::Video& video : videos) ids.push_back(video.id);
  return ids;
}

// Failures are recorded without aborting, and an empty list is returned. The caller's comparison
// then fails too, instead of the test dereferencing a missing payload.
std::vector<std::string> video_ids(const api::BackendOutcome<api::BackendResult>& result) {
  EXPECT_TRUE(result.has_value());
  if (!result.has_value()) return {};
  const auto* videos = result->as_videos();
  EXPECT_NE(videos, nullptr);
  return videos ? ids_of(*videos) : std::vector<std::string>{};
}

// The fixture gives each test a fresh backend over a newly built catalogue.
class SampleBackend : public ::testing::Test {
 protected:
  ModelCatalogBackend backend{sample_catalogue()};
};

TEST_F(SampleBackend, Name) { EXPECT_EQ(backend.name(), "offline sample"); }

TEST_F(SampleBackend, TrendingByViewsHighestFirst) {
  const auto ids = video_ids(backend.trending());
  // The catalogue has 12 videos. vid_lofi has the most views (41000000) and vid_fuse the fewest
  // (188000).
  ASSERT_EQ(ids.size(), 12u);
  EXPECT_EQ(ids.front(), "vid_lofi");
  EXPECT_EQ(ids.back(), "vid_fuse");
  // feed(Trending) answers exactly what trending does.
  EXPECT_EQ(backend.feed(api::FeedSource::trending()), backend.trending());
}

// The ties must stay stable: b and d, both at 9, keep their stored order, then a and c at 5, then
// e at 1.
TEST(ModelBackendTrending, EqualViewsKeepCatalogueOrder) {
  model::Model model;
  for (const auto& [id, views] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"a", 5}, {"b", 9}, {"c", 5}, {"d", 9}, {"e", 1}}) {
    model::Video video;
    video.id = id;
    video.views = views;
    model.videos.push_back(video);
  }
  ModelCatalogBackend backend(std::move(model));
  EXPECT_EQ(video_ids(backend.trending()), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
}

TEST_F(SampleBackend, UnknownIdsFailWithTheirId) {
  auto video = backend.video("nope");
  ASSERT_FALSE(video.has_value());
  // The error text names the kind of record and repeats the requested id unchanged.
  EXPECT_EQ(video.error().text(), "no sample video nope");
  auto channel = backend.channel("ch_nope");
  ASSERT_FALSE(channel.has_value());
  EXPECT_EQ(channel.error().text(), "no sample channel ch_nope");
}

TEST_F(SampleBackend, VideoAndChannelAreCopies) {
  auto video = backend.video("vid_donut");
  ASSERT_TRUE(video.has_value());
  ASSERT_NE(video->as_video(), nullptr);
  // The payload must equal the model's stored record field for field.
  EXPECT_EQ(*video->as_video(), *backend.model().find_video("vid_donut"));

  const std::string channel_id = backend.model().find_video("vid_rust_async")->channel_id;
  auto channel = backend.channel(channel_id);
  ASSERT_TRUE(channel.has_value());
  const api::ChannelPage* page = channel->as_channel();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->channel, *backend.model().find_channel(channel_id));
  std::vector<std::string> expected;
  // The uploads must be exactly the model's videos_of_channel result, in the same order.
  for (const model::Video* upload : backend.model().videos_of_channel(channel_id)) expected.push_back(upload->id);
  EXPECT_EQ(ids_of(page->uploads), expected);
  EXPECT_FALSE(page->uploads.empty());
}

TEST_F(SampleBackend, SearchAndRelatedFollowTheModel) {
  // The queries cover an empty query, a whitespace-only one, a different letter case and one with
  // no matches. Whatever search_catalogue returns, even nothing, must come through unchanged.
  for (const char* query : {"", "  ", "science", "MUSIC", "nothing matches this"}) {
    SCOPED_TRACE(query);
    std::vector<std::string> expected;
    for (const model::Video* video : backend.model().search_catalogue(query)) expected.push_back(video->id);
    EXPECT_EQ(video_ids(backend.search(query)), expected);
    // Popular search keeps the default: the same as search.
    EXPECT_EQ(video_ids(backend.popular_search(query)), expected);
  }
  std::vector<std::string> related;
  for (const model::Video* video : backend.model().related_in_catalogue("vid_solar")) related.push_back(video->id);
  EXPECT_EQ(video_ids(backend.related("vid_solar")), related);
  EXPECT_EQ(related.front(), "vid_black_holes");  // same category first
}

TEST_F(SampleBackend, DefaultsForCommentsPlaylistsAndStreams) {
  // Every sample video holds comments in the model, yet comments() returns an empty list, so this
  // backend does not expose the stored comments.
  for (const model::Video& video : backend.model().videos) {
    SCOPED_TRACE(video.id);
    ASSERT_FALSE(video.comments.empty());
    auto comments = backend.comments(video.id);
    ASSERT_TRUE(comments.has_value());
    EXPECT_TRUE(comments->empty());
  }
  auto playlist = backend.playlist("PL1");
  ASSERT_FALSE(playlist.has_value());
  EXPECT_EQ(playlist.error().text(), "this backend cannot resolve playlists");
  auto stream = backend.resolve_stream("vid_donut");
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().text(), "this backend cannot resolve a playback source");
}

}  // namespace
}  // namespace zuno::sample
