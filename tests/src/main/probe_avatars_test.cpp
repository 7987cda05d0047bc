// The avatar probe against a stand-in yt-dlp, the internal API and image addresses all served on 127.0.0.1.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/main/probes.h"
#include "tests/src/main/probe_fixtures.h"

namespace zuno::main {
namespace {

using namespace testing;
using zuno::testing::HttpReply;

const std::string UCA = "UCaaaaaaaaaaaaaaaaaaaaaa";
const std::string UCB = "UCbbbbbbbbbbbbbbbbbbbbbb";
const std::string UCC = "UCcccccccccccccccccccccc";
const std::string AVATAR_A = "https://yt3.ggpht.com/a=s68";
const std::string AVATAR_B = "https://yt3.ggpht.com/b";
const std::string AVATAR_YTDLP = "https://yt3.ggpht.com/ytdlp-avatar";

// A 2 x 2 PNG.
const std::string TINY_PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x41\x08\x0c\x01"
    "\x45\xcc\x07\xf9\xca\x27\x19\xcf\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

class AvatarProbeTest : public ::testing::Test {
 protected:
  AvatarProbeTest() {
    // The creator row of UCA repeats the first video row's avatar: that address is checked once.
    live.search(live_search_answer({live_video_renderer({"r1", "One", "Alpha", UCA, "1 view", AVATAR_A}),
                                    live_video_renderer({"r2", "Two", "Gamma", UCC, "2 views", ""}),
                                    live_channel_renderer(UCA, "Alpha", AVATAR_A),
                                    live_channel_renderer(UCB, "Beta", AVATAR_B)}));
    images.route("/a=s68", [](const auto&) { return HttpReply::text(200, TINY_PNG, "image/png"); });
    images.route("/ytdlp-avatar", [](const auto&) { return HttpReply::text(200, "\xFF\xD8\xFFjunk", "image/jpeg"); });
    ytdlp.answer("channel", ytdlp_listing({}, {{"channel_id", UCA},
                                               {"channel", "Alpha"},
                                               {"channel_follower_count", 10},
                                               {"thumbnails", {{{"id", "avatar_uncropped"}, {"url", AVATAR_YTDLP}}}}}));
  }

  DiagnosticServices services() {
    DiagnosticServices s = offline_services(ytdlp.runner(), live.server().url("/youtubei/v1"));
    s.make_image_fetch = [this] { return local_image_fetch(images); };
    s.make_image_store = [this] {
      return std::make_shared<vesk_ui::image_store::ImageStore>(local_image_fetch(images), platform_decoding());
    };
    return s;
  }

  FakeYtDlp ytdlp;
  FakeLiveService live;
  zuno::testing::HttpTestServer images;
};

const std::string LIVE_PART =
    "\n== rustypipe search_items \"q\" ==\n"
    "  2 videos, 0 playlists, 2 creators\n"
    "  vid [r1] chan_id=\"" +
    UCA + "\" name=\"Alpha\" avatar=" + AVATAR_A +
    "\n"
    "  vid [r2] chan_id=\"" +
    UCC +
    "\" name=\"Gamma\" avatar=<none>\n"
    "  creator id=\"" +
    UCA + "\" name=\"Alpha\" avatar=" + AVATAR_A +
    "\n"
    "  creator id=\"" +
    UCB + "\" name=\"Beta\" avatar=" + AVATAR_B +
    "\n"
    "\n== fetch-test rustypipe avatar URLs through the real ImageStore ==\n"
    "  DECODED id=\"" +
    UCA +
    "\"\n"
    "     " +
    AVATAR_A +
    "\n"
    "  FAILED  id=\"" +
    UCB +
    "\"\n"
    "     " +
    AVATAR_B + "\n";

// Channel-id fold: y1 and y2 (UCA) and y3 (UCB) match live creator ids, and y4 has an empty id,
// giving 3/4. Name fold: "  beta " still matches "Beta", so also 3/4. UCA has two videos, so it is
// the dominant channel and the only one passed to the channel calls.
TEST_F(AvatarProbeTest, ComparesBothBackEndsAvatarsAndChecksTheImages) {
  ytdlp.answer("search",
               ytdlp_listing({ytdlp_entry("y1", "A1", "Alpha", UCA, 1), ytdlp_entry("y2", "A2", "Alpha", UCA, 1),
                              ytdlp_entry("y3", "B1", "  beta ", UCB, 1), ytdlp_entry("y4", "N", "Nobody", "", 1)}));
  // capture runs the probe against a Console and records its stdout text, its stderr text and the
  // returned outcome.
  const ModeRun run = capture([&](Console c) { return run_probe_avatars("q", services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  EXPECT_EQ(
      run.out,
      "\n== yt-dlp search \"q\" ==\n"
      "  [y1] chan_id=\"" +
          UCA +
          "\" name=\"Alpha\" avatar=<EMPTY>\n"
          "  [y2] chan_id=\"" +
          UCA +
          "\" name=\"Alpha\" avatar=<EMPTY>\n"
          "  [y3] chan_id=\"" +
          UCB +
          "\" name=\"  beta \" avatar=<EMPTY>\n"
          "  [y4] chan_id=\"\" name=\"Nobody\" avatar=<EMPTY>\n" +
          LIVE_PART +
          "\n== by-CHANNEL-ID fold match: 3/4 yt-dlp videos would get an avatar ==\n"
          "== by-NORMALIZED-NAME fold match: 3/4 yt-dlp videos would get an avatar ==\n"
          "\n== dominant yt-dlp channel: \"Alpha\" id=\"" +
          UCA +
          "\" (2 videos) ==\n"
          "  yt-dlp channel(" +
          UCA + ") → id=\"" + UCA + "\" name=\"Alpha\" subs=10 avatar=" + AVATAR_YTDLP +
          "\n"
          "  rustypipe channel FAILED: channel: HTTP status 404 from 127.0.0.1\n"
          "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==\n"
          "  rustypipe video-item avatar: 74 bytes, format=PNG, ImageStore.decode=OK — " +
          AVATAR_A +
          "\n"
          "  yt-dlp channel-page avatar: 7 bytes, format=JPEG, ImageStore.decode=FAILED — " +
          AVATAR_YTDLP +
          "\n"
          "  video thumbnail (control): FETCH FAILED (store.decode=false) — https://i.ytimg.com/vi/r1/hqdefault.jpg\n");
  // Only the progress line goes to stderr; every probe result is written to stdout.
  EXPECT_EQ(run.err, "probe-avatars: constructing yt-dlp + rustypipe backends…\n");
}

// With no yt-dlp rows both fold counts are 0/0. There is no dominant channel, so the channel
// section and the yt-dlp channel-page avatar line are missing. The live rows and the control
// thumbnail are still checked.
TEST_F(AvatarProbeTest, EmptyYtDlpResultMakesNoChannelCallsButStillChecksTheLiveRows) {
  ytdlp.answer("search", ytdlp_listing({}));
  const ModeRun run = capture([&](Console c) { return run_probe_avatars("q", services(), c); });
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, 0);
  EXPECT_EQ(
      run.out,
      "\n== yt-dlp search \"q\" ==\n" + LIVE_PART +
          "\n== by-CHANNEL-ID fold match: 0/0 yt-dlp videos would get an avatar ==\n"
          "== by-NORMALIZED-NAME fold match: 0/0 yt-dlp videos would get an avatar ==\n"
          "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==\n"
          "  rustypipe video-item avatar: 74 bytes, format=PNG, ImageStore.decode=OK — " +
          AVATAR_A +
          "\n"
          "  video thumbnail (control): FETCH FAILED (store.decode=false) — https://i.ytimg.com/vi/r1/hqdefault.jpg\n");
  // yt-dlp sees only the search call, with the query prefixed by ytsearch30:. The live server gets
  // only search requests.
  EXPECT_EQ(ytdlp.calls(), std::vector<std::string>{"search ytsearch30:q"});
  for (const auto& request : live.server().requests()) EXPECT_EQ(request.path, "/youtubei/v1/search");
}

// A failing search in either back end ends the probe with an error instead of outcome 0. The error
// text carries yt-dlp's stderr or the HTTP status.
TEST_F(AvatarProbeTest, FailedSearchesEndTheProbeWithTheBackEndError) {
  ytdlp.answer("search", "", 1, "ERROR: offline\n");
  const ModeRun ytdlp_failed = capture([&](Console c) { return run_probe_avatars("q", services(), c); });
  ASSERT_FALSE(ytdlp_failed.outcome.has_value());
  EXPECT_EQ(ytdlp_failed.outcome.error().debug(), R"(BackendError("yt-dlp failed: ERROR: offline"))");

  // yt-dlp is set back to an empty success so that the second run gets as far as the live search,
  // which answers with status 500.
  ytdlp.answer("search", ytdlp_listing({}));
  live.search("{}", 500);
  const ModeRun live_failed = capture([&](Console c) { return run_probe_avatars("q", services(), c); });
  ASSERT_FALSE(live_failed.outcome.has_value());
  EXPECT_EQ(live_failed.outcome.error().debug(), R"(BackendError("search_items: HTTP status 500 from 127.0.0.1"))");
}

}  // namespace
}  // namespace zuno::main
