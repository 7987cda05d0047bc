/*
 * Checks ActionEmitter, which turns its action binding into ControlInvocation entries held in a
 * bounded first-in, first-out backlog. Tests push or emit invocations, read them back with
 * take_invocation and watch the log through a capture. They cover the 64-entry limit with
 * eviction, the availability switch that clears and suspends queueing, encoding failures, and
 * keeping secret arguments out of debug text and logs.
 */
#include "platform/vesk_ui/widget/action_emitter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/base/log.h"

namespace vesk_ui::widget {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionBinding;
using vesk_actions::ActionParam;
using vesk_actions::ActionResult;
using vesk_actions::ActionSpec;
using vesk_actions::ControlInvocation;
using vesk_actions::EncodedAction;
using vesk_actions::Resource;

// This is the message the emitter logs under the vesk_ui::action_emitter target when a full
// backlog drops its oldest entry.
constexpr const char* WARNING = "control invocation backlog full; evicting oldest intent";

ControlInvocation numbered(int n) {
  // Encodes n itself as the action's JSON, so the order of the backlog can be read back from
  // json().
  return ControlInvocation{"zuno.current:v", "play-pause", EncodedAction("zuno.operation", std::to_string(n))};
}

ActionEmitter play_pause_emitter() {
  const Resource resource = Resource("zuno.current:v", "zuno.video", "Video")
                                .with_action(ActionSpec::fixed("play-pause", "Play or pause",
                                                               EncodedAction("zuno.operation", R"("TogglePlayback")")));
  // A fixed action needs no arguments, so unit_for can bind it; value() assumes the binding was
  // produced.
  return ActionEmitter(ActionBinding::unit_for(resource, "play-pause").value());
}

TEST(ActionEmitter, TheSixtyFifthInvocationEvictsTheOldestWithOneWarning) {
  ActionEmitter emitter = play_pause_emitter();
  zuno::log::Capture capture;
  for (int n = 1; n <= 64; ++n) emitter.push(numbered(n));
  EXPECT_TRUE(capture.find("vesk_ui::action_emitter", WARNING).empty());

  // The first 64 pushes fill the backlog silently. The 65th drops entry 1 and logs one warning
  // whose only field is the capacity, 64.
  emitter.push(numbered(65));
  const auto warnings = capture.find("vesk_ui::action_emitter", WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, zuno::log::Level::Warn);
  ASSERT_EQ(warnings[0].fields.size(), 1u);
  EXPECT_EQ(warnings[0].fields[0].name, "capacity");
  EXPECT_EQ(warnings[0].fields[0].value, "64");

  ASSERT_EQ(emitter.pending(), 64u);
  // What remains is entries 2 through 65 in push order, and after them nothing.
  for (int n = 2; n <= 65; ++n) {
    SCOPED_TRACE(n);
    std::optional<ControlInvocation> taken = emitter.take_invocation();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->action.json(), std::to_string(n));
  }
  EXPECT_FALSE(emitter.take_invocation().has_value());
}

TEST(ActionEmitter, EmitQueuesOnlyWhileAvailable) {
  ActionEmitter emitter = play_pause_emitter();
  ASSERT_TRUE(emitter.emit().has_value());
  ASSERT_TRUE(emitter.emit().has_value());
  EXPECT_EQ(emitter.pending(), 2u);

  emitter.set_available(false);  // the binding left the available set: its backlog goes too
  EXPECT_EQ(emitter.pending(), 0u);
  // While unavailable, emit still reports success but queues nothing.
  ASSERT_TRUE(emitter.emit().has_value());
  EXPECT_EQ(emitter.pending(), 0u);

  // Once available again, emit queues the binding's fixed action under its resource and action
  // ids.
  emitter.set_available(true);
  ASSERT_TRUE(emitter.emit().has_value());
  std::optional<ControlInvocation> taken = emitter.take_invocation();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->resource_id, "zuno.current:v");
  EXPECT_EQ(taken->action_id, "play-pause");
  EXPECT_EQ(taken->action, EncodedAction("zuno.operation", R"("TogglePlayback")"));
}

TEST(ActionEmitter, EncodingErrorsQueueNothing) {
  const Resource resource =
      Resource("zuno.device-sync", "zuno.device-sync", "Sync")
          .with_action(
              ActionSpec::computed("pair", "Pair using invite", [](const ActionArgs&) -> ActionResult<EncodedAction> {
                // This computed action always fails to encode. emit passes that error back
                // unchanged and the backlog stays empty.
                return vesk_actions::action_fail(vesk_actions::ActionError::encode("no JSON form"));
              }));
  ActionEmitter emitter(ActionBinding::unit_for(resource, "pair").value());
  auto emitted = emitter.emit();
  ASSERT_FALSE(emitted.has_value());
  EXPECT_EQ(emitted.error(), vesk_actions::ActionError::encode("no JSON form"));
  EXPECT_EQ(emitter.pending(), 0u);
}

TEST(ActionEmitter, SecretArgumentsStayOutOfTheBacklogsDebugForm) {
  const std::string invite = "grayjay://pair/c2VjcmV0LWludml0ZS1ieXRlcw";
  const Resource resource =
      Resource("zuno.device-sync", "zuno.device-sync", "Sync")
          .with_action(ActionSpec::computed(
                           "pair", "Pair using invite",
                           [](const ActionArgs& args) -> ActionResult<EncodedAction> {
                             return EncodedAction(
                                 "zuno.operation",
                                 nlohmann::json{{"PairDevice", {{"invite", args.text("invite").value_or("")}}}}.dump());
                           })
                           .privileged()
                           .with_param(ActionParam::text("invite").secret()));
  // static_json fixes the arguments as a JSON object holding the invite. Because the parameter is
  // marked secret, the encoded action's JSON is shown as redacted in debug text.
  ActionEmitter emitter(
      ActionBinding::static_json(resource, "pair", nlohmann::json{{"invite", invite}}.dump()).value());
  zuno::log::Capture capture;
  // Sixty-five emits also overflow the backlog, so the eviction warning is among the captured
  // events that are searched below for a fragment of the invite.
  for (int n = 0; n < 65; ++n) ASSERT_TRUE(emitter.emit().has_value());
  EXPECT_EQ(emitter.debug().find("c2VjcmV0"), std::string::npos);
  EXPECT_NE(emitter.debug().find("json: <redacted>"), std::string::npos);
  for (const zuno::log::Event& event : capture.events()) {
    EXPECT_EQ(zuno::log::render(event).find("c2VjcmV0"), std::string::npos);
  }
  // The operation itself still gets the invite.
  EXPECT_NE(emitter.take_invocation()->action.json().find(invite), std::string::npos);
}

}  // namespace
}  // namespace vesk_ui::widget
