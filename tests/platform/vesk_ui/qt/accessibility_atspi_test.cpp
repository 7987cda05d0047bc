// The window's accessible tree as a screen reader reads it: a private session bus with the accessibility bus
// (at-spi2-core) running, the real launcher on the test tree under Xvfb, and pyatspi walking the tree on the
// desktop's accessibility bus.

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace vesk_ui::launch_testing {
namespace {

using namespace std::chrono_literals;

// Prints "depth|role|name|states" for every accessible of the application named in argv[1], parents first;
// exits 3 while the application is not on the bus yet. With a second argument, instead performs the action of
// that name on the push button and prints the action names it offers.
constexpr const char* WALK_SCRIPT = R"PY(
import sys
import pyatspi

def states(node):
    return ",".join(sorted(pyatspi.stateToString(s) for s in node.getState().getStates()))

def walk(node, depth, out):
    out.append("%d|%s|%s|%s" % (depth, node.getRoleName(), node.name, states(node)))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)

def find(node, role):
    if node.getRoleName() == role:
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), role)
        if found is not None:
            return found
    return None

desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is not None and app.name == sys.argv[1]:
        if len(sys.argv) > 2:
            action = find(app, "push button").queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            print("|".join(names))
            action.doAction(names.index(sys.argv[2]))
            sys.exit(0)
        out = []
        walk(app, 0, out)
        print("\n".join(out))
        sys.exit(0)
sys.exit(3)
)PY";

// Starts a private session bus, the accessibility bus and an X server, runs this binary as the
// application, and reads its tree with pyatspi. The test is skipped, not failed, when dbus-daemon,
// the bus launcher, pyatspi or an X server is missing.
TEST(AccessibilityOnAtspi, ScreenReaderSeesTheWindowItsElementsAndTheStatusLine) {
  zuno::testing::TempDir scratch;
  const std::optional<std::string> dbus_daemon = find_program("dbus-daemon");
  const std::filesystem::path bus_launcher = "/usr/libexec/at-spi-bus-launcher";
  if (!dbus_daemon.has_value()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
  if (!std::filesystem::exists(bus_launcher)) GTEST_SKIP() << "at-spi2-core is not installed";
  // The import fails with a nonzero status, so a status of 0 means the module loads.
  if (run_command({"/usr/bin/python3", "-c", "import pyatspi"}, {}, scratch.path()).status != 0) {
    GTEST_SKIP() << "pyatspi is not installed (Debian package python3-pyatspi)";
  }
  std::string why_not;
  std::unique_ptr<XServer> x = XServer::start(scratch.path(), why_not);
  if (x == nullptr) GTEST_SKIP() << why_not;

  // A session bus of the test's own, and the accessibility bus announced on it.
  const std::filesystem::path socket = scratch / "session-bus";
  const std::string address = "unix:path=" + socket.string();
  // --nofork keeps the daemon in the foreground as the process this Subprocess started. The socket
  // under scratch keeps the bus apart from the user's own.
  Subprocess bus({*dbus_daemon, "--session", "--nofork", "--nopidfile", "--address=" + address}, {},
                 scratch / "session-bus.log");
  // The socket file appears only once the daemon listens, so nothing connects to the bus before
  // that.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(socket); }, 10s))
      << read_text(scratch / "session-bus.log");
  const std::map<std::string, std::string> desktop_env{
      {"DBUS_SESSION_BUS_ADDRESS", address}, {"DISPLAY", x->display()}, {"XDG_RUNTIME_DIR", scratch.path().string()}};
  Subprocess accessibility_bus({bus_launcher.string(), "--launch-immediately"}, desktop_env, scratch / "a11y-bus.log");

  const std::filesystem::path log = scratch / "events.log";
  std::map<std::string, std::string> child_env = desktop_env;
  // xcb makes Qt use the Xvfb display. The accessibility variable makes Qt publish its tree even
  // though no screen reader is running.
  child_env["QT_QPA_PLATFORM"] = "xcb";
  child_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  child_env["XDG_DATA_HOME"] = (scratch / "data").string();
  child_env[CHILD_LOG_VARIABLE] = log.string();
  child_env["LSAN_OPTIONS"] = child_leak_options(scratch.path());
  // The same test binary is started again, filtered to the child test that runs the application.
  Subprocess child({self_executable(), CHILD_FILTER}, child_env, scratch / "child.out");
  // Reading the tree is pointless until the window exists, so the test waits for the child's first
  // button drawing in the log.
  ASSERT_TRUE(wait_until([&] { return read_text(log).find("draw button blue") != std::string::npos; }, 20s))
      << read_text(scratch / "child.out");

  CommandResult walked;
  // The script exits 3 until the application is on the bus, so it is retried for up to 30 s, each
  // run limited to 20 s. The wait's result is ignored because the assertion below reports the last
  // run's output.
  wait_until(
      [&] {
        walked = run_command({"/usr/bin/python3", "-c", WALK_SCRIPT, APP_ID}, desktop_env, scratch.path(), 20s);
        return walked.status == 0;
      },
      30s);
  ASSERT_EQ(walked.status, 0) << walked.output << read_text(scratch / "child.out");

  std::vector<std::string> lines;
  std::istringstream stream(walked.output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  // Each line is "depth|role|name|states", and rfind at 0 is a starts-with test. The prefixes end
  // in "|", so a name must match whole.
  const auto find = [&](const std::string& prefix) -> std::optional<std::string> {
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
  };
  SCOPED_TRACE(walked.output);
  // The application is depth 0, so its window is at depth 1 and its elements at depth 2.
  const auto window = find(std::string("1|frame|") + WINDOW_TITLE + "|");
  ASSERT_TRUE(window.has_value()) << "the window, named by the tree's root";
  const auto button = find("2|push button|Press me|");
  ASSERT_TRUE(button.has_value());
  const auto field = find("2|text|Search field|");
  ASSERT_TRUE(field.has_value());
  EXPECT_NE(field->find("focused"), std::string::npos) << "the focused element says so";
  EXPECT_NE(field->find("focusable"), std::string::npos);
  const auto toggle = find("2|check box|Dark mode|");
  ASSERT_TRUE(toggle.has_value());
  EXPECT_NE(toggle->find("checked"), std::string::npos);
  EXPECT_TRUE(find("2|status bar|Ready|").has_value()) << "the status line";
  const auto like = find("2|push button|Like, 48K|");
  ASSERT_TRUE(like.has_value()) << "a button that stays on is still a button, named for what it does";
  EXPECT_NE(like->find("pressed"), std::string::npos) << "and says it is on";
  // Only the text after the last '|' is searched, so a name containing "showing" cannot satisfy
  // the check.
  const auto states_of = [](const std::string& line) { return line.substr(line.rfind('|') + 1); };
  EXPECT_NE(states_of(*find("2|label|Tall filler|")).find("showing"), std::string::npos) << "partly in sight";
  const auto below = find("2|label|Below the window|");
  ASSERT_TRUE(below.has_value());
  EXPECT_EQ(states_of(*below).find("showing"), std::string::npos) << "out of sight";
  EXPECT_EQ(states_of(*below).find("visible"), std::string::npos);

  // A screen reader's press reaches the widget's perform_action (AccessAction::Default).
  const CommandResult pressed =
      run_command({"/usr/bin/python3", "-c", WALK_SCRIPT, APP_ID, "Press"}, desktop_env, scratch.path());
  ASSERT_EQ(pressed.status, 0) << pressed.output;
  // The child logs this line when the screen reader's action arrives.
  EXPECT_TRUE(wait_until([&] { return read_text(log).find("perform 2") != std::string::npos; }, 10s)) << read_text(log);

  // A click changes the status line, and the reader sees the new text.
  if (const std::optional<std::string> xdotool = find_program("xdotool")) {
    const std::map<std::string, std::string> x_env{{"DISPLAY", x->display()}};
    const CommandResult search =
        run_command({*xdotool, "search", "--sync", "--onlyvisible", "--name", std::string("^") + WINDOW_TITLE + "$"},
                    x_env, scratch.path());
    ASSERT_EQ(search.status, 0);
    // The window id is the first line of the output.
    const std::string id = search.output.substr(0, search.output.find('\n'));
    // The click lands at (100, 70) in window coordinates. The green drawing below confirms it hit
    // the button.
    run_command({*xdotool, "mousemove", "--window", id, "100", "70", "click", "1"}, x_env, scratch.path());
    ASSERT_TRUE(wait_until([&] { return read_text(log).find("draw button green") != std::string::npos; }, 10s));
    EXPECT_TRUE(wait_until(
        [&] {
          const CommandResult again =
              run_command({"/usr/bin/python3", "-c", WALK_SCRIPT, APP_ID}, desktop_env, scratch.path());
          // The tree is read again until the status line shows the count after one click.
          return again.output.find("2|status bar|Clicked 1 times|") != std::string::npos;
        },
        10s));
  }
  // The application is stopped first, while its buses and X server are still running.
  child.stop();
}

}  // namespace
}  // namespace vesk_ui::launch_testing
