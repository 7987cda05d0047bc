// The installed yt-dlp, run offline on a saved info JSON: its real option parser, output template and format
// selection feed the back end's mapping. yt-dlp is pointed at the saved file through a small wrapper that
// the runner finds first in its search path; the wrapper gives it a private home and cache, ignores any
// user configuration, and cuts it off the network where the system allows.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/vesk_command/run.h"
#include "src/backend/ytdlp/ytdlp_backend.h"
#include "support/test_support.h"
#include "tests/src/backend/ytdlp/resolved_stream_printer.h"

namespace zuno::backend::ytdlp {
namespace {

using nlohmann::json;

std::optional<std::filesystem::path> installed_ytdlp() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty() || dir.front() != '/') continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / "yt-dlp";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

json saved_video() {
  std::ifstream in(std::filesystem::path(ZUNO_SOURCE_DIR) / "tests/src/backend/ytdlp/video.info.json");
  return json::parse(in);
}

class OfflineYtDlp : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto real = installed_ytdlp();
    if (!real.has_value()) GTEST_SKIP() << "yt-dlp is not installed";
    const auto wrapper = m_dir / "yt-dlp";
    std::ofstream(wrapper)
        << "#!/bin/sh\n"
           "here=$(dirname \"$0\")\n"
           "export HOME=\"$here/home\" XDG_CACHE_HOME=\"$here/cache\" XDG_CONFIG_HOME=\"$here/config\"\n"
           "real='"
        << real->string()
        << "'\n"
           "if [ \"$1\" = --version ]; then exec \"$real\" --version; fi\n"
           "offline=''\n"
           "if unshare -rn true 2>/dev/null; then offline='unshare -rn'; fi\n"
           "exec $offline \"$real\" --ignore-config --no-cache-dir --load-info-json "
           "\"$here/info.json\" \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    save(saved_video());
    m_runner.search_path = m_dir.path().string();
  }

  void save(const json& info) const { std::ofstream(m_dir / "info.json") << info.dump(); }

  testing::TempDir m_dir;
  vesk_command::RunOptions m_runner;
};

// Starting the real program can take longer than the three seconds detection allows when the machine is busy
// (tests run in parallel); the detection limit itself is covered with the fake program. Here the version is
// read with a generous limit.
std::optional<YtDlpBackend> real_backend(const vesk_command::RunOptions& runner) {
  const std::vector<std::string> args = {"--version"};
  auto ran = vesk_command::run("yt-dlp", args, runner, 65536, 60, vesk_command::NO_FLAGS);
  if (!ran.has_value()) return std::nullopt;
  const auto* output = std::get_if<vesk_command::ProcessOutput>(&*ran);
  if (output == nullptr || !output->status.success()) return std::nullopt;
  std::string version = output->standard_output;
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  return YtDlpBackend(version, runner);
}

TEST_F(OfflineYtDlp, ProbeAndVideoDetails) {
  auto backend = real_backend(m_runner);
  ASSERT_TRUE(backend.has_value());
  ASSERT_FALSE(backend->version().empty());
  EXPECT_EQ(backend->name(), "yt-dlp " + backend->version());

  auto result = backend->video("Zun0Fixture");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const model::Video* video = result->as_video();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->id, "Zun0Fixture");
  EXPECT_EQ(video->seed, "Zun0Fixture");
  EXPECT_EQ(video->title, "Fixture clip\twith a tab – and ünïcödé");
  EXPECT_EQ(video->channel_name, "Fixture Channel");
  EXPECT_EQ(video->channel_id, "UCZun0FixtureChannel0001");
  EXPECT_EQ(video->channel_seed, "UCZun0FixtureChannel0001");
  EXPECT_EQ(video->views, 1234567u);
  // like_count is null in the saved file; yt-dlp prints it as "NA".
  EXPECT_EQ(video->likes, 0u);
  EXPECT_EQ(video->duration, 634u);
  EXPECT_EQ(video->published, "Apr 10, 2014");
  EXPECT_EQ(video->description, "First line\nSecond line with \"quotes\"");
  EXPECT_FALSE(video->live);
  EXPECT_EQ(video->category, "Video");
  EXPECT_EQ(video->thumbnail_url, "https://i.ytimg.com/vi/Zun0Fixture/hqdefault.jpg");
  // Nothing was written into the private home either.
  EXPECT_TRUE(!std::filesystem::exists(m_dir / "home") || std::filesystem::is_empty(m_dir / "home"));
}

TEST_F(OfflineYtDlp, StreamSelection) {
  const auto drop = [](std::initializer_list<const char*> ids) {
    json info = saved_video();
    json kept = json::array();
    for (const json& format : info["formats"]) {
      bool dropped = false;
      for (const char* id : ids) dropped = dropped || format["format_id"] == id;
      if (!dropped) kept.push_back(format);
    }
    info["formats"] = kept;
    return info;
  };
  struct Row {
    const char* name;
    json info;
    api::ResolvedStream stream;
  };
  const Row rows[] = {
      // The best https format with both video and audio, chosen by quality rather than by its place in the
      // list; the better muxed format over plain http is passed over.
      {"muxed https", saved_video(), {"https://media.invalid/18.mp4", "mp4; avc1.42001E", "360p", 640, 360, true, 30}},
      // With video-only formats alone, the mp4 alternative takes the best https mp4 ...
      {"video only: best https mp4",
       drop({"249", "18", "17", "22"}),
       {"https://media.invalid/137.mp4", "mp4; avc1.640028", "1080p60", 1920, 1080, false, 60}},
      // ... and without one, any https format.
      {"video only, no mp4: best https",
       drop({"249", "18", "17", "22", "137"}),
       {"https://media.invalid/248.webm", "webm; vp9", "1080p", 1920, 1080, false, 24}},
  };
  YtDlpBackend backend("offline", m_runner);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    save(row.info);
    auto stream = backend.resolve_stream("Zun0Fixture");
    ASSERT_TRUE(stream.has_value()) << stream.error().text();
    EXPECT_EQ(*stream, row.stream);
  }

  // "best" alone still wants video and audio, and picks the plain-http format when it is the only muxed one left;
  // the media engine is never handed plain http from outside, so there is no stream.
  save(drop({"18", "17"}));
  auto plain_http = backend.resolve_stream("Zun0Fixture");
  ASSERT_FALSE(plain_http.has_value());
  EXPECT_EQ(plain_http.error().text(),
            "no directly-playable https format for Zun0Fixture (DRM-only or extraction changed)");

  // Separate audio and video formats only: nothing the selector accepts.
  save(drop({"18", "17", "22"}));
  auto none = backend.resolve_stream("Zun0Fixture");
  ASSERT_FALSE(none.has_value());
  // The wording of yt-dlp's last line varies between its versions.
  EXPECT_TRUE(none.error().text().starts_with("yt-dlp failed: ")) << none.error().text();
  EXPECT_NE(none.error().text().find("Requested format is not available"), std::string::npos) << none.error().text();
}

}  // namespace
}  // namespace zuno::backend::ytdlp
