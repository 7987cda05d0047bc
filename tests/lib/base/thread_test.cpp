#include "lib/base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

namespace zuno {
namespace {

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
    EXPECT_LE(cut.size(), THREAD_NAME_MAX_BYTES);
  }
}

TEST(SpawnNamedThread, RunsTheBodyUnderTheCutName) {
  std::promise<std::string> seen;
  auto future = seen.get_future();
  const Result<void> started = spawn_named_thread("zuno-grayjay-sync", [&seen] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value(name);
  });
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(future.get(), "zuno-grayjay-sy");
}

}  // namespace
}  // namespace zuno
