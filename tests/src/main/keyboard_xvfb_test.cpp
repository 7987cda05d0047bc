// The zuno program in a real window under Xvfb, used from the keyboard with xdotool: the palette opens a video
// from a typed word, Tab reaches the first home card and Enter opens it, the focus ring shows after Tab, keys typed
// into the top bar while a reply rebuilds the screen all arrive, and the theme follows a stand-in desktop portal
// on a private session bus (light at start, high contrast when the contrast changes). Screenshots of the themes
// and of the focus ring are left in the build folder (screenshots/).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/sample/sample_catalogue.h"
#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace zuno {
namespace {

using namespace std::chrono_literals;
using vesk_ui::launch_testing::find_program;
using vesk_ui::launch_testing::read_text;
using vesk_ui::launch_testing::run_command;
using vesk_ui::launch_testing::Subprocess;
using vesk_ui::launch_testing::wait_until;
using vesk_ui::launch_testing::XServer;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 860;
// The top bar's chrome above the search box, and the sidebar toggle's rectangle (padding 20, 36 x 36, centred
// in the 66-px bar): the focus ring's band lies in the 2 px left of it.
constexpr int CHROME_X = 700, CHROME_Y = 5;
constexpr int TOGGLE_X0 = 20, TOGGLE_Y_MID = 33;
// Tab stops before the first home card: the sidebar toggle, the search field and the six rail items.
constexpr int STOPS_BEFORE_FIRST_CARD = 8;

std::uint32_t rgb(std::uint32_t pixel) { return pixel & 0x00ffffffu; }

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 6) {
  for (const int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance) {
      return false;
    }
  }
  return true;
}

class KeyboardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    m_x = XServer::start(m_scratch.path(), why_not, WIDTH, HEIGHT);
    if (m_x == nullptr) GTEST_SKIP() << why_not;
    m_xdotool = find_program("xdotool");
    if (!m_xdotool.has_value()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    m_env = {{"DISPLAY", m_x->display()}};
  }

  std::map<std::string, std::string> child_env() {
    return {{"DISPLAY", m_x->display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"HOME", (m_scratch / "home").string()},
            {"XDG_DATA_HOME", (m_scratch / "data").string()},
            {"XDG_STATE_HOME", (m_scratch / "state").string()},
            {"XDG_RUNTIME_DIR", m_scratch.path().string()},
            {"DBUS_SESSION_BUS_ADDRESS", m_bus_address.value_or("unix:path=" + (m_scratch / "no-bus").string())},
            {"http_proxy", "http://127.0.0.1:9"},
            {"https_proxy", "http://127.0.0.1:9"},
            {"HTTP_PROXY", "http://127.0.0.1:9"},
            {"HTTPS_PROXY", "http://127.0.0.1:9"},
            {"LSAN_OPTIONS", leak_options()}};
  }

  std::string leak_options() {
    const std::filesystem::path file = m_scratch / "lsan-keyboard.supp";
    std::ofstream(file) << "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
    return "suppressions=" + file.string();
  }

  void start(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
    std::vector<std::string> argv{ZUNO_EXECUTABLE, "--window-size",
                                  std::to_string(WIDTH) + "x" + std::to_string(HEIGHT)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = child_env();
    for (auto& [name, value] : extra) env[name] = value;
    m_zuno = std::make_unique<Subprocess>(argv, env, m_scratch / "zuno.out");
  }

  std::string output() const { return read_text(m_scratch / "zuno.out"); }

  std::string find_window() {
    // A sanitizer build on a busy machine can take a while to show its window.
    const auto found =
        run_command({*m_xdotool, "search", "--sync", "--onlyvisible", "--name", "^Zuno"}, m_env, m_scratch.path(), 90s);
    return found.status == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
  }

  std::string window_name(const std::string& window) {
    std::string name = run_command({*m_xdotool, "getwindowname", window}, m_env, m_scratch.path()).output;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }

  bool titled(const std::string& window, const std::string& title, std::chrono::milliseconds timeout = 30s) {
    return wait_until([&] { return window_name(window) == title; }, timeout);
  }

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), *m_xdotool);
    return run_command(args, m_env, m_scratch.path()).status == 0;
  }

  std::optional<std::uint32_t> pixel(int x, int y) {
    auto screen = m_x->screenshot();
    if (!screen.has_value()) return std::nullopt;
    return rgb(screen->pixel(std::uint32_t(x), std::uint32_t(y)));
  }

  // Waits until the screen stands still (two looks 300 ms apart are equal): the last keys were taken in.
  bool settled() {
    return wait_until(
        [&] {
          auto before = m_x->screenshot();
          std::this_thread::sleep_for(300ms);
          auto after = m_x->screenshot();
          return before.has_value() && after.has_value() && std::ranges::equal(before->pixels(), after->pixels());
        },
        30s);
  }

  // Keeps the screen as a PNG in the build folder (screenshots/), for people to look at.
  void keep_screenshot(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::path(vesk_ui::launch_testing::self_executable()).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const std::optional<std::string> convert = find_program("convert");
    const std::filesystem::path screen = m_scratch / "xvfb-screen" / "Xvfb_screen0";
    if (convert.has_value()) {
      run_command({*convert, "xwd:" + screen.string(), (folder / (name + ".png")).string()}, {}, m_scratch.path());
    } else {
      std::filesystem::copy_file(screen, folder / (name + ".xwd"), std::filesystem::copy_options::overwrite_existing);
    }
  }

  // A private session bus with the stand-in portal on it, preferring `color_scheme` and `contrast`.
  bool start_portal(int color_scheme, int contrast, std::string& why_not) {
    if (!find_program("dbus-daemon").has_value()) {
      why_not = "dbus-daemon is not installed (Debian package dbus)";
      return false;
    }
    const std::string address = "unix:path=" + (m_scratch / "bus").string();
    m_bus = std::make_unique<Subprocess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
                                 "--print-address=1"},
        std::map<std::string, std::string>{}, m_scratch / "bus.out");
    if (!wait_until([&] { return !read_text(m_scratch / "bus.out").empty(); }, 20s)) {
      why_not = "the private dbus-daemon did not start";
      return false;
    }
    m_bus_address = address;
    m_portal = std::make_unique<Subprocess>(
        std::vector<std::string>{FAKE_PORTAL_EXECUTABLE, "--color-scheme", std::to_string(color_scheme), "--contrast",
                                 std::to_string(contrast), "--control", (m_scratch / "portal.control").string()},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address}}, m_scratch / "portal.out");
    if (!wait_until([&] { return read_text(m_scratch / "portal.out").find("ready") != std::string::npos; }, 20s)) {
      why_not = "the stand-in portal did not start: " + read_text(m_scratch / "portal.out");
      return false;
    }
    return true;
  }

  void portal_setting(const std::string& line) {
    const std::filesystem::path temporary = m_scratch / "portal.control.new";
    std::ofstream(temporary) << line << "\n";
    std::filesystem::rename(temporary, m_scratch / "portal.control");
  }

  zuno::testing::TempDir m_scratch;
  std::unique_ptr<XServer> m_x;
  std::optional<std::string> m_xdotool;
  std::map<std::string, std::string> m_env;
  std::unique_ptr<Subprocess> m_bus;
  std::unique_ptr<Subprocess> m_portal;
  std::optional<std::string> m_bus_address;
  std::unique_ptr<Subprocess> m_zuno;
};

TEST_F(KeyboardWindow, PaletteOpensAVideoFromATypedWord) {
  const model::Model sample = sample::sample_catalogue();
  const model::Video* video = sample.find_video("vid_donut");
  ASSERT_NE(video, nullptr);
  start({"--route", "home"});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << output();
  ASSERT_TRUE(titled(window, "Zuno \u2014 Home")) << window_name(window);

  const std::string word = video->title.substr(0, video->title.find(' '));
  ASSERT_TRUE(xdotool({"key", "--window", window, "ctrl+k"}));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(xdotool({"type", "--window", window, "--delay", "40", word}));
  ASSERT_TRUE(settled()) << "the rows never settled";
  ASSERT_TRUE(xdotool({"key", "--window", window, "Down", "Return"}));
  EXPECT_TRUE(titled(window, "Zuno \u2014 " + video->title)) << window_name(window) << "\n" << output();
}

TEST_F(KeyboardWindow, TabShowsTheRingAndReachesTheFirstHomeCard) {
  start({"--route", "home"});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << output();
  ASSERT_TRUE(titled(window, "Zuno \u2014 Home")) << window_name(window);
  ASSERT_TRUE(settled());
  // The ring lies past a 2-px band in the background colour just outside the toggle.
  constexpr int RING_X = TOGGLE_X0 - 3;
  const std::optional<std::uint32_t> before = pixel(RING_X, TOGGLE_Y_MID);
  ASSERT_TRUE(before.has_value());

  // The first Tab lands on the sidebar toggle, and the ring (the dark theme's focus colour) shows around it.
  ASSERT_TRUE(xdotool({"key", "--window", window, "Tab"}));
  constexpr std::uint32_t DARK_FOCUS = 0x8cb4ff;
  EXPECT_TRUE(wait_until(
      [&] {
        const std::optional<std::uint32_t> ring = pixel(RING_X, TOGGLE_Y_MID);
        return ring.has_value() && near(*ring, DARK_FOCUS, 40);
      },
      20s))
      << "ring pixel " << std::hex << pixel(RING_X, TOGGLE_Y_MID).value_or(0) << ", before " << before.value_or(0);
  keep_screenshot("focus-ring-after-tab");

  for (int i = 1; i <= STOPS_BEFORE_FIRST_CARD; ++i) ASSERT_TRUE(xdotool({"key", "--window", window, "Tab"}));
  ASSERT_TRUE(xdotool({"key", "--window", window, "Return"}));
  // The first card of the home grid is the sample catalogue's first video, under the title its page shows.
  const model::Model sample = sample::sample_catalogue();
  ASSERT_FALSE(sample.videos.empty());
  EXPECT_TRUE(titled(window, "Zuno \u2014 " + sample.videos.front().display_title(sample.shows_community_titles())))
      << window_name(window) << "\n"
      << output();
}

TEST_F(KeyboardWindow, KeysTypedWhileAReplyRebuildsTheScreenAllArrive) {
  // A stand-in yt-dlp: it answers its version at once and its listing 300 ms after the typing began.
  const std::filesystem::path bin = m_scratch / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path started = m_scratch / "typing-started";
  const std::filesystem::path answered = m_scratch / "listing-answered";
  {
    std::ofstream script(bin / "yt-dlp");
    script << "#!/bin/sh\n"
           << "if [ \"$1\" = --version ]; then echo 2023.03.04; exit 0; fi\n"
           << "i=0; while [ ! -e '" << started.string() << "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
           << "sleep 0.3\n"
           << "cat '" << ZUNO_SHARED_DATA_DIR << "/ytdlp/flat_playlist_PLIF2opf2.json'\n"
           << "touch '" << answered.string() << "'\n";
  }
  std::filesystem::permissions(bin / "yt-dlp", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  start({}, {{"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << output();
  ASSERT_TRUE(settled());

  ASSERT_TRUE(xdotool({"mousemove", "--window", window, "200", "32", "click", "1"}));
  std::ofstream(started) << "go\n";
  // Half the keys go in before the listing arrives and rebuilds the screen under the field, half while and after.
  const std::string first = "keyboard focus ";
  const std::string second = "survives rebuilds";
  const std::string typed = first + second;
  ASSERT_TRUE(xdotool({"type", "--window", window, "--delay", "40", first}));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(answered); }, 60s)) << "the listing was never asked for";
  ASSERT_TRUE(xdotool({"type", "--window", window, "--delay", "40", second}));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(xdotool({"key", "--window", window, "Return"}));
  EXPECT_TRUE(titled(window, "Zuno \u2014 Search results for " + typed)) << window_name(window) << "\n" << output();
}

TEST_F(KeyboardWindow, ThemeFollowsTheDesktopPortal) {
  std::string why_not;
  if (!start_portal(2, 0, why_not)) GTEST_SKIP() << why_not;
  start({"--route", "home"});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << output();
  ASSERT_TRUE(titled(window, "Zuno \u2014 Home")) << window_name(window);
  constexpr std::uint32_t LIGHT_CHROME = 0xfbfbfc;
  constexpr std::uint32_t HIGH_CONTRAST_CHROME = 0x000000;
  // The top bar's chrome colour tells the theme.
  const auto chrome_becomes = [&](std::uint32_t expected) {
    const bool reached = wait_until(
        [&] {
          const std::optional<std::uint32_t> chrome = pixel(CHROME_X, CHROME_Y);
          return chrome.has_value() && near(*chrome, expected);
        },
        20s);
    if (!reached) ADD_FAILURE() << "top bar " << std::hex << pixel(CHROME_X, CHROME_Y).value_or(0) << "\n" << output();
    return reached;
  };
  EXPECT_TRUE(chrome_becomes(LIGHT_CHROME)) << "the window starts in the preferred light theme";
  keep_screenshot("theme-light-from-portal");

  portal_setting("contrast 1");
  EXPECT_TRUE(chrome_becomes(HIGH_CONTRAST_CHROME)) << "the contrast signal switches to high contrast";
  keep_screenshot("theme-high-contrast-from-portal");
}

}  // namespace
}  // namespace zuno
