// The client against answers the video service really gave (recorded by another project's test suite and
// kept in the shared data), served from a local server as the service would serve them.

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lib/innertube/client.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace zuno::innertube {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

// Each test registers recorded files on this fixture's server through serve, then makes one call
// through a Client built by client(). Every file goes through the same HTTP path, retries and
// parsing as a live answer.
class RecordedAnswers : public ::testing::Test {
 protected:
  // Every test here reads recorded answers: without the shared data it is skipped before it starts.
  void SetUp() override {
    if (!zuno::testing::shared_data_available()) GTEST_SKIP() << "shared data is missing";
  }

  // Serves the recorded file at the endpoint; a file missing from the shared data fails the test.
  void serve(const std::string& endpoint, const std::string& file, int status = 200) {
    // An empty body is taken to mean the file is missing. ADD_FAILURE lets the test go on, so the
    // route is still registered with the empty body.
    const std::string body = zuno::testing::read_shared_data("innertube/" + file);
    if (body.empty()) ADD_FAILURE() << "shared data innertube/" << file << " is missing";
    // The handler captures body and status by value, so it stays valid after serve returns.
    server.route("/youtubei/v1/" + endpoint,
                 [body, status](const ReceivedRequest&) { return HttpReply::text(status, body, "application/json"); });
  }

  // Builds a new Client pointed at this fixture's server each time it is called. The 1 ms retry
  // delay keeps any retries short.
  Client client() const {
    ClientOptions options;
    options.base_url = server.url("/youtubei/v1");
    options.timeout = 10s;
    options.retry_delay = 1ms;
    return Client(options);
  }

  HttpTestServer server;
};

// Copies only the VideoItem alternatives out of the search variant, in order, dropping channel and
// playlist rows.
std::vector<VideoItem> videos_of(const SearchResult& result) {
  std::vector<VideoItem> videos;
  for (const SearchItem& item : result.items) {
    if (const auto* video = std::get_if<VideoItem>(&item)) videos.push_back(*video);
  }
  return videos;
}

// A linear search by id. The returned pointer points into the given vector, so it is valid only
// while that vector lives unchanged. The result is nullptr when no video has the id.
const VideoItem* find_video(const std::vector<VideoItem>& videos, const std::string& id) {
  const auto it = std::find_if(videos.begin(), videos.end(), [&id](const VideoItem& v) { return v.id == id; });
  return it == videos.end() ? nullptr : &*it;
}

TEST_F(RecordedAnswers, SearchListsTheResultVideosWithoutTheInterleavedShelves) {
  serve("search", "search_videos.json");
  const auto result = client().search("test");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::vector<VideoItem> videos = videos_of(*result);
  // 22 entries, two of them shelves ("Popular in Lyon", "Channels new to you") that are not results.
  ASSERT_EQ(result->items.size(), 20u);
  ASSERT_EQ(videos.size(), 20u);
  EXPECT_EQ(find_video(videos, "YuumdQCliwQ"), nullptr);

  const VideoItem& first = videos[0];
  EXPECT_EQ(first.id, "Z8KYabgkMbw");
  EXPECT_EQ(first.title, "Blind Test TOUT GENRE | 140 extraits");
  ASSERT_TRUE(first.channel.has_value());
  EXPECT_EQ(first.channel->id, "UCuEBTg6pcG7s3PpPGRtFKQA");
  EXPECT_EQ(first.channel->name, "Blind Test & Chill");
  ASSERT_EQ(first.channel->avatar.size(), 1u);
  // The whole Image is compared, so the URL must match byte for byte along with the 68 by 68 size.
  EXPECT_EQ(first.channel->avatar[0],
            (Image{"https://yt3.ggpht.com/C4_UVIJWE72HNx2i-vqEPbseoMp_WJporYg2oJSz9dRb26t5Wpn5YwfQbuDe292dp_1N5YE8="
                   "s68-c-k-c0x00ffffff-no-rj",
                   68, 68}));
  EXPECT_FALSE(first.channel->verified);
  EXPECT_EQ(first.length, 2840u);
  EXPECT_EQ(first.view_count, 390201u);
  EXPECT_EQ(first.publish_date_txt, "9 months ago");
  ASSERT_TRUE(first.short_description.has_value());
  // Only the start of the description is compared, since the full snippet is long.
  EXPECT_TRUE(first.short_description->starts_with("Bienvenue sur ce Blind Test Tout Genre! 140 extrait"));
  ASSERT_EQ(first.thumbnails.size(), 2u);
  EXPECT_EQ(first.thumbnails[1].width, 720u);
  EXPECT_EQ(first.thumbnails[1].height, 404u);
  EXPECT_FALSE(first.is_live);

  const VideoItem* verified = find_video(videos, "UEQSkaqrMZA");
  ASSERT_NE(verified, nullptr);
  EXPECT_EQ(verified->channel->name, "8K Earth");
  EXPECT_TRUE(verified->channel->verified);
  // A stream that has ended is an ordinary video with a length.
  const VideoItem* streamed = find_video(videos, "cguSj5lvNto");
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(streamed->publish_date_txt, "Streamed 14 minutes ago");
  EXPECT_EQ(streamed->length, 7340u);
  EXPECT_FALSE(streamed->is_live);
}

TEST_F(RecordedAnswers, VideoDetailsCarryTheWatchPageAndItsRelatedVideos) {
  serve("next", "next_video_details.json");
  const auto details = client().video_details("M4gD1WSo5mA");
  ASSERT_TRUE(details.has_value()) << details.error().message();
  EXPECT_EQ(details->id, "M4gD1WSo5mA");
  EXPECT_EQ(details->title,
            "William Fisher, CopyrightX: Lecture 3.2, The Subject Matter of Copyright: Drama and choreography");
  EXPECT_EQ(details->channel.id, "UCuLGmD72gJDBwmLw06X58SA");
  EXPECT_EQ(details->channel.name, "The Berkman Klein Center for Internet & Society");
  ASSERT_EQ(details->channel.avatar.size(), 3u);
  EXPECT_EQ(details->channel.avatar[2].url,
            "https://yt3.ggpht.com/ytc/AIdro_krAkkJCCdO7F012_tlFVc-1xZoKHFvw7w_ye-S8Omo2A=s176-c-k-c0x00ffffff-no-rj");
  EXPECT_EQ(details->channel_subscriber_count, 23200u);
  EXPECT_EQ(details->view_count, 12916u);
  EXPECT_EQ(details->like_count, 72u);
  EXPECT_EQ(details->publish_date_txt, "28 Jan 2015");
  EXPECT_FALSE(details->is_live);
  // The description's links lead through the site's redirector; the text carries their targets.
  EXPECT_EQ(details->description,
            "The terms on which this lecture may be used or modified are available at "
            "http://copyx.org/permission.\n\nThe lecture was prepared for a Harvard Law School course on Copyright "
            "Law, and for the CopyrightX course, offered under the auspices of HarvardX. Information concerning "
            "both courses can be found at http://copyx.org/.");
  // Comments are turned off for this video.
  EXPECT_EQ(details->comments_continuation, "");

  // All 20 related videos must come through. The first is checked field by field and the rows
  // below by id.
  ASSERT_EQ(details->recommended.size(), 20u);
  const VideoItem& first = details->recommended[0];
  EXPECT_EQ(first.id, "2GGE_ToREPw");
  EXPECT_EQ(first.title, "William Fisher, CopyrightX: Lecture 3.3, The Subject Matter of Copyright: Music");
  ASSERT_TRUE(first.channel.has_value());
  EXPECT_EQ(first.channel->id, "UCuLGmD72gJDBwmLw06X58SA");
  EXPECT_EQ(first.channel->name, "The Berkman Klein Center for Internet & Society");
  ASSERT_EQ(first.channel->avatar.size(), 1u);
  EXPECT_EQ(first.length, 1446u);
  EXPECT_EQ(first.view_count, 21000u);
  EXPECT_EQ(first.publish_date_txt, "11 years ago");
  ASSERT_EQ(first.thumbnails.size(), 2u);
  EXPECT_EQ(first.thumbnails[1].width, 336u);

  // Each row fixes one related video's channel, verification mark, length and view count.
  // find_video looks each row up by id, so the rows do not depend on order.
  struct Row {
    std::string id;
    std::string channel_id;
    std::string channel_name;
    bool verified;
    std::uint32_t length;
    std::uint64_t views;
  };
  for (const Row& row : std::vector<Row>{
           {"Unzc731iCUY", "UCEBb1b_L6zDS3xTUrIALZOw", "MIT OpenCourseWare", false, 3823, 22000000},
           {"WabD6tGz-Dc", "UC8bTQzxgvKkXDAaWkeuUlkg", "Trevor Noah", true, 771, 2700000},
           // Made by two channels together: the first of them.
           {"F3fCktnkBbc", "UCLv7Gzc3VTO6ggFlXY0sOyw", "Harvard University", true, 1494, 1100000},
           {"Y4hlF7UUp3M", "UCTz5mXn6sfgduWKZFsaFgfQ", "SMARTGUY\xC2\xAE", false, 95, 21},
       }) {
    SCOPED_TRACE(row.id);
    const VideoItem* video = find_video(details->recommended, row.id);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->channel.has_value());
    EXPECT_EQ(video->channel->id, row.channel_id);
    EXPECT_EQ(video->channel->name, row.channel_name);
    EXPECT_EQ(video->channel->verified, row.verified);
    EXPECT_EQ(video->length, row.length);
    EXPECT_EQ(video->view_count, row.views);
  }
}

// The route answers with the same recorded file whatever token is sent. The rows follow answer
// order and index page->items directly.
TEST_F(RecordedAnswers, CommentsComeFromTheEntitiesTheThreadsPointAt) {
  serve("next", "comments_next_continuation.json");
  const auto page = client().comments("Eg0SC0QwMEF1N2szaTZvGAYyJSIRIgtEMDBBdTdrM2k2bzAAeAJCEGNvbW1lbnRzLXNlY3Rpb24=");
  ASSERT_TRUE(page.has_value()) << page.error().message();
  ASSERT_EQ(page->items.size(), 3u);
  struct Row {
    std::string id;
    std::string author;
    std::string author_id;
    std::string text_start;
    std::uint64_t likes;
    std::string time;
    bool hearted;
  };
  const std::vector<Row> rows = {
      {"Ugj1yo5xTCQt9HgCoAEC", "@Nicky-mg4up", "UCohokzP8kjo7mUmEvtLl91Q", "Category: Education (now in 1080p)", 1,
       "9 years ago", true},
      {"Ugyupvm3YjcpQ5RLtbp4AaABAg", "@LicensedTaddus", "UCJap57mF1TrJ9yfpLb8cJlA", "10/10", 0, "6 years ago", false},
      {"UgiMBVVB9XkcTHgCoAEC", "@Triggerhappyfan-cx7iy", "UCLtKwxhwuQJw9e5gSTQ1ZGg",
       "What are you doing with your life\n\n", 0, "9 years ago", false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Comment& comment = page->items[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(comment.id, row.id);
    ASSERT_TRUE(comment.author.has_value());
    EXPECT_EQ(comment.author->name, row.author);
    EXPECT_EQ(comment.author->id, row.author_id);
    EXPECT_EQ(comment.author->avatar.size(), 1u);
    // Comment texts run long, so only their start is compared, and the full text is printed on
    // failure.
    EXPECT_TRUE(comment.text.starts_with(row.text_start)) << comment.text;
    EXPECT_EQ(comment.like_count, row.likes);
    EXPECT_EQ(comment.publish_date_txt, row.time);
    EXPECT_EQ(comment.hearted, row.hearted);
    EXPECT_FALSE(comment.pinned);
    EXPECT_EQ(comment.reply_count, 0u);
  }
}

TEST_F(RecordedAnswers, ChannelVideosTabCarriesTheChannelAndNamesItOnEveryVideo) {
  serve("browse", "channel_videos_browse.json");
  const auto channel = client().channel_videos("UCTwECeGqMZee77BjdoYtI2Q");
  ASSERT_TRUE(channel.has_value()) << channel.error().message();
  EXPECT_EQ(channel->id, "UCTwECeGqMZee77BjdoYtI2Q");
  EXPECT_EQ(channel->name, "Creative Commons");
  EXPECT_EQ(channel->handle, "@creativecommons");
  EXPECT_EQ(channel->subscriber_count, 8840u);
  EXPECT_FALSE(channel->verified);
  EXPECT_TRUE(channel->description.starts_with("A nonprofit building a vibrant, collaborative global commons"));
  EXPECT_TRUE(channel->description.ends_with("Image: Lukas Schlagenhauf (CC BY-ND 2.0)"));
  // Any avatar 900 wide is enough, so the check does not depend on the order or number of avatar
  // sizes.
  const bool has_large_avatar = std::any_of(channel->avatar.begin(), channel->avatar.end(),
                                            [](const Image& image) { return image.width == 900; });
  EXPECT_TRUE(has_large_avatar);

  ASSERT_EQ(channel->videos.items.size(), 30u);
  EXPECT_TRUE(channel->videos.continuation.starts_with("4qmFsgLZCRIYVUNUd0VDZUdxTVplZT"));
  const VideoItem& first = channel->videos.items[0];
  EXPECT_EQ(first.id, "BD-LB23rRBE");
  EXPECT_TRUE(first.title.starts_with("Expert Panel III: Global Persp"));
  EXPECT_EQ(first.length, 4054u);
  EXPECT_EQ(first.view_count, 28u);
  EXPECT_EQ(first.publish_date_txt, "13 days ago");
  EXPECT_EQ(first.thumbnails.size(), 4u);
  // Every video on the tab must carry the channel's id and name, along with both a length and a
  // view count.
  for (const VideoItem& video : channel->videos.items) {
    SCOPED_TRACE(video.id);
    ASSERT_TRUE(video.channel.has_value());
    EXPECT_EQ(video.channel->id, "UCTwECeGqMZee77BjdoYtI2Q");
    EXPECT_EQ(video.channel->name, "Creative Commons");
    EXPECT_TRUE(video.length.has_value());
    EXPECT_TRUE(video.view_count.has_value());
  }
  const VideoItem* thousands = find_video(channel->videos.items, "_IBTfklg8q0");
  ASSERT_NE(thousands, nullptr);
  EXPECT_EQ(thousands->view_count, 3100u);
}

// A continuation page returns 30 more videos and a fresh token. Its videos carry no channel,
// unlike the first page of the tab.
TEST_F(RecordedAnswers, ChannelVideosContinuationAppendsTheNextPage) {
  serve("browse", "channel_videos_browse_cont.json");
  const auto page = client().video_continuation("4qmFsgLZCRIYVUNUd0VDZUdxTVplZT");
  ASSERT_TRUE(page.has_value()) << page.error().message();
  ASSERT_EQ(page->items.size(), 30u);
  EXPECT_TRUE(page->continuation.starts_with("4qmFsgLBGBIYVUNUd0VDZUdxTVplZT"));
  const VideoItem& first = page->items[0];
  EXPECT_EQ(first.id, "CIFHx7_z3Vc");
  EXPECT_EQ(first.length, 3601u);
  EXPECT_EQ(first.view_count, 117u);
  EXPECT_EQ(first.publish_date_txt, "1 year ago");
  // A continuation does not name the channel again.
  EXPECT_FALSE(first.channel.has_value());
  // Beyond the first entry, this one checks a long length and a rounded view count in the same
  // page.
  const VideoItem* longest = find_video(page->items, "_l3flRfUX9A");
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(longest->length, 5453u);
  EXPECT_EQ(longest->view_count, 1000u);
}

// The playlist's owner, count and thumbnails come from its header. The entries take the owner as
// their channel.
TEST_F(RecordedAnswers, PlaylistCarriesItsOwnerCountAndEntries) {
  serve("browse", "playlist_browse.json");
  const auto playlist = client().playlist("PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh");
  ASSERT_TRUE(playlist.has_value()) << playlist.error().message();
  EXPECT_EQ(playlist->id, "PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh");
  EXPECT_EQ(playlist->title, "C++ Template Metaprogramming");
  ASSERT_TRUE(playlist->channel.has_value());
  EXPECT_EQ(playlist->channel->id, "UCQCZ3qqDuojo9w9BrEE5nhw");
  EXPECT_EQ(playlist->channel->name, "BitsOfQ");
  EXPECT_EQ(playlist->video_count, 14u);
  ASSERT_EQ(playlist->thumbnails.size(), 4u);
  EXPECT_TRUE(playlist->thumbnails[3].url.starts_with("https://i.ytimg.com/vi/VBI6TSo8Zog/hqdefault.jpg"));

  ASSERT_EQ(playlist->videos.items.size(), 14u);
  // The first three ids must appear in answer order, showing the entries are not reordered.
  const std::vector<std::string> first_ids = {"VBI6TSo8Zog", "_yqIdYBdyPo", "GusZ4P_iTks"};
  for (std::size_t i = 0; i < first_ids.size(); ++i) EXPECT_EQ(playlist->videos.items[i].id, first_ids[i]);
  const VideoItem& first = playlist->videos.items[0];
  EXPECT_EQ(first.title, "Intro to Template Metaprogramming - Template Metaprogramming in C++ - E1");
  EXPECT_EQ(first.length, 1015u);
  EXPECT_EQ(first.view_count, 33000u);
  EXPECT_EQ(first.publish_date_txt, "4 years ago");
  // The entries name no creator of their own: the owner's.
  ASSERT_TRUE(first.channel.has_value());
  EXPECT_EQ(first.channel->id, "UCQCZ3qqDuojo9w9BrEE5nhw");
  EXPECT_EQ(playlist->videos.items[2].view_count, 7700u);
}

// The trending shelf must give 49 videos. The first and last are checked to confirm that none are
// cut off at either end.
TEST_F(RecordedAnswers, TrendingOf2025ListsTheShelfsVideos) {
  serve("browse", "trending_FEtrending_2025-07.json");
  const auto page = client().trending();
  ASSERT_TRUE(page.has_value()) << page.error().message();
  ASSERT_EQ(page->items.size(), 49u);
  const VideoItem& first = page->items[0];
  EXPECT_EQ(first.id, "CgCVZdcKcqY");
  EXPECT_EQ(first.title, "BLACKPINK - \xE2\x80\x98\xEB\x9B\xB0\xEC\x96\xB4(JUMP)\xE2\x80\x99 M/V");
  ASSERT_TRUE(first.channel.has_value());
  EXPECT_EQ(first.channel->id, "UCOmHUn--16B90oW2L6FRR3A");
  EXPECT_EQ(first.channel->name, "BLACKPINK");
  // An artist's note counts as a verification mark.
  EXPECT_TRUE(first.channel->verified);
  EXPECT_EQ(first.length, 194u);
  EXPECT_EQ(first.view_count, 33295051u);
  EXPECT_EQ(first.publish_date_txt, "1 day ago");
  EXPECT_EQ(page->items.back().id, "PThL73iV-5E");
  EXPECT_EQ(page->items.back().view_count, 931888u);
}

// The recorded 400 body carries the service's error message. The client must add that message to
// the error and must not try again, so one request is recorded.
TEST_F(RecordedAnswers, TrendingOf2026IsAnHttp400WithTheServicesMessageAndNoRetry) {
  serve("browse", "trending_FEtrending_400.json", 400);
  const auto page = client().trending();
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().message(), "HTTP status 400 from 127.0.0.1: Request contains an invalid argument.");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The requested id becomes the channel id, while each video keeps its own creator, which here
// differs from the requested channel.
TEST_F(RecordedAnswers, LiveChannelListsStreamsWithViewersAndNoLength) {
  serve("browse", "live_kiosk_browse.json");
  const auto channel = client().channel_videos("UC4R8DWoMoI7CAwX8_LjQHig");
  ASSERT_TRUE(channel.has_value()) << channel.error().message();
  // The page has no channel metadata: the requested id and the page's title stand in.
  EXPECT_EQ(channel->id, "UC4R8DWoMoI7CAwX8_LjQHig");
  EXPECT_EQ(channel->name, "Live");
  ASSERT_EQ(channel->videos.items.size(), 15u);
  const VideoItem& first = channel->videos.items[0];
  EXPECT_EQ(first.id, "_nEoaPotcYM");
  EXPECT_TRUE(first.is_live);
  EXPECT_EQ(first.view_count, 581u);
  EXPECT_FALSE(first.length.has_value());
  EXPECT_FALSE(first.publish_date_txt.has_value());
  ASSERT_TRUE(first.channel.has_value());
  EXPECT_EQ(first.channel->id, "UCoMdktPbSTixAyNGwb-UYkQ");
  EXPECT_EQ(first.channel->name, "Sky News");
  EXPECT_TRUE(first.channel->verified);
  EXPECT_EQ(channel->videos.items[1].view_count, 6857u);
  // The one finished stream among them.
  const VideoItem* ended = find_video(channel->videos.items, "Mc7nUCxiDHo");
  ASSERT_NE(ended, nullptr);
  EXPECT_FALSE(ended->is_live);
  EXPECT_EQ(ended->view_count, 6642u);
  EXPECT_EQ(ended->publish_date_txt, "Streamed 4 minutes ago");
  // Of the 15 videos, 14 are live, so exactly one finished stream is read as an ordinary video.
  EXPECT_EQ(std::count_if(channel->videos.items.begin(), channel->videos.items.end(),
                          [](const VideoItem& v) { return v.is_live; }),
            14);
}

}  // namespace
}  // namespace zuno::innertube
