// The real launcher under Xvfb: the test starts its own X server, runs the launcher with a test tree in a
// child process, clicks and types into the window with xdotool, checks what the tree saw and drew, writes a
// screenshot to the build tree (launch_xvfb_screenshot.png beside the test binary) and closes the window the
// way a window manager does (WM_DELETE_WINDOW), after which the launcher must end with status 0 and the
// shared document must have been saved privately.

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/offscreen.h"
#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace vesk_ui::launch_testing {
namespace {

using namespace std::chrono_literals;

// Sends WM_DELETE_WINDOW to a window, as a window manager's close button does (xdotool only destroys or kills).
constexpr const char* CLOSE_WINDOW_SCRIPT = R"PY(
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(2)
window = int(sys.argv[1])
event = XEvent()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
)PY";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test tree's button once clicked (launch_child_test.cpp), as the X server stores it.
constexpr std::uint32_t BUTTON_GREEN = 0x1eaa3cu;

std::uint32_t pixel_at(const Image& image, int x, int y) {
  return image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// The screen once the pixel at (x, y) shows `rgb`, or as it last was when it never does within the bound: the
// X server shows a frame some time after the child logged drawing it, longer on a busy machine.
zuno::Result<Image> screen_showing(const XServer& x, int px, int py, std::uint32_t rgb) {
  zuno::Result<Image> screen = x.screenshot();
  wait_until(
      [&] {
        screen = x.screenshot();
        return screen.has_value() && (pixel_at(*screen, px, py) & 0x00ffffffu) == rgb;
      },
      20s);
  return screen;
}

TEST(LaunchOnXvfb, OpensReceivesClickAndKeysRedrawsAndClosesCleanly) {
  zuno::testing::TempDir scratch;
  std::string why_not;
  std::unique_ptr<XServer> x = XServer::start(scratch.path(), why_not);
  if (x == nullptr) GTEST_SKIP() << why_not;
  const std::optional<std::string> xdotool = find_program("xdotool");
  if (!xdotool.has_value()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";

  const std::filesystem::path log = scratch / "events.log";
  const std::filesystem::path data = scratch / "data";
  const std::map<std::string, std::string> x_env{{"DISPLAY", x->display()}};
  Subprocess child({self_executable(), CHILD_FILTER},
                   {{"DISPLAY", x->display()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"XDG_DATA_HOME", data.string()},
                    {CHILD_LOG_VARIABLE, log.string()},
                    {"VESK_LAUNCH_TEST_ARGS", "--window-size 600x400"},
                    {"LSAN_OPTIONS", child_leak_options(scratch.path())}},
                   scratch / "child.out");
  ASSERT_TRUE(child.started());
  const auto log_has = [&](const std::string& part) {
    return wait_until([&] { return contains(read_text(log), part); }, 20s);
  };

  ASSERT_TRUE(log_has("draw button blue")) << read_text(log) << read_text(scratch / "child.out");
  const std::string before = read_text(log);
  EXPECT_TRUE(contains(before, "actions registered"));
  EXPECT_TRUE(contains(before, "built by live factory")) << "no switch of the description: the live factory";
  EXPECT_TRUE(contains(before, "first sync with document"));
  EXPECT_TRUE(contains(before, "layout 600x400")) << "the explicit --window-size wins over the size hook";

  const CommandResult search =
      run_command({*xdotool, "search", "--sync", "--onlyvisible", "--name", std::string("^") + WINDOW_TITLE + "$"},
                  x_env, scratch.path());
  ASSERT_EQ(search.status, 0) << search.output;
  const std::string window = search.output.substr(0, search.output.find('\n'));

  // The button lies at (40, 40)–(240, 100) in the window.
  EXPECT_EQ(
      run_command({*xdotool, "mousemove", "--window", window, "100", "70", "click", "1"}, x_env, scratch.path()).status,
      0);
  ASSERT_TRUE(log_has("press 100,70 scale 1.0")) << read_text(log);
  ASSERT_TRUE(log_has("draw button green")) << "the click redrew the button";
  EXPECT_TRUE(log_has("Search field blurred")) << "a press that asks for no focus takes it from the field";

  // The field lies at (40, 120)–(400, 164): a press there asks for the focus.
  EXPECT_EQ(run_command({*xdotool, "mousemove", "--window", window, "100", "140", "click", "1"}, x_env, scratch.path())
                .status,
            0);
  ASSERT_TRUE(log_has("Search field focused")) << read_text(log);

  EXPECT_EQ(run_command({*xdotool, "windowfocus", "--sync", window}, x_env, scratch.path()).status, 0);
  EXPECT_EQ(run_command({*xdotool, "type", "--delay", "20", "ab"}, x_env, scratch.path()).status, 0);
  EXPECT_EQ(run_command({*xdotool, "key", "Return", "ctrl+k", "Escape"}, x_env, scratch.path()).status, 0);
  ASSERT_TRUE(log_has("key Escape")) << read_text(log);
  ASSERT_TRUE(log_has("draw field ab"));
  std::string keys;
  {
    std::istringstream lines(read_text(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("typed ", 0) == 0 || line.rfind("key ", 0) == 0 || line.rfind("chord ", 0) == 0) {
        keys += line + "|";
      }
    }
  }
  EXPECT_EQ(keys, "typed a|typed b|key Enter|chord Ctrl+k|key Escape|")
      << "text keys by their text, named keys by their key values, Ctrl chords without control codes";

  // What the X server shows: the green button and the field, on the dark background.
  auto screen = screen_showing(*x, 140, 90, BUTTON_GREEN);
  ASSERT_TRUE(screen.has_value()) << screen.error().message();
  {
    offscreen::State state;
    offscreen::OffscreenRenderer renderer(screen->width(), screen->height());
    Scene scene;
    scene.draw_image(*screen, Rect{0, 0, static_cast<double>(screen->width()), static_cast<double>(screen->height())});
    ASSERT_TRUE(renderer.render_resilient(scene).has_value());
    auto png = renderer.encode_png();
    ASSERT_TRUE(png.has_value());
    const std::filesystem::path shot =
        std::filesystem::path(self_executable()).parent_path() / "launch_xvfb_screenshot.png";
    std::ofstream(shot, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  const std::uint32_t button = pixel_at(*screen, 140, 90);
  EXPECT_EQ(button & 0x00ffffffu, BUTTON_GREEN) << std::hex << button << " (the button's green)";

  // A publication from another thread wakes the idle window; so does a wake deadline.
  EXPECT_EQ(run_command({*xdotool, "key", "ctrl+w"}, x_env, scratch.path()).status, 0);
  EXPECT_TRUE(log_has("draw woken text from another thread")) << read_text(log);
  EXPECT_EQ(run_command({*xdotool, "key", "ctrl+d"}, x_env, scratch.path()).status, 0);
  EXPECT_TRUE(log_has("deadline frame")) << read_text(log);

  // Nothing in the test tree asks for frames now: the idle window must not spin.
  std::this_thread::sleep_for(300ms);
  const long idle_start = process_cpu_ticks(child.pid());
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(process_cpu_ticks(child.pid()) - idle_start, spin_bound_ticks(1500ms))
      << "clock ticks used in 1.5 s of idling: the window spins";

  const CommandResult closed = run_command(
      {"/usr/bin/python3", "-c", CLOSE_WINDOW_SCRIPT, std::to_string(std::stoul(window))}, x_env, scratch.path());
  ASSERT_EQ(closed.status, 0) << closed.output;
  const std::optional<int> status = child.wait(20s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end after its window was closed";
  EXPECT_EQ(*status, 0) << read_text(scratch / "child.out");
  EXPECT_TRUE(contains(read_text(log), "run: ok"));

  const std::filesystem::path saved = data / "vesk" / APP_ID / "library.doc";
  struct stat info {};
  ASSERT_EQ(::stat(saved.c_str(), &info), 0) << "the click's change was saved";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LaunchOnXvfb, HonoursTheDisplayScale) {
  zuno::testing::TempDir scratch;
  std::string why_not;
  std::unique_ptr<XServer> x = XServer::start(scratch.path(), why_not);
  if (x == nullptr) GTEST_SKIP() << why_not;
  const std::optional<std::string> xdotool = find_program("xdotool");
  if (!xdotool.has_value()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";

  const std::filesystem::path log = scratch / "events.log";
  const std::map<std::string, std::string> x_env{{"DISPLAY", x->display()}};
  Subprocess child({self_executable(), CHILD_FILTER},
                   {{"DISPLAY", x->display()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"QT_SCALE_FACTOR", "1.5"},
                    {"XDG_DATA_HOME", (scratch / "data").string()},
                    {CHILD_LOG_VARIABLE, log.string()},
                    {"VESK_LAUNCH_TEST_ARGS", "--route home"},
                    {"LSAN_OPTIONS", child_leak_options(scratch.path())}},
                   scratch / "child.out");
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), "draw button blue"); }, 20s))
      << read_text(scratch / "child.out");
  const std::string before = read_text(log);
  EXPECT_TRUE(contains(before, "built by factory with arguments")) << "a switch of the description is present";
  EXPECT_TRUE(contains(before, "layout 500x300")) << "the size hook's logical size, whatever the scale";

  const CommandResult search =
      run_command({*xdotool, "search", "--sync", "--onlyvisible", "--name", std::string("^") + WINDOW_TITLE + "$"},
                  x_env, scratch.path());
  ASSERT_EQ(search.status, 0) << search.output;
  const std::string window = search.output.substr(0, search.output.find('\n'));
  const CommandResult geometry = run_command({*xdotool, "getwindowgeometry", window}, x_env, scratch.path());
  EXPECT_TRUE(contains(geometry.output, "Geometry: 750x450")) << geometry.output;

  // Device pixel (150, 105) is logical (100, 70): the widget divides the physical position by the scale.
  run_command({*xdotool, "mousemove", "--window", window, "150", "105", "click", "1"}, x_env, scratch.path());
  EXPECT_TRUE(wait_until([&] { return contains(read_text(log), "press 100,70 scale 1.5"); }, 10s)) << read_text(log);
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), "draw button green"); }, 10s));

  // The button's logical (40, 40)-(240, 100) covers device pixels (60, 60)-(360, 150).
  auto screen = screen_showing(*x, 340, 140, BUTTON_GREEN);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(pixel_at(*screen, 340, 140) & 0x00ffffffu, BUTTON_GREEN);

  run_command({"/usr/bin/python3", "-c", CLOSE_WINDOW_SCRIPT, std::to_string(std::stoul(window))}, x_env,
              scratch.path());
  EXPECT_EQ(child.wait(20s), 0) << read_text(scratch / "child.out");
}

}  // namespace
}  // namespace vesk_ui::launch_testing
