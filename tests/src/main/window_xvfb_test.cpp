// The zuno program in a real window under Xvfb: the rail's items navigate, clicking a video card opens its
// watch route (the window's title names the screen and the video), and the mouse wheel scrolls the home grid up by one
// line step while the top bar stays where it is. The program runs with launch arguments, so it shows the sample
// catalogue and contacts nothing.

#include <gtest/gtest.h>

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
// Where the first card's thumbnail lies at the top of the home screen: right of the 86-px rail, below the
// 66-px top bar, the page padding and the page header.
constexpr int CARD_X = 300;
constexpr int CARD_Y = 200;

std::string window_name(const std::string& xdotool, const std::string& window,
                        const std::map<std::string, std::string>& env, const std::filesystem::path& scratch) {
  std::string name = run_command({xdotool, "getwindowname", window}, env, scratch).output;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// The first row, from just below the top bar down, at which column x stops showing the ground colour of
// row `from`: the top edge of the first thing drawn there.
std::optional<int> first_edge_below(const vesk_ui::Image& screen, int x, int from) {
  const std::uint32_t ground = screen.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(from));
  for (int y = from; y < HEIGHT; ++y) {
    if (screen.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) != ground) return y;
  }
  return std::nullopt;
}

TEST(ZunoWindow, TheRailNavigatesACardOpensItsVideoAndTheWheelScrollsTheGrid) {
  zuno::testing::TempDir scratch;
  std::string why_not;
  std::unique_ptr<XServer> x = XServer::start(scratch.path(), why_not, WIDTH, HEIGHT);
  if (x == nullptr) GTEST_SKIP() << why_not;
  const std::optional<std::string> xdotool = find_program("xdotool");
  if (!xdotool.has_value()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  const std::map<std::string, std::string> env{{"DISPLAY", x->display()}};

  const auto start = [&](const std::string& out) {
    return std::make_unique<Subprocess>(
        std::vector<std::string>{std::string(ZUNO_EXECUTABLE), "--window-size",
                                 std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "--route", "home"},
        std::map<std::string, std::string>{
            {"DISPLAY", x->display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"XDG_DATA_HOME", (scratch / "data").string()},
            {"XDG_STATE_HOME", (scratch / "state").string()},
            {"LSAN_OPTIONS", vesk_ui::launch_testing::child_leak_options(scratch.path())}},
        scratch / out);
  };
  const auto find_window = [&]() -> std::string {
    const auto found =
        run_command({*xdotool, "search", "--sync", "--onlyvisible", "--name", "^Zuno"}, env, scratch.path());
    return found.status == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
  };

  // A click on the first card opens the video: the window is named after it.
  {
    auto zuno = start("first.out");
    ASSERT_TRUE(zuno->started());
    const std::string window = find_window();
    ASSERT_FALSE(window.empty()) << vesk_ui::launch_testing::read_text(scratch / "first.out");
    ASSERT_TRUE(
        wait_until([&] { return window_name(*xdotool, window, env, scratch.path()) == "Zuno \u2014 Home"; }, 20s))
        << window_name(*xdotool, window, env, scratch.path());
    // The rail's Trending item goes through the navigation action the application publishes.
    EXPECT_EQ(
        run_command({*xdotool, "mousemove", "--window", window, "43", "235", "click", "1"}, env, scratch.path()).status,
        0);
    EXPECT_TRUE(
        wait_until([&] { return window_name(*xdotool, window, env, scratch.path()) == "Zuno \u2014 Trending"; }, 20s))
        << window_name(*xdotool, window, env, scratch.path());
    EXPECT_EQ(run_command({*xdotool, "mousemove", "--window", window, std::to_string(CARD_X), std::to_string(CARD_Y),
                           "click", "1"},
                          env, scratch.path())
                  .status,
              0);
    EXPECT_TRUE(wait_until(
        [&] {
          // Trending puts the most-viewed sample video first.
          return window_name(*xdotool, window, env, scratch.path()) == "Zuno \u2014 lofi beats to code to, 24/7 radio";
        },
        20s))
        << window_name(*xdotool, window, env, scratch.path());
  }

  // One wheel notch down moves the grid up by one line step (40 px); the top bar does not move.
  {
    auto zuno = start("second.out");
    ASSERT_TRUE(zuno->started());
    const std::string window = find_window();
    ASSERT_FALSE(window.empty());
    const auto card_top = [&]() -> std::optional<int> {
      auto screen = x->screenshot();
      if (!screen.has_value()) return std::nullopt;
      return first_edge_below(*screen, CARD_X, 70);
    };
    std::optional<int> before;
    ASSERT_TRUE(wait_until(
        [&] {
          before = card_top();
          return before.has_value() && *before > 100;
        },
        20s));
    EXPECT_EQ(run_command({*xdotool, "mousemove", "--window", window, "600", "400", "click", "5"}, env, scratch.path())
                  .status,
              0);
    std::optional<int> after;
    EXPECT_TRUE(wait_until(
        [&] {
          after = card_top();
          return after.has_value() && *after == *before - 40;
        },
        10s))
        << "before " << *before << ", after " << (after ? *after : -1);
    auto screen = x->screenshot();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(first_edge_below(*screen, 20, 2).value_or(-1), 65) << "the top bar's hairline stays in place";
  }
}

}  // namespace
}  // namespace zuno
