/*
 * Tests the glue between the app's action type and the action framework: a decoder registered
 * under the "zuno.action" key, request contexts built for actions, dispatch of UI and imported
 * actions onto a CRDT document through an ActionHost, and fixed or computed ActionSpecs and
 * payloads. A small reader pulls a video's like flag back out of the document, so each test can
 * see what a dispatch wrote. The UI path applies the action, records it on the host and only logs
 * a refusal. The imported path returns the refusal and leaves the host untouched. Payload tests
 * check that replies get stable ids and that pairing invites travel as sensitive operation
 * payloads kept out of debug text.
 */
#include "src/actions/action_registration.h"

#include <gtest/gtest.h>

#include "lib/base/log.h"
#include "platform/vesk_actions/humanize_identifier.h"
#include "platform/vesk_actions/resource.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/actions/doc_values.h"
#include "src/actions/library_document.h"

namespace zuno::actions {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionError;
using vesk_actions::ActionRegistry;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using A = ZunoAction;

// App id handed to every request and dispatch below; the tests compare the built context against
// it.
constexpr std::string_view TEST_APP_ID = "org.zuno.Zuno";

// Walks root, then "zuno", then "likes", then the video id, and returns the stored flag. It gives
// nullopt when a map on the way is missing, the read fails, the key is absent or the value is not
// a boolean. That lets a test tell "never written" apart from "written false".
std::optional<bool> like_of(const crdt::Document& doc, std::string_view video_id) {
  const auto zuno = doc_get_map(doc, crdt::ObjId::root(), "zuno");
  if (!zuno) return std::nullopt;
  const auto likes = doc_get_map(doc, *zuno, "likes");
  if (!likes) return std::nullopt;
  Result<std::optional<crdt::Value>> value = doc.get(*likes, video_id);
  // The outer check is the document read itself; the inner one is whether the key holds a value at
  // all.
  if (!value.has_value() || !value->has_value()) return std::nullopt;
  return doc_value_as_bool(**value);
}

TEST(RegisterActionKind, DecodesActionsUnderTheActionKey) {
  ActionRegistry registry;
  register_action_kind(registry);
  ASSERT_TRUE(registry.contains("zuno.action"));

  // A variant with fields is encoded as an object with a single key, the variant name, whose value
  // holds the fields.
  auto decoded = registry.decode("zuno.action", R"({"SetQueueMembership":{"video_id":"v1","queued":true}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_EQ((*decoded)->debug_text(), R"(SetQueueMembership { video_id: "v1", queued: true })");
  // SetQueueMembership carries the replay flag, while CyclePreferredQuality below does not; the
  // decoded object reports the flag of the action it wraps.
  EXPECT_TRUE((*decoded)->replay_flag());

  crdt::Document doc;
  // Replay onto an empty document succeeds, so the decoded object can apply its action directly.
  ASSERT_TRUE((*decoded)->replay(doc).has_value());
  // The reference form of dynamic_cast throws std::bad_cast if the registry decoded into some
  // other type, which fails the test.
  EXPECT_EQ(dynamic_cast<const ReplayableZunoAction&>(**decoded).action(),
            ZunoAction(A::SetQueueMembership{"v1", true}));

  // Registering again replaces the decoder and keeps decoding.
  register_action_kind(registry);
  // A variant without fields is encoded as a bare JSON string rather than an object.
  auto again = registry.decode("zuno.action", R"("CyclePreferredQuality")");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE((*again)->replay_flag());
  EXPECT_EQ((*again)->debug_text(), "CyclePreferredQuality");
}

// Each row is refused text. The test checks that the error is a Decode error naming the key, and
// that its source message is word for word what parse_action_text reports for the same text.
TEST(RegisterActionKind, RefusedTextIsADecodeErrorNamingTheKeyAndTheJsonError) {
  ActionRegistry registry;
  register_action_kind(registry);
  struct Row {
    const char* text;
    const char* fragment;
  };
  const std::vector<Row> rows = {
      {R"({"LikeVideo":{}})", "missing field `video_id`"},
      {R"({"LikeComment":{"video_id":"v"}})", "missing field `index`"},
      {R"({"Dance":{}})", "unknown variant `Dance`"},
      {R"("CyclePreferredQuality" x)", "trailing characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto decoded = registry.decode("zuno.action", row.text);
    ASSERT_FALSE(decoded.has_value());
    const ActionError& error = decoded.error();
    EXPECT_EQ(error.kind(), ActionError::Kind::Decode);
    EXPECT_EQ(error.type_id(), "zuno.action");
    ASSERT_NE(error.source(), nullptr);
    // Comparing with parse_action_text ties the registered decoder to that parser, so the registry
    // adds nothing to the inner message.
    EXPECT_EQ(error.source()->message(), parse_action_text(row.text).error().display());
    // The fragment pins the particular reason: a missing field, an unknown variant or trailing
    // characters after a valid value.
    EXPECT_NE(error.source()->message().find(row.fragment), std::string::npos) << error.source()->message();
  }
}

// The title comes from the variant name through humanize_identifier, e.g. "SetVideoLiked" becomes
// "Set video liked". The source string passes through unchanged.
TEST(ActionRequest, CarriesAppIdSourceAndHumanisedVariantName) {
  struct Row {
    ZunoAction action;
    std::string_view source;
    const char* title;
  };
  const std::vector<Row> rows = {
      {A::SetVideoLiked{"v1", true}, SOURCE_INTERFACE, "Set video liked"},
      {A::CyclePreferredQuality{}, SOURCE_INTERFACE, "Cycle preferred quality"},
      {A::SetSubscription{"UC1", true}, SOURCE_DEVICE_SYNC_IMPORT, "Set subscription"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    const vesk_actions::ActionContext request = action_request(TEST_APP_ID, row.source, row.action);
    EXPECT_EQ(request.app_id, TEST_APP_ID);
    EXPECT_EQ(request.source, row.source);
    EXPECT_EQ(request.title, row.title);
    // This second check ties the title to the helper itself, not only to the literal in the row.
    EXPECT_EQ(request.title, vesk_actions::humanize_identifier(row.action.variant_name()));
  }
}

TEST(DispatchUiAction, AppliesAndRemembersOrLogsARefusal) {
  crdt::Document doc;
  vesk_ui::ActionHost host;
  const auto heads_before = doc.heads();

  // A successful UI dispatch applies the action and commits it, leaving nothing pending. It
  // records the action on the host under "zuno.action" with the action's own JSON.
  dispatch_ui_action(host, doc, TEST_APP_ID, A::SetVideoLiked{"v1", true});
  EXPECT_EQ(like_of(doc, "v1"), true);
  EXPECT_FALSE(doc.has_pending());
  ASSERT_TRUE(host.last_action().has_value());
  EXPECT_EQ(host.last_action()->key(), "zuno.action");
  EXPECT_EQ(host.last_action()->json(), ZunoAction(A::SetVideoLiked{"v1", true}).to_json());
  // The pending request holds the heads taken before the change, i.e. the document state the
  // action was applied to.
  EXPECT_EQ(host.take_pending_request(), heads_before);

  // Snapshot after the first dispatch, so the test can show that the refused dispatch changes
  // nothing.
  const auto heads_after = doc.heads();
  // The capture gathers log events emitted while it is alive.
  log::Capture capture;
  // The replay refuses ToggleSubscription. The UI path reports this through the log instead of
  // returning an error.
  dispatch_ui_action(host, doc, TEST_APP_ID, A::ToggleSubscription{"UC1"});
  EXPECT_EQ(doc.heads(), heads_after);
  // The earlier take emptied the slot, so an empty result here shows the refusal set no new
  // pending request.
  EXPECT_FALSE(host.take_pending_request().has_value());
  std::vector<log::Event> warnings;
  // Other events may be logged during dispatch, so only the dispatch-failure message is counted,
  // and it must appear exactly once.
  for (const log::Event& event : capture.events()) {
    if (event.message == "action dispatch failed") warnings.push_back(event);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  const std::string rendered = log::render(warnings[0]);
  // The rendered warning carries both the refusal text and the refused action's name.
  EXPECT_NE(rendered.find(NOT_ACCEPTED_MESSAGE), std::string::npos) << rendered;
  EXPECT_NE(rendered.find("ToggleSubscription"), std::string::npos) << rendered;
}

TEST(DispatchImportedAction, ReturnsTheRefusal) {
  crdt::Document doc;
  vesk_ui::ActionHost host;
  // A false like is still written, so like_of reads false rather than nullopt.
  ASSERT_TRUE(dispatch_imported_action(host, doc, TEST_APP_ID, A::SetVideoLiked{"v2", false}).has_value());
  EXPECT_EQ(like_of(doc, "v2"), false);

  // "4k" is not an accepted quality, and the refusal message echoes the value.
  auto refused = dispatch_imported_action(host, doc, TEST_APP_ID, A::SetPreferredQuality{"4k"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ActionError::Kind::Refused);
  EXPECT_EQ(refused.error().message(), "unsupported preferred quality: 4k");
  // The typed path keeps nothing on the host.
  EXPECT_FALSE(host.last_action().has_value());
  EXPECT_FALSE(host.take_pending_request().has_value());
}

// zuno_action_spec wraps an action as a fixed payload under "zuno.action" and copies the action's
// replay flag. Across the rows, SetVideoLiked and SetSponsorCategory give false, while
// SetQueueMembership and SetCommentReply give true. No operation kind is set.
TEST(ZunoActionSpec, FixedPayloadAndReplayFlag) {
  struct Row {
    ZunoAction action;
    bool flag;
  };
  const std::vector<Row> rows = {
      {A::SetVideoLiked{"v1", false}, false},
      {A::SetQueueMembership{"v1", true}, true},
      {A::SetCommentReply{"k", "r", "t", true}, true},
      {A::SetSponsorCategory{model::SponsorCategory::Filler, model::SponsorMode::Show}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action.debug());
    const ActionSpec spec = zuno_action_spec("like", "Like video", row.action);
    EXPECT_EQ(spec.id(), "like");
    EXPECT_EQ(spec.label(), "Like video");
    ASSERT_NE(spec.fixed_payload(), nullptr);
    EXPECT_EQ(spec.fixed_payload()->key(), "zuno.action");
    // Parsing the payload JSON gives back an action equal to the row's, so the payload
    // round-trips.
    EXPECT_EQ(parse_action_text(spec.fixed_payload()->json()).value(), row.action);
    EXPECT_EQ(spec.replay_flag(), row.flag);
    EXPECT_FALSE(spec.operation_kind().has_value());
  }
}

// operation_spec can fail, so it returns a result. Its payload uses the "zuno.operation" key and
// namespace. The rows pin the kind per operation: 2 for Navigate and TogglePlayback, 1 for Share
// and ClearHistory.
TEST(OperationSpec, DeclaresKindAndNamespace) {
  struct Row {
    ZunoOperation operation;
    std::uint8_t kind;
  };
  const std::vector<Row> rows = {
      {ZunoOperation::Navigate{model::Route::history()}, 2},
      {ZunoOperation::TogglePlayback{}, 2},
      {ZunoOperation::Share{"v1"}, 1},
      {ZunoOperation::ClearHistory{}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation.debug());
    auto spec = operation_spec("op", "Operation", row.operation);
    ASSERT_TRUE(spec.has_value());
    ASSERT_NE(spec->fixed_payload(), nullptr);
    EXPECT_EQ(spec->fixed_payload()->key(), "zuno.operation");
    EXPECT_EQ(parse_operation_text(spec->fixed_payload()->json()).value(), row.operation);
    EXPECT_EQ(spec->operation_kind(), row.kind);
    EXPECT_EQ(spec->operation_namespace(), "zuno.operation");
  }
}

// The reply payload depends only on the comment key and the text, because the reply id is derived
// from both through reply_id. Equal inputs therefore give equal payloads, and different text gives
// different JSON.
TEST(ReplyPayload, SameReplyGivesTheSameAction) {
  const EncodedAction first = reply_action_payload("abc#1f", "Nice video");
  const EncodedAction second = reply_action_payload("abc#1f", "Nice video");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.key(), "zuno.action");
  EXPECT_EQ(parse_action_text(first.json()).value(),
            ZunoAction(A::SetCommentReply{"abc#1f", reply_id("abc#1f", "Nice video"), "Nice video", true}));
  EXPECT_NE(reply_action_payload("abc#1f", "Other").json(), first.json());

  // The handler reads the "value" argument as the reply text. With no arguments it builds a reply
  // with empty text, whose id comes from the empty string.
  const auto handler = reply_payload_handler("k9");
  auto with_value = handler(ActionArgs::from_texts({{"value", "hello"}}));
  ASSERT_TRUE(with_value.has_value());
  EXPECT_EQ(*with_value, reply_action_payload("k9", "hello"));
  auto without = handler(ActionArgs());
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(parse_action_text(without->json()).value(),
            ZunoAction(A::SetCommentReply{"k9", reply_id("k9", ""), "", true}));

  // Replaying both replies stores one.
  crdt::Document doc;
  vesk_ui::ActionHost host;
  const auto first_action = parse_action_text(first.json()).value();
  // Both replays write under the same reply id, so the second overwrites the first instead of
  // adding a second reply.
  ASSERT_TRUE(dispatch_imported_action(host, doc, TEST_APP_ID, first_action).has_value());
  ASSERT_TRUE(dispatch_imported_action(host, doc, TEST_APP_ID, first_action).has_value());
  // Walks root, then "zuno", then "comment_replies", then the comment key to reach the replies of
  // that one comment.
  const auto replies =
      doc_get_map(doc, *doc_get_map(doc, *doc_get_map(doc, crdt::ObjId::root(), "zuno"), "comment_replies"), "abc#1f");
  ASSERT_TRUE(replies.has_value());
  EXPECT_EQ(doc.keys(*replies)->size(), 1u);
}

TEST(PairPayload, CarriesTheInviteAsASensitiveOperation) {
  // The invite holds a quote, a backslash and a newline, so the JSON escaping is exercised in both
  // directions.
  const std::string invite = "grayjay://pair/ABC\"def\\\n";
  const EncodedAction payload = pair_operation_payload(ActionArgs::from_texts({{"invite", invite}}));
  EXPECT_EQ(payload.key(), "zuno.operation");
  EXPECT_TRUE(payload.is_sensitive());
  EXPECT_EQ(payload.json(), ZunoOperation(ZunoOperation::PairWithInvite{SecretText(invite)}).to_json());
  EXPECT_EQ(parse_operation_text(payload.json()).value(),
            ZunoOperation(ZunoOperation::PairWithInvite{SecretText(invite)}));
  // The payload is marked sensitive, and its debug text leaves out any part of the invite.
  EXPECT_EQ(payload.debug().find("ABC"), std::string::npos) << payload.debug();

  // With no "invite" argument, the payload carries an empty secret instead of failing.
  const EncodedAction empty = pair_operation_payload(ActionArgs());
  EXPECT_EQ(parse_operation_text(empty.json()).value(), ZunoOperation(ZunoOperation::PairWithInvite{SecretText("")}));

  // The handler form builds the same payload as a direct call with the same arguments.
  const auto handler = pair_payload_handler();
  auto handled = handler(ActionArgs::from_texts({{"invite", invite}}));
  ASSERT_TRUE(handled.has_value());
  EXPECT_EQ(*handled, payload);
}

// A video resource with two actions: a fixed "like" payload, and a computed, privileged "pair"
// action. The pair action's single invite parameter is secret text capped at maxLength 8.
vesk_actions::Resource test_resource() {
  return vesk_actions::Resource("zuno.video:v1", "zuno.video", "Video")
      .with_action(zuno_action_spec("like", "Like video", A::SetVideoLiked{"v1", true}))
      .with_action(ActionSpec::computed("pair", "Pair using invite", pair_payload_handler())
                       .privileged()
                       .with_param(vesk_actions::ActionParam::text("invite").with_schema("maxLength", 8).secret()));
}

TEST(EncodeBoundAction, CopiesIdsAndBuildsThePayload) {
  const vesk_actions::Resource resource = test_resource();
  auto like = vesk_actions::ActionBinding::unit_for(resource, "like");
  ASSERT_TRUE(like.has_value());
  // For a fixed spec, the invocation copies the resource and action ids and takes the spec's fixed
  // payload verbatim.
  auto invocation = encode_bound_action(*like);
  ASSERT_TRUE(invocation.has_value());
  EXPECT_EQ(invocation->resource_id, "zuno.video:v1");
  EXPECT_EQ(invocation->action_id, "like");
  EXPECT_EQ(invocation->action, *resource.action("like")->fixed_payload());

  // static_json supplies the arguments as JSON. "secret1" has 7 characters, within the cap of 8.
  auto pair = vesk_actions::ActionBinding::static_json(resource, "pair", R"({"invite":"secret1"})");
  ASSERT_TRUE(pair.has_value());
  auto paired = encode_bound_action(*pair);
  ASSERT_TRUE(paired.has_value());
  // The privileged mark on the spec is carried onto the invocation.
  EXPECT_TRUE(paired->privileged);
  EXPECT_EQ(parse_operation_text(paired->action.json()).value(),
            ZunoOperation(ZunoOperation::PairWithInvite{SecretText("secret1")}));
  EXPECT_EQ(paired->debug().find("secret1"), std::string::npos) << paired->debug();

  // The ActionSpec's own check fails the build; the error never quotes the invite.
  auto too_long = vesk_actions::ActionBinding::static_json(resource, "pair", R"({"invite":"much-too-long"})");
  ASSERT_TRUE(too_long.has_value());
  auto refused = encode_bound_action(*too_long);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display().find("much-too-long"), std::string::npos) << refused.error().display();
}

}  // namespace
}  // namespace zuno::actions
