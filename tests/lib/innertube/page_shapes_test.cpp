// The readers on small answers of our own: the page shapes and broken fields the recorded answers do not
// show (channel and playlist search rows, hidden like counts, links in texts, pinned comments, verified
// channel headers, playlists without an owner).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lib/innertube/response_parser.h"

namespace zuno::innertube {
namespace {

// Reads a file from the fixtures directory under the source tree in binary mode, keeping the
// file's bytes unchanged. A file that cannot be opened yields an empty string rather than an
// exception.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZUNO_SOURCE_DIR) / "tests/lib/innertube/fixtures" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each kept row is checked at its fixed index in answer order. A row wrongly kept or dropped
// therefore shifts every later assertion and fails them.
TEST(PageShapes, SearchKeepsChannelsAndPlaylistsInEveryShapeAndSkipsWhatCannotBeOpened) {
  const auto result = parse_search(fixture("search_mixed.json"));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(result->items.size(), 7u);

  const auto* handle_era = std::get_if<ChannelItem>(&result->items[0]);
  ASSERT_NE(handle_era, nullptr);
  EXPECT_EQ(handle_era->id, "UChandleera0000000000001");
  EXPECT_EQ(handle_era->name, "Handle Era");
  // Since handles exist the subscriber line holds the handle, the video-count line the subscribers.
  EXPECT_EQ(handle_era->handle, "@handleera");
  EXPECT_EQ(handle_era->subscriber_count, 1200000u);
  EXPECT_EQ(handle_era->short_description, "Videos about cats");
  EXPECT_TRUE(handle_era->verified);
  ASSERT_EQ(handle_era->avatar.size(), 2u);
  // Image compares URL, width and height together. The scheme-relative URL is kept exactly as
  // given, not completed with a scheme.
  EXPECT_EQ(handle_era->avatar[1], (Image{"//yt3.ggpht.com/handle=s176", 176, 176}));

  const auto* old_style = std::get_if<ChannelItem>(&result->items[1]);
  ASSERT_NE(old_style, nullptr);
  EXPECT_EQ(old_style->handle, "@oldstyle");
  EXPECT_EQ(old_style->subscriber_count, 532000u);
  EXPECT_FALSE(old_style->verified);

  // The renderer and lockup shapes for playlists must yield the same fields: id, title, video
  // count, owning channel and thumbnails.
  const auto* renderer = std::get_if<PlaylistItem>(&result->items[2]);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->id, "PLrenderer");
  EXPECT_EQ(renderer->title, "Renderer Playlist");
  EXPECT_EQ(renderer->video_count, 12u);
  ASSERT_TRUE(renderer->channel.has_value());
  EXPECT_EQ(renderer->channel->id, "UCowner10000000000000000");
  EXPECT_EQ(renderer->channel->name, "Owner One");
  ASSERT_EQ(renderer->thumbnails.size(), 1u);

  const auto* lockup = std::get_if<PlaylistItem>(&result->items[3]);
  ASSERT_NE(lockup, nullptr);
  EXPECT_EQ(lockup->id, "PLlockup");
  EXPECT_EQ(lockup->title, "Lockup Playlist");
  EXPECT_EQ(lockup->video_count, 1024u);
  ASSERT_TRUE(lockup->channel.has_value());
  EXPECT_EQ(lockup->channel->id, "UCowner20000000000000000");
  EXPECT_EQ(lockup->channel->name, "Owner Two");
  ASSERT_EQ(lockup->thumbnails.size(), 1u);
  EXPECT_EQ(lockup->thumbnails[0].url, "https://i.ytimg.com/vi/bbbbbbbbbbb/hqdefault.jpg");

  // A mix names artists, not an owning channel.
  const auto* mix = std::get_if<PlaylistItem>(&result->items[4]);
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->id, "RDmix");
  EXPECT_FALSE(mix->channel.has_value());
  EXPECT_FALSE(mix->video_count.has_value());

  // A live row has a view count but no length. Its channel has a name and an empty id, rather than
  // no channel at all.
  const auto* live = std::get_if<VideoItem>(&result->items[5]);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->id, "livelive001");
  EXPECT_TRUE(live->is_live);
  EXPECT_EQ(live->view_count, 1234u);
  EXPECT_FALSE(live->length.has_value());
  ASSERT_TRUE(live->channel.has_value());
  EXPECT_EQ(live->channel->name, "Streamer");
  EXPECT_EQ(live->channel->id, "");

  // Shelves and shorts are not results; the malformed rows and the row without an id are left out.
  const auto* last = std::get_if<VideoItem>(&result->items[6]);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->id, "lockupvid01");
  EXPECT_EQ(last->title, "Lockup video");
  EXPECT_FALSE(last->channel.has_value());
}

// The second argument is the requested id. Here the answer names its own video, so abcdefghijk
// wins over "requested".
TEST(PageShapes, WatchPageWithHiddenLikesLinksAndComments) {
  const auto details = parse_video_details(fixture("next_full.json"), "requested");
  ASSERT_TRUE(details.has_value()) << details.error().message();
  EXPECT_EQ(details->id, "abcdefghijk");
  EXPECT_EQ(details->title, "Live launch");
  EXPECT_TRUE(details->is_live);
  EXPECT_EQ(details->view_count, 1234u);
  // Hidden likes leave like_count empty rather than zero.
  EXPECT_FALSE(details->like_count.has_value());
  EXPECT_EQ(details->publish_date_txt, "Started streaming 2 hours ago");
  EXPECT_EQ(details->channel.id, "UCspace00000000000000000");
  EXPECT_EQ(details->channel.name, "Space Agency");
  EXPECT_TRUE(details->channel.verified);
  EXPECT_EQ(details->channel_subscriber_count, 1500000u);
  EXPECT_EQ(details->comments_continuation, "COMMENTS_TOKEN");
  // Offsets count UTF-16 units (the rocket is two); links within the site get the site's origin, the
  // redirector gives way to its target; a link past the end and one that is not http(s) leave the text.
  EXPECT_EQ(details->description,
            "\xF0\x9F\x9A\x80 Launch at https://www.youtube.com/watch?v=abcdefghijk&t=83s with "
            "https://www.youtube.com/hashtag/space, see https://example.org/x?a=1 and https://www.youtube.com/@friend");

  ASSERT_EQ(details->recommended.size(), 1u);
  const VideoItem& related = details->recommended[0];
  EXPECT_EQ(related.id, "compact0001");
  EXPECT_EQ(related.title, "Compact one");
  EXPECT_EQ(related.length, 3723u);
  EXPECT_EQ(related.view_count, 1000u);
  EXPECT_EQ(related.publish_date_txt, "2 days ago");
  ASSERT_TRUE(related.channel.has_value());
  EXPECT_EQ(related.channel->id, "UCother00000000000000000");
  ASSERT_EQ(related.channel->avatar.size(), 1u);
}

// An answer without the primary video info is an error. One that has the info but no video id
// takes the requested id instead. When the results hold no comments token, the token is taken from
// the comments engagement panel.
TEST(PageShapes, WatchPageAnswersWithoutTheVideoOrWithThePanelsToken) {
  const auto missing = parse_video_details(
      R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[]}}}}})", "gone");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "the video is unavailable");

  const auto panel = parse_video_details(R"({
    "contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[
      {"videoPrimaryInfoRenderer":{"title":{"simpleText":"T"}}}]}}}},
    "engagementPanels":[
      {"engagementPanelSectionListRenderer":{"panelIdentifier":"engagement-panel-structured-description"}},
      {"engagementPanelSectionListRenderer":{"panelIdentifier":"engagement-panel-comments-section",
        "content":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[
          {"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"PANEL"}}}}]}}]}}}}]})",
                                         "fallback");
  ASSERT_TRUE(panel.has_value()) << panel.error().message();
  EXPECT_EQ(panel->id, "fallback");
  EXPECT_EQ(panel->title, "T");
  EXPECT_EQ(panel->comments_continuation, "PANEL");
  // Missing fields stay empty or blank: no view count and no channel name are invented.
  EXPECT_FALSE(panel->view_count.has_value());
  EXPECT_TRUE(panel->channel.name.empty());
}

// The pinned comment carries every field. The second comment shows the defaults: absent author and
// like count stay empty, reply_count falls to 0, and both pinned and hearted are false.
TEST(PageShapes, CommentsWithPinsHeartsRepliesAndMissingParts) {
  const auto page = parse_comments(fixture("comments_shapes.json"));
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_EQ(page->continuation, "NEXT_PAGE");
  // The thread whose entity is missing carries nothing and is left out.
  ASSERT_EQ(page->items.size(), 2u);

  const Comment& pinned = page->items[0];
  EXPECT_EQ(pinned.id, "Ugpinned");
  ASSERT_TRUE(pinned.author.has_value());
  EXPECT_EQ(pinned.author->name, "@creator");
  EXPECT_EQ(pinned.author->id, "UCcreator");
  EXPECT_TRUE(pinned.author->verified);
  ASSERT_EQ(pinned.author->avatar.size(), 1u);
  EXPECT_EQ(pinned.author->avatar[0].url, "https://yt3.ggpht.com/c=s88");
  // The link inside the comment appears as a full site URL within the text, with the emoji kept as
  // UTF-8.
  EXPECT_EQ(pinned.text, "See https://www.youtube.com/watch?v=abcdefghijk&t=42s \xF0\x9F\x98\x80 ok");
  EXPECT_EQ(pinned.like_count, 1200u);
  EXPECT_EQ(pinned.publish_date_txt, "2 days ago (edited)");
  EXPECT_TRUE(pinned.pinned);
  EXPECT_TRUE(pinned.hearted);
  EXPECT_EQ(pinned.reply_count, 12u);

  const Comment& bare = page->items[1];
  EXPECT_EQ(bare.id, "Ugnoauthor");
  EXPECT_FALSE(bare.author.has_value());
  EXPECT_EQ(bare.text, "no author here");
  EXPECT_FALSE(bare.like_count.has_value());
  EXPECT_EQ(bare.reply_count, 0u);
  EXPECT_FALSE(bare.pinned);
  EXPECT_FALSE(bare.hearted);
}

// Only the selected tab's videos are read. Header fields come from the channel metadata, and a
// video without its own creator is given the channel as its creator.
TEST(PageShapes, ChannelHeaderWithVerificationMarkAndTheSelectedTabOnly) {
  const auto channel = parse_channel_videos(fixture("channel_shapes.json"), "requested");
  ASSERT_TRUE(channel.has_value()) << channel.error().message();
  EXPECT_EQ(channel->id, "UCverified00000000000000");
  EXPECT_EQ(channel->name, "Verified Maker");
  EXPECT_EQ(channel->handle, "@verifiedmaker");
  EXPECT_EQ(channel->subscriber_count, 1230000u);
  EXPECT_TRUE(channel->verified);
  EXPECT_EQ(channel->description, "Full description");
  ASSERT_EQ(channel->avatar.size(), 1u);
  EXPECT_EQ(channel->videos.continuation, "MORE_VIDEOS");

  ASSERT_EQ(channel->videos.items.size(), 2u);
  const VideoItem& own = channel->videos.items[0];
  EXPECT_EQ(own.id, "gridvideo01");
  // Zero views is a value, not a missing one.
  EXPECT_EQ(own.view_count, 0u);
  EXPECT_EQ(own.length, 600u);
  EXPECT_EQ(own.publish_date_txt, "1 minute ago");
  ASSERT_TRUE(own.channel.has_value());
  EXPECT_EQ(own.channel->id, "UCverified00000000000000");
  EXPECT_EQ(own.channel->name, "Verified Maker");
  EXPECT_TRUE(own.channel->verified);
  // A video that names its own creator keeps it.
  ASSERT_TRUE(channel->videos.items[1].channel.has_value());
  EXPECT_EQ(channel->videos.items[1].channel->id, "UCguest00000000000000000");
}

// A playlist with no owner keeps an empty channel and video_count and still reads its entries. An
// entry that names no creator gets no channel, because there is no owner to fall back on.
TEST(PageShapes, PlaylistWithoutOwnerInTheListRendererShape) {
  const auto playlist = parse_playlist(fixture("playlist_shapes.json"), "PLownerless");
  ASSERT_TRUE(playlist.has_value()) << playlist.error().message();
  EXPECT_EQ(playlist->id, "PLownerless");
  EXPECT_EQ(playlist->title, "Ownerless list");
  EXPECT_FALSE(playlist->channel.has_value());
  EXPECT_FALSE(playlist->video_count.has_value());
  ASSERT_EQ(playlist->thumbnails.size(), 1u);
  EXPECT_EQ(playlist->thumbnails[0].url, "https://i.ytimg.com/vi/ccccccccccc/hqdefault.jpg");
  EXPECT_EQ(playlist->videos.continuation, "MORE_ENTRIES");

  ASSERT_EQ(playlist->videos.items.size(), 2u);
  const VideoItem& first = playlist->videos.items[0];
  EXPECT_EQ(first.id, "ccccccccccc");
  EXPECT_EQ(first.length, 61u);
  EXPECT_EQ(first.view_count, 1500000u);
  EXPECT_EQ(first.publish_date_txt, "3 weeks ago");
  ASSERT_TRUE(first.channel.has_value());
  EXPECT_EQ(first.channel->id, "UCuploader00000000000000");
  const VideoItem& second = playlist->videos.items[1];
  EXPECT_EQ(second.title, "Second entry");
  EXPECT_EQ(second.length, 125u);
  EXPECT_FALSE(second.channel.has_value());
  EXPECT_FALSE(second.view_count.has_value());
}

// Each reader must turn members of the wrong type into empty values rather than errors.
// parse_video_details is the exception: with no video found it fails, as it does for the missing
// video above.
TEST(PageShapes, WrongTypesEverywhereGiveEmptyValuesNotErrors) {
  // Every member the readers look at, with the wrong type.
  const std::string wrong =
      R"({"contents": [], "metadata": "x", "header": 5, "sidebar": {"playlistSidebarRenderer": {"items": {}}},
    "onResponseReceivedActions": {"a": 1}, "onResponseReceivedEndpoints": "y", "frameworkUpdates": []})";
  // value() is called unguarded, so each line also requires that reader to return success.
  EXPECT_TRUE(parse_search(wrong).value().items.empty());
  EXPECT_TRUE(parse_comments(wrong).value().items.empty());
  EXPECT_TRUE(parse_trending(wrong).value().items.empty());
  EXPECT_TRUE(parse_video_page(wrong).value().items.empty());
  // When the answer names nothing, the requested id is kept as the id, for both the channel and
  // the playlist below.
  const ChannelVideos channel = parse_channel_videos(wrong, "UCx000000000000000000000").value();
  EXPECT_EQ(channel.id, "UCx000000000000000000000");
  EXPECT_TRUE(channel.name.empty());
  EXPECT_TRUE(channel.videos.items.empty());
  const Playlist playlist = parse_playlist(wrong, "PLx").value();
  EXPECT_EQ(playlist.id, "PLx");
  EXPECT_TRUE(playlist.title.empty());
  EXPECT_FALSE(parse_video_details(wrong, "v").has_value());
}

}  // namespace
}  // namespace zuno::innertube
