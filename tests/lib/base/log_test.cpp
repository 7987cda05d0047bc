/*
 * Exercises log::Capture and log::render. A capture collects each event emitted while it is alive,
 * with its level, target, message and ordered fields. render writes an event as its message
 * followed by space-separated name=value fields.
 */
#include "lib/base/log.h"

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(Log, CaptureRecordsEventsWithFieldsAtEveryLevel) {
  log::Capture capture;
  log::warn("zuno::test", "could not persist", {{"path", "/tmp/x"}, {"error", "disk full"}});
  // The capture still records this debug event, so the size check below counts two events even
  // though the message says it is below the sink's level.
  log::debug("zuno::test", "below the sink's level");

  const std::vector<log::Event> events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].target, "zuno::test");
  EXPECT_EQ(events[0].message, "could not persist");
  ASSERT_EQ(events[0].fields.size(), 2u);
  EXPECT_EQ(events[0].fields[0].name, "path");
  EXPECT_EQ(events[0].fields[0].value, "/tmp/x");
  EXPECT_EQ(events[0].fields[1].name, "error");
  EXPECT_EQ(events[0].fields[1].value, "disk full");
  EXPECT_EQ(events[1].level, log::Level::Debug);

  EXPECT_EQ(capture.find("zuno::test", "could not persist").size(), 1u);
  EXPECT_TRUE(capture.find("zuno::other", "could not persist").empty());
}

TEST(Log, RenderPutsFieldsAfterTheMessageInOrder) {
  EXPECT_EQ(log::render({log::Level::Info, "t", "message", {{"a", "1"}, {"b", "2"}}}), "message a=1 b=2");
  EXPECT_EQ(log::render({log::Level::Info, "t", "message", {}}), "message");
}

TEST(Log, NestedCapturesSeeOnlyTheirLifetime) {
  log::Capture outer;
  log::info("zuno::test", "before");
  {
    // Opening an inner capture does not take events away from the outer one. The outer still sees
    // all three messages, while the inner sees only the one emitted inside its scope.
    log::Capture inner;
    log::info("zuno::test", "during");
    ASSERT_EQ(inner.events().size(), 1u);
    EXPECT_EQ(inner.events()[0].message, "during");
  }
  log::info("zuno::test", "after");
  EXPECT_EQ(outer.events().size(), 3u);
}

}  // namespace
}  // namespace zuno
