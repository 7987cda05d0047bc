/*
 * Tests resources that hold actions and child resources, bindings that turn one action of a
 * resource into a control invocation, and the check that decides whether an invocation may run. A
 * binding is made by looking up an action id on a resource, with or without JSON arguments, and
 * encode() then checks those arguments against the parameter's schema and builds the payload. It
 * also copies the spec's privileged and destructive marks into the invocation together with the
 * origin. authorize_invocation reads only those marks and the origin.
 */
#include "platform/vesk_actions/action_binding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk_actions {
namespace {

// A fragment of this invite is searched for in every debug form, to show that a secret argument
// never appears there.
constexpr const char* INVITE = "grayjay://pair/c2VjcmV0LWludml0ZS1ieXRlcw";

// Fixture tree: a privileged, computed "pair" action whose secret "invite" text must be at least 1
// character, a fixed "sync" action, and one child device with a destructive, fixed "revoke"
// action.
Resource device_sync_resource() {
  return Resource("zuno.device-sync", "zuno.device-sync", "Grayjay device sync")
      .with_action(ActionSpec::computed(
                       "pair", "Pair using invite",
                       [](const ActionArgs& args) -> ActionResult<EncodedAction> {
                         // The payload is built only when the binding is encoded; value_or("")
                         // gives an empty invite when the argument is absent.
                         return EncodedAction(
                             "zuno.operation",
                             nlohmann::json{{"PairDevice", {{"invite", args.text("invite").value_or("")}}}}.dump());
                       })
                       .privileged()
                       .with_param(ActionParam::text("invite").with_schema("minLength", 1).secret()))
      .with_action(
          ActionSpec::fixed("sync", "Sync approved devices now", EncodedAction("zuno.operation", R"("SyncDevices")")))
      .with_child(Resource("zuno.device:p1", "zuno.device", "Phone")
                      .with_action(ActionSpec::fixed("revoke", "Revoke device",
                                                     EncodedAction("zuno.operation", R"({"RevokeDevice":"p1"})"))
                                       .destructive()));
}

// with_child and with_action return a new resource and append in call order; action(id) gives
// nullptr for an id the resource lacks.
TEST(Resource, KeepsActionsAndChildrenInOrder) {
  const Resource base("zuno.app", "zuno.application", "Zuno");
  const Resource tree = base.with_child(Resource("a", "k", "A"))
                            .with_child(Resource("b", "k", "B"))
                            .with_action(ActionSpec::fixed("x", "X", EncodedAction("k", "1")))
                            .with_action(ActionSpec::fixed("y", "Y", EncodedAction("k", "2")));
  EXPECT_TRUE(base.children().empty());  // by value: the original is untouched
  ASSERT_EQ(tree.children().size(), 2u);
  EXPECT_EQ(tree.children()[0].id(), "a");
  EXPECT_EQ(tree.children()[1].id(), "b");
  ASSERT_EQ(tree.actions().size(), 2u);
  EXPECT_EQ(tree.actions()[0].id(), "x");
  EXPECT_EQ(tree.action("y")->label(), "Y");
  EXPECT_EQ(tree.action("z"), nullptr);
}

// unit_for binds an action without arguments. Encoding with no origin gives Control. An unknown
// action id is a Refused error naming both the resource and the action.
TEST(ActionBinding, UnitBindingEncodesTheInvocation) {
  const Resource resource = device_sync_resource();
  auto binding = ActionBinding::unit_for(resource, "sync");
  ASSERT_TRUE(binding.has_value());
  EXPECT_EQ(binding->address(), (ActionAddress{"zuno.device-sync", "sync"}));
  auto invocation = binding->encode();
  ASSERT_TRUE(invocation.has_value());
  EXPECT_EQ(invocation->resource_id, "zuno.device-sync");
  EXPECT_EQ(invocation->action_id, "sync");
  EXPECT_EQ(invocation->action, EncodedAction("zuno.operation", R"("SyncDevices")"));
  EXPECT_EQ(invocation->origin, InvocationOrigin::Control);
  EXPECT_FALSE(invocation->privileged);

  auto missing = ActionBinding::unit_for(resource, "approve");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ActionError::refused(R"(resource "zuno.device-sync" has no action "approve")"));
}

// The invite reaches the payload JSON, but because its parameter is marked secret, the binding,
// invocation and action debug strings print the JSON as <redacted>.
TEST(ActionBinding, StaticArgumentsReachThePayloadButNoDebugForm) {
  auto binding = ActionBinding::static_json(device_sync_resource(), "pair", nlohmann::json{{"invite", INVITE}}.dump());
  ASSERT_TRUE(binding.has_value());
  auto invocation = binding->encode(InvocationOrigin::Menu);
  ASSERT_TRUE(invocation.has_value());
  EXPECT_NE(invocation->action.json().find(INVITE), std::string::npos);
  EXPECT_TRUE(invocation->privileged);
  EXPECT_EQ(invocation->origin, InvocationOrigin::Menu);

  for (const std::string& debug : {binding->debug(), invocation->debug(), invocation->action.debug()}) {
    SCOPED_TRACE(debug);
    EXPECT_EQ(debug.find("c2VjcmV0"), std::string::npos);
  }
  EXPECT_EQ(invocation->debug(),
            R"(ControlInvocation { resource_id: "zuno.device-sync", action_id: "pair", action: EncodedAction { )"
            R"(key: "zuno.operation", json: <redacted> }, origin: Menu })");

  // The metadata keeps the control id, takes the label from the action spec and holds a copy of
  // the binding.
  const ControlBindingMetadata metadata = ControlBindingMetadata::for_binding("zuno.pair", *binding);
  EXPECT_EQ(metadata.control_id, "zuno.pair");
  EXPECT_EQ(metadata.label, "Pair using invite");
  ASSERT_TRUE(metadata.binding.has_value());
  EXPECT_EQ(metadata.binding->address(), binding->address());
}

// static_json accepts the empty invite; the minLength check runs only in encode(), so the error
// appears there.
TEST(ActionBinding, ArgumentErrorsEndTheEncoding) {
  auto binding = ActionBinding::static_json(device_sync_resource(), "pair", R"({"invite":""})");
  ASSERT_TRUE(binding.has_value());
  auto invocation = binding->encode();
  ASSERT_FALSE(invocation.has_value());
  EXPECT_EQ(invocation.error().display(), "action refused: argument \"invite\" is shorter than 1 characters");
}

// Only the External origin is ever refused, and only when the invocation is privileged,
// destructive or both. Control, Key and Menu run every combination in the table.
TEST(AuthorizeInvocation, PrivilegedAndDestructiveActionsRunOnlyFromTheWindow) {
  struct Row {
    bool privileged;
    bool destructive;
    InvocationOrigin origin;
    bool runs;
  };
  const std::vector<Row> rows = {
      {false, false, InvocationOrigin::External, true}, {false, false, InvocationOrigin::Control, true},
      {true, false, InvocationOrigin::Control, true},   {true, false, InvocationOrigin::Key, true},
      {false, true, InvocationOrigin::Menu, true},      {true, true, InvocationOrigin::Menu, true},
      {true, false, InvocationOrigin::External, false}, {false, true, InvocationOrigin::External, false},
      {true, true, InvocationOrigin::External, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(origin_name(row.origin)) + (row.privileged ? " privileged" : "") +
                 (row.destructive ? " destructive" : ""));
    const ControlInvocation invocation{"zuno.device:p1", "revoke",       EncodedAction("zuno.operation", "{}"),
                                       row.origin,       row.privileged, row.destructive};
    auto authorized = authorize_invocation(invocation);
    EXPECT_EQ(authorized.has_value(), row.runs);
    if (!row.runs) {
      EXPECT_EQ(authorized.error().kind(), ActionError::Kind::Refused);
    }
  }
}

// The destructive mark is taken from the action spec, not from the caller. The same binding is
// refused from External but allowed from Key.
TEST(AuthorizeInvocation, MarksComeFromTheSpecification) {
  const Resource resource = device_sync_resource();
  auto binding = ActionBinding::unit_for(resource.children()[0], "revoke");
  ASSERT_TRUE(binding.has_value());
  auto from_outside = binding->encode(InvocationOrigin::External);
  ASSERT_TRUE(from_outside.has_value());
  EXPECT_TRUE(from_outside->destructive);
  EXPECT_FALSE(authorize_invocation(*from_outside).has_value());
  EXPECT_TRUE(authorize_invocation(binding->encode(InvocationOrigin::Key).value()).has_value());
}

}  // namespace
}  // namespace vesk_actions
