/*
 * Tests the desktop media controls against a real session bus. A suite fixture starts a private
 * dbus-daemon once per process and points DBUS_SESSION_BUS_ADDRESS at it. Each test enables its
 * own controls, and the command-line tools playerctl and dbus-send act as outside clients, run
 * through the Child pipe helper. Requests those clients send are read back with take_requests, and
 * published state is read back from the tools' output. TearDown waits for the bus name to be
 * released so the next test can claim it again; a last test without any bus checks how enabling
 * fails.
 */
#include "platform/vesk_ui/media/media_controls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/base/log.h"
#include "platform/vesk_ui/widget/wake.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

// Declared for posix_spawnp below, so each child gets this process's current environment,
// including the bus address the fixture sets.
extern char** environ;

namespace vesk_ui::media_controls {

// Readable failures for request lists.
void PrintTo(const Request& request, std::ostream* out) {
  // Indexed by the numeric value of request.kind, so the names follow the order of that
  // enumeration's values; gtest finds this PrintTo by argument lookup when printing a Request in a
  // failed expectation.
  static constexpr const char* NAMES[] = {"Play", "Pause", "PlayPause", "Stop", "Seek", "SetPosition"};
  *out << NAMES[static_cast<int>(request.kind)] << "{offset_us=" << request.offset_us
       << " position_us=" << request.position_us << " track_id=" << request.track_id << "}";
}

namespace {

using namespace std::chrono_literals;

// The target and message of the warning that a failed enable is expected to log exactly once.
constexpr const char* LOG_TARGET = "vesk_ui::media_controls";
constexpr const char* UNAVAILABLE = "desktop media controls unavailable";
// The name the controls own on the bus when enabled as "vesk-zuno", as the first test checks
// through bus_name().
constexpr const char* BUS_NAME = "org.mpris.MediaPlayer2.vesk-zuno";

// Splits PATH on ':' and reports whether any nonempty entry holds an executable of that name; with
// no PATH at all the program counts as missing and the suite skips.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs{std::string(path)};
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A child process whose standard output (and, when asked, standard error) is read through a pipe. It inherits
// the environment, so the session bus address set by the fixture reaches it.
class Child {
 public:
  // Discard sends standard error to /dev/null; Capture sends it into the same pipe as standard
  // output, so refusals printed by dbus-send can be searched.
  enum class Stderr { Discard, Capture };

  // On pipe failure m_pid and m_out stay -1, so started() is false. Both pipe ends are
  // close-on-exec; the dup2 file actions give the child its own copies at descriptors 1 and 2,
  // which do not carry that flag.
  explicit Child(const std::vector<std::string>& argv, Stderr stderr_mode = Stderr::Discard) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (stderr_mode == Stderr::Capture) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers; the strings belong to argv, which outlives the call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the pipe never reaches end of file and finish would
    // always run to its deadline.
    close(fds[1]);
    m_out = fds[0];
  }
  ~Child() {
    stop();
    if (m_out >= 0) close(m_out);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return m_pid > 0; }

  // The next line of output without its newline; nothing when the output ends or the time runs out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const std::size_t newline = m_buffer.find('\n'); newline != std::string::npos) {
        std::string line = m_buffer.substr(0, newline);
        m_buffer.erase(0, newline + 1);
        return line;
      }
      // fill returns false only on timeout or poll failure; end of output is seen through m_eof on
      // the next pass.
      if (m_eof || !fill(deadline)) return std::nullopt;
    }
  }

  // Everything the child writes until it exits, and its exit status (-1 when it had to be stopped).
  struct Finished {
    int status = -1;
    std::string output;
  };
  // Reads until end of output, then reaps the child. On timeout it stops the child and returns -1
  // with what arrived so far; a child ended by a signal also reports -1.
  Finished finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_eof) {
      if (!fill(deadline)) {
        stop();
        return {-1, m_buffer};
      }
    }
    int status = 0;
    // End of output can come just before the exit, so this wait blocks rather than polling.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, m_buffer};
  }

  // Signals only the child itself, not any group, and blocks until it is reaped; m_pid is cleared
  // so the destructor does not signal twice.
  void stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  // Reads what is there before the deadline; false when the time ran out.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{m_out, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(m_out, chunk, sizeof chunk);
    if (n <= 0) {
      m_eof = true;
    } else {
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  bool m_eof = false;
  std::string m_buffer;
};

// When the spawn fails, the default Finished (-1, empty) comes back. Trailing newlines are
// stripped so output compares with bare strings, such as "vesk-zuno" rather than "vesk-zuno\n".
Child::Finished run(const std::vector<std::string>& argv, Child::Stderr stderr_mode = Child::Stderr::Discard) {
  Child child(argv, stderr_mode);
  if (!child.started()) return {};
  Child::Finished finished = child.finish(20s);
  while (!finished.output.empty() && finished.output.back() == '\n') finished.output.pop_back();
  return finished;
}

// Prepends the program and a --player option naming "vesk-zuno", the player name each test
// enables.
Child::Finished playerctl(std::vector<std::string> args) {
  args.insert(args.begin(), {"playerctl", "--player=vesk-zuno"});
  return run(args);
}

// A method call on the published object, answered or refused (dbus-send writes refusals to standard error).
Child::Finished bus_call(const std::string& method, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"dbus-send", "--session", "--print-reply", std::string("--dest=") + BUS_NAME,
                             "/org/mpris/MediaPlayer2", method});
  return run(args, Child::Stderr::Capture);
}

// Asks the bus daemon itself; only an owned name makes the reply contain "boolean true", so a
// failed call reads as free.
bool name_has_owner(const std::string& name) {
  const Child::Finished reply = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  return reply.output.find("boolean true") != std::string::npos;
}

// Up to 100 checks 20 ms apart, plus the time each dbus-send run takes.
bool wait_until_name_is_free() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!name_has_owner(BUS_NAME)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// dbus-send lays a reply out over many indented lines; one space between words makes it searchable.
std::string squeeze(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

using zuno::testing::ScopedEnv;

// The length is in milliseconds; the bus publishes microseconds, so 596'000 appears as 596000000
// below.
const NowPlaying BUNNY{"Big Buck Bunny", "Blender Foundation", "https://i.example.org/bbb/hq.jpg", 596'000};

// Each test process gets a private dbus-daemon; every test publishes its own controls and lets them go.
class MediaControlsOnBus : public ::testing::Test {
 protected:
  // Runs once per process. With a tool missing it returns early and s_address stays empty, which
  // SetUp turns into a skip. --print-address=1 writes the address to descriptor 1, which is the
  // Child's pipe.
  static void SetUpTestSuite() {
    s_tools_missing = !on_path("dbus-daemon") || !on_path("dbus-send") || !on_path("playerctl");
    if (s_tools_missing) return;
    s_dir = std::make_unique<zuno::testing::TempDir>();
    s_daemon = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                                "--address=unix:path=" + (*s_dir / "bus").string(),
                                                                "--print-address=1"});
    // The daemon prints its address once it listens.
    const std::optional<std::string> address = s_daemon->read_line(10s);
    if (address.has_value() && !address->empty()) {
      s_address = *address;
      // Set for the whole suite; spawned tools inherit it through environ, and enable uses it to
      // reach the private daemon.
      s_bus_env = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", s_address);
    }
  }

  // The variable is restored first, then the daemon is stopped, and only then is the directory
  // holding its socket removed.
  static void TearDownTestSuite() {
    s_bus_env.reset();
    s_daemon.reset();
    s_dir.reset();
  }

  void SetUp() override {
    if (s_tools_missing) GTEST_SKIP() << "dbus-daemon, dbus-send or playerctl is not installed";
    ASSERT_FALSE(s_address.empty()) << "the private dbus-daemon did not start";
  }

  // The controls are locals of the test body and are already destroyed here, so the name should
  // disappear from the bus within about two seconds.
  void TearDown() override {
    if (!s_address.empty()) {
      EXPECT_TRUE(wait_until_name_is_free()) << "the bus name outlived its controls";
    }
  }

  // Reports a failure as a test error and returns nothing, so callers can stop with ASSERT_TRUE;
  // the message is read only when an error is present.
  static std::optional<MediaControls> enable() {
    zuno::Result<MediaControls> controls = MediaControls::enable("vesk-zuno", "Vesk Zuno");
    EXPECT_TRUE(controls.has_value()) << (controls.has_value() ? "" : controls.error().message());
    if (!controls.has_value()) return std::nullopt;
    return std::move(*controls);
  }

  // Shared by every test in the suite and set up only in SetUpTestSuite.
  static inline bool s_tools_missing = false;
  static inline std::unique_ptr<zuno::testing::TempDir> s_dir;
  static inline std::unique_ptr<Child> s_daemon;
  static inline std::unique_ptr<ScopedEnv> s_bus_env;
  static inline std::string s_address;
};

TEST_F(MediaControlsOnBus, PlayerctlFindsThePlayerAndReadsItsMetadata) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  EXPECT_EQ(controls->bus_name(), BUS_NAME);
  controls->set_now_playing(BUNNY);

  // The private bus has no other player, so the list is exactly this one name.
  const Child::Finished players = run({"playerctl", "--list-all"});
  EXPECT_EQ(players.output, "vesk-zuno");

  struct Row {
    const char* key;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"title", "Big Buck Bunny"},
      {"artist", "Blender Foundation"},
      {"mpris:artUrl", "https://i.example.org/bbb/hq.jpg"},
      {"mpris:length", "596000000"},
      // playerctl quotes object paths, which tells them from strings.
      {"mpris:trackid", "'" + controls->track_id() + "'"},
  };
  // Each key is a separate playerctl run; SCOPED_TRACE names the key in any failure.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const Child::Finished shown = playerctl({"metadata", row.key});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, row.expected);
  }
}

// Each request waits for its owner, and asks the window for the frame in which the owner takes it: a paused
// window, which runs no frames of its own, is woken by the call before the caller has its answer.
TEST_F(MediaControlsOnBus, PlayerctlCommandsQueueRequestsAndWakeTheWindow) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  controls->set_now_playing(BUNNY);
  controls->set_position_ms(60'000);
  // Counts calls of the wake target; Unset clears the target when the test ends, including on an
  // early return.
  std::atomic<int> wakes{0};
  vesk_ui::wake::set_wake_target([&] { ++wakes; });
  struct Unset {
    ~Unset() { vesk_ui::wake::set_wake_target({}); }
  } unset;

  struct Row {
    std::vector<std::string> command;
    Request expected;
  };
  const std::vector<Row> rows = {
      {{"play-pause"}, Request::play_pause()},
      {{"play"}, Request::play()},
      {{"pause"}, Request::pause()},
      {{"stop"}, Request::stop()},
      {{"position", "30"}, Request::set_position(controls->track_id(), 30'000'000)},
      {{"position", "5+"}, Request::seek(5'000'000)},
      {{"position", "5-"}, Request::seek(-5'000'000)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command.front() + (row.command.size() > 1 ? " " + row.command.back() : ""));
    const int before = wakes.load();
    EXPECT_EQ(playerctl(row.command).status, 0);
    // Each command must wake the window exactly once, and take_requests must hand over exactly
    // that request and then leave the queue empty.
    EXPECT_EQ(wakes.load(), before + 1);
    EXPECT_EQ(controls->take_requests(), std::vector<Request>{row.expected});
    EXPECT_TRUE(controls->take_requests().empty());
  }
}

TEST_F(MediaControlsOnBus, PropertiesAnswerWhatThePlayerPublished) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  controls->set_now_playing(BUNNY);
  controls->set_playback_status(PlaybackStatus::Paused);
  // 12'345 ms is published as 12345000 microseconds, and playerctl shows it as 12.345000 seconds.
  controls->set_position_ms(12'345);

  struct Row {
    const char* interface;
    const char* property;
    std::string expected;
  };
  const std::string track = controls->track_id();
  const std::vector<Row> rows = {
      {"org.mpris.MediaPlayer2", "Identity", R"(variant string "Vesk Zuno")"},
      {"org.mpris.MediaPlayer2", "CanQuit", "variant boolean false"},
      {"org.mpris.MediaPlayer2", "CanRaise", "variant boolean false"},
      {"org.mpris.MediaPlayer2.Player", "PlaybackStatus", R"(variant string "Paused")"},
      {"org.mpris.MediaPlayer2.Player", "Position", "variant int64 12345000"},
      {"org.mpris.MediaPlayer2.Player", "CanControl", "variant boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanPlay", "variant boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanPause", "variant boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanSeek", "variant boolean true"},
      {"org.mpris.MediaPlayer2.Player", "CanGoNext", "variant boolean false"},
      {"org.mpris.MediaPlayer2.Player", "Metadata", R"(string "mpris:trackid" variant object path ")" + track + "\""},
      {"org.mpris.MediaPlayer2.Player", "Metadata",
       R"(string "xesam:artist" variant array [ string "Blender Foundation" ])"},
      {"org.mpris.MediaPlayer2.Player", "Metadata", R"(string "mpris:length" variant int64 596000000)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.property) + " " + row.expected);
    const Child::Finished reply =
        bus_call("org.freedesktop.DBus.Properties.Get",
                 {std::string("string:") + row.interface, std::string("string:") + row.property});
    EXPECT_EQ(reply.status, 0) << reply.output;
    // The reply spreads a value over indented lines, so it is squeezed to one line before
    // searching for the expected fragment.
    EXPECT_NE(squeeze(reply.output).find(row.expected), std::string::npos) << reply.output;
  }

  const Child::Finished position = playerctl({"position"});
  EXPECT_EQ(position.output, "12.345000");
}

TEST_F(MediaControlsOnBus, IntrospectionDescribesBothInterfacesAndTheirProperties) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  // The introspection XML comes back as one string, so it is searched as printed, without
  // squeezing.
  const Child::Finished reply = bus_call("org.freedesktop.DBus.Introspectable.Introspect");
  ASSERT_EQ(reply.status, 0) << reply.output;
  for (const char* expected :
       {R"(<interface name="org.mpris.MediaPlayer2">)", R"(<interface name="org.mpris.MediaPlayer2.Player">)",
        R"(<interface name="org.freedesktop.DBus.Properties">)",
        R"(<property name="Metadata" type="a{sv}" access="read"/>)"}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(reply.output.find(expected), std::string::npos);
  }
}

TEST_F(MediaControlsOnBus, StatusAndMetadataChangesAreAnnounced) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());

  // playerctl --follow prints the value once, then again on every PropertiesChanged that alters it.
  Child status({"playerctl", "--player=vesk-zuno", "--follow", "status"});
  // Before any status is set, the published status is Stopped.
  EXPECT_EQ(status.read_line(10s), "Stopped");
  controls->set_playback_status(PlaybackStatus::Playing);
  EXPECT_EQ(status.read_line(10s), "Playing");
  controls->set_playback_status(PlaybackStatus::Paused);
  EXPECT_EQ(status.read_line(10s), "Paused");

  controls->set_now_playing(BUNNY);
  // Started after the metadata is set, so its first line shows the current title and length;
  // 600'000 ms then shows as 600000000.
  Child title({"playerctl", "--player=vesk-zuno", "--follow", "metadata", "--format", "{{title}} {{mpris:length}}"});
  EXPECT_EQ(title.read_line(10s), "Big Buck Bunny 596000000");
  controls->set_length_ms(600'000);
  EXPECT_EQ(title.read_line(10s), "Big Buck Bunny 600000000");
  controls->set_now_playing({"Sintel", "Blender Foundation", "", 888'000});
  EXPECT_EQ(title.read_line(10s), "Sintel 888000000");
}

TEST_F(MediaControlsOnBus, OnlyWebArtUrlsArePublished) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  struct Row {
    const char* url;
    bool published;
  };
  // Only http and https addresses with a host are published, the scheme matched in any case;
  // everything else leaves the art address empty.
  const std::vector<Row> rows = {
      {"https://i.example.org/a.jpg", true},
      {"http://i.example.org/a.jpg", true},
      {"HTTPS://i.example.org/a.jpg", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:image/png;base64,iVBORw0KGgo=", false},
      {"//i.example.org/a.jpg", false},
      {"https://", false},
      {"", false},
  };
  int serial = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Each row gets a fresh title, so the output proves playerctl saw this row's metadata and not
    // an earlier row's art address.
    controls->set_now_playing({"video " + std::to_string(++serial), "", row.url, 0});
    const Child::Finished shown = playerctl({"metadata", "--format", "{{title}}|{{mpris:artUrl}}"});
    EXPECT_EQ(shown.output, "video " + std::to_string(serial) + "|" + (row.published ? row.url : ""));
  }
}

TEST_F(MediaControlsOnBus, PositionRequestsForOtherTracksOrOutsideTheTrackAreIgnored) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  const std::string no_track = controls->track_id();
  // Before anything is playing, the controls report the NO_TRACK id, and a position for it is
  // accepted on the bus but not queued.
  EXPECT_EQ(no_track, MediaControls::NO_TRACK);
  EXPECT_EQ(bus_call("org.mpris.MediaPlayer2.Player.SetPosition", {"objpath:" + no_track, "int64:1000"}).status, 0);
  EXPECT_TRUE(controls->take_requests().empty()) << "a position without a track";

  controls->set_now_playing(BUNNY);
  const std::string track = controls->track_id();
  EXPECT_NE(track, no_track);
  struct Row {
    std::string track;
    std::string position_us;
    bool queued;
  };
  // Positions from 0 to the track length of 596000000 microseconds, both ends included, are
  // queued; one past the end, negative values and any other track id are answered without a
  // request.
  const std::vector<Row> rows = {
      {track, "1000", true},
      {track, "0", true},
      {track, "596000000", true},
      {track, "596000001", false},
      {track, "-1", false},
      {no_track, "1000", false},
      {"/org/vesk/track/999", "1000", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.track + " " + row.position_us);
    const Child::Finished reply =
        bus_call("org.mpris.MediaPlayer2.Player.SetPosition", {"objpath:" + row.track, "int64:" + row.position_us});
    // An ignored position is still answered successfully, so the caller cannot tell it was dropped
    // except by the empty queue.
    EXPECT_EQ(reply.status, 0) << reply.output;
    const std::vector<Request> expected =
        row.queued ? std::vector<Request>{Request::set_position(track, std::stoll(row.position_us))}
                   : std::vector<Request>{};
    EXPECT_EQ(controls->take_requests(), expected);
  }
}

TEST_F(MediaControlsOnBus, MalformedOrUnsupportedCallsAreRefusedWithoutRequests) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  controls->set_now_playing(BUNNY);
  struct Row {
    std::string method;
    std::vector<std::string> args;
    const char* error;
  };
  // Wrong argument types, an unsupported method, unknown methods, interfaces and properties, and
  // writes to read-only properties each get their own error name.
  const std::vector<Row> rows = {
      {"org.mpris.MediaPlayer2.Player.Seek", {"string:5"}, "org.freedesktop.DBus.Error.InvalidArgs"},
      {"org.mpris.MediaPlayer2.Player.PlayPause", {"int64:1"}, "org.freedesktop.DBus.Error.InvalidArgs"},
      {"org.mpris.MediaPlayer2.Player.SetPosition", {"int64:5"}, "org.freedesktop.DBus.Error.InvalidArgs"},
      {"org.mpris.MediaPlayer2.Player.OpenUri",
       {"string:file:///etc/passwd"},
       "org.freedesktop.DBus.Error.NotSupported"},
      {"org.mpris.MediaPlayer2.Player.Dance", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
      {"org.example.Other.Play", {}, "org.freedesktop.DBus.Error.UnknownInterface"},
      {"org.freedesktop.DBus.Properties.Get",
       {"string:org.mpris.MediaPlayer2.Player", "string:Volume"},
       "org.freedesktop.DBus.Error.UnknownProperty"},
      {"org.freedesktop.DBus.Properties.Get",
       {"string:org.example.Other", "string:Identity"},
       "org.freedesktop.DBus.Error.UnknownInterface"},
      {"org.freedesktop.DBus.Properties.Set",
       {"string:org.mpris.MediaPlayer2.Player", "string:PlaybackStatus", "variant:string:Playing"},
       "org.freedesktop.DBus.Error.PropertyReadOnly"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    const Child::Finished reply = bus_call(row.method, row.args);
    // Each refusal must end dbus-send with a nonzero status and carry the named error in its
    // captured output.
    EXPECT_NE(reply.status, 0);
    EXPECT_NE(reply.output.find(row.error), std::string::npos) << reply.output;
  }
  EXPECT_TRUE(controls->take_requests().empty());

  // Next, Previous, Raise and Quit are answered and change nothing.
  for (const char* method : {"org.mpris.MediaPlayer2.Player.Next", "org.mpris.MediaPlayer2.Player.Previous",
                             "org.mpris.MediaPlayer2.Raise", "org.mpris.MediaPlayer2.Quit"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(bus_call(method).status, 0);
  }
  EXPECT_TRUE(controls->take_requests().empty());
}

TEST_F(MediaControlsOnBus, TheRequestQueueKeepsTheNewestRequests) {
  std::optional<MediaControls> controls = enable();
  ASSERT_TRUE(controls.has_value());
  // Sends seeks with offsets 1 through MAX_PENDING_REQUESTS + 6, so exactly six must be dropped.
  const int sent = static_cast<int>(MediaControls::MAX_PENDING_REQUESTS) + 6;
  for (int n = 1; n <= sent; ++n) {
    ASSERT_EQ(bus_call("org.mpris.MediaPlayer2.Player.Seek", {"int64:" + std::to_string(n)}).status, 0);
  }
  std::vector<Request> expected;
  // Only the newest survive in order: for a cap of N, offsets 7 through N + 6 remain, and the six
  // oldest are gone.
  for (int n = sent - static_cast<int>(MediaControls::MAX_PENDING_REQUESTS) + 1; n <= sent; ++n) {
    expected.push_back(Request::seek(n));
  }
  EXPECT_EQ(controls->take_requests(), expected);
}

TEST_F(MediaControlsOnBus, ASecondPlayerUnderTheTakenNameFailsWithOneWarning) {
  std::optional<MediaControls> first = enable();
  ASSERT_TRUE(first.has_value());
  // Captures log events so the warning from the failing second enable can be counted.
  zuno::log::Capture capture;
  zuno::Result<MediaControls> second = MediaControls::enable("vesk-zuno", "Vesk Zuno");
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message().find(BUS_NAME), std::string::npos) << second.error().message();
  const std::vector<zuno::log::Event> warnings = capture.find(LOG_TARGET, UNAVAILABLE);
  ASSERT_EQ(warnings.size(), 1u);
  // The one warning carries exactly one field, named error, whose value equals the returned error
  // message.
  ASSERT_EQ(warnings[0].fields.size(), 1u);
  EXPECT_EQ(warnings[0].fields[0].name, "error");
  EXPECT_EQ(warnings[0].fields[0].value, second.error().message());

  // The failed attempt left the first player as it was.
  first->set_now_playing(BUNNY);
  EXPECT_EQ(playerctl({"metadata", "title"}).output, "Big Buck Bunny");
}

// A plain test without the fixture, so no private bus address is set up by the suite.
TEST(MediaControlsWithoutBus, EnableFailsWithExactlyOneWarning) {
  zuno::testing::TempDir dir;
  struct Row {
    const char* name;
    std::optional<std::string> address;
  };
  const std::vector<Row> rows = {
      {"address of a bus that is not there", "unix:path=" + (dir / "absent-bus").string()},
      {"no address at all", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set for this row only: either the path of a socket that does not exist, or no address at
    // all.
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", row.address);
    // Without an address the bus library looks in the runtime directory and, with an X display, would start a
    // bus: neither is there.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    ScopedEnv display("DISPLAY", std::nullopt);
    zuno::log::Capture capture;
    zuno::Result<MediaControls> controls = MediaControls::enable("vesk-zuno", "Vesk Zuno");
    ASSERT_FALSE(controls.has_value());
    // rfind at position 0 checks that the message starts with "no session bus: ".
    EXPECT_EQ(controls.error().message().rfind("no session bus: ", 0), 0u) << controls.error().message();
    std::size_t warnings = 0;
    // Counts every event at Warn or above, not only the expected one, so any second warning fails
    // the row.
    for (const zuno::log::Event& event : capture.events()) {
      if (event.level >= zuno::log::Level::Warn) ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(capture.find(LOG_TARGET, UNAVAILABLE).size(), 1u);
  }
}

}  // namespace
}  // namespace vesk_ui::media_controls
