/*
 * Feeds pulled actions to import_pulled_action and checks both outcomes. A refused action leaves
 * changed false and logs exactly one warning, whose single error field carries the reason. An
 * accepted action sets changed and moves the document heads without adding a log entry.
 */
#include "src/sync/import.h"

#include <gtest/gtest.h>

#include "lib/base/log.h"

namespace zuno::sync {
namespace {

using actions::ZunoAction;

TEST(ImportPulledAction, DispatchesAndLogsRefusals) {
  crdt::Document document;
  log::Capture capture;
  bool changed = false;
  import_pulled_action(document, "org.zuno.Zuno", ZunoAction::SetPreferredQuality{"4k"}, changed);
  EXPECT_FALSE(changed);
  const auto refusals = capture.find(IMPORT_LOG_TARGET, IMPORT_REFUSED_MESSAGE);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].level, log::Level::Warn);
  ASSERT_EQ(refusals[0].fields.size(), 1u);
  EXPECT_EQ(refusals[0].fields[0].name, "error");
  EXPECT_NE(refusals[0].fields[0].value.find("unsupported preferred quality: 4k"), std::string::npos);

  const auto heads_before = document.heads();
  import_pulled_action(document, "org.zuno.Zuno",
                       ZunoAction::SetSubscription{"https://www.youtube.com/channel/UC1", true}, changed);
  EXPECT_TRUE(changed);
  EXPECT_NE(document.heads(), heads_before);
  // Still one refusal: the accepted subscription logged nothing.
  EXPECT_EQ(capture.find(IMPORT_LOG_TARGET, IMPORT_REFUSED_MESSAGE).size(), 1u);
}

}  // namespace
}  // namespace zuno::sync
