#include "platform/dore_devad/media_engine.h"

#include <gst/gst.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/log.h"
#include "platform/dore_devad/engine_backend.h"
#include "sample_clip.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace dore_devad::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::frame_checksum;
using zuno::testing::HttpReply;
using zuno::testing::HttpTestServer;
using zuno::testing::ReceivedRequest;
using zuno::testing::TempDir;

constexpr std::string_view REFUSED = "refused to open a stream whose address is not http or https";

}  // namespace
}  // namespace dore_devad::engine

// GLib and GStreamer keep a little memory that nothing frees: the first block of GLib's quark table (made by
// its library constructor and dropped, never freed, when the table grows), and a 32-byte GLib record left
// behind each time playbin, released after an HTTP stream, frees the contexts its source shared (GStreamer
// 1.22 with GLib 2.74). LeakSanitizer reports them at exit; these entries name exactly those allocation
// paths. Full unwinding on malloc is needed to see them, since GLib's frames carry no frame pointers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n"
         "leak:g_quark_from_static_string\n"
         "leak:g_quark_from_string\n"
         "leak:g_intern_static_string\n"
         "leak:g_intern_string\n"
         "leak:gst_structure_free\n";
}

namespace dore_devad::engine {
namespace {

// Releases GStreamer's process-wide state when the tests are done, so that the leak check at exit sees only
// what the tests themselves left behind.
class GstreamerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { gst_deinit(); }
};
[[maybe_unused]] ::testing::Environment* const gstreamer_environment =
    ::testing::AddGlobalTestEnvironment(new GstreamerEnvironment);

// Everything the tests read back from an engine while polling it.
struct Observed {
  std::vector<MediaEvent> events;
  std::set<std::uint64_t> checksums;
  std::uint64_t last_serial = 0;
  bool serials_increase = true;

  bool has(MediaEventKind kind) const {
    return std::any_of(events.begin(), events.end(), [kind](const MediaEvent& e) { return e.kind == kind; });
  }
  std::vector<MediaEvent> of(MediaEventKind kind) const {
    std::vector<MediaEvent> found;
    for (const MediaEvent& e : events) {
      if (e.kind == kind) found.push_back(e);
    }
    return found;
  }
  // What was seen, for a failure message: the events in order and how many distinct pictures.
  std::string summary(const MediaEngine& engine) const {
    static constexpr const char* NAMES[] = {"buffering", "duration", "error", "end", "first picture"};
    std::string text = "events:";
    for (const MediaEvent& e : events) {
      text += std::string(" ") + NAMES[static_cast<int>(e.kind)];
      if (e.kind == MediaEventKind::Buffering) text += fmt::format(" {}", e.buffering_percent);
    }
    return text + "; pictures " + std::to_string(checksums.size()) + "; position " +
           std::to_string(engine.position_ms()) + " ms; playing " + (engine.is_playing() ? "yes" : "no");
  }
};

// Polls every 10 ms, recording events and pictures, until `done` answers true or `limit` passes.
bool poll_until(MediaEngine& engine, Observed& seen, const std::function<bool()>& done,
                std::chrono::milliseconds limit = 60s) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    for (MediaEvent& event : engine.poll()) seen.events.push_back(std::move(event));
    if (auto picture = engine.latest_picture()) {
      if (picture->serial != seen.last_serial) {
        if (picture->serial < seen.last_serial) seen.serials_increase = false;
        seen.last_serial = picture->serial;
        seen.checksums.insert(frame_checksum(picture->bytes));
      }
    }
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Every byte of the picture is where QImage::Format_ARGB32_Premultiplied expects it, and it is opaque.
void expect_well_formed(const Picture& picture, std::uint32_t width, std::uint32_t height) {
  EXPECT_EQ(picture.width, width);
  EXPECT_EQ(picture.height, height);
  EXPECT_EQ(picture.stride, width * 4);
  ASSERT_EQ(picture.bytes.size(), std::size_t{picture.stride} * height);
  std::size_t translucent = 0;
  for (std::size_t i = 3; i < picture.bytes.size(); i += 4) translucent += picture.bytes[i] != 0xff;
  EXPECT_EQ(translucent, 0u);
}

MediaEngine decoding_engine() { return MediaEngine(EngineOptions{AudioOutput::Discard}); }

// ---------------------------------------------------------------------------------------------------------
// Stream addresses

TEST(StreamAddress, OnlyHttpAndHttpsWithAHostAreOpened) {
  const struct {
    std::string_view url;
    bool opened;
  } rows[] = {
      {"http://127.0.0.1:8080/clip.webm", true},
      {"https://rr1.example.com/videoplayback?itag=22&sig=x", true},
      {"HTTPS://Example.COM/a", true},
      {"http://user:secret@host/a", true},
      {"http://host", true},
      {"file:///etc/passwd", false},
      {"rtsp://127.0.0.1/stream", false},
      {"data:video/webm;base64,GkXfow==", false},
      {"ftp://host/clip.webm", false},
      {"javascript:alert(1)", false},
      {"/home/user/clip.webm", false},
      {"", false},
      {"http://", false},
      {"http:///clip.webm", false},
      {"http://:8080/clip.webm", false},
      {"http://user@/clip.webm", false},
      {"http:/host/clip.webm", false},
      {"httpx://host/clip.webm", false},
      {"http://host/a b", false},
      {"http://host/a\nb", false},
      {" http://host/a", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.url));
    EXPECT_EQ(is_stream_address(row.url), row.opened);
  }
}

TEST(StreamAddress, BothEnginesRefuseOtherAddressesWithAnErrorEvent) {
  HttpTestServer server;
  server.route("/clip", [](const ReceivedRequest&) { return HttpReply::text(200, "never asked for"); });
  TempDir dir;
  const std::string local_file = "file://" + (dir / "clip.webm").string();
  const std::string urls[] = {local_file, "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/clip",
                              "data:video/webm;base64,GkXfow==", ""};
  for (const bool synthesized : {false, true}) {
    for (const std::string& url : urls) {
      SCOPED_TRACE(std::string(synthesized ? "synthesized " : "decoding ") + url);
      MediaEngine engine = synthesized ? MediaEngine::new_synthesized() : decoding_engine();
      engine.open(url);
      engine.play();
      Observed seen;
      poll_until(
          engine, seen, [] { return false; }, 200ms);
      ASSERT_EQ(seen.events.size(), 1u);
      EXPECT_EQ(seen.events[0], MediaEvent::failure(std::string(REFUSED)));
      EXPECT_EQ(engine.latest_picture(), nullptr);
      EXPECT_FALSE(engine.is_playing());
      EXPECT_FALSE(engine.duration_ms().has_value());
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(StreamAddress, RefusedAddressClosesTheStreamThatWasOpen) {
  MediaEngine engine = MediaEngine::new_synthesized();
  engine.open("http://127.0.0.1/demo.webm");
  engine.play();
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.latest_picture() != nullptr; }));
  engine.open("file:///etc/passwd");
  seen.events.clear();
  poll_until(
      engine, seen, [] { return false; }, 100ms);
  EXPECT_EQ(seen.events, std::vector<MediaEvent>{MediaEvent::failure(std::string(REFUSED))});
  EXPECT_EQ(engine.latest_picture(), nullptr);
  EXPECT_FALSE(engine.is_playing());
  EXPECT_EQ(engine.position_ms(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// The decoding engine on a clip served over HTTP

class DecodingEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const auto failure = testing::make_clip(clip_path());
    ASSERT_FALSE(failure.has_value()) << *failure;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static std::filesystem::path clip_path() { return *s_dir / "ball.webm"; }

  void SetUp() override { m_server.route("/clip.webm", testing::serve_with_ranges(testing::read_file(clip_path()))); }

  std::string clip_url() const { return m_server.url("/clip.webm"); }

  HttpTestServer m_server;
  static TempDir* s_dir;
};

TempDir* DecodingEngineTest::s_dir = nullptr;

constexpr std::uint64_t CLIP_MS = 4000;

TEST_F(DecodingEngineTest, PlaysAServedClipToItsEnd) {
  MediaEngine engine = decoding_engine();
  EXPECT_FALSE(engine.is_synthesized());
  engine.open(clip_url());
  engine.play();
  EXPECT_TRUE(engine.is_playing());
  Observed seen;
  std::uint64_t position_midway = 0;
  ASSERT_TRUE(poll_until(engine, seen,
                         [&] {
                           if (position_midway == 0 && seen.checksums.size() >= 3)
                             position_midway = engine.position_ms();
                           return seen.has(MediaEventKind::EndOfStream) || seen.has(MediaEventKind::Error);
                         }))
      << "no end of stream within the limit; " << seen.summary(engine);

  EXPECT_FALSE(seen.has(MediaEventKind::Error)) << seen.of(MediaEventKind::Error).at(0).error;
  ASSERT_TRUE(engine.duration_ms().has_value());
  EXPECT_LE(distance(*engine.duration_ms(), CLIP_MS), 100u) << *engine.duration_ms();
  const auto durations = seen.of(MediaEventKind::DurationKnown);
  ASSERT_FALSE(durations.empty());
  EXPECT_EQ(durations.back().duration_ms, *engine.duration_ms());
  EXPECT_EQ(seen.of(MediaEventKind::FirstPicture).size(), 1u);
  EXPECT_EQ(seen.of(MediaEventKind::EndOfStream).size(), 1u);

  // A moving ball over four seconds: many different pictures, in order, while the position advanced.
  EXPECT_GE(seen.checksums.size(), 10u);
  EXPECT_TRUE(seen.serials_increase);
  EXPECT_GT(position_midway, 0u);
  EXPECT_EQ(engine.position_ms(), *engine.duration_ms());
  EXPECT_FALSE(engine.is_playing());
  EXPECT_EQ(engine.buffering_percent(), 100);

  const auto picture = engine.latest_picture();
  ASSERT_NE(picture, nullptr);
  expect_well_formed(*picture, 160, 120);
  EXPECT_GE(picture->pts_ms, CLIP_MS - 200);
}

TEST_F(DecodingEngineTest, PlaysWithTheDefaultAudioOutputOrWithoutOne) {
  // Whether or not this machine has a sound server or card, the stream plays: sound goes to the device, or is
  // discarded when none opens.
  MediaEngine engine;
  engine.open(clip_url());
  engine.seek(3000);
  engine.play();
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen,
                         [&] { return seen.has(MediaEventKind::EndOfStream) || seen.has(MediaEventKind::Error); }));
  EXPECT_FALSE(seen.has(MediaEventKind::Error)) << seen.of(MediaEventKind::Error).at(0).error;
  EXPECT_GE(seen.checksums.size(), 3u);
}

TEST_F(DecodingEngineTest, ShowsTheFirstPictureWithoutPlaying) {
  MediaEngine engine = decoding_engine();
  engine.open(clip_url());
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::FirstPicture); }));
  const std::uint64_t serial = engine.picture_serial();
  EXPECT_EQ(engine.latest_picture()->serial, serial);
  EXPECT_EQ(engine.latest_picture()->pts_ms, 0u);
  poll_until(
      engine, seen, [] { return false; }, 300ms);
  EXPECT_EQ(engine.picture_serial(), serial);
  EXPECT_EQ(engine.position_ms(), 0u);
  EXPECT_FALSE(engine.is_playing());
  EXPECT_FALSE(seen.has(MediaEventKind::Error));
}

TEST_F(DecodingEngineTest, SeekLandsNearItsTarget) {
  enum class When { BeforeReady, Paused, Playing };
  const struct {
    const char* name;
    When when;
    std::uint64_t target;
  } rows[] = {
      {"before the stream is ready", When::BeforeReady, 2500},
      {"while paused", When::Paused, 3000},
      {"while playing", When::Playing, 1500},
      {"back to the start", When::Paused, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MediaEngine engine = decoding_engine();
    engine.open(clip_url());
    Observed seen;
    if (row.when != When::BeforeReady) {
      ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::FirstPicture); }));
    }
    if (row.when == When::Playing) engine.play();
    if (row.target == 0) {
      engine.seek(2000);
      ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.latest_picture()->pts_ms >= 1700; }));
    }
    engine.seek(row.target);
    // Until the seek is done, the position is its target.
    EXPECT_EQ(engine.position_ms(), row.target);
    ASSERT_TRUE(poll_until(engine, seen,
                           [&] {
                             const auto picture = engine.latest_picture();
                             return picture != nullptr && picture->pts_ms + 300 >= row.target &&
                                    picture->pts_ms <= row.target + 300;
                           }))
        << "the latest picture is at " << (engine.latest_picture() ? engine.latest_picture()->pts_ms : 0);
    EXPECT_FALSE(seen.has(MediaEventKind::Error));
    if (row.when == When::Playing) {
      EXPECT_GE(engine.position_ms() + 300, row.target);
    } else {
      poll_until(
          engine, seen, [] { return false; }, 200ms);
      EXPECT_LE(distance(engine.position_ms(), row.target), 100u) << engine.position_ms();
    }
  }
}

TEST_F(DecodingEngineTest, SeekPastTheEndIsClampedToTheDuration) {
  MediaEngine engine = decoding_engine();
  engine.open(clip_url());
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.duration_ms().has_value(); }));
  engine.seek(60'000);
  EXPECT_EQ(engine.position_ms(), *engine.duration_ms());
  poll_until(
      engine, seen, [] { return false; }, 500ms);
  EXPECT_FALSE(seen.has(MediaEventKind::Error));
  EXPECT_LE(distance(engine.position_ms(), *engine.duration_ms()), 100u) << engine.position_ms();
  engine.play();
  ASSERT_TRUE(poll_until(
      engine, seen, [&] { return seen.has(MediaEventKind::EndOfStream); }, 5s));
  EXPECT_FALSE(engine.is_playing());
}

// The time of one picture of the test clips (25 a second).
constexpr std::uint64_t FRAME_MS = 40;

// The picture a restarted stream shows near its start, and the position read in the same poll.
struct ShownAfterRestart {
  std::uint64_t picture_ms = 0;
  std::uint64_t position_ms = 0;
};

// Polls until the latest picture lies after `after_ms` and before `before_ms` (or the stream ends) and reads the
// position with it. The position is then held to that picture's own time, not to the clock, which runs on between
// two readings as long as a loaded machine likes: a picture is never shown before its time, so a position that
// belongs to what is shown is at least the picture's time (less a frame for rounding).
std::optional<ShownAfterRestart> poll_until_shown_near_start(MediaEngine& engine, Observed& seen,
                                                             std::uint64_t after_ms, std::uint64_t before_ms) {
  ShownAfterRestart shown;
  const bool came = poll_until(
      engine, seen,
      [&] {
        if (seen.has(MediaEventKind::EndOfStream)) return true;
        const auto picture = engine.latest_picture();
        if (picture == nullptr || picture->pts_ms < after_ms || picture->pts_ms >= before_ms) return false;
        shown.picture_ms = picture->pts_ms;
        shown.position_ms = engine.position_ms();
        return true;
      },
      20s);
  if (!came || seen.has(MediaEventKind::EndOfStream)) return std::nullopt;
  return shown;
}

TEST_F(DecodingEngineTest, PlayAfterTheEndStartsAgain) {
  MediaEngine engine = decoding_engine();
  engine.open(clip_url());
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.duration_ms().has_value(); }));
  engine.seek(3700);
  engine.play();
  ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::EndOfStream); }));
  engine.play();
  EXPECT_TRUE(engine.is_playing());
  Observed after;
  const std::optional<ShownAfterRestart> shown = poll_until_shown_near_start(engine, after, 200, 1500);
  ASSERT_TRUE(shown.has_value()) << after.summary(engine);
  // The position is that of the picture shown, not the end where the stream stood.
  EXPECT_GE(shown->position_ms + FRAME_MS, shown->picture_ms);
  EXPECT_LT(shown->position_ms, *engine.duration_ms());
}

// Play after the end starts again from the beginning, and an end of stream that belongs to an earlier seek never
// ends what plays after it: one still unread on the bus when a newer seek is made, or the one the sinks hold at the
// end when playback starts there.
TEST_F(DecodingEngineTest, AnEndOfAnEarlierSeekNeverEndsWhatPlaysNow) {
  struct Row {
    const char* name;
    bool playing;       // while the seek to the end is made
    bool read_between;  // the engine is polled before what follows (else the end waits on the bus)
    bool seek_back;     // a seek to the start before Play, as the player makes after stopping at the end
  };
  const Row rows[] = {
      {"the end reached while playing is read after a seek back", true, false, true},
      {"paused, sought to the end, then Play", false, true, false},
      {"paused, sought to the end, a seek back, then Play", false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MediaEngine engine = decoding_engine();
    engine.open(clip_url());
    Observed seen;
    ASSERT_TRUE(poll_until(engine, seen,
                           [&] { return seen.has(MediaEventKind::FirstPicture) && engine.duration_ms().has_value(); }));
    if (row.playing) engine.play();
    engine.seek(*engine.duration_ms());
    if (row.read_between) {
      poll_until(
          engine, seen, [] { return false; }, 1s);
    } else {
      std::this_thread::sleep_for(1s);
    }
    if (row.seek_back) engine.seek(0);
    engine.play();
    // Until a picture near the start comes, or an end.
    Observed after;
    const std::optional<ShownAfterRestart> shown = poll_until_shown_near_start(engine, after, 0, 1500);
    ASSERT_TRUE(shown.has_value()) << after.summary(engine);
    EXPECT_TRUE(engine.is_playing());
    EXPECT_GE(shown->position_ms + FRAME_MS, shown->picture_ms);
    EXPECT_LT(shown->position_ms, *engine.duration_ms());
  }
}

TEST_F(DecodingEngineTest, PauseHoldsThePicture) {
  MediaEngine engine = decoding_engine();
  engine.open(clip_url());
  engine.play();
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.position_ms() >= 800; }));
  engine.pause();
  EXPECT_FALSE(engine.is_playing());
  poll_until(
      engine, seen, [] { return false; }, 200ms);
  const std::uint64_t serial = engine.picture_serial();
  const std::uint64_t position = engine.position_ms();
  poll_until(
      engine, seen, [] { return false; }, 400ms);
  EXPECT_EQ(engine.picture_serial(), serial);
  EXPECT_EQ(engine.position_ms(), position);
  EXPECT_LT(position, 2000u);
}

// A seek, a restart after the end and a new stream report their target until the pipeline stands there, and
// playback goes on from there at the clip's own pace: a pipeline set playing while its seek was still under way
// kept the running time of before, showed its pictures as fast as they were decoded and answered positions of the
// old running time (the end of the clip, inside its outro). Wall time only bounds the pace from below: a slow
// machine plays longer, never shorter.
TEST_F(DecodingEngineTest, ASeekARestartAndANewStreamSettleAtTheirTargetAndPlayAtTheClipsPace) {
  enum class Action { SeekBackWhilePlaying, PlayAfterTheEnd, NewStreamPlaying };
  struct Row {
    const char* name;
    Action action;
    std::uint64_t target;
  };
  const Row rows[] = {
      {"a seek back while playing", Action::SeekBackWhilePlaying, 1000},
      {"Play after the end", Action::PlayAfterTheEnd, 0},
      {"a new stream after one that ended", Action::NewStreamPlaying, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MediaEngine engine = decoding_engine();
    EXPECT_FALSE(engine.position_settled()) << "nothing open";
    engine.open(clip_url());
    Observed seen;
    ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.duration_ms().has_value(); }));
    const std::uint64_t duration = *engine.duration_ms();
    // Near the end, playing, then the change.
    engine.seek(duration - 300);
    engine.play();
    if (row.action == Action::SeekBackWhilePlaying) {
      ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.position_settled(); }));
      engine.seek(row.target);
    } else {
      ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::EndOfStream); }));
      if (row.action == Action::NewStreamPlaying) engine.open(clip_url());
      engine.play();
    }
    const auto started = Clock::now();
    EXPECT_FALSE(engine.position_settled());
    EXPECT_EQ(engine.position_ms(), row.target);
    // Every position read until the engine stands is the target; once it does, it is near it.
    bool only_target = true;
    Observed after;
    ASSERT_TRUE(poll_until(engine, after, [&] {
      if (engine.position_settled()) return true;
      only_target = only_target && engine.position_ms() == row.target;
      return false;
    })) << after.summary(engine);
    EXPECT_TRUE(only_target);
    EXPECT_LT(engine.position_ms(), row.target + 1000);
    ASSERT_TRUE(poll_until(engine, after, [&] { return after.has(MediaEventKind::EndOfStream); }))
        << after.summary(engine);
    const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    EXPECT_GE(played.count() + 500, static_cast<std::int64_t>(duration - row.target))
        << "the clip played faster than its own pace";
    EXPECT_GE(after.checksums.size(), 10u) << "the pictures were shown, not dropped";
  }
}

// A seek to the end while playing or paused (End) shows the last picture: the picture shown belongs to the time
// shown, the whole length.
TEST_F(DecodingEngineTest, ASeekToTheEndShowsTheLastPicture) {
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "paused");
    MediaEngine engine = decoding_engine();
    engine.open(clip_url());
    Observed seen;
    if (playing) engine.play();
    ASSERT_TRUE(poll_until(engine, seen, [&] {
      const auto picture = engine.latest_picture();
      return engine.duration_ms().has_value() && picture != nullptr && (!playing || picture->pts_ms >= 500);
    }));
    const std::uint64_t duration = *engine.duration_ms();
    engine.seek(duration);
    EXPECT_EQ(engine.position_ms(), duration);
    ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.position_settled(); })) << seen.summary(engine);
    poll_until(
        engine, seen, [] { return false; }, 300ms);
    EXPECT_EQ(engine.position_ms(), duration);
    ASSERT_NE(engine.latest_picture(), nullptr);
    EXPECT_GE(engine.latest_picture()->pts_ms + 100, duration) << "the picture of the end";
  }
}

// A stream reopened where it was left, at its end, is sought there before its length is known: once it has
// prerolled it stands at its end as one sought there later does, and Play starts it again from the beginning
// instead of playing its last picture and ending at once.
TEST_F(DecodingEngineTest, AStreamOpenedAtItsEndStandsThereAndPlayStartsItAgain) {
  std::uint64_t duration = 0;
  {
    MediaEngine probe = decoding_engine();
    probe.open(clip_url());
    Observed seen;
    ASSERT_TRUE(poll_until(probe, seen, [&] { return probe.duration_ms().has_value(); })) << seen.summary(probe);
    duration = *probe.duration_ms();
  }
  MediaEngine engine = decoding_engine();
  engine.open(clip_url());
  engine.seek(duration);
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.position_settled(); })) << seen.summary(engine);
  EXPECT_EQ(engine.position_ms(), duration);
  EXPECT_FALSE(engine.is_playing());
  engine.play();
  EXPECT_TRUE(engine.is_playing());
  ASSERT_TRUE(poll_until(engine, seen, [&] {
    const auto picture = engine.latest_picture();
    return engine.position_settled() && picture != nullptr && picture->pts_ms < duration / 2;
  })) << seen.summary(engine);
  EXPECT_LT(engine.position_ms(), duration / 2) << "playing again from the beginning";
  EXPECT_TRUE(engine.is_playing());
}

// The sum of the colour bytes of the pixel at (x, y): 0 on a black bar.
int brightness(const Picture& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* pixel = picture.bytes.data() + std::size_t{y} * picture.stride + std::size_t{x} * 4;
  return pixel[0] + pixel[1] + pixel[2];
}

struct BarProbe {
  const char* where;
  std::uint32_t x, y;
  bool bar;
};

void expect_bars(const Picture& picture, const std::vector<BarProbe>& probes) {
  for (const BarProbe& probe : probes) {
    SCOPED_TRACE(probe.where);
    if (probe.bar) {
      EXPECT_EQ(brightness(picture, probe.x, probe.y), 0);
    } else {
      EXPECT_GT(brightness(picture, probe.x, probe.y), 600);
    }
  }
}

TEST_F(DecodingEngineTest, PicturesComeAtTheAskedSizeWithBarsAndFollowItsChanges) {
  // A white clip, so that the black bars the engine adds stand out.
  TempDir dir;
  testing::ClipSpec white;
  white.pattern = "white";
  white.frames = 75;
  white.audio = false;
  const auto failure = testing::make_clip(dir / "white.webm", white);
  ASSERT_FALSE(failure.has_value()) << *failure;
  m_server.route("/white.webm", testing::serve_with_ranges(testing::read_file(dir / "white.webm")));

  MediaEngine engine = decoding_engine();
  engine.set_picture_size(320, 120);
  engine.open(m_server.url("/white.webm"));
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::FirstPicture); }));
  std::shared_ptr<const Picture> picture = engine.latest_picture();
  expect_well_formed(*picture, 320, 120);
  // 160 x 120 scaled into 320 x 120: the picture in the middle 160 columns, bars left and right.
  expect_bars(*picture, {{"left bar", 30, 60, true}, {"right bar", 290, 60, true}, {"picture", 160, 60, false}});

  // Paused, a new size shows the picture again at that size, without playing.
  const std::uint64_t serial = engine.picture_serial();
  engine.set_picture_size(100, 200);
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.latest_picture()->serial > serial; }));
  picture = engine.latest_picture();
  expect_well_formed(*picture, 100, 200);
  expect_bars(*picture, {{"top bar", 50, 10, true}, {"bottom bar", 50, 190, true}, {"picture", 50, 100, false}});
  EXPECT_FALSE(engine.is_playing());
  EXPECT_EQ(engine.position_ms(), 0u);

  // Playing, the pictures follow a new size; 0 x 0 asks for the stream's own.
  engine.play();
  engine.set_picture_size(0, 0);
  ASSERT_TRUE(poll_until(engine, seen, [&] {
    const auto latest = engine.latest_picture();
    return latest->width == 160 || seen.has(MediaEventKind::EndOfStream);
  }));
  expect_well_formed(*engine.latest_picture(), 160, 120);
  EXPECT_FALSE(seen.has(MediaEventKind::Error));

  // Ended, the last picture is drawn again at a new size too, and the stream stays at its end.
  ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::EndOfStream); }));
  const std::uint64_t serial_at_end = engine.picture_serial();
  engine.set_picture_size(200, 100);
  ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.picture_serial() > serial_at_end; }));
  picture = engine.latest_picture();
  expect_well_formed(*picture, 200, 100);
  expect_bars(*picture, {{"left bar", 10, 50, true}, {"right bar", 190, 50, true}, {"picture", 100, 50, false}});
  EXPECT_FALSE(engine.is_playing());
  EXPECT_EQ(engine.position_ms(), *engine.duration_ms());
}

TEST(DecodingEngine, PicturesKeepTheProportionsOfNonSquarePixels) {
  // A white clip of 160 x 120 pixels each shown as the row says, asked for at 320 x 240: the black bars the
  // engine adds show the proportions it gave the picture.
  TempDir dir;
  const struct {
    const char* name;
    const char* pixel_aspect_ratio;
    std::vector<BarProbe> probes;
  } rows[] = {
      {"square pixels: 4:3, no bars",
       "1/1",
       {{"top", 160, 5, false}, {"left", 5, 120, false}, {"middle", 160, 120, false}}},
      {"pixels twice as wide as tall: 8:3, bars above and below",
       "2/1",
       {{"top bar", 160, 30, true},
        {"bottom bar", 160, 210, true},
        {"left", 5, 120, false},
        {"middle", 160, 120, false}}},
      {"pixels twice as tall as wide: 2:3, bars left and right",
       "1/2",
       {{"left bar", 40, 120, true},
        {"right bar", 280, 120, true},
        {"top", 160, 5, false},
        {"middle", 160, 120, false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ClipSpec spec;
    spec.pattern = "white";
    spec.pixel_aspect_ratio = row.pixel_aspect_ratio;
    spec.frames = 5;
    spec.audio = false;
    const auto path = dir / ("clip-" + std::to_string(&row - rows) + ".webm");
    const auto failure = testing::make_clip(path, spec);
    ASSERT_FALSE(failure.has_value()) << *failure;
    MediaEngine engine = decoding_engine();
    engine.set_picture_size(320, 240);
    engine.open_file(path);
    Observed seen;
    ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.latest_picture() != nullptr; })) << seen.summary(engine);
    const auto picture = engine.latest_picture();
    expect_well_formed(*picture, 320, 240);
    expect_bars(*picture, row.probes);
  }
}

TEST(DecoderChoice, FfmpegDecodesVp8AndVp9BeforeLibvpx) {
  // Opening starts GStreamer, which is when the engine ranks the decoders.
  MediaEngine engine = decoding_engine();
  engine.open("http://127.0.0.1:" + std::to_string(zuno::testing::unused_loopback_port()) + "/none.webm");
  (void)engine.poll();
  const struct {
    const char* caps;
    const char* expected;
  } rows[] = {
      // Streams with an alpha channel go to bins of their own; these have none.
      {"video/x-vp8, codec-alpha=(boolean)false", "avdec_vp8"},
      {"video/x-vp9, codec-alpha=(boolean)false", "avdec_vp9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caps);
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GstCaps* caps = gst_caps_from_string(row.caps);
    GList* fitting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    ASSERT_NE(fitting, nullptr);
    EXPECT_STREQ(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(fitting->data)), row.expected);
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(decoders);
    gst_caps_unref(caps);
  }
}

TEST_F(DecodingEngineTest, BrokenStreamsEndInAnErrorEventAndTheEngineRecovers) {
  m_server.route("/missing", [](const ReceivedRequest&) { return HttpReply::text(404, "not here"); });
  m_server.route("/garbage", testing::serve_with_ranges(std::string(64 * 1024, 'z'), "video/webm"));
  m_server.route("/hang-up", [](const ReceivedRequest&) {
    HttpReply reply;
    reply.close_without_answer = true;
    return reply;
  });
  // The clip itself, named as a local file: only http and https redirects are ever followed.
  m_server.route("/to-file",
                 [](const ReceivedRequest&) { return HttpReply::redirect("file://" + clip_path().string()); });
  const struct {
    const char* name;
    std::string url;
  } rows[] = {
      {"nothing listens", "http://127.0.0.1:" + std::to_string(zuno::testing::unused_loopback_port()) + "/clip.webm"},
      {"not found", m_server.url("/missing")},
      {"not a media file", m_server.url("/garbage")},
      {"the server hangs up", m_server.url("/hang-up")},
      {"a redirect to a local file", m_server.url("/to-file")},
  };
  MediaEngine engine = decoding_engine();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    engine.open(row.url);
    engine.play();
    Observed seen;
    ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::Error); }));
    EXPECT_FALSE(seen.of(MediaEventKind::Error).at(0).error.empty());
    EXPECT_FALSE(seen.has(MediaEventKind::FirstPicture));
    EXPECT_EQ(engine.latest_picture(), nullptr);
    EXPECT_FALSE(engine.is_playing());
    // Calls on a failed stream do nothing, and the engine opens the next stream as usual.
    engine.seek(1000);
    engine.play();
    engine.open(clip_url());
    seen = Observed{};
    ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::FirstPicture); }));
    EXPECT_FALSE(seen.has(MediaEventKind::Error));
  }
}

// A stream whose pictures cannot be shown fails as a broken one does, with a sentence that says why, also in the
// log: a player left black without a word is not told apart from a slow stream.
TEST(DecodingEngine, StreamsWithNothingToShowEndInAnErrorThatSaysWhy) {
  TempDir dir;
  const auto raw_pictures = [](int width, int height) {
    testing::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = 3;
    spec.audio = false;
    // Raw pictures: no encoder takes sides this long.
    spec.video_format = "I420";
    spec.encoder = "";
    spec.muxer = "matroskamux";
    return spec;
  };
  testing::ClipSpec sound_alone;
  sound_alone.video = false;
  sound_alone.frames = 25;
  const struct {
    const char* name;
    testing::ClipSpec spec;
    const char* why;  // a part of the error
  } rows[] = {
      {"sound alone", sound_alone, "no video"},
      {"wider than the limit", raw_pictures(16400, 8), "16400 x 8 pixels"},
      {"taller than the limit", raw_pictures(8, 16400), "8 x 16400 pixels"},
      {"as wide as the limit is shown", raw_pictures(16384, 8), nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / (std::string(row.name) + ".mkv");
    const auto failure = testing::make_clip(path, row.spec);
    ASSERT_FALSE(failure.has_value()) << *failure;
    zuno::log::Capture capture;
    MediaEngine engine = decoding_engine();
    engine.open_file(path);
    engine.play();
    Observed seen;
    ASSERT_TRUE(poll_until(engine, seen, [&] {
      return seen.has(MediaEventKind::Error) || seen.has(MediaEventKind::EndOfStream);
    })) << seen.summary(engine);
    if (row.why == nullptr) {
      EXPECT_FALSE(seen.has(MediaEventKind::Error)) << seen.summary(engine);
      ASSERT_NE(engine.latest_picture(), nullptr);
      EXPECT_EQ(engine.latest_picture()->width, 16384u);
      continue;
    }
    const std::vector<MediaEvent> errors = seen.of(MediaEventKind::Error);
    EXPECT_EQ(errors.size(), 1u) << seen.summary(engine);
    if (errors.empty()) continue;
    const std::string error = errors[0].error;
    EXPECT_NE(error.find(row.why), std::string::npos) << error;
    EXPECT_FALSE(seen.has(MediaEventKind::FirstPicture));
    EXPECT_EQ(engine.latest_picture(), nullptr);
    EXPECT_FALSE(engine.is_playing());
    const std::vector<zuno::log::Event> logged = capture.find("dore_devad::engine", "playback failed");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.at(0).level, zuno::log::Level::Warn);
    EXPECT_EQ(logged.at(0).fields.at(0).value, error);
  }
}

TEST_F(DecodingEngineTest, OpenFilePlaysALocalFileAndReportsAMissingOne) {
  MediaEngine engine = decoding_engine();
  engine.open_file(clip_path());
  Observed seen;
  ASSERT_TRUE(poll_until(engine, seen,
                         [&] { return seen.has(MediaEventKind::FirstPicture) && engine.duration_ms().has_value(); }));
  EXPECT_LE(distance(*engine.duration_ms(), CLIP_MS), 100u);

  engine.open_file(clip_path().parent_path() / "no-such-clip.webm");
  EXPECT_EQ(engine.latest_picture(), nullptr);
  EXPECT_FALSE(engine.duration_ms().has_value());
  seen = Observed{};
  ASSERT_TRUE(poll_until(engine, seen, [&] { return seen.has(MediaEventKind::Error); }));
  EXPECT_FALSE(seen.has(MediaEventKind::FirstPicture));
}

TEST(DecodingEngine, PicturesAreInQImageByteOrderWhateverTheDecodedFormat) {
  TempDir dir;
  gst_init(nullptr, nullptr);
  GstPluginFeature* av1_encoder = gst_registry_lookup_feature(gst_registry_get(), "av1enc");
  const bool can_encode_av1 = av1_encoder != nullptr;
  if (av1_encoder != nullptr) gst_object_unref(av1_encoder);
  const std::string vp9 = "vp9enc deadline=1 cpu-used=8 keyframe-max-dist=25";
  const struct {
    const char* name;
    const char* pattern;
    std::uint8_t blue, green, red;
    std::string encoder;
    const char* video_format;
    const char* colorimetry;  // of that format
    int width, height;
  } rows[] = {
      {"red", "red", 0, 0, 255, "", "", "", 64, 48},
      {"green", "green", 0, 255, 0, "", "", "", 64, 48},
      {"blue", "blue", 255, 0, 0, "", "", "", 64, 48},
      {"white", "white", 255, 255, 255, "", "", "", 64, 48},
      // Decoders hand over planar 4:4:4, 10-bit 4:2:0 and odd sizes as they are.
      {"VP9 4:4:4", "red", 0, 0, 255, vp9, "Y444", "", 64, 48},
      {"VP9 10-bit", "blue", 255, 0, 0, vp9, "I420_10LE", "", 64, 48},
      {"odd size", "green", 0, 255, 0, vp9, "", "", 65, 47},
      // A picture of HD size is in BT.709 colours; read with the matrix of smaller ones it would be off by 20.
      {"HD red", "red", 0, 0, 255, vp9, "", "", 1280, 720},
      {"HD green", "green", 0, 255, 0, vp9, "", "", 1280, 720},
      // A full-range (JPEG range) picture: read as limited range, this grey would be crushed to black and this
      // one clipped to white.
      {"full-range dark grey", "solid-color foreground-color=0xff101010", 16, 16, 16, vp9, "I420", "1:4:0:0", 64, 48},
      {"full-range light grey", "solid-color foreground-color=0xffebebeb", 235, 235, 235, vp9, "I420", "1:4:0:0", 64,
       48},
      {"AV1", "blue", 255, 0, 0, "av1enc cpu-used=8 usage-profile=realtime ! av1parse", "", "", 64, 48},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / (std::string(row.name) + ".webm");
    testing::ClipSpec spec;
    spec.pattern = row.pattern;
    spec.width = row.width;
    spec.height = row.height;
    spec.frames = 5;
    spec.audio = false;
    if (!row.encoder.empty()) spec.encoder = row.encoder;
    spec.video_format = row.video_format;
    spec.colorimetry = row.colorimetry;
    if (row.encoder.starts_with("av1enc") && !can_encode_av1) continue;  // no AV1 encoder here
    const auto failure = testing::make_clip(path, spec);
    ASSERT_FALSE(failure.has_value()) << *failure;
    MediaEngine engine = decoding_engine();
    engine.open_file(path);
    Observed seen;
    ASSERT_TRUE(poll_until(engine, seen, [&] { return engine.latest_picture() != nullptr; })) << seen.summary(engine);
    const auto picture = engine.latest_picture();
    const auto width = static_cast<std::uint32_t>(row.width);
    const auto height = static_cast<std::uint32_t>(row.height);
    expect_well_formed(*picture, width, height);
    const std::size_t middle = (std::size_t{height / 2} * picture->stride) + width / 2 * 4;
    // Lossy video and colour conversion move each channel a little.
    EXPECT_NEAR(picture->bytes[middle + 0], row.blue, 12);
    EXPECT_NEAR(picture->bytes[middle + 1], row.green, 12);
    EXPECT_NEAR(picture->bytes[middle + 2], row.red, 12);
    EXPECT_EQ(picture->bytes[middle + 3], 255);
  }
}

TEST(DecodingEngine, DestroyingAPlayingEngineStopsCleanly) {
  TempDir dir;
  testing::ClipSpec spec;
  spec.frames = 50;
  const auto failure = testing::make_clip(dir / "clip.webm", spec);
  ASSERT_FALSE(failure.has_value()) << *failure;
  for (const auto wait : {0ms, 30ms, 300ms}) {
    SCOPED_TRACE(wait.count());
    std::shared_ptr<const Picture> kept;
    {
      MediaEngine engine = decoding_engine();
      engine.open_file(dir / "clip.webm");
      engine.play();
      Observed seen;
      poll_until(
          engine, seen, [] { return false; }, wait);
      kept = engine.latest_picture();
      MediaEngine moved = std::move(engine);
      moved.poll();
    }
    // A picture taken from the engine stays valid after the engine is gone.
    if (kept != nullptr) {
      EXPECT_EQ(kept->bytes.size(), std::size_t{kept->stride} * kept->height);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Picture buffers

// While pictures come, the slot keeps let-go pictures, full-size buffers, for the next ones; once cleared (the
// player closed its stream), it keeps none: neither those it held nor those let go after the clear. A buffer kept
// shows itself in the next picture asked for: a 1 x 1 picture made over a kept buffer has a full picture's room.
TEST(PictureBuffers, AClearedSlotKeepsNoFullSizeBuffer) {
  constexpr std::uint32_t WIDTH = 1280;
  constexpr std::uint32_t HEIGHT = 720;
  constexpr std::size_t FULL = std::size_t{WIDTH} * HEIGHT * 4;
  const struct {
    const char* name;
    bool clear;
    bool held_over_the_clear;  // the picture shown last is still shown when the slot is cleared
    bool kept;                 // a full-size buffer is then reused
  } rows[] = {
      {"playing on: let-go buffers are reused", false, false, true},
      {"cleared: the buffers kept for reuse are freed", true, false, false},
      {"cleared while a picture is shown: it is freed when let go", true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto slot = std::make_shared<PictureSlot>();
    std::shared_ptr<const Picture> shown;
    // Steady playback: each picture is made, published and shown while the one before it is let go.
    for (int i = 0; i < 6; ++i) {
      slot->publish(slot->acquire(WIDTH, HEIGHT));
      shown = slot->latest();
    }
    if (!row.held_over_the_clear) shown.reset();
    if (row.clear) slot->clear();
    shown.reset();
    // As many pictures as there could be buffers kept, all held at once.
    std::vector<std::shared_ptr<Picture>> next;
    for (int i = 0; i < 4; ++i) next.push_back(slot->acquire(1, 1));
    const bool reused = std::any_of(next.begin(), next.end(), [&](const std::shared_ptr<Picture>& picture) {
      return picture->owned.capacity() >= FULL;
    });
    EXPECT_EQ(reused, row.kept);
  }
}

// ---------------------------------------------------------------------------------------------------------
// The synthesized engine

TEST(SynthesizedEngine, ProducesMovingPicturesWithoutAStream) {
  MediaEngine engine = MediaEngine::new_synthesized();
  EXPECT_TRUE(engine.is_synthesized());
  EXPECT_EQ(engine.latest_picture(), nullptr);
  engine.open("http://127.0.0.1:9/demo.webm");
  engine.play();
  Observed seen;
  ASSERT_TRUE(poll_until(
      engine, seen, [&] { return seen.checksums.size() >= 5; }, 5s));
  EXPECT_TRUE(seen.serials_increase);
  EXPECT_EQ(seen.of(MediaEventKind::FirstPicture).size(), 1u);
  EXPECT_EQ(seen.of(MediaEventKind::DurationKnown), std::vector<MediaEvent>{MediaEvent::duration_known(210'000)});
  EXPECT_FALSE(seen.has(MediaEventKind::Error));
  EXPECT_GT(engine.position_ms(), 0u);
  EXPECT_EQ(engine.buffering_percent(), 100);
  expect_well_formed(*engine.latest_picture(), 640, 360);
}

TEST(SynthesizedEngine, PictureFollowsThePositionOnly) {
  MediaEngine engine = MediaEngine::new_synthesized();
  engine.open("https://demo.invalid/clip");
  engine.seek(45'000);
  Observed seen;
  poll_until(engine, seen, [] { return true; });
  const auto at_45s = engine.latest_picture();
  ASSERT_NE(at_45s, nullptr);
  EXPECT_EQ(at_45s->pts_ms, 45'000u);
  EXPECT_EQ(engine.position_ms(), 45'000u);

  // Paused: the picture stays.
  poll_until(
      engine, seen, [] { return false; }, 150ms);
  EXPECT_EQ(engine.picture_serial(), at_45s->serial);

  engine.seek(30'000);
  poll_until(engine, seen, [] { return true; });
  EXPECT_NE(frame_checksum(engine.latest_picture()->bytes), frame_checksum(at_45s->bytes));
  engine.seek(45'000);
  poll_until(engine, seen, [] { return true; });
  const std::span<const std::uint8_t> again = engine.latest_picture()->bytes;
  EXPECT_TRUE(std::equal(again.begin(), again.end(), at_45s->bytes.begin(), at_45s->bytes.end()));
}

TEST(SynthesizedEngine, EndsAtItsLengthAndStartsAgainOnPlay) {
  MediaEngine engine = MediaEngine::new_synthesized();
  engine.open("http://127.0.0.1/demo");
  engine.seek(209'900);
  engine.play();
  Observed seen;
  ASSERT_TRUE(poll_until(
      engine, seen, [&] { return seen.has(MediaEventKind::EndOfStream); }, 2s));
  EXPECT_EQ(engine.position_ms(), 210'000u);
  EXPECT_FALSE(engine.is_playing());
  engine.play();
  EXPECT_TRUE(engine.is_playing());
  EXPECT_LT(engine.position_ms(), 1000u);
  engine.seek(500'000);
  EXPECT_EQ(engine.position_ms(), 210'000u);
}

// The synthesized engine can hold an open, a seek or a restart back, as a busy machine does, for the tests of what
// acts on the position: until let go nothing settles, and what it reports is still what played before.
TEST(SynthesizedEngine, HeldChangesWaitAndReportWhatPlayedBeforeUntilLetGo) {
  enum class Change { SeekWhilePlaying, RestartAfterTheEnd, NewStream };
  struct Row {
    const char* name;
    Change change;
    std::uint64_t before_ms;  // what is still reported while held
    std::uint64_t after_ms;   // where it stands once let go
  };
  const Row rows[] = {
      {"a seek while playing", Change::SeekWhilePlaying, 100'040, 30'000},
      {"Play after the end", Change::RestartAfterTheEnd, 210'000, 0},
      {"a new stream after one that ended", Change::NewStream, 210'000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto now = Clock::time_point(100s);
    bool held = false;
    MediaEngine engine = MediaEngine::new_synthesized([&now] { return now; }, [&held] { return held; });
    engine.open("https://demo.invalid/a");
    engine.seek(row.change == Change::SeekWhilePlaying ? 100'000 : 209'960);
    engine.play();
    now += 40ms;
    std::vector<MediaEvent> events = engine.poll();
    ASSERT_TRUE(engine.position_settled());
    held = true;
    switch (row.change) {
      case Change::SeekWhilePlaying: engine.seek(row.after_ms); break;
      case Change::RestartAfterTheEnd: engine.play(); break;
      case Change::NewStream:
        engine.open("https://demo.invalid/b");
        engine.play();
        break;
    }
    for (int frame = 0; frame < 3; ++frame) {
      events = engine.poll();
      EXPECT_FALSE(engine.position_settled());
      EXPECT_EQ(engine.position_ms(), row.before_ms);
      EXPECT_TRUE(events.empty()) << "no end, length or picture of the change";
      const auto picture = engine.latest_picture();
      if (row.change == Change::NewStream) {
        EXPECT_EQ(picture, nullptr);
      } else {
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->pts_ms, row.before_ms);
      }
    }
    held = false;
    events = engine.poll();
    EXPECT_TRUE(engine.position_settled());
    EXPECT_EQ(engine.position_ms(), row.after_ms);
    ASSERT_NE(engine.latest_picture(), nullptr);
    EXPECT_EQ(engine.latest_picture()->pts_ms, row.after_ms);
    EXPECT_TRUE(engine.is_playing());
    // From there at the clip's pace.
    now += 1s;
    events = engine.poll();
    EXPECT_EQ(engine.position_ms(), row.after_ms + 1000);
    EXPECT_EQ(engine.latest_picture()->pts_ms, row.after_ms + 1000);
  }
}

}  // namespace
}  // namespace dore_devad::engine
