/*
 * Pins the contents of sample_catalogue: six channels, twelve videos in a fixed order with their
 * figures, the first video's segments, which comments are flagged, and the library lists. It also
 * checks the make_sample_* helpers that build these records. Other tests rely on these values, so
 * a change to the catalogue means updating the tables here.
 */
#include "src/sample/sample_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "src/model/settings.h"

namespace zuno::sample {
namespace {

using model::SponsorCategory;

TEST(SampleCatalogue, Creators) {
  const model::Model model = sample_catalogue();
  // Subscriber counts are listed in channel order and compared by index.
  const std::vector<std::uint64_t> subscribers = {1780000, 742000, 22300000, 318000, 980000, 2100000};
  ASSERT_EQ(model.channels.size(), 6u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < model.channels.size(); ++i) {
    const model::Channel& channel = model.channels[i];
    SCOPED_TRACE(channel.id);
    EXPECT_TRUE(channel.id.starts_with("ch_"));
    EXPECT_TRUE(channel.handle.starts_with("@"));
    EXPECT_FALSE(channel.name.empty());
    EXPECT_FALSE(channel.description.empty());
    EXPECT_EQ(channel.subscribers, subscribers[i]);
    // Only the first four channels are verified.
    EXPECT_EQ(channel.verified, i < 4);
    EXPECT_EQ(channel.seed, channel.id);
    // The sample channels carry no image URLs.
    EXPECT_TRUE(channel.avatar_url.empty() && channel.banner_url.empty());
    ids.insert(channel.id);
  }
  // Six distinct ids in the set show that no channel id repeats.
  EXPECT_EQ(ids.size(), 6u);
}

TEST(SampleCatalogue, VideoTable) {
  struct Row {
    const char* id;
    const char* category;
    std::uint64_t views;
    std::uint64_t likes;
    std::uint32_t duration;
    const char* published;
    bool community_title;
    std::size_t comments;
  };
  // The rows follow the catalogue's video order, since row i is compared with video i.
  // community_title stands for both the presence of dearrow_title and the dearrow_thumb flag.
  const std::vector<Row> rows = {
      {"vid_rust_async", "Programming", 842000, 48000, 1620, "3 days ago", true, 4},
      {"vid_black_holes", "Science", 6400000, 312000, 700, "1 week ago", true, 3},
      {"vid_donut", "Tutorial", 3100000, 96000, 1500, "2 months ago", false, 2},
      {"vid_privacy", "Privacy", 1240000, 72000, 900, "5 days ago", true, 2},
      {"vid_synth", "Music", 2800000, 145000, 1100, "3 weeks ago", false, 2},
      {"vid_lofi", "Music", 41000000, 980000, 7200, "Streaming", false, 2},
      {"vid_gpu", "Programming", 534000, 29000, 480, "4 days ago", true, 1},
      {"vid_solar", "Science", 9100000, 420000, 700, "1 month ago", false, 1},
      {"vid_fuse", "Programming", 188000, 14000, 720, "6 days ago", true, 1},
      {"vid_color", "Science", 5200000, 260000, 360, "2 weeks ago", false, 1},
      {"vid_amp", "Music", 1100000, 58000, 800, "1 week ago", false, 1},
      {"vid_compose", "Tech", 670000, 33000, 960, "2 days ago", true, 1},
  };
  const model::Model model = sample_catalogue();
  ASSERT_EQ(model.videos.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const model::Video& video = model.videos[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(video.id, row.id);
    EXPECT_EQ(video.category, row.category);
    EXPECT_EQ(video.views, row.views);
    EXPECT_EQ(video.likes, row.likes);
    EXPECT_EQ(video.duration, row.duration);
    EXPECT_EQ(video.published, row.published);
    EXPECT_EQ(video.dearrow_title.has_value(), row.community_title);
    EXPECT_EQ(video.dearrow_thumb, row.community_title);
    // A community title, when present, must differ from the original title.
    if (video.dearrow_title) {
      EXPECT_NE(*video.dearrow_title, video.title);
    }
    EXPECT_EQ(video.comments.size(), row.comments);
    EXPECT_FALSE(video.title.empty());
    EXPECT_FALSE(video.description.empty());
    EXPECT_EQ(video.seed, video.id);
    EXPECT_TRUE(video.thumbnail_url.empty() && video.channel_avatar_url.empty());
    EXPECT_FALSE(video.live);

    // Every video's channel_id must resolve to a channel record, and the name and seed must match
    // that record.
    const model::Channel* channel = model.find_channel(video.channel_id);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(video.channel_name, channel->name);
    EXPECT_EQ(video.channel_seed, channel->seed);

    // Segments of every video stay inside it.
    for (const model::Segment& segment : video.sponsor) {
      EXPECT_LT(segment.start, segment.end);
      EXPECT_LE(segment.end, static_cast<double>(video.duration));
    }
  }
}

TEST(SampleCatalogue, FirstVideoSegmentsKeepTheirUnsortedOrder) {
  const model::Model model = sample_catalogue();
  // The order is as stored and not sorted by start: the Interaction segment at 540 comes after the
  // Sponsor segment at 1440. Sponsor (1440 to 1570) and Outro (1565 to 1620) overlap.
  const std::vector<model::Segment> expected = {
      {SponsorCategory::Intro, 0, 18, 412},
      {SponsorCategory::Sponsor, 1440, 1570, 1893},
      {SponsorCategory::Interaction, 540, 552, 233},
      {SponsorCategory::Outro, 1565, 1620, 188},
  };
  EXPECT_EQ(model.videos.at(0).sponsor, expected);
}

TEST(SampleCatalogue, OnlyTheFirstCommentIsPinnedAndHearted) {
  const model::Model model = sample_catalogue();
  for (const model::Video& video : model.videos) {
    for (std::size_t i = 0; i < video.comments.size(); ++i) {
      const model::Comment& comment = video.comments[i];
      SCOPED_TRACE(video.id + " comment " + std::to_string(i));
      // Every comment's initials are exactly two characters.
      EXPECT_EQ(comment.initials.size(), 2u);
      EXPECT_FALSE(comment.author.empty() || comment.text.empty() || comment.time_ago.empty());
      // Identity is tested by address, so only the front element of the videos vector counts as
      // first, whatever the contents of the other videos.
      const bool first = &video == &model.videos.front() && i == 0;
      EXPECT_EQ(comment.pinned, first);
      EXPECT_EQ(comment.hearted, first);
      EXPECT_EQ(comment.replies, first ? 41u : 0u);
      if (first) {
        EXPECT_EQ(comment.likes, 2300u);
      }
    }
  }
}

TEST(SampleCatalogue, LibraryLists) {
  const model::Model model = sample_catalogue();
  EXPECT_EQ(model.profile_id, "profile:local");
  // The subscriptions are the channels at indexes 1, 2 and 0, in that order.
  EXPECT_EQ(model.subscriptions,
            (std::vector<std::string>{model.channels[1].id, model.channels[2].id, model.channels[0].id}));
  EXPECT_EQ(model.queue, (std::vector<std::string>{"vid_black_holes", "vid_donut"}));
  // Only these five videos have a dislike count; the other seven have no entry.
  const std::map<std::string, std::uint64_t> dislikes = {{"vid_rust_async", 1240},
                                                         {"vid_black_holes", 8400},
                                                         {"vid_donut", 2300},
                                                         {"vid_privacy", 3050},
                                                         {"vid_gpu", 410}};
  EXPECT_EQ(model.dislikes, dislikes);
  EXPECT_EQ(model.settings, model::default_settings());
  EXPECT_EQ(model.source_label, "offline — sample data");

  // Everything else is as in an empty library.
  model::Model rest = model;
  rest.videos.clear();
  rest.channels.clear();
  rest.subscriptions.clear();
  rest.queue.clear();
  rest.dislikes.clear();
  rest.source_label = model::initial_library_state().source_label;
  const model::Model empty = model::initial_library_state();
  EXPECT_EQ(rest.route, empty.route);
  EXPECT_TRUE(rest.playlists.empty() && rest.history().empty() && rest.liked.empty() && rest.notices().empty());
  EXPECT_FALSE(rest.source_live);
  EXPECT_TRUE(rest.community_thumbnails.empty() && rest.comment_likes.empty());
}

TEST(SampleConstructors, CopyTheCreatorAndSetFlags) {
  const model::Channel channel = make_sample_channel("ch_x", "X", "@x", "About X.", 5, true);
  // The arguments after the channel are not checked here. Only the title fields and the copied
  // creator fields are.
  const model::Video with_title = make_sample_video("v1", "LOUD", "quiet", channel, 1, "now", 2, "Cat", "d", 3, {}, {});
  // Passing a community title also sets dearrow_thumb, and passing std::nullopt leaves both unset.
  EXPECT_EQ(with_title.dearrow_title, std::optional<std::string>("quiet"));
  EXPECT_TRUE(with_title.dearrow_thumb);
  EXPECT_EQ(with_title.channel_id, "ch_x");
  EXPECT_EQ(with_title.channel_name, "X");
  EXPECT_EQ(with_title.channel_seed, "ch_x");
  const model::Video without = make_sample_video("v2", "t", std::nullopt, channel, 1, "now", 2, "Cat", "d", 3, {}, {});
  EXPECT_FALSE(without.dearrow_title.has_value() || without.dearrow_thumb);

  const model::Comment comment = make_sample_comment("Ann Lee", "AL", "hi", "now", 7);
  // A sample comment starts with no replies, unpinned and unhearted, with the likes passed in.
  EXPECT_EQ(comment.replies, 0u);
  EXPECT_FALSE(comment.pinned || comment.hearted);
  EXPECT_EQ(comment.likes, 7u);
}

}  // namespace
}  // namespace zuno::sample
