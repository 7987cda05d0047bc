// The screenshot driver against a stand-in yt-dlp, the internal API, images and a clip all on 127.0.0.1: the
// stills it writes are whole PNG pictures of 1280 x 860 with drawn content, and the stills it cannot make are
// skipped with their sentences.

#include "src/main/screenshots.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vesk_ui/decode/image_decode.h"
#include "platform/vesk_ui/store/image_store.h"
#include "tests/platform/dore_devad/sample_clip.h"
#include "tests/src/main/probe_fixtures.h"

namespace zuno::main {
namespace {

using namespace testing;
using zuno::testing::HttpReply;

// Only the exact texts "light" and "high-contrast" pick another theme: "Light" shows the match is
// case-sensitive, and an empty value falls back to dark just like an unset one.
TEST(ShotsTheme, OnlyTheExactNamesPickTheOtherThemes) {
  const struct {
    std::optional<std::string_view> value;
    vesk_ui::Theme theme;
  } rows[] = {
      {std::nullopt, vesk_ui::Theme::dark()},
      {"light", vesk_ui::Theme::light()},
      {"high-contrast", vesk_ui::Theme::high_contrast()},
      {"Light", vesk_ui::Theme::dark()},
      {"dark", vesk_ui::Theme::dark()},
      {"", vesk_ui::Theme::dark()},
  };
  for (const auto& row : rows) {
    // An unset row is traced as "<unset>" so the failing row can be told apart from the empty-text
    // row.
    SCOPED_TRACE(std::string(row.value.value_or("<unset>")));
    EXPECT_EQ(shots_theme(row.value), row.theme);
  }
}

// Two channel ids reused across the fake answers: UCA owns the playlist, the first search results
// and the channel renderer, and UCB is the channel yt-dlp describes with an avatar.
const std::string UCA = "UCaaaaaaaaaaaaaaaaaaaaaa";
const std::string UCB = "UCbbbbbbbbbbbbbbbbbbbbbb";

// Wires a fake yt-dlp and a fake internal API whose HTTP server also serves the clip and the
// images; the clip is made once per suite, while the fakes and the output folder are fresh for
// each test.
class LiveShotsTest : public ::testing::Test {
 protected:
  // Every test serves this one file; make_clip returns a message on failure, and the assertion
  // stops the suite setup with it.
  static void SetUpTestSuite() {
    s_clip_dir = new zuno::testing::TempDir;
    const auto failure = dore_devad::engine::testing::make_clip(*s_clip_dir / "ball.webm");
    ASSERT_FALSE(failure.has_value()) << *failure;
  }
  static void TearDownTestSuite() {
    delete s_clip_dir;
    // Reset so the pointer never dangles after the suite ends.
    s_clip_dir = nullptr;
  }

  void SetUp() override {
    // The clip is served with byte-range support, which the watch still's "rangeable stream" step
    // relies on.
    server.route("/clip.webm", dore_devad::engine::testing::serve_with_ranges(
                                   dore_devad::engine::testing::read_file(*s_clip_dir / "ball.webm")));
    // yt-dlp cannot describe the default video, so the watch still shows the fallback record.
    ytdlp.answer("video", "", 1, "ERROR: Sign in to confirm you're not a bot\n");
    // The channel listing has no entries, only the channel's metadata; its uncropped avatar is the
    // address the search still reports fetching for "Beta".
    ytdlp.answer(
        "channel",
        ytdlp_listing({}, {{"channel_id", UCB},
                           {"channel", "Beta"},
                           {"thumbnails", {{{"id", "avatar_uncropped"}, {"url", "https://yt3.ggpht.com/beta"}}}}}));
    // These two entries are what the playlist still counts as "(2 videos)".
    std::vector<json> entries = {ytdlp_entry("p1", "Part one", "Alpha", UCA, 5),
                                 ytdlp_entry("p2", "Part two", "Alpha", UCA, 6)};
    ytdlp.answer(
        "playlist",
        ytdlp_listing(entries, {{"id", "PLshots"}, {"title", "Shots"}, {"channel", "Alpha"}, {"channel_id", UCA}}));
  }

  // Starts from the offline services with the fake yt-dlp runner and the server's /youtubei/v1 as
  // the internal API. The image store factory is replaced so images are fetched through the local
  // server; it captures this, so the returned services must not outlive the fixture.
  DiagnosticServices services() {
    DiagnosticServices s = offline_services(ytdlp.runner(), server.url("/youtubei/v1"));
    s.make_image_store = [this] {
      return std::make_shared<vesk_ui::image_store::ImageStore>(local_image_fetch(server), platform_decoding());
    };
    return s;
  }

  // Two videos, one per channel, plus Alpha's channel renderer give the "2 videos … 1 creators"
  // line; with_playlist adds a playlistRenderer for PLshots, which the playlist still needs, since
  // without it the driver skips that still.
  void answer_search(bool with_playlist) {
    std::vector<json> rows = {live_video_renderer({"s1", "Search one", "Alpha", UCA, "1,000 views", ""}),
                              live_video_renderer({"s2", "Search two", "Beta", UCB, "2 views", ""}),
                              live_channel_renderer(UCA, "Alpha", "https://yt3.ggpht.com/alpha")};
    if (with_playlist) {
      json playlist = {
          {"playlistId", "PLshots"},
          {"title", {{"simpleText", "Shots"}}},
          {"videoCount", "2"},
          {"shortBylineText",
           {{"runs", {{{"text", "Alpha"}, {"navigationEndpoint", {{"browseEndpoint", {{"browseId", UCA}}}}}}}}}}};
      rows.push_back({{"playlistRenderer", playlist}});
    }
    live.search(live_search_answer(rows));
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite; every test's SetUp reads the clip
  // from it.
  static zuno::testing::TempDir* s_clip_dir;
  FakeYtDlp ytdlp;
  FakeLiveService live;
  // Bound to live's server, so live must stay declared before this member: members are initialised
  // in declaration order.
  zuno::testing::HttpTestServer& server = live.server();
  zuno::testing::TempDir out;
};

zuno::testing::TempDir* LiveShotsTest::s_clip_dir = nullptr;

// Only direct entries are listed, by file name, so comparing the set checks exactly which stills
// landed in a folder.
std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A whole PNG of the still's size, with more than a handful of colours: something was drawn.
void expect_still(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  const std::string bytes = dore_devad::engine::testing::read_file(path);
  // The PNG signature is checked before decoding, so a file of another kind fails with a plain
  // assertion.
  ASSERT_TRUE(bytes.starts_with("\x89PNG"));
  const auto image =
      vesk_ui::image_store::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->width(), SHOT_WIDTH);
  EXPECT_EQ(image->height(), SHOT_HEIGHT);
  std::set<std::uint32_t> colours;
  // Every 7th pixel on both axes gives about 183 × 123 samples; more than 20 distinct colours
  // among them rules out a blank or flat fill.
  for (std::uint32_t y = 0; y < image->height(); y += 7) {
    for (std::uint32_t x = 0; x < image->width(); x += 7) colours.insert(image->pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);
}

TEST_F(LiveShotsTest, WritesTheFourStillsWithTheFallbackVideo) {
  ytdlp.answer("stream", ytdlp_stream_line(server.url("/clip.webm"), "160p"));
  answer_search(true);
  // Two levels below the output folder that do not exist yet, so the driver has to create the
  // folders itself.
  const std::filesystem::path dir = out / "shots" / "new";
  // The second argument is the search query; it reappears quoted in the search line of the output.
  const ModeRun run = capture([&](Console c) { return run_live_shots({dir.string(), "rust"}, services(), c); });
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().debug();
  EXPECT_EQ(*run.outcome, 0);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"home.png", "playlist.png", "search.png", "watch.png"}));
  for (const char* name : {"watch.png", "search.png", "home.png", "playlist.png"}) expect_still(dir / name);
  const std::string d = dir.string();
  // Each still prints two lines, the shared "zuno: wrote shot to" line and the driver's own
  // "wrote" line; the home still reuses the search results and so prints no fetch line of its own.
  EXPECT_EQ(run.out,
            "live-shots[watch]: metadata + rangeable stream for [jNQXAC9IVRw]…\n"
            "  resolved 160p stream; decoding a real frame via the media engine…\n"
            "zuno: wrote shot to " +
                d +
                "/watch.png\n"
                "  wrote " +
                d +
                "/watch.png\n"
                "live-shots[search]: rustypipe search for \"rust\"…\n"
                "  2 videos, 1 playlists, 1 creators\n"
                "  fetched avatar for \"Beta\": https://yt3.ggpht.com/beta\n"
                "  prewarming 4 thumbnails + avatars…\n"
                "  images settled: 0 still pending\n"
                "  -- render-time channel-record state --\n"
                "     id=\"" +
                UCA +
                "\" name=\"Alpha\" avatar=set store=miss\n"
                "     id=\"" +
                UCB +
                "\" name=\"Beta\" avatar=set store=miss\n"
                "zuno: wrote shot to " +
                d +
                "/search.png\n"
                "  wrote " +
                d +
                "/search.png\n"
                "zuno: wrote shot to " +
                d +
                "/home.png\n"
                "  wrote " +
                d +
                "/home.png\n"
                "live-shots[playlist]: fetching PLshots via yt-dlp…\n"
                "zuno: wrote shot to " +
                d +
                "/playlist.png\n"
                "  wrote " +
                d +
                "/playlist.png (2 videos)\n"
                "live-shots: done (" +
                d + ")\n");
  // A full run writes nothing to stderr.
  EXPECT_EQ(run.err, "");
}

TEST_F(LiveShotsTest, StillsWithoutDataAreSkippedWithTheirSentences) {
  // The stream query fails with exit status 1, so no still can be made for the watch page.
  ytdlp.answer("stream", "", 1, "ERROR: no formats\n");
  answer_search(false);
  const ModeRun run = capture([&](Console c) { return run_live_shots({out.path().string(), "q"}, services(), c); });
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().debug();
  EXPECT_EQ(*run.outcome, 0);
  // Without a stream and without a playlist only two stills are written, and the exit status stays
  // 0.
  EXPECT_EQ(files_in(out.path()), (std::set<std::string>{"home.png", "search.png"}));
  // The skip sentences go to stderr, while stdout still ends with the done line.
  EXPECT_EQ(run.err,
            "live-shots[watch]: no Invidious proxy served bytes and no direct URL resolved — skipped the watch "
            "still (reported honestly, not faked).\n"
            "live-shots[playlist]: no listed playlist resolved — skipping playlist still.\n");
  EXPECT_TRUE(run.out.ends_with("live-shots: done (" + out.path().string() + ")\n")) << run.out;

  // A search that fails skips every still after the watch page.
  live.search("{}", 500);
  // This run writes into the same folder as the first, so only the tail of stderr is compared, not
  // the files.
  const ModeRun failed = capture([&](Console c) { return run_live_shots({out.path().string(), "q"}, services(), c); });
  ASSERT_TRUE(failed.outcome.has_value());
  // A failed search is reported on stderr but still ends with exit status 0.
  EXPECT_EQ(*failed.outcome, 0);
  EXPECT_TRUE(failed.err.ends_with(
      "live-shots[search]: rustypipe search failed: search_items: HTTP status 500 from 127.0.0.1\n"))
      << failed.err;
}

TEST_F(LiveShotsTest, WithoutYtDlpTheDriverEndsWithAnError) {
  DiagnosticServices s = services();
  zuno::testing::TempDir nowhere;
  // Probing an empty folder as the search path finds no yt-dlp, which makes the whole run an error
  // rather than a skip.
  s.make_ytdlp_backend = [&] { return backend::ytdlp::probe_ytdlp({nowhere.path().string()}); };
  const ModeRun run = capture([&](Console c) { return run_live_shots({out.path().string(), "q"}, s, c); });
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_EQ(run.outcome.error().debug(),
            "\"yt-dlp backend: yt-dlp not runnable: yt-dlp: not found in the search path\"");
  // The error comes before any still is written.
  EXPECT_TRUE(files_in(out.path()).empty());
}

// A folder the stills cannot go into ends the driver at once with a launch error (exit status 1): no back end
// is made, nothing is fetched, nothing is written into the current folder, and the error quotes only a short
// part of the name.
TEST_F(LiveShotsTest, AFolderTheStillsCannotGoIntoIsALaunchErrorAtOnce) {
  // A plain file inside the output folder makes the "file" and "under a file" rows possible.
  std::ofstream(out / "file") << "x";
  const std::filesystem::path file = out / "file";
  struct Row {
    const char* name;
    std::string dir;
    std::string error_part;
  };
  const std::vector<Row> rows = {
      {"an empty name", "", "needs a folder to write the stills into"},
      {"a file", file.string(), "is not a folder and cannot be made one"},
      {"a folder under a file", (file / "sub").string(), "is not a folder and cannot be made one"},
      {"a 5,000-character name under a file", (file / std::string(5000, 'n')).string(), "is not a folder"},
  };
  // The error text must stay under this bound even for the 5,000-character name, so the name has
  // to be shortened in the message.
  constexpr std::size_t MAX_ERROR_BYTES = 300;
  const std::filesystem::path started_in = std::filesystem::current_path();
  zuno::testing::TempDir working;
  // An empty working folder shows whether anything was written relative to the current folder.
  std::filesystem::current_path(working.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int backends_made = 0;
    DiagnosticServices s = services();
    // Both factories are wrapped to count their calls and still delegate to the originals; a count
    // of zero shows the folder check runs before any back end is made.
    s.make_ytdlp_backend = [&backends_made, make = s.make_ytdlp_backend] {
      ++backends_made;
      return make();
    };
    s.make_live_backend = [&backends_made, make = s.make_live_backend] {
      ++backends_made;
      return make();
    };
    const ModeRun run = capture([&](Console c) { return run_live_shots({row.dir, "q"}, s, c); });
    ASSERT_FALSE(run.outcome.has_value());
    EXPECT_NE(run.outcome.error().debug().find(row.error_part), std::string::npos) << run.outcome.error().debug();
    EXPECT_LT(run.outcome.error().debug().size(), MAX_ERROR_BYTES);
    EXPECT_EQ(backends_made, 0);
    EXPECT_TRUE(files_in(working.path()).empty());
    EXPECT_EQ(files_in(out.path()), std::set<std::string>{"file"});
  }
  // Restores the working folder for the tests that follow.
  std::filesystem::current_path(started_in);
}

}  // namespace
}  // namespace zuno::main
