// The trending, live search, yt-dlp and avatar probes against a stand-in yt-dlp and the service's internal
// API on 127.0.0.1: every printed line, the stream it goes to, and the exit status.

#include "src/main/probes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/main/probe_fixtures.h"

namespace zuno::main {
namespace {

using namespace testing;
using zuno::testing::HttpReply;

// The quotes in this title are printed as they are in the composed-feed line, not escaped.
const std::string NEWS_TOP = "Breaking \"news\"";

class ProbeTest : public ::testing::Test {
 protected:
  // Built anew for each probe call; the image lambdas capture this, so the services must not
  // outlive the fixture.
  DiagnosticServices services() {
    DiagnosticServices s = offline_services(ytdlp.runner(), live.server().url("/youtubei/v1"));
    s.make_image_fetch = [this] { return local_image_fetch(images); };
    s.make_image_store = [this] {
      return std::make_shared<vesk_ui::image_store::ImageStore>(local_image_fetch(images), platform_decoding());
    };
    return s;
  }
  // The bodies of the requests the live server received on one path, used to count the search
  // calls a probe made.
  std::vector<std::string> live_requests(std::string_view path) {
    std::vector<std::string> bodies;
    for (const auto& request : live.server().requests()) {
      if (request.path == path) bodies.push_back(request.body);
    }
    return bodies;
  }

  FakeYtDlp ytdlp;
  FakeLiveService live;
  zuno::testing::HttpTestServer images;
};

// Rows 1 to count, each with channel id "UCchan" padded with zeros to 24 characters (for 7:
// "UCchan", seventeen zeros and "7"), views text "n views" and no avatar.
std::vector<json> numbered_rows(int count) {
  std::vector<json> rows;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(live_video_renderer(
        {"vid" + n, "Title " + n, "Chan " + n, "UCchan" + std::string(18 - n.size(), '0') + n, n + " views", ""}));
  }
  return rows;
}

// Sixteen rows come back but only fifteen are listed, and since the dedicated endpoint answered no
// search request is made.
TEST_F(ProbeTest, TrendingEndpointWithVideosEndsWithoutPopularSearches) {
  live.browse("FEtrending", live_browse_answer(numbered_rows(16)));
  const ModeRun run = capture([&](Console c) { return run_probe_trending(services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  std::string expected =
      "probe-trending: calling the dedicated trending endpoint (FEtrending)…\n"
      "  REAL trending returned 16 videos:\n";
  for (int i = 1; i <= 15; ++i) {
    const std::string n = std::to_string(i);
    // The index is right-aligned in two columns: one extra space for 1 to 9.
    expected += "  " + std::string(i < 10 ? " " : "") + n + ". [vid" + n + "] Title " + n + " — Chan " + n + "\n";
  }
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "probe-trending: constructing the live rustypipe backend…\n");
  EXPECT_TRUE(live_requests("/youtubei/v1/search").empty());
}

// The 400 answer's message appears on standard output after the status. Every topic search must
// carry the same params value; the music search fails with 503, news and science answer, and the
// rest are empty.
TEST_F(ProbeTest, TrendingComposesAPopularFeedWhenTheEndpointFails) {
  live.browse("FEtrending", R"({"error":{"code":400,"message":"Request contains an invalid argument."}})", 400);
  live.search([](const json& request) {
    EXPECT_EQ(request.value("params", ""), "CAMSAhAB");
    const std::string topic = request.value("query", "");
    // "1,234 views" is printed as 1234, and the composed total is 3 videos (2 from news, 1 from
    // science) across 6 topics, counting the failed one.
    if (topic == "news") {
      return HttpReply::text(
          200,
          live_search_answer({live_video_renderer({"n1", NEWS_TOP, "A", "UCa000000000000000000000", "1,234 views", ""}),
                              live_video_renderer({"n2", "Second", "B", "UCb000000000000000000000", "5 views", ""})}));
    }
    if (topic == "music") return HttpReply::text(503, "{}");
    if (topic == "science") {
      return HttpReply::text(
          200,
          live_search_answer({live_video_renderer({"s1", "Stars", "C", "UCc000000000000000000000", "7 views", ""})}));
    }
    return HttpReply::text(200, live_search_answer({}));
  });
  const ModeRun run = capture([&](Console c) { return run_probe_trending(services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  // Topic names are right-aligned to twelve characters; only the failing topic's line goes to
  // standard error.
  EXPECT_EQ(run.out,
            "probe-trending: calling the dedicated trending endpoint (FEtrending)…\n"
            "  dedicated endpoint FAILED (as expected, it is retired): trending: HTTP status 400 from 127.0.0.1: "
            "Request contains an invalid argument.\n"
            "\n"
            "probe-trending: composing a REAL popular feed via view-count-sorted, last-week search…\n"
            "        news: 2 popular videos; top: [n1] Breaking \"news\" (1234 views)\n"
            "      gaming: empty\n"
            "  technology: empty\n"
            "      sports: empty\n"
            "     science: 1 popular videos; top: [s1] Stars (7 views)\n"
            "probe-trending: composed feed draws on 3 real popular videos across 6 topics.\n");
  EXPECT_EQ(run.err,
            "probe-trending: constructing the live rustypipe backend…\n"
            "       music: FAILED: popular_search \"music\": HTTP status 503 from 127.0.0.1\n");
}

// An empty browse answer with no error is reported as EMPTY, and with every topic empty too the
// probe ends with 2 after exactly one search per topic.
TEST_F(ProbeTest, TrendingWithNoPopularResultEndsWithStatusTwo) {
  live.browse("FEtrending", live_browse_answer({}));
  live.search(live_search_answer({}));
  const ModeRun run = capture([&](Console c) { return run_probe_trending(services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 2);
  EXPECT_TRUE(
      run.out.starts_with("probe-trending: calling the dedicated trending endpoint (FEtrending)…\n"
                          "  dedicated endpoint returned EMPTY (no error, no videos).\n"));
  EXPECT_TRUE(run.out.ends_with("     science: empty\n")) << run.out;
  EXPECT_EQ(run.err,
            "probe-trending: constructing the live rustypipe backend…\n"
            "probe-trending: no popular results at all — network/parse failure.\n");
  EXPECT_EQ(live_requests("/youtubei/v1/search").size(), 6u);
}

// A back end that cannot be built makes every one of the three probes fail before printing
// anything on standard output; trending and search wrap the builder's text in "live backend
// construction failed: ", avatars in "rustypipe: ".
TEST_F(ProbeTest, LiveBackEndsThatCannotBeBuiltEndTheProbesWithAnError) {
  DiagnosticServices s = services();
  s.make_live_backend = []() -> Result<std::unique_ptr<api::EnrichmentBackend>> { return fail("no \"runtime\""); };
  const struct {
    const char* name;
    std::function<ModeOutcome(Console)> probe;
    std::string error;
  } rows[] = {
      {"trending", [&](Console c) { return run_probe_trending(s, c); },
       R"("live backend construction failed: no \"runtime\"")"},
      {"search", [&](Console c) { return run_probe_search("q", s, c); },
       R"("live backend construction failed: no \"runtime\"")"},
      {"avatars", [&](Console c) { return run_probe_avatars("q", s, c); }, R"("rustypipe: no \"runtime\"")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ModeRun run = capture(row.probe);
    ASSERT_FALSE(run.outcome.has_value());
    EXPECT_EQ(run.outcome.error().debug(), row.error);
    EXPECT_EQ(run.out, "");
  }
}

// The search answer's first row is followed: its details, its related videos and its channel page,
// taken from a fixture file. "No views" prints as 0, desc_len counts the twelve bytes of the
// description, and the quotes in the query are escaped when echoed.
TEST_F(ProbeTest, LiveSearchFollowsTheFirstResultAndSurvivesFailedCalls) {
  live.search(live_search_answer(
      {live_video_renderer({"first", "Rust \"intro\"", "Ferris", "UCverified00000000000000", "1,000 views", ""}),
       live_video_renderer({"second", "More", "Other", "UCother00000000000000000", "No views", ""})}));
  live.next(live_next_answer({"first", "Rust intro", "Ferris", "UCverified00000000000000", "2,000 views", ""},
                             "Twelve bytes",
                             {{"rel1", "Related one", "X", "UCx000000000000000000000", "3 views", ""}}));
  // No "FEtrending" browse answer is registered, so the final trending call gets 404; that failure
  // goes to standard error and the probe still ends with 0.
  live.browse("UCverified00000000000000", innertube_fixture("channel_shapes.json"));
  const ModeRun run = capture([&](Console c) { return run_probe_search("rust \"lang\"", services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  EXPECT_EQ(run.out,
            "probe: backend = no_botguard (metadata only)\n"
            "probe: searching YouTube for \"rust \\\"lang\\\"\" …\n"
            "probe: 2 REAL results from YouTube:\n"
            "   1. [first] Rust \"intro\"  — Ferris (1000 views)\n"
            "   2. [second] More  — Other (0 views)\n"
            "\n"
            "probe: video_details [first] …\n"
            "  title=\"Rust intro\" channel=\"Ferris\" views=2000 likes=0 desc_len=12\n"
            "probe: related [first] …\n"
            "  1 recommendations; first: \"Related one\"\n"
            "probe: channel_videos [UCverified00000000000000] …\n"
            "  \"Verified Maker\" (1230000 subs, verified=true); 2 uploads; first: \"Own upload\"\n"
            "probe: trending …\n");
  EXPECT_EQ(run.err,
            "probe: constructing the live rustypipe backend…\n"
            "  trending failed: trending: HTTP status 404 from 127.0.0.1\n");
}

// With no search route the server answers 404, which the probe reports on standard error, ending
// with 2.
TEST_F(ProbeTest, LiveSearchThatFindsNothingOrFailsEndsWithStatusTwo) {
  const ModeRun failed = capture([&](Console c) { return run_probe_search("q", services(), c); });
  ASSERT_TRUE(failed.outcome.has_value());
  EXPECT_EQ(*failed.outcome, 2);
  EXPECT_EQ(failed.out, "probe: backend = no_botguard (metadata only)\nprobe: searching YouTube for \"q\" …\n");
  EXPECT_EQ(failed.err,
            "probe: constructing the live rustypipe backend…\n"
            "probe: LIVE SEARCH FAILED (network/parse): search: HTTP status 404 from 127.0.0.1\n");

  // An empty search answer also ends with 2, but the count line is still printed before the EMPTY
  // sentence on standard error.
  live.search(live_search_answer({}));
  const ModeRun empty = capture([&](Console c) { return run_probe_search("q", services(), c); });
  ASSERT_TRUE(empty.outcome.has_value());
  EXPECT_EQ(*empty.outcome, 2);
  EXPECT_EQ(empty.out,
            "probe: backend = no_botguard (metadata only)\n"
            "probe: searching YouTube for \"q\" …\n"
            "probe: 0 REAL results from YouTube:\n");
  EXPECT_EQ(empty.err,
            "probe: constructing the live rustypipe backend…\n"
            "probe: EMPTY result set — network reached YouTube but no videos parsed.\n");
}

// A back end whose search answers one video record instead of a list.
class VideoSearchBackend final : public api::EnrichmentBackend {
 public:
  std::string_view name() const override { return "stub"; }
  // Answers a single video record where a list is expected.
  api::BackendOutcome<api::BackendResult> search(std::string_view) override {
    model::Video video;
    video.id = "one";
    return api::BackendResult::video(video);
  }
  // Every other call fails with "unused", so only name and search give an answer.
  api::BackendOutcome<api::BackendResult> video(std::string_view) override { return api::backend_fail("unused"); }
  api::BackendOutcome<api::BackendResult> channel(std::string_view) override { return api::backend_fail("unused"); }
  api::BackendOutcome<api::BackendResult> related(std::string_view) override { return api::backend_fail("unused"); }
  api::BackendOutcome<api::BackendResult> trending() override { return api::backend_fail("unused"); }
  api::BackendOutcome<api::SearchItems> map_search_items(std::string_view) override {
    return api::backend_fail("unused");
  }
  api::BackendOutcome<api::PlaylistPage> fetch_live_playlist(std::string_view) override {
    return api::backend_fail("unused");
  }
};

// The stub's name is printed as the back end, and the unexpected variant is printed in its debug
// form with status 0.
TEST_F(ProbeTest, LiveSearchOfAnUnexpectedKindPrintsItsDebugFormAndSucceeds) {
  DiagnosticServices s = services();
  s.make_live_backend = []() -> Result<std::unique_ptr<api::EnrichmentBackend>> {
    return std::unique_ptr<api::EnrichmentBackend>(std::make_unique<VideoSearchBackend>());
  };
  model::Video expected;
  expected.id = "one";
  const ModeRun run = capture([&](Console c) { return run_probe_search("q", s, c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  EXPECT_EQ(run.out,
            "probe: backend = stub\n"
            "probe: searching YouTube for \"q\" …\n"
            "probe: unexpected result variant: Video(" +
                expected.debug() + ")\n");
}

// The avatar address carries a query that the probe strips, printing it as ".../avatar=s0".
// Without the banner thumbnail the probe warns about a missing address. Four uploads are listed,
// each with an empty channel.
std::string ytdlp_channel_listing(bool with_banner) {
  json thumbnails = json::array({{{"id", "avatar_uncropped"}, {"url", "https://yt3.example/avatar=s0?x=1"}}});
  if (with_banner) thumbnails.push_back({{"id", "banner_uncropped"}, {"url", "https://yt3.example/banner"}});
  std::vector<json> uploads;
  for (int i = 1; i <= 4; ++i) {
    uploads.push_back(ytdlp_entry("up" + std::to_string(i), "Upload " + std::to_string(i), "", "", 1));
  }
  return ytdlp_listing(uploads, {{"channel_id", "UCferris0000000000000001"},
                                 {"channel", "Ferris \"Crab\""},
                                 {"channel_follower_count", 4200},
                                 {"channel_is_verified", true},
                                 {"thumbnails", thumbnails}});
}

// Of eleven search results only the first ten are printed, each with its thumbnail minus the
// query; views are 10 times the index.
TEST_F(ProbeTest, YtDlpProbeSearchesThenDescribesTheFirstVideoAndItsChannel) {
  std::vector<json> entries;
  for (int i = 1; i <= 11; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back(ytdlp_entry("v" + n, "Video " + n, "Ferris", "UCferris0000000000000001", 10u * i));
  }
  ytdlp.answer("search", ytdlp_listing(entries));
  // desc_len is 7 for "Desc ü", counting bytes: five ASCII and two for ü. The details thumbnail is
  // printed as hqdefault.jpg for the id, not taken from the listing.
  ytdlp.answer("video", ytdlp_video_line("v1", "Video \"one\"", "Ferris", "UCferris0000000000000001", 99, 7, "Desc ü"));
  ytdlp.answer("channel", ytdlp_channel_listing(true));
  const ModeRun run = capture([&](Console c) { return run_probe_ytdlp("rust lang", services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  std::string expected =
      "probe-ytdlp: backend = yt-dlp 2024.01.02\n"
      "probe-ytdlp: searching YouTube for \"rust lang\" …\n"
      "  11 REAL results from YouTube:\n";
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    expected += "  " + std::string(i < 10 ? " " : "") + n + ". [v" + n + "] Video " + n + " — Ferris (" +
                std::to_string(10 * i) + " views)\n        thumb=https://i.ytimg.com/vi/v" + n + "/hq.jpg\n";
  }
  // The channel line shows the follower count as subscribers and four uploads, yet only the first
  // three uploads are printed.
  expected +=
      "\n"
      "probe-ytdlp: video_details [v1] …\n"
      "  title=\"Video \\\"one\\\"\" channel=\"Ferris\" views=99 likes=7 desc_len=7\n"
      "  thumb=https://i.ytimg.com/vi/v1/hqdefault.jpg\n"
      "\n"
      "probe-ytdlp: channel [UCferris0000000000000001] …\n"
      "  \"Ferris \\\"Crab\\\"\" (4200 subscribers, verified=true); 4 uploads\n"
      "  avatar_url = https://yt3.example/avatar=s0\n"
      "  banner_url = https://yt3.example/banner\n"
      "    upload [up1] Upload 1 — thumb=https://i.ytimg.com/vi/up1/hq.jpg\n"
      "    upload [up2] Upload 2 — thumb=https://i.ytimg.com/vi/up2/hq.jpg\n"
      "    upload [up3] Upload 3 — thumb=https://i.ytimg.com/vi/up3/hq.jpg\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "probe-ytdlp: constructing the yt-dlp backend…\n");
}

// The video and channel answers are written once and stay in place for every row; only the search
// answer changes.
TEST_F(ProbeTest, YtDlpProbeOutcomes) {
  ytdlp.answer("video", ytdlp_video_line("v1", "T", "Ferris", "UCferris0000000000000001", 1, 0, ""));
  ytdlp.answer("channel", ytdlp_channel_listing(false));
  const std::string one_result = ytdlp_listing({ytdlp_entry("v1", "T", "Ferris", "UCferris0000000000000001", 1)});
  const struct {
    const char* name;
    std::string search_out;
    int search_status;
    // -1 marks a row whose probe must end with an error instead of a status.
    int status;  // -1: an error
    std::string error;
    std::string err_tail;
  } rows[] = {
      {"empty result", ytdlp_listing({}), 0, 2, "",
       "probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.\n"},
      {"missing banner", one_result, 0, 0, "", "probe-ytdlp: WARNING — channel avatar/banner url missing.\n"},
      {"failed search", "", 1, -1, R"(BackendError("yt-dlp failed: ERROR: no network"))", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The same standard error text is given to every row; for the failed search the error holds
    // the ERROR line but not the WARNING line.
    ytdlp.answer("search", row.search_out, row.search_status, "WARNING: x\nERROR: no network\n");
    const ModeRun run = capture([&](Console c) { return run_probe_ytdlp("q", services(), c); });
    if (row.status < 0) {
      ASSERT_FALSE(run.outcome.has_value());
      EXPECT_EQ(run.outcome.error().debug(), row.error);
    } else {
      ASSERT_TRUE(run.outcome.has_value());
      EXPECT_EQ(*run.outcome, row.status);
    }
    EXPECT_EQ(run.err, "probe-ytdlp: constructing the yt-dlp backend…\n" + row.err_tail);
  }
  // The count line comes before the EMPTY sentence.
  ytdlp.answer("search", ytdlp_listing({}));
  EXPECT_TRUE(capture([&](Console c) {
                return run_probe_ytdlp("q", services(), c);
              }).out.ends_with("  0 REAL results from YouTube:\n"));
}

TEST_F(ProbeTest, ProbesNeedingYtDlpFailWhenItCannotRun) {
  DiagnosticServices s = services();
  zuno::testing::TempDir nowhere;
  // Captures the empty directory by reference, so it must outlive every probe run through s.
  s.make_ytdlp_backend = [&] { return backend::ytdlp::probe_ytdlp({nowhere.path().string()}); };
  const struct {
    const char* name;
    std::function<ModeOutcome(Console)> probe;
    std::string prefix;
  } rows[] = {
      {"ytdlp", [&](Console c) { return run_probe_ytdlp("q", s, c); }, "yt-dlp backend: "},
      {"engine", [&](Console c) { return run_probe_engine("abc", s, c); }, "yt-dlp backend: "},
      {"avatars", [&](Console c) { return run_probe_avatars("q", s, c); }, "yt-dlp: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ModeRun run = capture(row.probe);
    ASSERT_FALSE(run.outcome.has_value());
    EXPECT_EQ(run.outcome.error().debug(),
              "\"" + row.prefix + "yt-dlp not runnable: yt-dlp: not found in the search path\"");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace zuno::main
