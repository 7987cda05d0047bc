// The live application end to end, in a real window under Xvfb and without a network: a stand-in yt-dlp first
// on the search path answers with recorded yt-dlp output and resolves every stream to a clip served on
// 127.0.0.1, and the community services and the image host are stand-ins on 127.0.0.1 named through the
// environment. Driven with xdotool and read as a screen reader reads it (pyatspi on a private accessibility
// bus): a search from the top bar, the first result opened, a moving picture, the community title and the
// dislike count, the sponsor segment skipped with its notice, Space pausing, and the end of the clip opening
// the next video by autoplay. With the desktop's keyring on the bus asking for a password that nobody gives, the
// window still opens and answers, its settings say what device sync waits for, and SIGTERM ends the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/vesk_ui/core/format.h"
#include "src/sync/start.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace zuno::main {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;
using vesk_ui::launch_testing::CommandResult;
using vesk_ui::launch_testing::find_program;
using vesk_ui::launch_testing::read_text;
using vesk_ui::launch_testing::run_command;
using vesk_ui::launch_testing::Subprocess;
using vesk_ui::launch_testing::wait_until;
using vesk_ui::launch_testing::XServer;

constexpr const char* APP_NAME = "org.zuno.Zuno";
// The live window's size, and a screen to hold it.
constexpr int SCREEN_WIDTH = 1280;
constexpr int SCREEN_HEIGHT = 860;

// The clip every stream resolves to: scrolling colour bars, a few frames longer than the whole seconds the
// stand-in reports as every video's duration (the site's durations are whole seconds too), and long enough
// that a loaded machine pauses it well before its end.
constexpr int CLIP_SECONDS = 20;
constexpr int CLIP_FPS = 15;
constexpr int CLIP_FRAMES = CLIP_SECONDS * CLIP_FPS + 3;
// The sponsor segment the stand-in SponsorBlock reports, and the notice its skip gives.
constexpr const char* SEGMENT_JSON = "[2.0, 4.0]";
constexpr const char* SKIP_NOTICE = "Skipped Sponsor (0:02\u20130:04)";
// An outro segment ending at a catalogue length a second past the clip's end, as the services' whole seconds
// often do, the notice of its skip, and how the player describes the clip ended.
constexpr int OUTRO_CATALOGUE_SECONDS = CLIP_SECONDS + 1;
constexpr double OUTRO_START = 15.0;
constexpr const char* OUTRO_NOTICE = "Skipped Endcards / outro (0:15\u20130:21)";
constexpr const char* ENDED_DESCRIPTION = "Paused 0:20 of 0:20";
constexpr const char* COMMUNITY_TITLE = "March to War, the Community Title";
constexpr std::uint64_t DISLIKES = 1234567;
constexpr const char* QUERY = "march to war";

// The recorded yt-dlp listing the stand-in answers every search with, and the titles of its first two entries
// (the first result, and the next video that autoplay opens: the stand-in lists no related videos).
constexpr const char* LISTING = "ytdlp/flat_playlist_PLIF2opf2.json";
constexpr const char* CHANNEL_LISTING = "ytdlp/ytdlsub_channel_UCcRSMoQqXc_JrBZRHDFGbqA.info.json";
constexpr const char* FIRST_ID = "Je8iIWgavh4";
constexpr const char* FIRST_TITLE = "Lost Odyssey OST - Disc1 - Track16 - March to War";
constexpr const char* SECOND_TITLE = "Lost Odyssey OST - Disc2 - Track15 - Large Cruise";
constexpr std::array<const char*, 4> LISTED_IDS = {"Je8iIWgavh4", "nvQNUxoN8gw", "ZxnMdkQ-OXE", "M0_Zvp59TaA"};

std::filesystem::path stand_in_dir() { return std::filesystem::path(ZUNO_SOURCE_DIR) / "tests/src/main/stand_in"; }

// One accessible as the reader prints it: depth, role, name, description, states and extents, tab-separated.
struct Accessible {
  std::string role;
  std::string name;
  std::string description;
  std::string states;
  int x = 0, y = 0, width = 0, height = 0;

  bool has_state(const std::string& state) const {
    return ("," + states + ",").find("," + state + ",") != std::string::npos;
  }
};

std::optional<Accessible> parse_accessible(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  if (fields.size() != 6) return std::nullopt;
  Accessible accessible{fields[1], fields[2], fields[3], fields[4]};
  std::sscanf(fields[5].c_str(), "%d,%d,%d,%d", &accessible.x, &accessible.y, &accessible.width, &accessible.height);
  return accessible;
}

std::vector<Accessible> parse_accessibles(const std::string& text) {
  std::vector<Accessible> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (std::optional<Accessible> accessible = parse_accessible(line)) out.push_back(std::move(*accessible));
  }
  return out;
}

// The position in a player's description ("Paused 0:07 of 0:16"), in seconds; -1 when there is none.
int shown_seconds(const std::string& description) {
  int minutes = 0, seconds = 0;
  const std::size_t space = description.find(' ');
  if (space == std::string::npos || std::sscanf(description.c_str() + space + 1, "%d:%d", &minutes, &seconds) != 2) {
    return -1;
  }
  return minutes * 60 + seconds;
}

// A file served with byte ranges, as the media engine's HTTP source asks for them when it seeks.
HttpReply serve_range(const std::string& bytes, const std::string& content_type, const ReceivedRequest& request) {
  HttpReply reply = HttpReply::text(200, bytes, content_type);
  reply.headers.push_back({"Accept-Ranges", "bytes"});
  const std::optional<std::string> range = request.header("Range");
  unsigned long long first = 0, last = 0;
  const int parsed = range.has_value() ? std::sscanf(range->c_str(), "bytes=%llu-%llu", &first, &last) : 0;
  if (parsed < 1) return reply;
  if (parsed == 1 || last >= bytes.size()) last = bytes.size() - 1;
  if (first > last) return HttpReply::text(416, "");
  reply.status = 206;
  reply.body = bytes.substr(first, last - first + 1);
  reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(bytes.size())});
  return reply;
}

// The middle of a player's picture, clear of the controls drawn along its bottom edge, whose fading would
// change pixels of a picture that stands still.
Accessible middle_band(const Accessible& player) {
  Accessible band = player;
  band.y = player.y + player.height / 4;
  band.height = player.height * 2 / 5;
  return band;
}

// How much of a screen region shows the clip's colour bars: the share of pixels that are strongly coloured
// (one channel far from another), which neither the dark player ground, its spinner nor its grey controls are.
double coloured_share(const vesk_ui::Image& screen, const Accessible& area) {
  std::size_t coloured = 0, total = 0;
  for (int y = area.y; y < area.y + area.height; y += 4) {
    for (int x = area.x; x < area.x + area.width; x += 4) {
      if (x < 0 || y < 0 || x >= static_cast<int>(screen.width()) || y >= static_cast<int>(screen.height())) continue;
      const std::uint32_t p = screen.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      ++total;
      if (std::max({r, g, b}) - std::min({r, g, b}) > 120) ++coloured;
    }
  }
  return total == 0 ? 0.0 : static_cast<double>(coloured) / static_cast<double>(total);
}

// Whether a screen region shows the stand-in thumbnail, the colour bars, rather than a placeholder: its
// yellow, cyan and magenta bars each fill a part of it, which no two-colour placeholder gradient does.
bool shows_colour_bars(const vesk_ui::Image& screen, const Accessible& area) {
  std::size_t yellow = 0, cyan = 0, magenta = 0, total = 0;
  for (int y = area.y; y < area.y + area.height; y += 2) {
    for (int x = area.x; x < area.x + area.width; x += 2) {
      if (x < 0 || y < 0 || x >= static_cast<int>(screen.width()) || y >= static_cast<int>(screen.height())) continue;
      const std::uint32_t p = screen.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const bool r = ((p >> 16) & 0xff) > 150, g = ((p >> 8) & 0xff) > 150, b = (p & 0xff) > 150;
      const bool no_r = ((p >> 16) & 0xff) < 80, no_g = ((p >> 8) & 0xff) < 80, no_b = (p & 0xff) < 80;
      ++total;
      if (r && g && no_b) ++yellow;
      if (no_r && g && b) ++cyan;
      if (r && no_g && b) ++magenta;
    }
  }
  const std::size_t least = total / 50 + 1;
  return yellow >= least && cyan >= least && magenta >= least;
}

class LivePath : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"xdotool", "gst-launch-1.0", "dbus-daemon"}) {
      if (!find_program(program).has_value()) GTEST_SKIP() << program << " is not installed";
    }
    if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher")) GTEST_SKIP() << "at-spi2-core is not installed";
    if (run_command({"/usr/bin/python3", "-c", "import pyatspi"}, {}, m_scratch.path()).status != 0) {
      GTEST_SKIP() << "pyatspi is not installed (Debian package python3-pyatspi)";
    }
    if (!std::filesystem::exists(data(LISTING))) GTEST_SKIP() << "the shared test data is missing: " << data(LISTING);
    m_xdotool = *find_program("xdotool");
    std::string why_not;
    m_x = XServer::start(m_scratch.path(), why_not, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (m_x == nullptr) GTEST_SKIP() << why_not;
    ASSERT_TRUE(make_media()) << read_text(m_scratch / "media.out");
    serve_stand_ins();
    ASSERT_TRUE(start_desktop_bus()) << read_text(m_scratch / "session-bus.log");
  }

  static std::filesystem::path data(const char* name) { return std::filesystem::path(ZUNO_SHARED_DATA_DIR) / name; }

  // The clip and a thumbnail, made by the media framework's command-line tool: each pipeline ends in a file sink
  // writing the file of that name in the scratch directory.
  bool make_media() {
    const auto make = [&](const std::string& pipeline, const char* file) {
      std::vector<std::string> argv{*find_program("gst-launch-1.0"), "-q"};
      std::istringstream words(pipeline + " ! filesink");
      for (std::string word; words >> word;) argv.push_back(word);
      argv.push_back("location=" + (m_scratch / file).string());
      const CommandResult made = run_command(argv, {}, m_scratch.path(), 120s);
      std::ofstream(m_scratch / "media.out", std::ios::app) << made.output;
      return made.status == 0;
    };
    return make("videotestsrc num-buffers=" + std::to_string(CLIP_FRAMES) +
                    " pattern=smpte horizontal-speed=4 ! video/x-raw,width=320,height=240,framerate=" +
                    std::to_string(CLIP_FPS) + "/1 ! vp8enc deadline=1 ! webmmux",
                "clip.webm") &&
           make("videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=336,height=188 ! jpegenc", "thumb.jpg");
  }

  // The community services, the image host and the clip, all on one stand-in server.
  void serve_stand_ins() {
    const std::string clip = read_text(m_scratch / "clip.webm");
    const std::string thumbnail = read_text(m_scratch / "thumb.jpg");
    m_server.route("/clip.webm",
                   [clip](const ReceivedRequest& request) { return serve_range(clip, "video/webm", request); });
    for (const char* id : LISTED_IDS) {
      m_server.route(std::string("/vi/") + id + "/hqdefault.jpg",
                     [thumbnail](const ReceivedRequest&) { return HttpReply::text(200, thumbnail, "image/jpeg"); });
    }
    // Answers shaped like the services' recorded ones; only the first result has a sponsor segment.
    m_server.route("/api/skipSegments", [](const ReceivedRequest& request) {
      if (request.query_param("videoID") != FIRST_ID) return HttpReply::text(404, "Not Found");
      return HttpReply::text(
          200,
          std::string(R"([{"category":"sponsor","actionType":"skip","segment":)") + SEGMENT_JSON +
              R"(,"UUID":"e2e-segment","videoDuration":20.2,"locked":0,"votes":3,"description":""}])",
          "application/json");
    });
    m_server.route("/api/branding", [](const ReceivedRequest& request) {
      const std::string title = request.query_param("videoID") == FIRST_ID ? COMMUNITY_TITLE : "";
      const std::string titles = title.empty()
                                     ? "[]"
                                     : std::string(R"([{"title":")") + title +
                                           R"(","original":false,"votes":3,"locked":false,"UUID":"e2e-title"}])";
      return HttpReply::text(200,
                             R"({"titles":)" + titles + R"(,"thumbnails":[],"randomTime":0.5,"videoDuration":null})",
                             "application/json");
    });
    m_server.route("/votes", [](const ReceivedRequest& request) {
      return HttpReply::text(200,
                             R"({"id":")" + request.query_param("videoId").value_or("") +
                                 R"(","dateCreated":"2024-03-01T00:00:00Z","likes":4321,"dislikes":)" +
                                 std::to_string(DISLIKES) + R"(,"rating":1.2,"viewCount":51000,"deleted":false})",
                             "application/json");
    });
  }

  // A session bus of the test's own, with the accessibility bus announced on it. The services it starts on
  // demand (the desktop's keyring among them) run in its environment with `bus_env()` added.
  bool start_desktop_bus() {
    const std::filesystem::path socket = m_scratch / "session-bus";
    m_bus_address = "unix:path=" + socket.string();
    m_bus = std::make_unique<Subprocess>(std::vector<std::string>{*find_program("dbus-daemon"), "--session", "--nofork",
                                                                  "--nopidfile", "--address=" + m_bus_address},
                                         bus_env(), m_scratch / "session-bus.log");
    if (!wait_until([&] { return std::filesystem::exists(socket); }, 20s)) return false;
    m_accessibility_bus = std::make_unique<Subprocess>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, desktop_env(),
        m_scratch / "a11y-bus.log");
    return true;
  }

  virtual std::map<std::string, std::string> bus_env() const { return {}; }

  std::map<std::string, std::string> desktop_env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", m_bus_address},
            {"DISPLAY", m_x->display()},
            {"XDG_RUNTIME_DIR", m_scratch.path().string()}};
  }

  // The live application (no launch argument), with the stand-in yt-dlp first on the search path and every
  // other host out of reach: https requests go to a closed port on this machine. The stand-in gives every video
  // the catalogue length `catalogue_seconds`.
  void start_zuno(int catalogue_seconds = CLIP_SECONDS) {
    const std::filesystem::path bin = m_scratch / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(stand_in_dir() / "yt-dlp", bin / "yt-dlp");
    std::map<std::string, std::string> env = desktop_env();
    const char* path = std::getenv("PATH");
    env["PATH"] = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    env["QT_QPA_PLATFORM"] = "xcb";
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    env["XDG_DATA_HOME"] = (m_scratch / "data").string();
    env["XDG_STATE_HOME"] = (m_scratch / "state").string();
    env["https_proxy"] = env["HTTPS_PROXY"] = "http://127.0.0.1:9";
    env["http_proxy"] = env["HTTP_PROXY"] = env["all_proxy"] = env["ALL_PROXY"] = "";
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1";
    for (const char* variable :
         {"VESK_ZUNO_SPONSORBLOCK", "VESK_ZUNO_DEARROW", "VESK_ZUNO_RETURN_DISLIKE", "VESK_ZUNO_IMAGE_HOST"}) {
      env[variable] = m_server.base_url();
    }
    env["ZUNO_STAND_IN_LISTING"] = data(LISTING).string();
    env["ZUNO_STAND_IN_CHANNEL"] = data(CHANNEL_LISTING).string();
    env["ZUNO_STAND_IN_STREAM"] = m_server.url("/clip.webm");
    env["ZUNO_STAND_IN_DURATION"] = std::to_string(catalogue_seconds);
    env["ZUNO_STAND_IN_LOG"] = (m_scratch / "yt-dlp.log").string();
    // fontconfig, libdbus and GLib keep allocations of their library constructors for the process's life.
    const std::filesystem::path suppressions = m_scratch / "lsan-zuno.supp";
    std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
    env["LSAN_OPTIONS"] = "suppressions=" + suppressions.string();
    m_zuno = std::make_unique<Subprocess>(std::vector<std::string>{ZUNO_EXECUTABLE}, env, m_scratch / "zuno.out");
    m_watcher = std::make_unique<Subprocess>(
        std::vector<std::string>{"/usr/bin/python3", (stand_in_dir() / "atspi_reader.py").string(), "watch", APP_NAME,
                                 (m_scratch / "seen.txt").string()},
        desktop_env(), m_scratch / "watcher.out");
  }

  std::string output() const {
    return "zuno:\n" + read_text(m_scratch / "zuno.out") + "\nyt-dlp calls:\n" + read_text(m_scratch / "yt-dlp.log");
  }

  std::string window_name() {
    const CommandResult found = run_command({m_xdotool, "search", "--onlyvisible", "--name", "^Zuno", "getwindowname"},
                                            x_env(), m_scratch.path());
    std::string name = found.output.substr(0, found.output.find('\n'));
    return name;
  }

  bool wait_for_window_name(const std::string& name, std::chrono::milliseconds timeout) {
    return wait_until([&] { return window_name() == name; }, timeout);
  }

  std::map<std::string, std::string> x_env() const { return {{"DISPLAY", m_x->display()}}; }

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), m_xdotool);
    return run_command(args, x_env(), m_scratch.path()).status == 0;
  }

  // The accessible tree now.
  std::vector<Accessible> tree() {
    const CommandResult read =
        run_command({"/usr/bin/python3", (stand_in_dir() / "atspi_reader.py").string(), "tree", APP_NAME},
                    desktop_env(), m_scratch.path(), 60s);
    return read.status == 0 ? parse_accessibles(read.output) : std::vector<Accessible>{};
  }

  // Every accessible the watcher saw so far, in any of its states.
  std::vector<Accessible> seen() { return parse_accessibles(read_text(m_scratch / "seen.txt")); }

  static std::optional<Accessible> first(const std::vector<Accessible>& accessibles, const std::string& role,
                                         const std::string& name = {}) {
    for (const Accessible& accessible : accessibles) {
      if (accessible.role == role && (name.empty() || accessible.name == name)) return accessible;
    }
    return std::nullopt;
  }

  // Waits for an accessible of the role (and name) in the tree and answers it.
  std::optional<Accessible> wait_for_accessible(const std::string& role, const std::string& name,
                                                std::chrono::milliseconds timeout) {
    std::optional<Accessible> found;
    wait_until([&] { return (found = first(tree(), role, name)).has_value(); }, timeout);
    return found;
  }

  // Presses Space and waits for the player to describe itself as `state` ("Playing", "Paused"); answers the
  // player in that state, none when it never came.
  std::optional<Accessible> press_space_until(const std::string& state, std::chrono::milliseconds timeout) {
    if (!xdotool({"key", "space"})) return std::nullopt;
    std::optional<Accessible> player;
    wait_until(
        [&] {
          player = first(tree(), "animation");
          return player.has_value() && player->description.starts_with(state);
        },
        timeout);
    if (!player.has_value() || !player->description.starts_with(state)) return std::nullopt;
    return player;
  }

  // Starts the application and searches from the top bar's field.
  void search_from_top_bar(int catalogue_seconds = CLIP_SECONDS) {
    start_zuno(catalogue_seconds);
    ASSERT_TRUE(m_zuno->started());
    // A sanitizer build on a busy machine can take a while to show its window.
    ASSERT_TRUE(wait_for_window_name("Zuno \u2014 Home", 120s)) << window_name() << output();

    const std::optional<Accessible> field = wait_for_accessible("text", "", 60s);
    ASSERT_TRUE(field.has_value()) << output();
    ASSERT_TRUE(click_centre(*field));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", QUERY}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(wait_for_window_name(std::string("Zuno \u2014 Search results for ") + QUERY, 30s)) << window_name();
  }

  // Starts the application, searches from the top bar's field and opens the first result's watch page.
  void open_first_result(int catalogue_seconds = CLIP_SECONDS) {
    search_from_top_bar(catalogue_seconds);
    if (HasFatalFailure()) return;
    const std::optional<Accessible> result = wait_for_accessible("label", FIRST_TITLE, 60s);
    ASSERT_TRUE(result.has_value()) << output();
    ASSERT_TRUE(click_centre(*result));
    // The window's title is the title the page shows, the community one.
    ASSERT_TRUE(wait_for_window_name(std::string("Zuno \u2014 ") + COMMUNITY_TITLE, 30s)) << window_name() << output();
  }

  bool click_centre(const Accessible& accessible) {
    return xdotool({"mousemove", std::to_string(accessible.x + accessible.width / 2),
                    std::to_string(accessible.y + accessible.height / 2), "click", "1"});
  }

  std::vector<std::uint32_t> pixels(const Accessible& area) {
    std::vector<std::uint32_t> out;
    auto screen = m_x->screenshot();
    if (!screen.has_value()) return out;
    for (int y = area.y; y < area.y + area.height; y += 2) {
      for (int x = area.x; x < area.x + area.width; x += 2) {
        if (x >= 0 && y >= 0 && x < SCREEN_WIDTH && y < SCREEN_HEIGHT) {
          out.push_back(screen->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
        }
      }
    }
    return out;
  }

  double coloured(const Accessible& area) {
    auto screen = m_x->screenshot();
    return screen.has_value() ? coloured_share(*screen, area) : 0.0;
  }

  // The desktop's media controls, as playerctl drives them, on the test's session bus.
  CommandResult playerctl(const std::string& command) {
    return run_command({*find_program("playerctl"), "--player=vesk-zuno", command}, desktop_env(), m_scratch.path());
  }
  std::string playback_status() {
    const CommandResult status = playerctl("status");
    return status.status == 0 ? status.output.substr(0, status.output.find('\n')) : std::string();
  }

  // Waits (at most 20 s) until the application has used at most one clock tick in a second: it has settled
  // into sleep, and only an outside event can wake it.
  void wait_until_quiet() {
    const auto ticks = [&] { return vesk_ui::launch_testing::process_cpu_ticks(m_zuno->pid()); };
    wait_until(
        [&] {
          const long before = ticks();
          std::this_thread::sleep_for(1s);
          return ticks() - before <= 1;
        },
        20s);
  }

  // Whether the middle of the player's picture comes to stand still for 0.7 s (within 15 s).
  bool picture_settles(const Accessible& player) {
    std::vector<std::uint32_t> still;
    return wait_until(
        [&] {
          still = pixels(middle_band(player));
          std::this_thread::sleep_for(700ms);
          return !still.empty() && pixels(middle_band(player)) == still;
        },
        15s);
  }

  // The clock ticks the application uses in 2 s once it has settled; a spin when spin_bound_ticks(2s) or more.
  long settled_ticks() {
    const auto ticks = [&] { return vesk_ui::launch_testing::process_cpu_ticks(m_zuno->pid()); };
    wait_until_quiet();
    const long start = ticks();
    std::this_thread::sleep_for(2s);
    return ticks() - start;
  }

  bool shows_colour_bars_at(const Accessible& area) {
    const auto screen = m_x->screenshot();
    return screen.has_value() && shows_colour_bars(*screen, area);
  }

  std::size_t requests_for(const std::string& path) {
    std::size_t count = 0;
    for (const ReceivedRequest& request : m_server.requests()) {
      if (request.path.starts_with(path)) ++count;
    }
    return count;
  }

  zuno::testing::TempDir m_scratch;
  HttpTestServer m_server;
  std::string m_xdotool;
  std::string m_bus_address;
  std::unique_ptr<XServer> m_x;
  std::unique_ptr<Subprocess> m_bus;
  std::unique_ptr<Subprocess> m_accessibility_bus;
  std::unique_ptr<Subprocess> m_zuno;
  std::unique_ptr<Subprocess> m_watcher;
};

TEST_F(LivePath, SearchOpenPlaySkipPauseAndAutoplayAgainstStandIns) {
  // A search from the top bar's field; the recorded entries come back as results, their thumbnails from the
  // stand-in image host, and the first result opens its watch page.
  open_first_result();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(wait_until([&] { return requests_for("/vi/") > 0; }, 30s)) << "no thumbnail came from the image host";

  // A moving picture: the player's area shows the clip's colour bars, and they move.
  std::optional<Accessible> player = wait_for_accessible("animation", "", 30s);
  ASSERT_TRUE(player.has_value()) << output();
  ASSERT_TRUE(wait_until([&] { return coloured(*player) > 0.2; }, 90s))
      << "the player shows no picture (coloured share " << coloured(*player) << ")\n"
      << output();
  const std::vector<std::uint32_t> picture = pixels(middle_band(*player));
  EXPECT_TRUE(wait_until([&] { return pixels(middle_band(*player)) != picture; }, 10s)) << "the picture does not move";

  // The sponsor segment from 2 s to 4 s is skipped, and the status line says so.
  EXPECT_TRUE(wait_until([&] { return first(seen(), "status bar", SKIP_NOTICE).has_value(); }, 60s))
      << read_text(m_scratch / "seen.txt") << output();

  // Space pauses the player. When the key does not reach it, the player wants the focus first, which a click on
  // its picture gives (near the top, away from its controls): the window has no other way to focus it.
  player = press_space_until("Paused", 5s);
  if (!player.has_value()) {
    const std::optional<Accessible> area = first(tree(), "animation");
    ASSERT_TRUE(area.has_value());
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(area->x + area->width / 2),
                         std::to_string(area->y + area->height / 4), "click", "1"}));
    EXPECT_TRUE(wait_until(
        [&] {
          const std::optional<Accessible> now = first(tree(), "animation");
          return now.has_value() && now->has_state("focused");
        },
        20s))
        << "a click on the picture did not give the player the focus";
    player = press_space_until("Paused", 30s);
  }
  ASSERT_TRUE(player.has_value()) << "Space did not pause the player";
  EXPECT_TRUE(picture_settles(*player)) << "the picture kept moving after Space";
  EXPECT_GT(coloured(*player), 0.2) << "the paused player shows no picture";
  EXPECT_GE(shown_seconds(player->description), 4) << "paused inside the skipped segment: " << player->description;

  // The page shows the community title and the dislike count.
  const std::vector<Accessible> page = tree();
  EXPECT_TRUE(first(page, "label", COMMUNITY_TITLE).has_value()) << read_text(m_scratch / "seen.txt");
  EXPECT_TRUE(first(page, "label", "Dislikes, " + vesk_ui::format::compact_count(DISLIKES)).has_value())
      << read_text(m_scratch / "seen.txt");

  // Left paused and opened again from the search results, the player shows the picture of the time it was left
  // at, without any input once the result is clicked: nearer the picture it was paused on than the one of its
  // first second, which a player that took the stream's first picture would keep.
  const std::vector<std::uint32_t> paused_picture = pixels(middle_band(*player));
  const auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
  };
  ASSERT_GT(differing(paused_picture, picture), 0u) << "the clip's first second looks like where it was paused";
  ASSERT_TRUE(xdotool({"key", "alt+Left"}));
  ASSERT_TRUE(wait_for_window_name(std::string("Zuno \u2014 Search results for ") + QUERY, 30s)) << window_name();
  // The result shows the community title, now known.
  const std::optional<Accessible> result = wait_for_accessible("label", COMMUNITY_TITLE, 60s);
  ASSERT_TRUE(result.has_value()) << read_text(m_scratch / "seen.txt") << output();
  ASSERT_TRUE(click_centre(*result));
  player = wait_for_accessible("animation", "", 30s);
  ASSERT_TRUE(player.has_value()) << output();
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<std::uint32_t> shown = pixels(middle_band(*player));
        return differing(shown, paused_picture) < differing(shown, picture);
      },
      30s))
      << "the picture is not the one the video was left at\n"
      << output();
  player = first(tree(), "animation");
  ASSERT_TRUE(player.has_value());
  EXPECT_TRUE(player->description.starts_with("Paused")) << player->description;

  // Space plays on; at the end of the clip autoplay opens the next video.
  ASSERT_TRUE(press_space_until("Playing", 30s).has_value());
  EXPECT_TRUE(wait_for_window_name(std::string("Zuno \u2014 ") + SECOND_TITLE, 90s)) << window_name() << output();
  EXPECT_EQ(read_text(m_scratch / "zuno.out").find("Sanitizer"), std::string::npos) << output();
}

// An outro segment that runs past the end of the stream (the catalogue's length is a second longer than the
// clip): its skip ends the video once, as reaching the end does. With autoplay turned off on the page, the player
// shows the play icon, one notice is shown, the window does not spin, and Play starts the clip again from the
// beginning; so does K after End.
TEST_F(LivePath, ASkipPastTheEndOfTheStreamEndsTheVideoOnce) {
  m_server.route("/api/skipSegments", [](const ReceivedRequest& request) {
    if (request.query_param("videoID") != FIRST_ID) return HttpReply::text(404, "Not Found");
    return HttpReply::text(200,
                           R"([{"category":"outro","actionType":"skip","segment":[)" + std::to_string(OUTRO_START) +
                               ", " + std::to_string(OUTRO_CATALOGUE_SECONDS) +
                               R"(],"UUID":"e2e-outro","videoDuration":)" + std::to_string(OUTRO_CATALOGUE_SECONDS) +
                               R"(,"locked":0,"votes":3,"description":""}])",
                           "application/json");
  });
  open_first_result(OUTRO_CATALOGUE_SECONDS);
  if (HasFatalFailure()) return;

  const std::optional<Accessible> autoplay = wait_for_accessible("check box", "Autoplay", 30s);
  ASSERT_TRUE(autoplay.has_value()) << read_text(m_scratch / "seen.txt") << output();
  ASSERT_TRUE(autoplay->has_state("checked"));
  ASSERT_TRUE(click_centre(*autoplay));
  ASSERT_TRUE(wait_until(
      [&] {
        const std::optional<Accessible> now = first(tree(), "check box", "Autoplay");
        return now.has_value() && !now->has_state("checked");
      },
      30s))
      << "autoplay stayed on";

  // The clip plays into the segment, whose skip ends it; no reading of the page shows the notice twice.
  std::size_t most_notices = 0;
  std::optional<Accessible> player;
  wait_until(
      [&] {
        const std::vector<Accessible> page = tree();
        const auto notices = std::count_if(page.begin(), page.end(), [](const Accessible& accessible) {
          return accessible.role == "label" && accessible.name == OUTRO_NOTICE;
        });
        most_notices = std::max(most_notices, static_cast<std::size_t>(notices));
        player = first(page, "animation");
        return most_notices > 0 && player.has_value() && player->description.starts_with(ENDED_DESCRIPTION);
      },
      120s);
  ASSERT_TRUE(player.has_value()) << output();
  ASSERT_TRUE(player->description.starts_with(ENDED_DESCRIPTION)) << player->description << "\n" << output();
  EXPECT_EQ(most_notices, 1u) << read_text(m_scratch / "seen.txt");
  EXPECT_EQ(window_name(), std::string("Zuno \u2014 ") + COMMUNITY_TITLE) << "autoplay was off";

  // The play icon: its triangle covers the middle of the play button, where the pause icon leaves a gap. The
  // pointer over the picture shows the controls.
  const int button_x = player->x + 24;
  const int button_y = player->y + player->height - 24;
  ASSERT_TRUE(xdotool(
      {"mousemove", std::to_string(player->x + player->width / 2), std::to_string(player->y + player->height / 4)}));
  EXPECT_TRUE(wait_until(
      [&] {
        const auto screen = m_x->screenshot();
        if (!screen.has_value()) return false;
        const std::uint32_t p =
            screen->pixel(static_cast<std::uint32_t>(button_x), static_cast<std::uint32_t>(button_y));
        return ((p >> 16) & 0xff) > 230 && ((p >> 8) & 0xff) > 230 && (p & 0xff) > 230;
      },
      10s))
      << "no play icon";

  // The ended player does not spin: once the controls have faded and the last frames settled, it stays under a
  // quarter of a core over two seconds. The accessibility watcher's readings would be charged to it: it stops.
  m_watcher->stop();
  EXPECT_LT(settled_ticks(), vesk_ui::launch_testing::spin_bound_ticks(2s))
      << "clock ticks used in 2 s by the ended player: it spins";

  // Play, on the player's button, starts the clip again from the beginning, and it plays on from there: the end
  // it stood at before is no position to skip the outro from again.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(button_x), std::to_string(button_y), "click", "1"}));
  EXPECT_TRUE(wait_until(
      [&] {
        player = first(tree(), "animation");
        return player.has_value() && player->description.starts_with("Playing") &&
               shown_seconds(player->description) < static_cast<int>(OUTRO_START);
      },
      30s))
      << (player.has_value() ? player->description : std::string("no player")) << "\n"
      << output();
  EXPECT_TRUE(wait_until(
      [&] {
        player = first(tree(), "animation");
        return player.has_value() && player->description.starts_with("Playing") &&
               shown_seconds(player->description) >= 2 &&
               shown_seconds(player->description) < static_cast<int>(OUTRO_START);
      },
      30s))
      << (player.has_value() ? player->description : std::string("no player")) << "\n"
      << output();

  // Paused in the middle, End, then K: the clip starts again from the beginning, as Play after the end does.
  const auto player_says = [&](const std::string& state, int below_seconds) {
    return wait_until(
        [&] {
          player = first(tree(), "animation");
          return player.has_value() && player->description.starts_with(state) &&
                 shown_seconds(player->description) < below_seconds;
        },
        30s);
  };
  ASSERT_TRUE(xdotool({"key", "k"}));
  ASSERT_TRUE(player_says("Paused", static_cast<int>(OUTRO_START)))
      << (player.has_value() ? player->description : std::string("no player"));
  ASSERT_TRUE(xdotool({"key", "End"}));
  ASSERT_TRUE(player_says(ENDED_DESCRIPTION, CLIP_SECONDS + 1))
      << (player.has_value() ? player->description : std::string("no player"));
  ASSERT_TRUE(xdotool({"key", "k"}));
  EXPECT_TRUE(player_says("Playing", static_cast<int>(OUTRO_START)))
      << (player.has_value() ? player->description : std::string("no player")) << "\n"
      << output();
  EXPECT_EQ(read_text(m_scratch / "zuno.out").find("Sanitizer"), std::string::npos) << output();
}

// The desktop's media controls reach the window without any input: a paused window sleeps, and a call on the bus
// wakes it to play; a call while it plays pauses it. Each call is read back from the bus (the status the window
// publishes once it carried the call out) and from the screen (the picture moves, or stands still). Afterwards the
// paused window does not spin.
TEST_F(LivePath, TheDesktopsMediaControlsPlayAndPauseWithoutInput) {
  if (!find_program("playerctl").has_value()) GTEST_SKIP() << "playerctl is not installed";
  open_first_result();
  if (HasFatalFailure()) return;
  const std::optional<Accessible> player = wait_for_accessible("animation", "", 30s);
  ASSERT_TRUE(player.has_value()) << output();
  ASSERT_TRUE(wait_until([&] { return coloured(*player) > 0.2; }, 90s)) << "the player shows no picture\n" << output();
  ASSERT_TRUE(wait_until([&] { return playback_status() == "Playing"; }, 30s)) << playback_status();
  // From here on nothing reads the window but the bus and the screen.
  m_watcher->stop();

  struct Step {
    const char* command;
    const char* status;
  };
  const Step steps[] = {{"pause", "Paused"},
                        {"play", "Playing"},
                        {"play-pause", "Paused"},
                        {"play-pause", "Playing"},
                        {"pause", "Paused"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    // A paused window settles into sleep first, so that only the call can wake it.
    if (playback_status() == "Paused") wait_until_quiet();
    ASSERT_EQ(playerctl(step.command).status, 0);
    EXPECT_TRUE(wait_until([&] { return playback_status() == step.status; }, 20s))
        << "still " << playback_status() << "\n"
        << output();
    const std::vector<std::uint32_t> before = pixels(middle_band(*player));
    if (std::string(step.status) == "Playing") {
      EXPECT_TRUE(wait_until([&] { return pixels(middle_band(*player)) != before; }, 10s)) << "the picture stands";
    } else {
      EXPECT_TRUE(picture_settles(*player)) << "the picture kept moving";
    }
  }

  EXPECT_LT(settled_ticks(), vesk_ui::launch_testing::spin_bound_ticks(2s))
      << "clock ticks used in 2 s by the paused window: it spins";
  EXPECT_EQ(read_text(m_scratch / "zuno.out").find("Sanitizer"), std::string::npos) << output();
}

// Thumbnails are drawn once they are loaded, without further input: the search results, loaded after the search;
// the watch page's Up next column, paused through the bus, when the notice of the sponsor skip goes at the end of
// its time; and the history page opened with a click, whose thumbnails the store already holds, with the pointer
// left still.
TEST_F(LivePath, LoadedThumbnailsAreDrawnWithoutInput) {
  if (!find_program("playerctl").has_value()) GTEST_SKIP() << "playerctl is not installed";
  search_from_top_bar();
  if (HasFatalFailure()) return;
  // The video cards wholly inside the window, once there are some.
  const auto cards = [&](std::chrono::milliseconds timeout) {
    std::vector<Accessible> found;
    wait_until(
        [&] {
          found.clear();
          const std::vector<Accessible> page = tree();
          const std::optional<Accessible> window = first(page, "frame");
          if (!window.has_value()) return false;
          for (const Accessible& accessible : page) {
            if (accessible.name.starts_with("Open video: ") && accessible.width > 0 && accessible.height > 0 &&
                accessible.y >= window->y && accessible.y + accessible.height <= window->y + window->height) {
              found.push_back(accessible);
            }
          }
          return !found.empty();
        },
        timeout);
    return found;
  };
  // A card's thumbnail lies at its start: above its text in a grid, to the left of it in a list, where it is as
  // high as the row and at most 16:9.
  const auto all_show_thumbnails = [&](const std::vector<Accessible>& shown) {
    return wait_until(
        [&] {
          return std::all_of(shown.begin(), shown.end(), [&](Accessible thumbnail) {
            thumbnail.width = std::min(thumbnail.width, thumbnail.height * 16 / 9);
            return shows_colour_bars_at(thumbnail);
          });
        },
        20s);
  };

  const std::vector<Accessible> results = cards(60s);
  ASSERT_FALSE(results.empty()) << read_text(m_scratch / "seen.txt") << output();
  ASSERT_TRUE(wait_until([&] { return requests_for("/vi/") >= results.size(); }, 30s)) << output();
  EXPECT_TRUE(all_show_thumbnails(results)) << "a search result shows no thumbnail";

  // The first result plays into its sponsor segment; once the skip's notice shows, the player is paused through
  // the bus and the window is left alone until the notice has gone.
  ASSERT_TRUE(click_centre(results.front()));
  ASSERT_TRUE(wait_until([&] { return !window_name().starts_with("Zuno \u2014 Search"); }, 30s)) << output();
  const auto notice_shown = [&] {
    const std::vector<Accessible> page = tree();
    return std::any_of(page.begin(), page.end(),
                       [](const Accessible& accessible) { return accessible.name == SKIP_NOTICE; });
  };
  ASSERT_TRUE(wait_until(notice_shown, 60s)) << read_text(m_scratch / "seen.txt") << output();
  ASSERT_EQ(playerctl("pause").status, 0);
  ASSERT_TRUE(wait_until([&] { return playback_status() == "Paused"; }, 20s)) << playback_status();
  ASSERT_TRUE(wait_until([&] { return !notice_shown(); }, 30s)) << "the notice stays";
  const std::vector<Accessible> up_next = cards(30s);
  ASSERT_FALSE(up_next.empty()) << read_text(m_scratch / "seen.txt");
  EXPECT_TRUE(all_show_thumbnails(up_next))
      << "a card of the Up next column shows no thumbnail after the notice: " << up_next.front().name << " at "
      << up_next.front().x << "," << up_next.front().y << " " << up_next.front().width << "x" << up_next.front().height;

  // The video is in the history now; the history page is opened from the rail.
  const std::optional<Accessible> history = wait_for_accessible("push button", "History", 30s);
  ASSERT_TRUE(history.has_value()) << read_text(m_scratch / "seen.txt");
  ASSERT_TRUE(click_centre(*history));
  ASSERT_TRUE(wait_for_window_name("Zuno \u2014 Watch history", 30s)) << window_name();
  const std::vector<Accessible> watched = cards(30s);
  ASSERT_FALSE(watched.empty()) << read_text(m_scratch / "seen.txt");
  EXPECT_TRUE(all_show_thumbnails(watched))
      << "the history page's card shows no thumbnail: " << watched.front().name << " at " << watched.front().x << ","
      << watched.front().y << " " << watched.front().width << "x" << watched.front().height;
  EXPECT_EQ(read_text(m_scratch / "zuno.out").find("Sanitizer"), std::string::npos) << output();
}

// The desktop's keyring on the test's bus, started on demand as a desktop session starts it, with the X display
// to show its prompt on and a home of its own: an account without a keyring yet, so that the first request for
// the device key makes it ask for the password of a new keyring, which nobody gives. Its prompt grabs the pointer
// and the keyboard as a real one does; the window is reached with keys sent to it and through the accessibility
// bus.
class LivePathWithAskingKeyring : public LivePath {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/gnome-keyring-daemon", "/usr/libexec/gcr-prompter"}) {
      if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not installed (gnome-keyring, gcr)";
    }
    LivePath::SetUp();
  }

  std::map<std::string, std::string> bus_env() const override {
    const std::filesystem::path home = m_scratch / "home";
    std::filesystem::create_directories(home / ".local" / "share");
    return {{"DISPLAY", m_x->display()},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local" / "share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_RUNTIME_DIR", m_scratch.path().string()}};
  }

  // The keyring's prompt window, when it is on the screen.
  std::optional<std::string> keyring_prompt() {
    const CommandResult found =
        run_command({m_xdotool, "search", "--onlyvisible", "--classname", "gcr-prompter"}, x_env(), m_scratch.path());
    if (found.status != 0 || found.output.empty()) return std::nullopt;
    return found.output.substr(0, found.output.find('\n'));
  }

  std::string window_id() {
    const CommandResult found =
        run_command({m_xdotool, "search", "--onlyvisible", "--name", "^Zuno"}, x_env(), m_scratch.path());
    return found.output.substr(0, found.output.find('\n'));
  }

  // Presses a control through the accessibility bus, which the prompt's grab does not hold back.
  bool press(const std::string& role, const std::string& name) {
    return run_command(
               {"/usr/bin/python3", (stand_in_dir() / "atspi_reader.py").string(), "press", APP_NAME, role, name},
               desktop_env(), m_scratch.path(), 60s)
               .status == 0;
  }

  // Starts the application and waits until the keyring asks and the window shows the home page.
  void start_while_the_keyring_asks() {
    start_zuno();
    ASSERT_TRUE(m_zuno->started());
    ASSERT_TRUE(wait_until([&] { return keyring_prompt().has_value(); }, 120s))
        << "the keyring never asked\n"
        << read_text(m_scratch / "session-bus.log") << output();
    // A sanitizer build on a busy machine can take a while to show its window, as in the tests above.
    ASSERT_TRUE(wait_for_window_name("Zuno \u2014 Home", 120s)) << window_name() << output();
  }

  // Opens the settings page and waits until its device-sync section says `message`.
  bool settings_say(std::string_view message) {
    if (window_name() != "Zuno \u2014 Settings" && !press("push button", "Settings")) return false;
    return wait_until([&] { return first(tree(), "label", std::string(message)).has_value(); }, 30s);
  }
};

// While the keyring asks, the window opens, answers a key, and its settings say that device sync waits for the
// keyring; SIGTERM then ends the run, the keyring still asking.
TEST_F(LivePathWithAskingKeyring, TheWindowAnswersWhileTheKeyringAsksAndSigtermEndsTheRun) {
  start_while_the_keyring_asks();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(keyring_prompt().has_value()) << "the prompt went before the window came";

  const std::string window = window_id();
  ASSERT_TRUE(xdotool({"key", "--window", window, "ctrl+k"}));
  const auto palette_open = [&] {
    const std::vector<Accessible> page = tree();
    return std::any_of(page.begin(), page.end(),
                       [](const Accessible& accessible) { return accessible.name == "Action search dialog"; });
  };
  EXPECT_TRUE(wait_until(palette_open, 30s)) << "Ctrl+K did not open the palette\n" << output();
  ASSERT_TRUE(xdotool({"key", "--window", window, "Escape"}));
  EXPECT_TRUE(wait_until([&] { return !palette_open(); }, 30s)) << "Escape did not close the palette";

  EXPECT_TRUE(settings_say(sync::KEYRING_WAIT_TEXT)) << read_text(m_scratch / "seen.txt") << output();
  ASSERT_TRUE(keyring_prompt().has_value()) << "the keyring stopped asking before the end";

  ASSERT_EQ(::kill(m_zuno->pid(), SIGTERM), 0);
  EXPECT_EQ(m_zuno->wait(60s), 0) << "SIGTERM did not end the run while the keyring asked\n" << output();
  EXPECT_EQ(read_text(m_scratch / "zuno.out").find("Sanitizer"), std::string::npos) << output();
}

// A prompt the user dismisses is said on the settings page, which said before that device sync waited for it.
TEST_F(LivePathWithAskingKeyring, ADismissedPromptIsSaidOnTheSettingsPage) {
  start_while_the_keyring_asks();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(settings_say(sync::KEYRING_WAIT_TEXT)) << read_text(m_scratch / "seen.txt") << output();

  // Escape in the prompt, which has the keyboard, dismisses it.
  const std::optional<std::string> prompt = keyring_prompt();
  ASSERT_TRUE(prompt.has_value());
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", *prompt, "key", "Escape"}));
  EXPECT_TRUE(wait_until([&] { return !keyring_prompt().has_value(); }, 30s)) << "the prompt stayed";
  EXPECT_TRUE(settings_say(sync::KEYRING_REFUSED_TEXT)) << read_text(m_scratch / "seen.txt") << output();
  EXPECT_EQ(read_text(m_scratch / "zuno.out").find("Sanitizer"), std::string::npos) << output();
}

}  // namespace
}  // namespace zuno::main
