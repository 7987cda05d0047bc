// The launcher's look at the X display before Qt connects, on a server that resets when its last client leaves
// (an Xvfb started without -noreset, as xvfb-run and the benchmarks start it): the look must leave the server a
// client until Qt has made its own connection, or Qt's connection waits while the whole server resets.

#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace vesk_ui::launch_testing {
namespace {

using namespace std::chrono_literals;

// The clients connected after each line of an Xvfb audit log ("client N connected ...", "client N disconnected"),
// from its first connection on.
std::vector<int> clients_after_each_change(const std::string& log) {
  std::vector<int> counts;
  int connected = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" connected from ") != std::string::npos) {
      counts.push_back(++connected);
    } else if (line.find(" disconnected") != std::string::npos) {
      counts.push_back(--connected);
    }
  }
  return counts;
}

TEST(DisplayCheck, TheServerKeepsAClientUntilQtHasConnected) {
  zuno::testing::TempDir scratch;
  std::string why_not;
  std::unique_ptr<XServer> x = XServer::start(scratch.path(), why_not, 1024, 768, WhenEmptied::ResetsAndLogsClients);
  if (x == nullptr) GTEST_SKIP() << why_not;

  const std::filesystem::path log = scratch / "events.log";
  Subprocess child({self_executable(), CHILD_FILTER},
                   {{"DISPLAY", x->display()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"XDG_DATA_HOME", (scratch / "data").string()},
                    {CHILD_LOG_VARIABLE, log.string()},
                    {"VESK_LAUNCH_TEST_ARGS", "--window-size 600x400"},
                    {"LSAN_OPTIONS", child_leak_options(scratch.path())}},
                   scratch / "child.out");
  // The window has drawn: the check and Qt have both connected.
  ASSERT_TRUE(wait_until([&] { return read_text(log).find("draw button blue") != std::string::npos; }, 60s))
      << read_text(scratch / "child.out");

  const std::vector<int> counts = clients_after_each_change(x->log());
  ASSERT_GE(counts.size(), 2u) << "the check's connection and Qt's: " << x->log();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(counts[i], 0) << "the server was left without a client:\n" << x->log();
  }
}

}  // namespace
}  // namespace vesk_ui::launch_testing
