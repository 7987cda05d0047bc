// The zuno executable in a real window under Xvfb: the launch route's screen in the application's layout, keys
// reaching the application, an idle window that uses no processor time, and a clean close.

#include <gtest/gtest.h>

#include <sstream>

#include "src/sample/sample_catalogue.h"
#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace zuno::main {
namespace {

using namespace std::chrono_literals;
using vesk_ui::launch_testing::CommandResult;
using vesk_ui::launch_testing::find_program;
using vesk_ui::launch_testing::read_text;
using vesk_ui::launch_testing::run_command;
using vesk_ui::launch_testing::Subprocess;
using vesk_ui::launch_testing::wait_until;
using vesk_ui::launch_testing::XServer;

// Sends WM_DELETE_WINDOW to a window, as a window manager's close button does.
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
event.xclient.type = 33
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
)PY";

// A zuno process in a window of its own display, with every file it writes under a scratch directory and no
// session bus.
class ZunoWindow {
 public:
  ZunoWindow(const std::vector<std::string>& args, std::string& why_not) {
    m_xdotool = find_program("xdotool");
    if (!m_xdotool.has_value()) {
      why_not = "xdotool is not installed (Debian package xdotool)";
      return;
    }
    m_x = XServer::start(m_scratch.path(), why_not);
    if (m_x == nullptr) return;
    m_x_env = {{"DISPLAY", m_x->display()}};
    std::map<std::string, std::string> env = m_x_env;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["HOME"] = (m_scratch / "home").string();
    env["XDG_DATA_HOME"] = (m_scratch / "data").string();
    env["XDG_STATE_HOME"] = (m_scratch / "state").string();
    env["XDG_RUNTIME_DIR"] = m_scratch.path().string();
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (m_scratch / "no-bus").string();
    // GLib keeps one allocation of its library constructor for the process's life, beside the two the
    // launcher tests exempt.
    const std::filesystem::path suppressions = m_scratch / "lsan-zuno.supp";
    std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
    env["LSAN_OPTIONS"] = "suppressions=" + suppressions.string();
    // No network: every request the live back ends make fails at once.
    env["http_proxy"] = env["https_proxy"] = env["HTTP_PROXY"] = env["HTTPS_PROXY"] = "http://127.0.0.1:9";
    std::vector<std::string> argv{ZUNO_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    m_child = std::make_unique<Subprocess>(argv, env, m_scratch / "zuno.out");
  }

  bool ready() const { return m_child != nullptr; }
  std::string output() const { return read_text(m_scratch / "zuno.out"); }

  // The id of the window with exactly this title, waiting for it at most `timeout`; empty when none came.
  std::string window_titled(const std::string& title, std::chrono::milliseconds timeout = 30s) {
    std::string id;
    wait_until(
        [&] {
          const CommandResult found = run_command({*m_xdotool, "search", "--onlyvisible", "--name", "^" + title + "$"},
                                                  m_x_env, m_scratch.path(), 5s);
          if (found.status != 0 || found.output.empty()) return false;
          id = found.output.substr(0, found.output.find('\n'));
          return true;
        },
        timeout);
    return id;
  }

  int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{*m_xdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, m_x_env, m_scratch.path()).status.value_or(-1);
  }

  // Whether one of the process's threads has a name beginning with `prefix`.
  bool has_thread(const std::string& prefix) const {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(m_child->pid()) + "/task", error)) {
      if (read_text(task.path() / "comm").starts_with(prefix)) return true;
    }
    return false;
  }

  // Clock ticks (user and system) the process used so far.
  long cpu_ticks() const { return vesk_ui::launch_testing::process_cpu_ticks(m_child->pid()); }

  // Closes the window as a window manager does and answers the exit status.
  std::optional<int> close(const std::string& window) {
    const CommandResult closed =
        run_command({"/usr/bin/python3", "-c", CLOSE_WINDOW_SCRIPT, window}, m_x_env, m_scratch.path());
    if (closed.status != 0) return std::nullopt;
    return m_child->wait(30s);
  }

 private:
  zuno::testing::TempDir m_scratch;
  std::optional<std::string> m_xdotool;
  std::unique_ptr<XServer> m_x;
  std::map<std::string, std::string> m_x_env;
  std::unique_ptr<Subprocess> m_child;
};

// An idle window must not spin: over five idle seconds it uses less than a quarter of one core. The bound is far
// above any idle figure, so a busy machine (whose scheduler charges even a quiet process a few ticks) cannot
// fail it, while a loop that polls or redraws without pause does. How close an idle window comes to using no
// processor time at all (the 1 % goal) is a measurement for the benchmarks, not a test bound. The media
// framework, once a stream is asked for, starts in the background and builds its plug-in registry in a fresh
// home first: that start-up is waited out, and so is the settling of the first frames.
// Whether the window went quiet (a second in which it used at most one clock tick) within 30 s: it has done
// what the input before asked of it.
bool settled(const ZunoWindow& zuno) {
  return wait_until(
      [&] {
        const long before = zuno.cpu_ticks();
        std::this_thread::sleep_for(1s);
        return zuno.cpu_ticks() - before <= 1;
      },
      30s);
}

void expect_idle(const ZunoWindow& zuno) {
  ASSERT_TRUE(wait_until([&] { return !zuno.has_thread("dore-devad-gst"); }, 120s))
      << "the media framework's start never ended";
  ASSERT_TRUE(settled(zuno)) << "the window never settled: no quiet second in 30 s";
  const long start = zuno.cpu_ticks();
  std::this_thread::sleep_for(5s);
  const long used = zuno.cpu_ticks() - start;
  EXPECT_LT(used, vesk_ui::launch_testing::spin_bound_ticks(5s))
      << "clock ticks used in 5 s of idling: the window spins";
}

TEST(ZunoWindow, HomeRouteOpensAndKeysReachTheApplication) {
  std::string why_not;
  ZunoWindow zuno({"--route", "home"}, why_not);
  if (!zuno.ready()) GTEST_SKIP() << why_not;
  const std::string window = zuno.window_titled("Zuno — Home");
  ASSERT_FALSE(window.empty()) << zuno.output();
  expect_idle(zuno);

  // Type a search into the top bar's field (right of the sidebar toggle) and search with Enter.
  ASSERT_EQ(zuno.xdotool({"mousemove", "--window", window, "200", "32", "click", "1"}), 0);
  ASSERT_EQ(zuno.xdotool({"type", "--delay", "20", "donut"}), 0);
  ASSERT_EQ(zuno.xdotool({"key", "Return"}), 0);
  ASSERT_FALSE(zuno.window_titled("Zuno — Search results for donut").empty()) << zuno.output();

  // With the palette open the back key does nothing; Escape closes it and the back key returns home. The keys
  // have been taken once the window has gone quiet after them.
  ASSERT_EQ(zuno.xdotool({"key", "ctrl+k", "alt+Left"}), 0);
  ASSERT_TRUE(settled(zuno)) << "the window never went quiet after the keys";
  EXPECT_FALSE(zuno.window_titled("Zuno — Search results for donut", 5s).empty());
  ASSERT_EQ(zuno.xdotool({"key", "Escape", "alt+Left"}), 0);
  ASSERT_FALSE(zuno.window_titled("Zuno — Home").empty()) << zuno.output();

  const std::optional<int> status = zuno.close(window);
  ASSERT_TRUE(status.has_value()) << "the window did not close";
  EXPECT_EQ(*status, 0) << zuno.output();
}

TEST(ZunoWindow, WatchRouteNamesTheVideo) {
  const model::Model sample = sample::sample_catalogue();
  const model::Video* video = sample.find_video("vid_donut");
  ASSERT_NE(video, nullptr);
  std::string why_not;
  ZunoWindow zuno({"--route", "watch:vid_donut"}, why_not);
  if (!zuno.ready()) GTEST_SKIP() << why_not;
  const std::string window = zuno.window_titled("Zuno — " + video->title);
  ASSERT_FALSE(window.empty()) << zuno.output();
  const std::optional<int> status = zuno.close(window);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << zuno.output();
}

TEST(ZunoWindow, LiveApplicationWithoutNetworkIdlesAndClosesCleanly) {
  std::string why_not;
  ZunoWindow zuno({}, why_not);
  if (!zuno.ready()) GTEST_SKIP() << why_not;
  const std::string window = zuno.window_titled("Zuno — Home");
  ASSERT_FALSE(window.empty()) << zuno.output();
  // The worker's first attempts fail fast without a network; then nothing is left to do, and the window goes
  // quiet (expect_idle waits for that before it measures).
  expect_idle(zuno);
  const std::optional<int> status = zuno.close(window);
  ASSERT_TRUE(status.has_value()) << "the workers held the process after its window closed";
  EXPECT_EQ(*status, 0) << zuno.output();
  EXPECT_EQ(zuno.output().find("Sanitizer"), std::string::npos) << zuno.output();
}

}  // namespace
}  // namespace zuno::main
