/*
 * Tests os_thread_name, which cuts a name to at most THREAD_NAME_MAX_BYTES bytes without splitting
 * a UTF-8 character. It also tests WorkerThread, which starts a body on a named thread, lets the
 * body poll stop_requested() for its own stop request, and joins the thread on stop_and_join, on
 * destruction and on being replaced. The worker tests use atomics, a promise and a latch so that
 * the test thread can learn what the body saw and whether it has returned. The last test captures
 * the log to check that a worker slower than the join bound is reported and still joined.
 */
#include "lib/base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "lib/base/log.h"

namespace zuno {
namespace {

// The rows test the 15-byte cut from both sides. A 17-byte ASCII name loses two bytes, a
// multi-byte character whose last byte would fall past byte 15 is dropped whole, and one whose
// last byte is byte 15 stays.
TEST(ThreadName, CutsToFifteenBytesAtACharacterBoundary) {
  struct Row {
    const char* what;
    std::string_view name;
    std::string_view expected;
  };
  const Row rows[] = {
      {"short name kept", "zuno-fetch", "zuno-fetch"},
      {"exactly fifteen bytes kept", "zuno-grayjay-sy", "zuno-grayjay-sy"},
      {"long ASCII cut at 15", "zuno-grayjay-sync", "zuno-grayjay-sy"},
      // "é" is two bytes; the 15th byte would be its first half, so the cut falls before it.
      {"two-byte character straddling the cut", "zuno-grayjay-x\xC3\xA9", "zuno-grayjay-x"},
      {"four-byte character straddling the cut", "zuno-sync-ab\xF0\x9F\x8E\xB5", "zuno-sync-ab"},
      {"four-byte character ending at 15 kept", "zuno-syncs-\xF0\x9F\x8E\xB5-x", "zuno-syncs-\xF0\x9F\x8E\xB5"},
      {"character ending at 15 kept", "zuno-sync-a\xC3\xA9\xC3\xA9x", "zuno-sync-a\xC3\xA9\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string cut = os_thread_name(row.name);
    EXPECT_EQ(cut, row.expected);
    // Each row also confirms the bound itself, not just the expected text.
    EXPECT_LE(cut.size(), THREAD_NAME_MAX_BYTES);
  }
}

// Waits until the calling worker is asked to stop, checking every millisecond.
void wait_for_stop() {
  while (!stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The body reads its own thread name through pthread_getname_np and hands it back through the
// promise. future.get() then blocks until the body has got that far, so the checks after it see a
// started thread.
TEST(WorkerThread, RunsTheBodyUnderTheCutNameUntilItIsAskedToStop) {
  std::promise<std::string> seen;
  auto future = seen.get_future();
  std::atomic<bool> stopped_at_start{true};
  std::atomic<bool> returned{false};
  Result<WorkerThread> started = WorkerThread::start("zuno-grayjay-sync", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Recorded before waiting, to show that a new worker does not start with a stop already
    // requested.
    stopped_at_start = stop_requested();
    seen.set_value(name);
    wait_for_stop();
    returned = true;
  });
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(future.get(), "zuno-grayjay-sy");
  EXPECT_FALSE(stopped_at_start);
  EXPECT_TRUE(started->joinable());
  EXPECT_EQ(started->name(), "zuno-grayjay-sync");
  started->request_stop();
  // Asked on the test thread, stop_requested() stays false, so the request reaches only the
  // worker's own state.
  EXPECT_FALSE(stop_requested()) << "the request is the worker's, not its owner's";
  EXPECT_TRUE(started->stop_and_join(std::chrono::seconds(5)));
  EXPECT_TRUE(returned) << "joined: the body has returned";
  EXPECT_FALSE(started->joinable());
  // A second stop_and_join on an already joined worker returns true at once.
  EXPECT_TRUE(started->stop_and_join(std::chrono::seconds(5))) << "a joined thread is not joined again";
}

// Leaving the scope destroys the moved-to WorkerThread, which must stop and join its thread before
// it goes; otherwise returned would still be false just after. Move-assigning over a running
// worker must do the same for the worker it replaces.
TEST(WorkerThread, GoingAwayStopsAndJoins) {
  std::atomic<bool> returned{false};
  {
    Result<WorkerThread> started = WorkerThread::start("zuno-test", [&] {
      wait_for_stop();
      returned = true;
    });
    ASSERT_TRUE(started.has_value());
    WorkerThread moved = std::move(*started);
    EXPECT_FALSE(started->joinable()) << "the thread went with the move";
    EXPECT_TRUE(moved.joinable());
  }
  EXPECT_TRUE(returned);

  returned = false;
  Result<WorkerThread> first = WorkerThread::start("zuno-test", [&] {
    wait_for_stop();
    returned = true;
  });
  ASSERT_TRUE(first.has_value());
  *first = WorkerThread();
  EXPECT_TRUE(returned) << "a replaced thread is stopped and joined first";
  // A default-built WorkerThread owns no thread, so even a zero bound succeeds.
  EXPECT_TRUE(WorkerThread().stop_and_join(std::chrono::milliseconds(0))) << "no thread: nothing to wait for";
}

// The body ignores stop requests and waits on a latch that only the releaser thread opens, and
// only after the log shows the late warning. So stop_and_join with a 20 ms bound must pass its
// bound, log the warning, and keep waiting rather than leave the thread running. It returns false
// once the body has ended.
TEST(WorkerThread, AWorkerThatOutrunsTheBoundIsReportedAndStillJoined) {
  constexpr std::string_view LATE = "worker thread did not stop in time; waiting for it";
  std::latch release(1);
  std::atomic<bool> returned{false};
  Result<WorkerThread> started = WorkerThread::start("zuno-slow", [&] {
    release.wait();
    returned = true;
  });
  ASSERT_TRUE(started.has_value());
  log::Capture capture;
  // The worker runs on until the owner has said that it is late, however long that takes on a busy machine;
  // an owner that never says so is let go after a while, for the test to fail rather than hang.
  std::thread releaser([&] {
    (void)capture.wait_for("zuno::thread", LATE, std::chrono::seconds(60));
    release.count_down();
  });
  EXPECT_FALSE(started->stop_and_join(std::chrono::milliseconds(20)));
  EXPECT_TRUE(returned) << "never left running behind its owner";
  // The releaser is joined before the capture is searched, so it has finished waiting on the
  // capture by then.
  releaser.join();
  const std::vector<log::Event> late = capture.find("zuno::thread", LATE);
  // The test requires exactly one warning for the one late join.
  ASSERT_EQ(late.size(), 1u);
  // The rendered event must carry the worker's full given name as its name field.
  EXPECT_NE(log::render(late[0]).find("name=zuno-slow"), std::string::npos) << log::render(late[0]);
}

}  // namespace
}  // namespace zuno
