/*
 * Tests the executor, which replays a decoded action against a Document inside one transaction. On
 * success the writes are committed as a single change with nothing pending. On failure the
 * action's own writes are rolled back, so heads and saved bytes stay as they were, while
 * uncommitted writes made before the dispatch survive. dispatch_invocation also checks the
 * invocation's origin against its two flags, then decodes the payload through a registry before
 * replaying it. The fixture commits one change in SetUp so the heads compared afterwards are real
 * ones.
 */
#include "platform/vesk_actions/executor.h"

#include <gtest/gtest.h>

#include "tests/platform/vesk_actions/test_actions.h"

namespace vesk_actions {
namespace {

using testing::decode_test_action;
using testing::TEST_KEY;
using testing::TestAction;
using zuno::crdt::Document;
using zuno::crdt::ObjId;

// The boolean under "test" / key, or none.
std::optional<bool> read_flag(const Document& document, std::string_view key) {
  // document.get returns a result holding an optional value; a failed lookup, an absent value or a
  // non-object under "test" each give nullopt.
  auto test = document.get(ObjId::root(), "test");
  if (!test.has_value() || !test->has_value() || !(*test)->object()) return std::nullopt;
  auto value = document.get((*test)->object()->id, key);
  if (!value.has_value() || !value->has_value() || !(*value)->scalar()) return std::nullopt;
  // A scalar that is not a boolean also gives nullopt.
  if (const bool* flag = std::get_if<bool>((*value)->scalar())) return *flag;
  return std::nullopt;
}

// Encodes the action with its own JSON form, so payload and action always agree.
EncodedAction encoded(const TestAction& action) { return EncodedAction(TEST_KEY, action.to_json().value()); }

// One shared context for context-aware dispatch; the last invocation in the invocation test runs
// without any context.
const ActionContext CONTEXT{"org.example.Test", "Test", "Set flag", {}};

class ExecutorTest : public ::testing::Test {
 protected:
  // A document with one committed change, so that "unchanged" compares real heads.
  void SetUp() override {
    const TestAction first = TestAction::set_flag("first", true);
    // ASSERT in SetUp ends the test before its body if the first change cannot be committed.
    ASSERT_TRUE(dispatch_by(document, encoded(first), first, LocalTransport{}).has_value());
  }
  Document document;
};

TEST_F(ExecutorTest, CommitsASuccessfulReplayAsOneChange) {
  const auto heads_before = document.heads();
  const TestAction action = TestAction::set_flag("liked", true);
  // The context is enriched with the document's actor before dispatch.
  auto dispatched = dispatch_by_with_context(document, encoded(action), action, LocalTransport{},
                                             CONTEXT.enriched_by(document.actor()));
  ASSERT_TRUE(dispatched.has_value()) << dispatched.error().display();
  // No pending operations means the transaction was committed, not left open.
  EXPECT_FALSE(document.has_pending());
  EXPECT_NE(document.heads(), heads_before);
  EXPECT_EQ(read_flag(document, "liked"), std::optional<bool>(true));
  // The change is committed: a saved and reloaded copy reads it too.
  auto reloaded = Document::load(document.save());
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_EQ(read_flag(*reloaded, "liked"), std::optional<bool>(true));
}

TEST_F(ExecutorTest, ARefusedReplayLeavesTheDocumentAsItWas) {
  const auto heads_before = document.heads();
  const auto saved_before = document.save();
  const TestAction refuse = TestAction::refuse();
  // Both entry points must roll back in the same way, so each one runs against the same document.
  for (bool with_context : {false, true}) {
    SCOPED_TRACE(with_context ? "dispatch_by_with_context" : "dispatch_by");
    auto dispatched = with_context
                          ? dispatch_by_with_context(document, encoded(refuse), refuse, LocalTransport{}, CONTEXT)
                          : dispatch_by(document, encoded(refuse), refuse, LocalTransport{});
    ASSERT_FALSE(dispatched.has_value());
    EXPECT_EQ(dispatched.error(), ActionError::refused("test action refused"));
    EXPECT_FALSE(document.has_pending());
    EXPECT_EQ(document.heads(), heads_before);
    EXPECT_EQ(read_flag(document, "partial"), std::nullopt);  // the write before the refusal is gone
    EXPECT_EQ(read_flag(document, "first"), std::optional<bool>(true));
    // Identical saved bytes prove that nothing new, not even the "test" map, was stored.
    EXPECT_EQ(document.save(), saved_before);
  }
}

// The rollback undoes only the dispatch's own writes: a put still pending from before must survive
// it.
TEST_F(ExecutorTest, WritesPendingBeforeADispatchSurviveItsRollback) {
  auto test = document.ensure_map(ObjId::root(), "test");
  ASSERT_TRUE(test.has_value());
  ASSERT_TRUE(document.put(*test, "someone_else", true).has_value());
  const TestAction refuse = TestAction::refuse();
  EXPECT_FALSE(dispatch_by(document, encoded(refuse), refuse, LocalTransport{}).has_value());
  EXPECT_EQ(read_flag(document, "someone_else"), std::optional<bool>(true));
  EXPECT_EQ(read_flag(document, "partial"), std::nullopt);
}

TEST_F(ExecutorTest, InvocationsAreAuthorizedDecodedAndReplayed) {
  ActionRegistry registry;
  registry.register_decoder(TEST_KEY, decode_test_action);
  const auto heads_before = document.heads();

  struct Row {
    std::string name;
    ControlInvocation invocation;
    std::optional<ActionError::Kind> error;
  };
  const EncodedAction set_queued(TEST_KEY, R"({"SetFlag":{"key":"queued","value":true}})");
  // External origin is refused when either boolean is set; Control origin reaches the registry and
  // gets its errors; Key origin with both set passes the origin check and reaches the action,
  // which refuses.
  const std::vector<Row> rows = {
      {"privileged from outside",
       {"r", "a", set_queued, InvocationOrigin::External, true, false},
       ActionError::Kind::Refused},
      {"destructive from outside",
       {"r", "a", set_queued, InvocationOrigin::External, false, true},
       ActionError::Kind::Refused},
      {"unknown key",
       {"r", "a", EncodedAction("other", "{}"), InvocationOrigin::Control, false, false},
       ActionError::Kind::UnknownType},
      {"undecodable",
       {"r", "a", EncodedAction(TEST_KEY, "[]"), InvocationOrigin::Control, false, false},
       ActionError::Kind::Decode},
      {"refused by the action",
       {"r", "a", EncodedAction(TEST_KEY, R"("Refuse")"), InvocationOrigin::Key, true, true},
       ActionError::Kind::Refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto dispatched = dispatch_invocation(document, registry, row.invocation, LocalTransport{}, CONTEXT);
    ASSERT_FALSE(dispatched.has_value());
    EXPECT_EQ(dispatched.error().kind(), *row.error);
    // Every failing row, whatever stage it fails at, must leave the heads unchanged.
    EXPECT_EQ(document.heads(), heads_before);
    EXPECT_EQ(read_flag(document, "queued"), std::nullopt);
  }

  const ControlInvocation from_menu{"r", "a", set_queued, InvocationOrigin::Menu, true, true};
  // Menu origin with both booleans set and no context is authorized and replayed.
  ASSERT_TRUE(dispatch_invocation(document, registry, from_menu, LocalTransport{}, std::nullopt).has_value());
  EXPECT_EQ(read_flag(document, "queued"), std::optional<bool>(true));
}

}  // namespace
}  // namespace vesk_actions
