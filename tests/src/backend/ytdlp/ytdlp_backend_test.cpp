/*
 * Tests the yt-dlp catalog backend by running it against a shell script in a temporary directory
 * that the runner searches, so each test sets the script's output, error text and exit status and
 * reads back the exact argument list it got. Each test gets a fresh FakeYtDlp from the fixture,
 * and TearDown then checks that no child process is left unreaped. The tests cover version probing
 * and its cache file, the arguments of each operation, how user input becomes a target address or
 * is refused, error texts, and how printed fields or JSON answers become videos, streams, channels
 * and playlists, including answers whose ids or addresses must be dropped or refused.
 */
#include "src/backend/ytdlp/ytdlp_backend.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/base/unicode.h"
#include "support/site_id_cases.h"
#include "support/test_support.h"
#include "tests/src/backend/ytdlp/resolved_stream_printer.h"

namespace zuno::backend::ytdlp {
namespace {

// The --print template video() must pass: eleven fields, each JSON-encoded by the %(...)j form and
// joined by tabs. The printed answers in the tests below follow this order.
const std::string VIDEO_TEMPLATE =
    "%(id)j\t%(title)j\t%(channel)j\t%(channel_id)j\t%(uploader_id)j\t%(view_count)j\t%(like_count)j\t"
    "%(duration)j\t%(upload_date)j\t%(description)j\t%(is_live)j";
// The --print template for resolve_stream(): nine tab-separated JSON fields, from the address to
// the audio codec.
const std::string STREAM_TEMPLATE =
    "%(url)j\t%(width)j\t%(height)j\t%(fps)j\t%(format_note)j\t%(resolution)j\t%(ext)j\t%(vcodec)j\t%(acodec)j";
// Format alternatives separated by '/', tried left to right: https with both video and audio, then
// https mp4, then any https, then whatever is best.
const std::string SELECTOR =
    "best[protocol^=https][vcodec!=none][acodec!=none]/best[ext=mp4][protocol^=https]/best[protocol^=https]/best";

// A stand-in for yt-dlp in a private directory, found through the runner's search path. It answers
// "--version" from version.out (exit status from version.status), records the arguments of every other call
// (NUL-separated, in "args"), and answers with stdout, stderr and status from files of the same names.
class FakeYtDlp {
 public:
  // Writes the script, makes it executable, and points the runner's search path at the directory
  // so that "yt-dlp" resolves to this script.
  FakeYtDlp() {
    const auto script = m_dir / "yt-dlp";
    // "--version" is answered and exits before args is truncated, so a probe never erases the
    // record of the call before it. Each argument ends in a NUL, so spaces and newlines inside one
    // stay intact. A missing stdout or stderr file prints nothing, and a missing status file means
    // exit 0.
    std::ofstream(script) << "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "if [ \"$1\" = --version ]; then\n"
                             "  cat \"$here/version.out\" 2>/dev/null\n"
                             "  exit $(cat \"$here/version.status\" 2>/dev/null || echo 0)\n"
                             "fi\n"
                             ": > \"$here/args\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$here/args\"; done\n"
                             "[ -f \"$here/stdout\" ] && cat \"$here/stdout\"\n"
                             "[ -f \"$here/stderr\" ] && cat \"$here/stderr\" >&2\n"
                             "exit $(cat \"$here/status\" 2>/dev/null || echo 0)\n";
    // std::filesystem::permissions replaces the bits by default, leaving the script readable,
    // writable and executable by its owner only.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Matches the version that backend() passes, so a probe in any test reads the same text unless
    // the test rewrites this file.
    write("version.out", "2023.03.04\n");
    m_runner.search_path = m_dir.path().string();
  }

  // Binary mode writes bytes such as \r, \xff and NUL exactly as given.
  void write(std::string_view name, std::string_view content) const {
    std::ofstream(m_dir / name, std::ios::binary) << content;
  }
  // All three files are rewritten on every answer, so one row's error text or status cannot carry
  // over to the next. The status is stored as decimal text for the script's exit.
  void answer(std::string_view out, std::string_view err = "", int status = 0) const {
    write("stdout", out);
    write("stderr", err);
    write("status", std::to_string(status));
  }

  // Built with a fixed version and no probe, so the operation tests do not depend on probing.
  YtDlpBackend backend() const { return YtDlpBackend("2023.03.04", m_runner); }
  const vesk_command::RunOptions& runner() const { return m_runner; }
  const std::filesystem::path& dir() const { return m_dir.path(); }

  // The arguments of the last call other than "--version"; empty when there was none.
  std::vector<std::string> last_arguments() const {
    // When args does not exist the stream fails and the loop never runs, which gives the empty
    // result for "no call".
    std::ifstream in(m_dir / "args", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
  }
  // Run before a call so that a non-empty result proves that this call ran the program. Removing a
  // file that does not exist is not an error.
  void forget_arguments() const { std::filesystem::remove(m_dir / "args"); }

 private:
  testing::TempDir m_dir;
  vesk_command::RunOptions m_runner;
};

// Expected arguments of a listing operation. For example, (true, "x") gives -J, --flat-playlist,
// --no-warnings, --playlist-end, 30, --, x. The "--" stops yt-dlp from reading a target that
// starts with '-' as an option.
std::vector<std::string> listing_arguments(bool limited, std::string target) {
  std::vector<std::string> arguments = {"-J", "--flat-playlist", "--no-warnings"};
  if (limited) arguments.insert(arguments.end(), {"--playlist-end", "30"});
  arguments.insert(arguments.end(), {"--", std::move(target)});
  return arguments;
}

class YtDlpBackendTest : public ::testing::Test {
 protected:
  // waitpid(-1, ..., WNOHANG) fails with ECHILD only when the process has no children at all. A
  // running child would give 0 and an unreaped one its pid. errno is cleared first so a stale
  // ECHILD cannot pass the check.
  void TearDown() override {
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  FakeYtDlp fake;
};

TEST_F(YtDlpBackendTest, ProbeReadsTheVersion) {
  // Surrounding spaces and the \r\n must be trimmed from the probe's output, and name() prefixes
  // "yt-dlp ".
  fake.write("version.out", "  2023.03.04 \r\n");
  auto backend = probe_ytdlp(fake.runner());
  ASSERT_TRUE(backend.has_value()) << backend.error().text();
  EXPECT_EQ(backend->version(), "2023.03.04");
  EXPECT_EQ(backend->name(), "yt-dlp 2023.03.04");
}

TEST_F(YtDlpBackendTest, VersionIsCutAndFreeOfControlCharacters) {
  // Worked numbers: the leading space is trimmed, and ESC, BEL and the newline each become a
  // space. That makes "2023.03.04 ]0;title  " 21 characters; 179 'v's then fill the 200-character
  // cut, and the rest, including the final newline, is dropped.
  fake.write("version.out", " 2023.03.04\x1b]0;title\x07\n" + std::string(500, 'v') + "\n");
  auto backend = probe_ytdlp(fake.runner());
  ASSERT_TRUE(backend.has_value()) << backend.error().text();
  EXPECT_EQ(backend->version(), "2023.03.04 ]0;title  " + std::string(200 - 21, 'v'));
  EXPECT_FALSE(has_control(backend->name()));
}

TEST_F(YtDlpBackendTest, ProbeFailures) {
  testing::TempDir empty;
  vesk_command::RunOptions nowhere;
  nowhere.search_path = empty.path().string();
  // An empty search path means the program cannot be found, and the runner's text is kept after
  // the prefix.
  auto missing = probe_ytdlp(nowhere);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "yt-dlp not runnable: yt-dlp: not found in the search path");

  // The script exits with status 2 for --version.
  fake.write("version.status", "2");
  auto failed = probe_ytdlp(fake.runner());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "yt-dlp --version failed");

  // Status back to 0 so that only the 65537 bytes, one over the limit, can make the probe fail.
  fake.write("version.status", "0");
  fake.write("version.out", std::string(65537, 'v'));
  auto flooded = probe_ytdlp(fake.runner());
  ASSERT_FALSE(flooded.has_value());
  EXPECT_EQ(flooded.error().text(), "yt-dlp wrote more than 65536 bytes of output");
}

// The version printed changes between steps; a step that answers the old one did not run "--version".
TEST_F(YtDlpBackendTest, TheVersionIsAskedAgainOnlyWhenTheProgramChanged) {
  testing::TempDir cache;
  // The cache file location is passed explicitly, so this test never touches a real cache.
  const std::filesystem::path memory = cache / "vesk" / "zuno" / "yt-dlp-version.json";
  const std::filesystem::path script = fake.dir() / "yt-dlp";
  // printed is what the script says in this step; expected is what the probe must return. When the
  // two differ, the answer came from the cache file.
  struct Step {
    const char* what;
    std::string printed;
    std::function<void()> before;
    std::string expected;
  };
  // The steps run in order and each depends on what the previous one left in the cache file.
  const Step steps[] = {
      {"first start: asked and remembered", "2023.03.04", [] {}, "2023.03.04"},
      {"same program: remembered", "2024.01.01", [] {}, "2023.03.04"},
      {"program replaced (size and time differ)", "2024.01.01",
       [&] {
         // Appending changes the size and the hour added changes the modification time, so both
         // parts differ.
         std::ofstream(script, std::ios::app) << "# updated\n";
         std::filesystem::last_write_time(script, std::filesystem::last_write_time(script) + std::chrono::hours(1));
       },
       "2024.01.01"},
      {"then remembered again", "2025.05.05", [] {}, "2024.01.01"},
      {"program touched only", "2025.05.05",
       [&] {
         // Only the time changes, yet the version is asked again, so the time alone invalidates
         // the cache.
         std::filesystem::last_write_time(script, std::filesystem::last_write_time(script) + std::chrono::hours(1));
       },
       "2025.05.05"},
      // Each part of what identifies the program counts on its own.
      {"program grown, its time kept", "2025.08.08",
       [&] {
         // The script grows while its old time is put back, so the size alone invalidates the
         // cache.
         const auto modified = std::filesystem::last_write_time(script);
         std::ofstream(script, std::ios::app) << "# grown\n";
         std::filesystem::last_write_time(script, modified);
       },
       "2025.08.08"},
      {"memory of this size and time at another path", "2025.09.09",
       [&] {
         // The cache record is JSON. Only its path field is rewritten, so the path alone must
         // invalidate it.
         nlohmann::json remembered = nlohmann::json::parse(std::ifstream(memory));
         remembered["path"] = (fake.dir() / "elsewhere" / "yt-dlp").string();
         std::ofstream(memory) << remembered.dump();
       },
       "2025.09.09"},
      {"memory damaged", "2026.06.06", [&] { std::ofstream(memory) << "{\"path\": 3"; }, "2026.06.06"},
      {"memory of another program", "2027.07.07",
       [&] {
         // A well-formed record whose path, size and time match nothing here.
         std::ofstream(memory) << R"({"path": "/elsewhere/yt-dlp", "size": 1, "modified_ns": 1, "version": "x"})";
       },
       "2027.07.07"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    fake.write("version.out", step.printed + "\n");
    // Each step writes the new answer first, so a step that ran --version must return
    // step.printed.
    auto backend = probe_ytdlp_remembered(memory, fake.runner());
    ASSERT_TRUE(backend.has_value()) << backend.error().text();
    EXPECT_EQ(backend->version(), step.expected);
  }

  // A program that is not there is not answered from memory.
  testing::TempDir empty;
  vesk_command::RunOptions nowhere;
  nowhere.search_path = empty.path().string();
  // The cache still holds a version for the script, but with no program found the probe must fail
  // rather than answer from the cache.
  EXPECT_FALSE(probe_ytdlp_remembered(memory, nowhere).has_value());
}

TEST_F(YtDlpBackendTest, EveryOperationRunsItsArgumentList) {
  YtDlpBackend backend = fake.backend();
  struct Row {
    const char* name;
    std::function<bool()> call;
    std::vector<std::string> arguments;
  };
  // A "{}" answer satisfies the listing operations. The video and stream rows set their own
  // tab-field answers inside call, which is why they come last in the table.
  fake.answer("{}");
  // The search query with shell-like text must arrive as a single argument after "--", unsplit and
  // unexpanded.
  const Row rows[] = {
      {"search", [&] { return backend.search("cats -J; rm -rf ~").has_value(); },
       listing_arguments(false, "ytsearch30:cats -J; rm -rf ~")},
      {"popular search", [&] { return backend.popular_search("news").has_value(); },
       listing_arguments(false, "ytsearch30:news")},
      {"trending", [&] { return backend.trending().has_value(); },
       listing_arguments(true, "https://youtube.com/feed/trending")},
      {"channel id", [&] { return backend.channel("UCuAXFkgsw1L7xaCfnd5JJOw").has_value(); },
       listing_arguments(true, "https://youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/videos")},
      {"playlist id", [&] { return backend.playlist("PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM").has_value(); },
       listing_arguments(true, "https://youtube.com/playlist?list=PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM")},
      {"feed of a channel", [&] { return backend.feed(api::FeedSource::channel("@handle")).has_value(); },
       listing_arguments(true, "https://youtube.com/@handle/videos")},
      {"video",
       [&] {
         fake.answer("\"dQw4w9WgXcQ\"\n");
         return backend.video("dQw4w9WgXcQ").has_value();
       },
       {"--no-warnings", "--no-playlist", "--print", VIDEO_TEMPLATE, "--", "https://youtube.com/watch?v=dQw4w9WgXcQ"}},
      {"stream",
       [&] {
         fake.answer("\"https://r.example/v\"\n");
         return backend.resolve_stream("dQw4w9WgXcQ").has_value();
       },
       {"--no-warnings", "--no-playlist", "-f", SELECTOR, "--print", STREAM_TEMPLATE, "--",
        "https://youtube.com/watch?v=dQw4w9WgXcQ"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing the record per row makes the comparison cover only this row's call.
    fake.forget_arguments();
    EXPECT_TRUE(row.call());
    EXPECT_EQ(fake.last_arguments(), row.arguments);
  }
}

TEST_F(YtDlpBackendTest, RelatedAndCommentsRunNothing) {
  YtDlpBackend backend = fake.backend();
  // The record starts cleared, so the final empty check shows that neither call ran the program.
  fake.forget_arguments();
  auto related = backend.related("dQw4w9WgXcQ");
  ASSERT_TRUE(related.has_value());
  ASSERT_NE(related->as_videos(), nullptr);
  EXPECT_TRUE(related->as_videos()->empty());
  auto comments = backend.comments("dQw4w9WgXcQ");
  ASSERT_TRUE(comments.has_value());
  EXPECT_TRUE(comments->empty());
  EXPECT_TRUE(fake.last_arguments().empty());
}

TEST_F(YtDlpBackendTest, Targets) {
  struct Row {
    const char* input;
    std::string channel;
    std::string playlist;
  };
  const std::string refused;
  const Row rows[] = {
      {"@handle", "https://youtube.com/@handle/videos", refused},
      // A playlist id begins with two capitals that name its kind (PL, UU, OL, RD ...).
      {"handle", "https://youtube.com/@handle/videos", refused},
      {"@Ünïcödé.name", "https://youtube.com/@Ünïcödé.name/videos", refused},
      {"UCuAXFkgsw1L7xaCfnd5JJOw", "https://youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/videos",
       "https://youtube.com/playlist?list=UCuAXFkgsw1L7xaCfnd5JJOw"},
      {"https://www.youtube.com/@handle/", "https://youtube.com/@handle/videos", "https://youtube.com/@handle/"},
      {"https://m.youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/videos",
       "https://youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/videos",
       "https://youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw/videos"},
      {"https://youtube.com/playlist?list=PLabc", "https://youtube.com/playlist?list=PLabc/videos",
       "https://youtube.com/playlist?list=PLabc"},
      // Not an id, handle or link of the video site.
      {"https://example.com/@handle", refused, refused},
      {"http://youtube.com/@handle", refused, refused},
      {"https://youtube.com.evil.example/x", refused, refused},
      {"https://youtube.com/", refused, refused},
      // Inside an address an option-like id is harmless.
      {"-J", "https://youtube.com/@-J/videos", refused},
      {"--exec=touch /tmp/x", refused, refused},
      {"UCshort", refused, "https://youtube.com/playlist?list=UCshort"},
      {"UCuAXFkgsw1L7xaCfnd5JJO/", refused, refused},
      {"@", refused, refused},
      {"", refused, refused},
      {"@han dle", refused, refused},
      {"@handle/../../redirect?q=x", refused, refused},
      {"@handle#frag", refused, refused},
      {"@a%2Fb", refused, refused},
      {"@line\nbreak", refused, refused},
      {"@@handle", refused, refused},
  };
  // Both target functions are checked for every input, since a channel id can also pass as a
  // playlist id.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const auto channel = channel_target(row.input);
    EXPECT_EQ(channel.has_value() ? *channel : refused, row.channel);
    const auto playlist = playlist_target(row.input);
    EXPECT_EQ(playlist.has_value() ? *playlist : refused, row.playlist);
  }

  EXPECT_EQ(video_target("dQw4w9WgXcQ").value_or(refused), "https://youtube.com/watch?v=dQw4w9WgXcQ");
  // A leading '-' is accepted because the id only ever appears inside the address.
  EXPECT_EQ(video_target("-x_Y").value_or(refused), "https://youtube.com/watch?v=-x_Y");
  for (const char* id : {"", "dQw4w9WgXcQ&list=PL1", "../x", "a b", "https://youtube.com/watch?v=dQw4w9WgXcQ", "ünï"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(video_target(id).has_value());
  }
  // 129 characters exceeds the length accepted for a video id.
  EXPECT_FALSE(video_target(std::string(129, 'a')).has_value());
  // A search query is never refused: it is prefixed and passed on unchanged.
  EXPECT_EQ(search_target("-J --exec x"), "ytsearch30:-J --exec x");
  EXPECT_EQ(trending_target(), "https://youtube.com/feed/trending");
}

TEST_F(YtDlpBackendTest, RefusedTargetsNeverReachYtDlp) {
  YtDlpBackend backend = fake.backend();
  fake.answer("{}");
  // With a valid answer ready, only the refusal itself can produce an error in these rows.
  fake.forget_arguments();
  struct Row {
    const char* name;
    std::function<std::string()> call;
    std::string error;
  };
  const auto error_of = [](const auto& outcome) {
    return outcome.has_value() ? std::string() : outcome.error().text();
  };
  const Row rows[] = {
      {"channel on another host", [&] { return error_of(backend.channel("https://example.com/@x")); },
       "not a link of the video site: \"https://example.com/@x\""},
      {"playlist on another host", [&] { return error_of(backend.playlist("https://example.com/list")); },
       "not a link of the video site: \"https://example.com/list\""},
      {"channel that is an option", [&] { return error_of(backend.channel("--exec=id")); },
       "not a channel id or handle: \"--exec=id\""},
      {"channel id of the wrong length", [&] { return error_of(backend.channel("UC123")); },
       "not a channel id or handle: \"UC123\""},
      {"playlist with a query", [&] { return error_of(backend.playlist("PL1&index=2")); },
       "not a playlist id: \"PL1&index=2\""},
      {"video with a query", [&] { return error_of(backend.video("abc&list=x")); }, "not a video id: \"abc&list=x\""},
      {"stream of a link", [&] { return error_of(backend.resolve_stream("https://evil.example/v")); },
       "not a video id: \"https://evil.example/v\""},
      {"control characters are quoted", [&] { return error_of(backend.video("a\nb")); }, "not a video id: \"a\\nb\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.error);
  }
  // No row reached the script, even though it would have answered.
  EXPECT_TRUE(fake.last_arguments().empty());
}

TEST_F(YtDlpBackendTest, ErrorTexts) {
  YtDlpBackend backend = fake.backend();
  struct Row {
    const char* name;
    std::string out;
    std::string err;
    int status;
    std::string error;
  };
  // Each row is run through search("x"): a non-zero status reports the last non-blank line of
  // standard error, and a zero status with bad output reports the JSON parser's message.
  const Row rows[] = {
      {"last non-empty line of standard error, trimmed", "{}",
       "WARNING: first\nERROR: [youtube] x: Video unavailable  \r\n\n  \n", 1,
       "yt-dlp failed: ERROR: [youtube] x: Video unavailable"},
      {"no standard error", "", "", 2, "yt-dlp failed: "},
      {"only blank standard error", "", " \n\t\n", 1, "yt-dlp failed: "},
      {"invalid UTF-8 in standard error", "", "ERROR: bad \xff byte", 1, "yt-dlp failed: ERROR: bad \xEF\xBF\xBD byte"},
      {"malformed JSON", "{\"entries\": [", "", 0,
       "yt-dlp JSON parse: [json.exception.parse_error.101] parse error at line 1, column 14: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"empty output", "", "", 0,
       "yt-dlp JSON parse: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"brackets past the depth limit, refused before parsing", std::string(4 * 1024 * 1024, '['), "", 0,
       "yt-dlp JSON parse: the output nests deeper than 256 levels"},
      {"error line cut, control characters made spaces", "", "ERROR: \x1b[31mred\x1b[0m\x07 " + std::string(300, 'x'),
       1, "yt-dlp failed: ERROR:  [31mred [0m  " + std::string(200 - 21, 'x')},
      {"parser quoting a long token is cut", "[\"" + std::string(100000, 'y'), "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.answer(row.out, row.err, row.status);
    auto result = backend.search("x");
    ASSERT_FALSE(result.has_value());
    // Rows without an expected text are checked by prefix and length, since the parser's full
    // message would quote the 100000-character token.
    if (row.error.empty()) {
      EXPECT_TRUE(result.error().text().starts_with("yt-dlp JSON parse: [json.exception.parse_error.101]"))
          << result.error().text();
      // The parser's text is cut to MAX_CHILD_TEXT_CHARS characters, counted with char_count,
      // after the fixed prefix.
      EXPECT_EQ(char_count(result.error().text()), std::string("yt-dlp JSON parse: ").size() + MAX_CHILD_TEXT_CHARS);
    } else {
      EXPECT_EQ(result.error().text(), row.error);
    }
  }

  // A listing that is valid JSON but not an object simply has no entries.
  fake.answer("  null \n");
  auto empty = backend.search("x");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->as_videos()->empty());
}

TEST_F(YtDlpBackendTest, RunnerFailuresAndStartErrors) {
  // More than the output bound: the runner's own failure text, unchanged.
  std::ofstream(fake.dir() / "stdout", std::ios::binary) << std::string(OUTPUT_BOUND + 1, '[');
  auto flooded = fake.backend().trending();
  ASSERT_FALSE(flooded.has_value());
  EXPECT_EQ(flooded.error().text(), "yt-dlp wrote more than 8388608 bytes of output");

  // yt-dlp gone after the probe.
  testing::TempDir empty;
  vesk_command::RunOptions nowhere;
  nowhere.search_path = empty.path().string();
  // Built directly with a version, so the missing program is only found when the operation runs.
  YtDlpBackend gone("2023.03.04", nowhere);
  auto result = gone.video("dQw4w9WgXcQ");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "yt-dlp failed safely: yt-dlp: not found in the search path");
}

TEST_F(YtDlpBackendTest, VideoAndStreamFromPrintedFields) {
  YtDlpBackend backend = fake.backend();
  // Eleven fields: channel, like count and upload date are NA, and the title and description carry
  // JSON escapes.
  fake.answer(
      "\"dQw4w9WgXcQ\"\t\"A \\\"title\\\"\"\t\"NA\"\t\"UCuAXFkgsw1L7xaCfnd5JJOw\"\t\"@rick\"\t1500000000\t\"NA\"\t"
      "212.0\t\"NA\"\t\"Line 1\\nLine 2\\tTabbed\"\tfalse\n");
  auto video = backend.video("dQw4w9WgXcQ");
  ASSERT_TRUE(video.has_value()) << video.error().text();
  const model::Video* v = video->as_video();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->id, "dQw4w9WgXcQ");
  EXPECT_EQ(v->title, "A \"title\"");
  // With the channel field NA, the channel name comes from the uploader id field.
  EXPECT_EQ(v->channel_name, "@rick");
  EXPECT_EQ(v->channel_id, "UCuAXFkgsw1L7xaCfnd5JJOw");
  EXPECT_EQ(v->views, 1500000000u);
  // An NA count reads as 0, and the duration 212.0 becomes 212.
  EXPECT_EQ(v->likes, 0u);
  EXPECT_EQ(v->duration, 212u);
  EXPECT_EQ(v->published, "");
  EXPECT_EQ(v->description, "Line 1\nLine 2\tTabbed");
  EXPECT_EQ(v->category, "Video");
  // The thumbnail address is built from the video id, not read from the answer.
  EXPECT_EQ(v->thumbnail_url, "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg");

  fake.answer("\"https://r.example/v.mp4\"\t1280\t720\t29.97\t\"NA\"\t\"1280x720\"\t\"mp4\"\t\"avc1\"\t\"none\"\n");
  auto stream = backend.resolve_stream("dQw4w9WgXcQ");
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  // codecs joins ext and vcodec; acodec "none" means no audio; 29.97 fps rounds to 30; with
  // format_note NA the quality is the resolution text.
  EXPECT_EQ(*stream, (api::ResolvedStream{"https://r.example/v.mp4", "mp4; avc1", "1280x720", 1280, 720, false, 30}));

  // An NA address gives the no-format error rather than an empty stream.
  fake.answer("\"NA\"\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n");
  auto no_url = backend.resolve_stream("dQw4w9WgXcQ");
  ASSERT_FALSE(no_url.has_value());
  EXPECT_EQ(no_url.error().text(),
            "no directly-playable https format for dQw4w9WgXcQ (DRM-only or extraction changed)");
}

// Answers of a yt-dlp that misbehaves: what does not look like a video id is not used as one, and a stream
// address the media engine must not be given is no stream.
TEST_F(YtDlpBackendTest, HostileAnswersAreCheckedBeforeUse) {
  YtDlpBackend backend = fake.backend();
  // Half the output bound: the runner refuses more before anything reads it.
  const std::string huge_id(4u << 20, 'a');
  // Ten more fields after the printed id, making eleven in all.
  const std::string rest = "\t\"T\"\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n";
  struct IdRow {
    const char* name;
    std::string printed_id;  // as printed, JSON
    std::string id;          // of the video read
  };
  // A printed id with a valid shape is used even when it differs from the one asked for. Any other
  // shape falls back to the id asked for, and the thumbnail address follows whichever id is used.
  const std::vector<IdRow> id_rows = {
      {"the id asked for", "\"dQw4w9WgXcQ\"", "dQw4w9WgXcQ"},
      {"another id that looks like one", "\"abcdefghijk\"", "abcdefghijk"},
      {"a 4 MiB id", "\"" + huge_id + "\"", "dQw4w9WgXcQ"},
      {"a path", "\"../../etc/passwd\"", "dQw4w9WgXcQ"},
      {"an address", "\"https://evil.example/x\"", "dQw4w9WgXcQ"},
      {"a NUL inside", "\"abc\\u0000def\"", "dQw4w9WgXcQ"},
      {"no id", "NA", "dQw4w9WgXcQ"},
  };
  for (const IdRow& row : id_rows) {
    SCOPED_TRACE(row.name);
    fake.answer(row.printed_id + rest);
    auto video = backend.video("dQw4w9WgXcQ");
    ASSERT_TRUE(video.has_value()) << video.error().text();
    EXPECT_EQ(video->as_video()->id, row.id);
    EXPECT_EQ(video->as_video()->thumbnail_url, "https://i.ytimg.com/vi/" + row.id + "/hqdefault.jpg");
  }

  // In listings an entry whose id has no valid shape is dropped entirely, leaving only "ok_id-1"
  // of the four.
  fake.answer(R"({"entries":[{"id":")" + huge_id + R"("},{"id":"a/b"},{"id":"ok_id-1"},{"id":"x y"}]})");
  auto search = backend.search("q");
  ASSERT_TRUE(search.has_value()) << search.error().text();
  ASSERT_EQ(search->as_videos()->size(), 1u);
  EXPECT_EQ(search->as_videos()->front().id, "ok_id-1");

  // A bare word, a file address, a device path and plain http are each refused with the same
  // message as an answer that has no address.
  for (const std::string& url : {std::string("x"), std::string("file:///etc/passwd"), std::string("/dev/video0"),
                                 std::string("http://r.example/v.mp4")}) {
    SCOPED_TRACE(url);
    fake.answer("\"" + url + "\"\t1280\t720\t30\tNA\tNA\t\"mp4\"\t\"avc1\"\t\"mp4a\"\n");
    auto stream = backend.resolve_stream("dQw4w9WgXcQ");
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().text(),
              "no directly-playable https format for dQw4w9WgXcQ (DRM-only or extraction changed)");
  }
}

// Channel ids and handles in yt-dlp's answers become subscription keys, addresses and links pushed to paired
// devices: a creator named in any other shape is read as not named (a channel page's own id as the channel asked
// for, its handle as its id) and the rest of the answer is kept, while an answer whose playlist id is not one is
// refused, its error quoting a short part. The real forms are taken in every place.
TEST_F(YtDlpBackendTest, CreatorsOfNoShapeAreDroppedAndPlaylistIdsOfNoShapeRefused) {
  YtDlpBackend backend = fake.backend();
  const std::string channel_id = "UCuLGmD72gJDBwmLw06X58SA";
  const std::string playlist_id = "PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM";
  using Read = testing::IdRead;
  // Turns an outcome into a Read: the error text when it failed, otherwise what pick takes from
  // the value.
  const auto read_of = [](const auto& outcome, const auto& pick) -> Read {
    if (!outcome.has_value()) return {outcome.error().text(), {}, {}};
    return pick(*outcome);
  };
  const auto video_read = [](const model::Video& video) { return Read{std::nullopt, video.channel_id, video.title}; };
  const auto channel_read = [](const api::ChannelPage& page, const std::string& id) {
    return Read{std::nullopt, id, page.channel.name};
  };
  struct Place {
    const char* name;
    bool playlist;  // else a creator
    // What a hostile id reads as; none when the answer is refused.
    std::optional<std::string> hostile_reads_as;
    std::function<Read(const std::string& id)> read;
  };
  const std::vector<Place> places = {
      {"a search entry's creator", false, "",
       [&](const std::string& id) {
         fake.answer(
             nlohmann::json{{"entries", {{{"id", "v1"}, {"title", "T"}, {"channel_id", id}}, {{"id", "v2"}}}}}.dump());
         return read_of(backend.search("q"), [&](const api::BackendResult& result) {
           const std::vector<model::Video>& videos = *result.as_videos();
           if (videos.size() != 2) return Read{"entries lost", {}, {}};
           return video_read(videos[0]);
         });
       }},
      {"a video's creator", false, "",
       [&](const std::string& id) {
         // The id is JSON-encoded as the %(channel_id)j field would print it, so any bytes in it
         // survive the tab format.
         fake.answer("\"dQw4w9WgXcQ\"\t\"T\"\t\"C\"\t" + nlohmann::json(id).dump() + "\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n");
         return read_of(backend.video("dQw4w9WgXcQ"),
                        [&](const api::BackendResult& result) { return video_read(*result.as_video()); });
       }},
      {"a channel page's id", false, channel_id,
       [&](const std::string& id) {
         fake.answer(nlohmann::json{{"channel_id", id}, {"title", "T"}, {"entries", nlohmann::json::array()}}.dump());
         return read_of(backend.channel(channel_id), [&](const api::BackendResult& result) {
           return channel_read(*result.as_channel(), result.as_channel()->channel.id);
         });
       }},
      {"a channel page's handle", false, channel_id,
       [&](const std::string& id) {
         fake.answer(nlohmann::json{{"channel_id", channel_id}, {"title", "T"}, {"uploader_id", id}}.dump());
         return read_of(backend.channel(channel_id), [&](const api::BackendResult& result) {
           return channel_read(*result.as_channel(), result.as_channel()->channel.handle);
         });
       }},
      {"a playlist's owner", false, "",
       [&](const std::string& id) {
         fake.answer(nlohmann::json{{"id", playlist_id}, {"title", "T"}, {"channel_id", id}}.dump());
         return read_of(backend.playlist(playlist_id), [](const api::PlaylistPage& page) {
           return Read{std::nullopt, page.playlist.channel_id, page.playlist.title};
         });
       }},
      {"a playlist's id", true, std::nullopt,
       [&](const std::string& id) {
         fake.answer(nlohmann::json{{"id", id}, {"title", "T"}, {"entries", nlohmann::json::array()}}.dump());
         return read_of(backend.playlist(playlist_id), [](const api::PlaylistPage& page) {
           return Read{std::nullopt, page.playlist.id, page.playlist.title};
         });
       }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    if (place.playlist) {
      // Playlist places are given playlist ids, and creator places are given channel references,
      // along with what a hostile form must read as.
      testing::expect_ids_read(testing::real_playlist_ids(), testing::hostile_ids(), place.hostile_reads_as,
                               place.read);
    } else {
      testing::expect_ids_read(testing::real_channel_references(), testing::hostile_channel_references(),
                               place.hostile_reads_as, place.read);
    }
  }
}

TEST_F(YtDlpBackendTest, ListingsFromRecordedOutput) {
  const std::string playlist = testing::read_shared_data("ytdlp/flat_playlist_PLIF2opf2.json");
  const std::string channel = testing::read_shared_data("ytdlp/ytdlsub_channel_UCcRSMoQqXc_JrBZRHDFGbqA.info.json");
  // The recorded data lives outside this test, and the test is skipped rather than failed when it
  // is absent.
  if (playlist.empty() || channel.empty()) GTEST_SKIP() << "shared data not available";
  YtDlpBackend backend = fake.backend();

  // One recorded answer serves search, the trending feed and the playlist page, and the category
  // of each video follows the operation that read it.
  fake.answer(playlist);
  auto search = backend.search("lost odyssey");
  ASSERT_TRUE(search.has_value());
  ASSERT_EQ(search->as_videos()->size(), 4u);
  EXPECT_EQ(search->as_videos()->at(3).id, "M0_Zvp59TaA");
  EXPECT_EQ(search->as_videos()->at(3).category, "Search");
  auto trending = backend.feed(api::FeedSource::trending());
  ASSERT_TRUE(trending.has_value());
  EXPECT_EQ(trending->as_videos()->at(0).category, "Trending");
  auto page = backend.playlist("PLIF2opf2-1Pr0NEsp3YeRlmYVUCXip-CM");
  ASSERT_TRUE(page.has_value());
  // The playlist's video count must match the four entries read.
  EXPECT_EQ(page->playlist.video_count, 4u);
  EXPECT_EQ(page->entries.size(), 4u);

  fake.answer(channel);
  auto creator = backend.channel("UCcRSMoQqXc_JrBZRHDFGbqA");
  ASSERT_TRUE(creator.has_value());
  ASSERT_NE(creator->as_channel(), nullptr);
  EXPECT_EQ(creator->as_channel()->channel.name, "Project Zombie");
  EXPECT_EQ(creator->as_channel()->channel.subscribers, 2710u);
}

TEST_F(YtDlpBackendTest, FactoryGivesTheBackendOrTheProbeError) {
  // The fetch worker takes its yt-dlp primary from a factory of this shape. The factory looks in PATH, which
  // the test leaves alone: either outcome must be well formed.
  const std::function<Result<std::unique_ptr<api::CatalogBackend>>()> factory = &make_ytdlp_backend;
  auto made = factory();
  if (made.has_value()) {
    ASSERT_NE(*made, nullptr);
    EXPECT_TRUE((*made)->name().starts_with("yt-dlp "));
  } else {
    // On failure, the probe's message must still name yt-dlp.
    EXPECT_TRUE(made.error().message().starts_with("yt-dlp")) << made.error().message();
  }
}

}  // namespace
}  // namespace zuno::backend::ytdlp
