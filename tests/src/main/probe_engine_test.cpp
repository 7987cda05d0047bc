// The playback probe against a clip made with GStreamer and served on 127.0.0.1, reached through a stand-in
// yt-dlp or through the Invidious probe pointed at the same server.

#include <gst/gst.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/main/probes.h"
#include "tests/platform/dore_devad/sample_clip.h"
#include "tests/src/main/probe_fixtures.h"

// GLib and GStreamer keep a little memory that nothing frees (GLib's quark table, a table its library
// constructor allocates, a record playbin leaves behind after an HTTP stream); these entries name exactly those
// allocation paths, as in the engine's tests, for every test of this binary. Full unwinding on malloc is needed
// to see them, since GLib's frames carry no frame pointers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n"
         "leak:g_quark_from_static_string\n"
         "leak:g_quark_from_string\n"
         "leak:g_intern_static_string\n"
         "leak:g_intern_string\n"
         "leak:gst_structure_free\n"
         // Qt's font database (the screenshot and benchmark tests) keeps fontconfig's configuration for the life
         // of the process.
         "leak:libfontconfig.so\n";
}

namespace zuno::main {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using zuno::testing::HttpReply;

class GstreamerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { gst_deinit(); }
};
[[maybe_unused]] ::testing::Environment* const gstreamer_environment =
    ::testing::AddGlobalTestEnvironment(new GstreamerEnvironment);

class PlaybackProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new zuno::testing::TempDir;
    const auto failure = dore_devad::engine::testing::make_clip(*s_dir / "ball.webm");
    ASSERT_FALSE(failure.has_value()) << *failure;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    const std::string clip = dore_devad::engine::testing::read_file(*s_dir / "ball.webm");
    server.route("/clip.webm", dore_devad::engine::testing::serve_with_ranges(clip));
    server.route("/latest_version", dore_devad::engine::testing::serve_with_ranges(clip));
    server.route("/page.html", [](const auto&) { return HttpReply::text(200, "<html>no video</html>", "text/html"); });
  }

  DiagnosticServices services() const {
    DiagnosticServices s = offline_services(ytdlp.runner(), server.url("/youtubei/v1"));
    // The clip lasts 4 s; the rest is room for a machine busy with other tests, where the engine's start and
    // decoding lag behind the wall clock.
    s.playback_watch_time = 12s;
    return s;
  }

  static zuno::testing::TempDir* s_dir;
  FakeYtDlp ytdlp;
  zuno::testing::HttpTestServer server;
};

zuno::testing::TempDir* PlaybackProbeTest::s_dir = nullptr;

// Every line the probe may print while it watches, by shape.
void expect_watch_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::vector<std::uint64_t> numbers;
    const bool buffering =
        matches_shape(line, "probe-engine: buffering #%", &numbers) && numbers[0] % 25 == 0 && numbers[0] <= 100;
    EXPECT_TRUE(buffering || matches_shape(line, "probe-engine: duration known = # ms") ||
                matches_shape(line, "  frame #: #x# pts=#ms checksum=0x%x"))
        << line;
  }
}

TEST_F(PlaybackProbeTest, CountsDistinctPicturesOfAServedClip) {
  const struct {
    const char* name;
    bool ytdlp_resolves;
    std::string quality;
    std::string path;
  } rows[] = {
      {"yt-dlp stream", true, "160p", "/clip.webm"},
      {"Invidious fallback", false, "720p", "/latest_version"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ytdlp.answer("stream", row.ytdlp_resolves ? ytdlp_stream_line(server.url("/clip.webm"), "160p") : "",
                 row.ytdlp_resolves ? 0 : 1, "ERROR: no formats\n");
    DiagnosticServices s = services();
    s.probe_proxy_instances = [&](std::string_view id) {
      backend::proxy::ProbeOptions options;
      options.instances = {server.base_url()};
      return backend::proxy::probe_proxy_instances(id, options);
    };
    const ModeRun run = capture([&](Console c) { return run_probe_engine("dQw4w9WgXcQ", s, c); });
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().debug();
    EXPECT_EQ(*run.outcome, 0);
    EXPECT_EQ(run.err, "probe-engine: constructing the yt-dlp backend…\n");
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "probe-engine: resolved " + row.quality + "; url(host)=" + server.url(row.path));
    EXPECT_EQ(lines[1], "probe-engine: engine real_decode=true (decode compiled=true)");
    std::vector<std::uint64_t> summary;
    ASSERT_TRUE(matches_shape(lines[lines.size() - 2],
                              "probe-engine: # DISTINCT frames; final pos=#ms dur=Some(#)ms buffering=100%", &summary))
        << lines[lines.size() - 2];
    const std::uint64_t pictures = summary[0];
    EXPECT_GE(pictures, 10u);
    EXPECT_NEAR(static_cast<double>(summary[2]), 4000.0, 100.0);
    EXPECT_EQ(lines.back(), "probe-engine: REAL playback through the media engine — " + std::to_string(pictures) +
                                " distinct pictures.");
    const std::vector<std::string> watched(lines.begin() + 2, lines.end() - 2);
    expect_watch_lines(watched);
    EXPECT_EQ(std::count_if(watched.begin(), watched.end(), [](const auto& l) { return l.starts_with("  frame "); }),
              3);
  }
}

TEST_F(PlaybackProbeTest, AnAddressWithoutMediaEndsWithStatusThree) {
  ytdlp.answer("stream", ytdlp_stream_line(server.url("/page.html"), "720p"));
  const ModeRun run = capture([&](Console c) { return run_probe_engine("dQw4w9WgXcQ", services(), c); });
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().debug();
  EXPECT_EQ(*run.outcome, 3);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "probe-engine: resolved 720p; url(host)=" + server.url("/page.html"));
  EXPECT_TRUE(matches_shape(lines.back(), "probe-engine: 0 DISTINCT frames; final pos=0ms dur=Nonems buffering=#%"))
      << lines.back();
  const std::vector<std::string> err = lines_of(run.err);
  ASSERT_GE(err.size(), 3u) << run.err;
  EXPECT_EQ(err.front(), "probe-engine: constructing the yt-dlp backend…");
  EXPECT_TRUE(err[1].starts_with("probe-engine: ENGINE ERROR: ")) << err[1];
  EXPECT_EQ(err.back(),
            "probe-engine: the media engine produced NO frame (errored=true) — reported honestly, not faked.");
}

TEST_F(PlaybackProbeTest, NoStreamAnywhereIsAnError) {
  ytdlp.answer("stream", "", 1, "ERROR: unavailable\n");
  DiagnosticServices s = services();
  s.probe_proxy_instances = [](std::string_view id) {
    backend::proxy::ProbeOptions options;
    options.instances = {"http://127.0.0.1:" + std::to_string(zuno::testing::unused_loopback_port())};
    return backend::proxy::probe_proxy_instances(id, options);
  };
  const ModeRun run = capture([&](Console c) { return run_probe_engine("dQw4w9WgXcQ", s, c); });
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_EQ(run.outcome.error().debug(), "\"no directly-playable stream resolved\"");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace zuno::main
