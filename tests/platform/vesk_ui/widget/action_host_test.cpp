/*
 * Checks ActionHost: how it titles a request from an action's JSON form, and what dispatching
 * through a MergeableDocument hook over a CRDT document records. A fixture keeps the document,
 * hook and host together, and its dispatch() passes a fresh request built by new_request. Tests
 * follow the pending document heads from before the first success, the last successful encoded
 * action, warnings for failures, calls to a bound-dispatch layer and redaction of secret actions.
 * A host built with a target name logs under that target instead.
 */
#include "platform/vesk_ui/widget/action_host.h"

#include <gtest/gtest.h>

#include "lib/base/log.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "tests/platform/vesk_actions/test_actions.h"

namespace vesk_ui {
namespace {

using vesk_actions::ActionContext;
using vesk_actions::ActionError;
using vesk_actions::TypedAction;
using vesk_actions::testing::TEST_KEY;
using vesk_actions::testing::TestAction;
using zuno::crdt::ChangeHash;
using zuno::crdt::Document;

// Passed through unchanged; the title test checks that it comes back as the request's app_id.
constexpr const char* APP_ID = "org.example.Zuno";

// An action whose JSON form is given as it stands, to reach every title rule.
class JsonShapedAction : public TypedAction {
 public:
  explicit JsonShapedAction(std::string json) : m_json(std::move(json)) {}
  std::string debug_text() const override { return m_json; }
  // Replaying changes nothing and always succeeds, since only the JSON form matters to these
  // tests.
  vesk_actions::ActionResult<void> replay(Document&) const override { return {}; }
  bool replay_flag() const override { return false; }
  zuno::Result<std::string> to_json() const override { return m_json; }

 private:
  std::string m_json;
};

TEST(ActionHostRequest, TitleComesFromTheVariantName) {
  struct Row {
    std::string json;
    std::string title;
  };
  // An object with exactly one key, or a bare string, names a variant, and its CamelCase name
  // becomes a sentence: SetVideoLiked gives "Set video liked". Arrays, objects with more than one
  // key and numbers fall back to "Update".
  const std::vector<Row> rows = {
      {R"({"SetVideoLiked":{"video_id":"a","liked":false}})", "Set video liked"},
      {R"("CyclePreferredQuality")", "Cycle preferred quality"},
      {R"(["SetVideoLiked","a",true])", "Update"},
      {R"({"SetVideoLiked":{},"Extra":1})", "Update"},
      {R"(17)", "Update"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const ActionContext request = ActionHost::new_request(APP_ID, "Zuno", JsonShapedAction(row.json));
    EXPECT_EQ(request.app_id, APP_ID);
    EXPECT_EQ(request.source, "Zuno");
    EXPECT_EQ(request.title, row.title);
    EXPECT_TRUE(request.actor.empty());
  }
  // An action that cannot be encoded also gets the fallback title.
  EXPECT_EQ(ActionHost::new_request(APP_ID, "Zuno", TestAction::unencodable()).title, "Update");
}

class ActionHostTest : public ::testing::Test {
 protected:
  void dispatch(const TestAction& action) {
    // Each call builds a new request for the action, so the title and app id are the ones
    // new_request derives.
    host.dispatch_with_context(hook, TEST_KEY, action, ActionHost::new_request(APP_ID, "Zuno", action));
  }

  Document document;
  // The hook refers to the document, so the document member has to be declared, and so
  // constructed, before it.
  persist::MergeableDocument hook{document};
  ActionHost host;
};

TEST_F(ActionHostTest, PendingRequestHoldsTheHeadsBeforeTheFirstDispatchSinceTaken) {
  EXPECT_FALSE(host.take_pending_request().has_value());

  // start is captured before the first successful dispatch; the later success and the refusal do
  // not replace it.
  const std::vector<ChangeHash> start = document.heads();
  dispatch(TestAction::set_flag("a", true));
  const std::vector<ChangeHash> after_first = document.heads();
  ASSERT_NE(after_first, start);
  dispatch(TestAction::set_flag("b", true));
  dispatch(TestAction::refuse());

  EXPECT_EQ(host.take_pending_request(), std::optional<std::vector<ChangeHash>>(start));
  EXPECT_FALSE(host.take_pending_request().has_value());  // handed out once

  // A refused dispatch records nothing; the next success records the heads from just before it.
  dispatch(TestAction::refuse());
  EXPECT_FALSE(host.take_pending_request().has_value());
  const std::vector<ChangeHash> before_c = document.heads();
  dispatch(TestAction::set_flag("c", false));
  EXPECT_EQ(host.take_pending_request(), std::optional<std::vector<ChangeHash>>(before_c));
}

TEST_F(ActionHostTest, FailuresAreLoggedAndNotKept) {
  zuno::log::Capture capture;
  dispatch(TestAction::set_flag("a", true));
  // last_action keeps the encoded form of the latest successful dispatch, under the action's key.
  ASSERT_TRUE(host.last_action().has_value());
  const vesk_actions::EncodedAction kept = *host.last_action();
  EXPECT_EQ(kept.key(), TEST_KEY);
  EXPECT_EQ(kept.json(), R"({"SetFlag":{"key":"a","value":true}})");

  dispatch(TestAction::refuse());
  dispatch(TestAction::unencodable());
  // Only the refusal and the encoding failure are logged, in dispatch order. Each is a warning
  // with an error field followed by the action's debug text.
  const auto events = capture.find("vesk_ui::action_host", "action dispatch failed");
  ASSERT_EQ(events.size(), 2u);
  struct Expected {
    std::string error;
    std::string action;
  };
  const std::vector<Expected> expected = {
      {"action refused: test action refused", "Refuse"},
      {"could not encode action: Unencodable has no JSON form", "Unencodable"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].action);
    EXPECT_EQ(events[i].level, zuno::log::Level::Warn);
    ASSERT_EQ(events[i].fields.size(), 2u);
    EXPECT_EQ(events[i].fields[0].name, "error");
    EXPECT_EQ(events[i].fields[0].value, expected[i].error);
    EXPECT_EQ(events[i].fields[1].name, "action");
    EXPECT_EQ(events[i].fields[1].value, expected[i].action);
  }
  // Neither failure replaced the kept action.
  EXPECT_EQ(host.last_action(), kept);
}

TEST_F(ActionHostTest, DispatchTypedReturnsTheErrorAndKeepsNothing) {
  zuno::log::Capture capture;
  const TestAction refuse = TestAction::refuse();
  // With no request context, dispatch_typed returns the error to its caller instead of logging it.
  auto refused = host.dispatch_typed(hook, TEST_KEY, refuse, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ActionError::refused("test action refused"));
  EXPECT_TRUE(capture.find("vesk_ui::action_host", "action dispatch failed").empty());

  const TestAction set = TestAction::set_flag("a", true);
  ASSERT_TRUE(host.dispatch_typed(hook, TEST_KEY, set, std::nullopt).has_value());
  // A success through dispatch_typed without a context leaves no pending heads and no last action.
  EXPECT_FALSE(host.take_pending_request().has_value());
  EXPECT_FALSE(host.last_action().has_value());
}

// Records what the host tells the bound-dispatch layer.
class RecordingLayer : public BoundDispatch {
 public:
  std::optional<TypedActionRecord> typed_action_before(const widget::DocumentHook& document,
                                                       const vesk_actions::EncodedAction& payload) override {
    ++before_calls;
    // Returning nullopt tells the host not to track this dispatch, so no report follows for it.
    if (payload.json().find("untracked") != std::string::npos) return std::nullopt;
    return TypedActionRecord{payload.key(), document.heads()};
  }
  void report_typed_action(const TypedActionRecord& record, const vesk_actions::ActionResult<void>& outcome) override {
    reports.emplace_back(record.key, outcome.has_value());
  }
  int before_calls = 0;
  std::vector<std::pair<std::string, bool>> reports;
};

TEST_F(ActionHostTest, TheBoundDispatchLayerHearsOfEveryRecordedDispatch) {
  auto layer = std::make_shared<RecordingLayer>();
  host.set_bound_dispatch(layer);
  dispatch(TestAction::set_flag("a", true));
  dispatch(TestAction::refuse());
  dispatch(TestAction::set_flag("untracked", true));
  // The layer is asked before each of the three dispatches. The untracked one yields no record and
  // so no report, and the refusal is reported with a failed outcome.
  EXPECT_EQ(layer->before_calls, 3);
  const std::vector<std::pair<std::string, bool>> expected = {{TEST_KEY, true}, {TEST_KEY, false}};
  EXPECT_EQ(layer->reports, expected);
}

TEST_F(ActionHostTest, SecretActionsAreRedactedInLogsAndHistory) {
  const std::string secret = "c2BserB9QLsjmnq9YI4wrPOsrq";
  zuno::log::Capture capture;
  dispatch(TestAction::pair("junk/" + secret));  // refused by the test kind
  const auto events = capture.find("vesk_ui::action_host", "action dispatch failed");
  ASSERT_EQ(events.size(), 1u);
  // For a secret action the action field, the second one, holds a placeholder instead of the debug
  // text.
  EXPECT_EQ(events[0].fields[1].value, "<redacted>");

  dispatch(TestAction::pair("grayjay://pair/" + secret));
  ASSERT_TRUE(host.last_action().has_value());
  // A successful secret action is still kept, but it is marked sensitive and the host's debug form
  // hides its JSON.
  EXPECT_TRUE(host.last_action()->is_sensitive());
  EXPECT_NE(host.debug().find("json: <redacted>"), std::string::npos);

  EXPECT_EQ(host.debug().find(secret), std::string::npos);
  for (const zuno::log::Event& event : capture.events()) {
    EXPECT_EQ(zuno::log::render(event).find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace vesk_ui

namespace vesk_ui {
namespace {

TEST(ActionHostLogTarget, FailuresAreLoggedUnderTheOwnersTarget) {
  zuno::crdt::Document document;
  persist::MergeableDocument hook(document);
  // The constructor argument sets the log target used for dispatch failures, in place of
  // vesk_ui::action_host.
  ActionHost host("zuno::app");
  zuno::log::Capture capture;
  const TestAction refused = TestAction::refuse();
  host.dispatch_with_context(hook, TEST_KEY, refused, ActionHost::new_request(APP_ID, "Zuno", refused));
  EXPECT_EQ(capture.find("zuno::app", "action dispatch failed").size(), 1u);
  EXPECT_TRUE(capture.find("vesk_ui::action_host", "action dispatch failed").empty());
}

}  // namespace
}  // namespace vesk_ui
