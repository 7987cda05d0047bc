// The zuno program in a real window under Xvfb, on the watch and settings pages: the demonstration player
// shows moving pictures, Space pauses them without a click first and a click on the picture plays again; a click on a
// related video opens it; a click on a settings switch flips it, and the change is still there after the program is
// started again (the library document), also when SIGTERM ended the program right after the click. The program runs
// with launch arguments, so it shows the sample catalogue and contacts nothing.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace zuno {
namespace {

using namespace std::chrono_literals;
using vesk_ui::launch_testing::find_program;
using vesk_ui::launch_testing::run_command;
using vesk_ui::launch_testing::Subprocess;
using vesk_ui::launch_testing::wait_until;
using vesk_ui::launch_testing::XServer;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 860;
// The watch page at this size: the player is 0.65 × 860 × 16 / 9 ≈ 994 px wide, centred right of the 86-px
// rail below the 66-px top bar; the related column (360 px) stands at the right end of the content.
constexpr int PICTURE_X0 = 300, PICTURE_X1 = 1000, PICTURE_Y0 = 100, PICTURE_Y1 = 250;
constexpr int RELATED_X = 1000, RELATED_Y = 740;
// The Autoplay switch of the settings page's first card, and a point of its track left of the knob's "on" place.
constexpr int SWITCH_X = 838, SWITCH_Y = 201, TRACK_X = 822;

class ZunoPages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    m_x = XServer::start(m_scratch.path(), why_not, WIDTH, HEIGHT);
    if (m_x == nullptr) GTEST_SKIP() << why_not;
    m_xdotool = find_program("xdotool");
    if (!m_xdotool.has_value()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    m_env = {{"DISPLAY", m_x->display()}};
  }

  std::unique_ptr<Subprocess> start(std::vector<std::string> args, const std::string& out) {
    std::vector<std::string> argv{std::string(ZUNO_EXECUTABLE), "--window-size",
                                  std::to_string(WIDTH) + "x" + std::to_string(HEIGHT)};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Subprocess>(
        argv,
        std::map<std::string, std::string>{
            {"DISPLAY", m_x->display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"XDG_DATA_HOME", (m_scratch / "data").string()},
            {"XDG_STATE_HOME", (m_scratch / "state").string()},
            {"LSAN_OPTIONS", vesk_ui::launch_testing::child_leak_options(m_scratch.path())}},
        m_scratch / out);
  }

  std::string find_window() {
    // A sanitizer build on a busy machine can take a while to show its window.
    const auto found = run_command({*m_xdotool, "search", "--sync", "--onlyvisible", "--name", "^Zuno"}, m_env,
                                   m_scratch.path(), std::chrono::seconds(60));
    return found.status == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
  }

  std::string window_name(const std::string& window) {
    std::string name = run_command({*m_xdotool, "getwindowname", window}, m_env, m_scratch.path()).output;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }

  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), *m_xdotool);
    return run_command(args, m_env, m_scratch.path()).status == 0;
  }

  // The pixels of a rectangle of the screen, row by row; empty when no screenshot could be taken.
  std::vector<std::uint32_t> region(int x0, int y0, int x1, int y1) {
    std::vector<std::uint32_t> out;
    auto screen = m_x->screenshot();
    if (!screen.has_value()) return out;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) out.push_back(screen->pixel(std::uint32_t(x), std::uint32_t(y)));
    }
    return out;
  }

  std::optional<std::uint32_t> pixel(int x, int y) {
    auto screen = m_x->screenshot();
    if (!screen.has_value()) return std::nullopt;
    return screen->pixel(std::uint32_t(x), std::uint32_t(y));
  }

  // Waits for the settings page of `zuno` (whose output goes to `out`) and clicks its Autoplay switch. Answers the
  // colour of the switch's track before the click once the switch shows the flip; none, with the failure
  // recorded, when it did not.
  std::optional<std::uint32_t> flip_autoplay(Subprocess& zuno, const std::string& out) {
    EXPECT_TRUE(zuno.started());
    const std::string window = find_window();
    EXPECT_FALSE(window.empty()) << vesk_ui::launch_testing::read_text(m_scratch / out);
    if (window.empty()) return std::nullopt;
    if (!wait_until([&] { return window_name(window) == "Zuno \u2014 Settings"; }, 20s)) {
      ADD_FAILURE() << window_name(window);
      return std::nullopt;
    }
    std::optional<std::uint32_t> on_track;
    EXPECT_TRUE(wait_until([&] { return (on_track = pixel(TRACK_X, SWITCH_Y)).has_value(); }, 10s));
    // Let the first frame settle before reading the switch's colour.
    std::this_thread::sleep_for(500ms);
    on_track = pixel(TRACK_X, SWITCH_Y);
    EXPECT_TRUE(
        xdotool({"mousemove", "--window", window, std::to_string(SWITCH_X), std::to_string(SWITCH_Y), "click", "1"}));
    if (!wait_until([&] { return pixel(TRACK_X, SWITCH_Y) != on_track; }, 10s)) {
      ADD_FAILURE() << "the switch did not flip";
      return std::nullopt;
    }
    return on_track;
  }

  // Starts the program again on the settings page and expects the Autoplay switch not to show `on_track`.
  void expect_flipped_after_restart(std::uint32_t on_track) {
    auto zuno = start({"--route", "settings"}, "second.out");
    ASSERT_TRUE(zuno->started());
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << "exit status " << zuno->wait(0ms).value_or(999) << "\n"
                                 << vesk_ui::launch_testing::read_text(m_scratch / "second.out");
    ASSERT_TRUE(wait_until([&] { return window_name(window) == "Zuno \u2014 Settings"; }, 20s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_NE(pixel(TRACK_X, SWITCH_Y), on_track) << "the switch is on again after the restart";
  }

  zuno::testing::TempDir m_scratch;
  std::unique_ptr<XServer> m_x;
  std::optional<std::string> m_xdotool;
  std::map<std::string, std::string> m_env;
};

TEST_F(ZunoPages, TheDemoPlayerMovesSpacePausesItAndARelatedVideoOpens) {
  auto zuno = start({"--play-demo"}, "demo.out");
  ASSERT_TRUE(zuno->started());
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << vesk_ui::launch_testing::read_text(m_scratch / "demo.out");
  ASSERT_TRUE(wait_until([&] { return window_name(window).rfind("Zuno \u2014 Model a Donut", 0) == 0; }, 20s))
      << window_name(window);

  const auto picture = [&] { return region(PICTURE_X0, PICTURE_Y0, PICTURE_X1, PICTURE_Y1); };
  // Moving pictures: the player's picture changes between two screenshots.
  std::vector<std::uint32_t> first = picture();
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(wait_until([&] { return picture() != first; }, 10s)) << "the demonstration picture never changed";

  // Space pauses the player without a click first: two looks a second apart are then equal.
  ASSERT_TRUE(xdotool({"key", "--window", window, "space"}));
  std::vector<std::uint32_t> still;
  EXPECT_TRUE(wait_until(
      [&] {
        still = picture();
        std::this_thread::sleep_for(1s);
        return !still.empty() && picture() == still;
      },
      10s))
      << "the picture kept moving after Space";

  // A click on the picture plays it again, as in other players: the picture moves on.
  ASSERT_TRUE(xdotool({"mousemove", "--window", window, "640", "180", "click", "1"}));
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<std::uint32_t> now = picture();
        std::this_thread::sleep_for(1s);
        return !now.empty() && picture() != now;
      },
      10s))
      << "the picture stood still after a click on it";

  // The first related video opens on a click (the donut is the only tutorial, so the list starts with the first
  // other video of the catalogue); the window names it by the community title its page shows.
  ASSERT_TRUE(
      xdotool({"mousemove", "--window", window, std::to_string(RELATED_X), std::to_string(RELATED_Y), "click", "1"}));
  EXPECT_TRUE(wait_until(
      [&] { return window_name(window) == "Zuno \u2014 How async/await works in Rust: futures, executors and wakers"; },
      20s))
      << window_name(window);
}

// The library's folder is a link to a folder of the user's elsewhere, as people make to keep their data in a
// synced or a bigger folder: the change is saved there and read back from there.
TEST_F(ZunoPages, ASettingsSwitchFlipsAndStaysFlippedAfterARestart) {
  const std::filesystem::path synced = m_scratch / "synced" / "zuno";
  std::filesystem::create_directories(synced);
  std::filesystem::create_directories(m_scratch / "data" / "vesk");
  std::filesystem::create_directory_symlink(synced, m_scratch / "data" / "vesk" / "org.zuno.Zuno");
  std::optional<std::uint32_t> on_track;
  {
    auto zuno = start({"--route", "settings"}, "first.out");
    on_track = flip_autoplay(*zuno, "first.out");
    ASSERT_TRUE(on_track.has_value());
    // The launcher saves the library document shortly after a change.
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(synced / "library.doc"); }, 10s))
        << vesk_ui::launch_testing::read_text(m_scratch / "first.out");
    std::this_thread::sleep_for(1500ms);
  }
  expect_flipped_after_restart(*on_track);
  EXPECT_TRUE(std::filesystem::is_symlink(m_scratch / "data" / "vesk" / "org.zuno.Zuno"));
}

// A logout, a Ctrl+C or a service manager ends the program with a signal. The change made just before (well
// within the delay that gathers changes into one save) is saved all the same, and the program ends as a closed
// window does.
TEST_F(ZunoPages, ATerminationSignalRightAfterAChangeSavesItAndEndsCleanly) {
  std::optional<std::uint32_t> on_track;
  {
    auto zuno = start({"--route", "settings"}, "first.out");
    on_track = flip_autoplay(*zuno, "first.out");
    ASSERT_TRUE(on_track.has_value());
    ASSERT_EQ(::kill(zuno->pid(), SIGTERM), 0);
    const std::optional<int> status = zuno->wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after SIGTERM";
    EXPECT_EQ(*status, 0) << vesk_ui::launch_testing::read_text(m_scratch / "first.out");
  }
  expect_flipped_after_restart(*on_track);
}

}  // namespace
}  // namespace zuno
