/*
 * Tests feed interleaving, the debug text of FeedSource and BackendError, and the default methods
 * of CatalogBackend. RecordingBackend implements only the required operations, logs each call as
 * "op:arg", and serves channel pages from a table. The defaults under test dispatch feed() by
 * source, fail playlist and stream resolution with fixed texts, and return no comments. They also
 * send popular_search to search, and build a subscription feed by fetching each channel and
 * interleaving the uploads.
 */
#include "src/api/catalog_backend.h"

#include <gtest/gtest.h>

#include <map>

#include "src/api/feeds.h"

namespace zuno::api {
namespace {

model::Video video(std::string id) {
  model::Video out;
  out.id = std::move(id);
  return out;
}

std::vector<model::Video> videos(std::initializer_list<const char*> ids) {
  std::vector<model::Video> out;
  for (const char* id : ids) out.push_back(video(id));
  return out;
}

std::vector<std::string> ids_of(const std::vector<model::Video>& list) {
  std::vector<std::string> ids;
  for (const model::Video& v : list) ids.push_back(v.id);
  return ids;
}

using Ids = std::vector<std::string>;

// Each round takes the next video from every list that still has one, so uneven lists give a1 b1
// c1, then a2 c2, then a3. Repeated ids are kept.
TEST(InterleaveFeeds, RoundRobinWithoutDuplicateRemoval) {
  struct Row {
    const char* name;
    std::vector<std::vector<model::Video>> lists;
    Ids expected;
  };
  const std::vector<Row> rows = {
      {"uneven lists",
       {videos({"a1", "a2", "a3"}), videos({"b1"}), videos({"c1", "c2"})},
       {"a1", "b1", "c1", "a2", "c2", "a3"}},
      {"no lists", {}, {}},
      {"empty lists only", {{}, {}}, {}},
      {"empty list in the middle", {videos({"a1", "a2"}), {}, videos({"c1"})}, {"a1", "c1", "a2"}},
      {"repeats kept", {videos({"x", "y"}), videos({"x"})}, {"x", "x", "y"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ids_of(interleave_feeds(row.lists)), row.expected);
  }
}

// String arguments are quoted with escapes, a subscription feed prints its ids as a bracketed
// list, and Trending has no argument.
TEST(FeedSourceDebug, VariantNameAndQuotedArgument) {
  const std::vector<std::pair<FeedSource, std::string>> rows = {
      {FeedSource::search("cats \"and\" dogs"), R"(Search("cats \"and\" dogs"))"},
      {FeedSource::video("abc"), R"(Video("abc"))"},
      {FeedSource::channel("UC1"), R"(Channel("UC1"))"},
      {FeedSource::related("x\ny"), R"(Related("x\ny"))"},
      {FeedSource::trending(), "Trending"},
      {FeedSource::subscription_feed({"UCa", "UCb"}), R"(SubscriptionFeed(["UCa", "UCb"]))"},
      {FeedSource::subscription_feed({}), "SubscriptionFeed([])"},
  };
  for (const auto& [source, expected] : rows) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(source.debug(), expected);
  }
}

TEST(BackendErrorForm, DisplaysItsTextAndDebugsAsTuple) {
  const BackendError error("search: \"boom\"");
  EXPECT_EQ(error.text(), "search: \"boom\"");
  EXPECT_EQ(error.debug(), R"(BackendError("search: \"boom\""))");
}

// Implements only the required operations and records every call; channel pages come from a table.
class RecordingBackend : public CatalogBackend {
 public:
  std::string_view name() const override { return "recording"; }
  BackendOutcome<BackendResult> search(std::string_view query) override {
    calls.push_back("search:" + std::string(query));
    return BackendResult::videos(videos({"s"}));
  }
  BackendOutcome<BackendResult> video(std::string_view id) override {
    calls.push_back("video:" + std::string(id));
    return BackendResult::video(api::video(std::string(id)));
  }
  BackendOutcome<BackendResult> channel(std::string_view id) override {
    calls.push_back("channel:" + std::string(id));
    auto found = channels.find(std::string(id));
    // An id missing from the table becomes a backend failure, which exercises the error path of
    // subscription_feed.
    if (found == channels.end()) return backend_fail("channel: unknown " + std::string(id));
    return found->second;
  }
  BackendOutcome<BackendResult> related(std::string_view id) override {
    calls.push_back("related:" + std::string(id));
    return BackendResult::videos(videos({"r"}));
  }
  BackendOutcome<BackendResult> trending() override {
    calls.push_back("trending");
    return BackendResult::videos(videos({"t1", "t2"}));
  }

  // Maps a channel id to the result that channel() returns for it.
  std::map<std::string, BackendResult> channels;
  Ids calls;
};

BackendResult page_of(std::initializer_list<const char*> ids) {
  return BackendResult::channel(ChannelPage{{}, videos(ids)});
}

TEST(CatalogBackendDefaults, FeedDispatchesToTheNamedOperation) {
  struct Row {
    FeedSource source;
    std::string call;
  };
  const std::vector<Row> rows = {
      {FeedSource::search("q"), "search:q"},   {FeedSource::video("v"), "video:v"},
      {FeedSource::channel("c"), "channel:c"}, {FeedSource::related("r"), "related:r"},
      {FeedSource::trending(), "trending"},    {FeedSource::subscription_feed({"c"}), "channel:c"},
  };
  // A fresh backend for each row leaves exactly one logged call. A subscription feed over one id
  // makes one channel call.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source.debug());
    RecordingBackend backend;
    backend.channels.emplace("c", page_of({"u"}));
    (void)backend.feed(row.source);
    EXPECT_EQ(backend.calls, Ids{row.call});
  }
  RecordingBackend backend;
  // Both calls go through the same backend, so the comparison also shows that feed adds nothing to
  // trending's result.
  EXPECT_EQ(backend.feed(FeedSource::trending()), backend.trending());
}

TEST(CatalogBackendDefaults, PlaylistsCommentsStreamsAndPopularSearch) {
  RecordingBackend backend;
  auto playlist = backend.playlist("PL");
  ASSERT_FALSE(playlist.has_value());
  EXPECT_EQ(playlist.error().text(), "this backend cannot resolve playlists");
  auto stream = backend.resolve_stream("v");
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().text(), "this backend cannot resolve a playback source");
  auto comments = backend.comments("v");
  ASSERT_TRUE(comments.has_value());
  EXPECT_TRUE(comments->empty());

  auto popular = backend.popular_search("music");
  // popular_search makes exactly one call, a search with the same query.
  EXPECT_EQ(backend.calls, Ids{"search:music"});
  EXPECT_EQ(popular, backend.search("music"));
}

TEST(CatalogBackendDefaults, SubscriptionFeed) {
  struct Row {
    const char* name;
    Ids channel_ids;
    std::optional<Ids> expected;  // none: fails with "no uploads across subscriptions"
  };
  // A channel that fails, has an empty page or returns something other than a channel page
  // contributes nothing. The feed fails only when ids were given and none contributed, while an
  // empty id list succeeds with no videos. For a, missing, b, the uploads interleave as a1, b1,
  // a2.
  const std::vector<Row> rows = {
      {"no ids", {}, Ids{}},
      {"uploads interleaved, failures hidden", {"a", "missing", "b"}, Ids{"a1", "b1", "a2"}},
      {"empty uploads and other kinds contribute nothing", {"empty", "video", "b"}, Ids{"b1"}},
      {"nothing contributed", {"missing", "empty", "video"}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingBackend backend;
    backend.channels.emplace("a", page_of({"a1", "a2"}));
    backend.channels.emplace("b", page_of({"b1"}));
    backend.channels.emplace("empty", page_of({}));
    backend.channels.emplace("video", BackendResult::video(video("not a page")));
    auto result = backend.subscription_feed(row.channel_ids);
    if (!row.expected) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), "no uploads across subscriptions");
      continue;
    }
    ASSERT_TRUE(result.has_value());
    // A successful subscription feed is a video list, so as_videos() must be non-null.
    ASSERT_NE(result->as_videos(), nullptr);
    EXPECT_EQ(ids_of(*result->as_videos()), *row.expected);
  }
}

}  // namespace
}  // namespace zuno::api
