/*
 * Tests ActionSpec, which describes a user-facing action by name and title and produces an
 * EncodedAction either as a fixed payload or through a builder called with parsed arguments.
 * build_json first requires the argument JSON to be an object that is not nested too deeply
 * (otherwise Decode), then checks each declared parameter's type and its minLength and maxLength,
 * counted in characters (otherwise Refused), and only then calls the builder, handing on its
 * errors unchanged. A spec with a secret parameter marks its payload sensitive and keeps the
 * argument out of every error and debug text. The declaration flags, contract, availability and
 * derived input schema are checked as stored. Also tests enforce_operation_type, which passes a
 * payload only when its key equals the namespace exactly.
 */
#include "platform/vesk_actions/action_spec.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/vesk_actions/encoded_action.h"

namespace vesk_actions {
namespace {

// Invite-like text used as a marker: the leak tests search error and debug texts for a fragment of
// its body.
constexpr const char* INVITE = "grayjay://pair/c2VjcmV0LWludml0ZS1ieXRlcw";

// The "reply" action's shape: one text parameter whose argument goes into the payload.
ActionSpec reply_spec() {
  // The builder runs only after the arguments pass the parameter checks; value_or("") turns a
  // missing argument into an empty reply rather than an error.
  return ActionSpec::computed("reply", "Reply to comment",
                              [](const ActionArgs& args) -> ActionResult<EncodedAction> {
                                const std::string text(args.text("value").value_or(""));
                                return EncodedAction("test.action", nlohmann::json{{"Reply", text}}.dump());
                              })
      .with_param(ActionParam::text("value").with_label("Reply"))
      .with_prompt("your reply…");
}

// The "pair" action's shape: a secret, bounded invite parameter.
ActionSpec pair_spec() {
  // Privileged, operation kind 1 in "zuno.operation", and a single secret text parameter of 1 to
  // 64 characters; derive_input produces the input schema that KeepsFlagsContractAndDerivedInput
  // compares.
  return ActionSpec::computed(
             "pair", "Pair using invite",
             [](const ActionArgs& args) -> ActionResult<EncodedAction> {
               const std::string invite(args.text("invite").value_or(""));
               return EncodedAction("zuno.operation", nlohmann::json{{"PairDevice", {{"invite", invite}}}}.dump());
             })
      .privileged()
      .with_operation(1, "zuno.operation")
      .with_param(ActionParam::text("invite")
                      .with_description("pairing invite")
                      .with_schema("minLength", 1)
                      .with_schema("maxLength", 64)
                      .secret())
      .derive_input();
}

TEST(ActionSpecBuild, FixedPayloadIsReturnedAsBuilt) {
  const EncodedAction payload("test.action", R"({"SetFlag":{"key":"a","value":true}})");
  // A fixed spec returns the same payload whatever the arguments are; the replay flag and policy
  // are stored on the spec, not on the payload.
  const ActionSpec spec = ActionSpec::fixed("like", "Like video", payload).with_replay_flag(true).with_policy(2);
  auto built = spec.build_json("{}");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, payload);
  // The spec has no secret parameter, so its payload is not sensitive.
  EXPECT_FALSE(built->is_sensitive());
  EXPECT_TRUE(spec.replay_flag());
  EXPECT_EQ(spec.policy(), 2);
}

TEST(ActionSpecBuild, ComputedPayloadReadsTheArguments) {
  struct Row {
    std::string args;
    std::string json;
  };
  // The third row shows that an extra argument is ignored and that quotes are escaped again when
  // the builder dumps the payload, while non-ASCII text passes through unchanged.
  const std::vector<Row> rows = {
      {R"({"value":"nice video"})", R"({"Reply":"nice video"})"},
      {R"({})", R"({"Reply":""})"},  // a missing argument is the payload's to handle
      {R"({"other":"x","value":"ünïcödé \"quoted\""})", R"({"Reply":"ünïcödé \"quoted\""})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    // reply_spec is rebuilt for each row, so no state carries over between rows.
    auto built = reply_spec().build_json(row.args);
    ASSERT_TRUE(built.has_value()) << built.error().display();
    EXPECT_EQ(built->key(), "test.action");
    EXPECT_EQ(built->json(), row.json);
  }
}

TEST(ActionSpecBuild, RefusesArgumentsThatBreakTheParameters) {
  struct Row {
    std::string args;
    ActionError::Kind kind;
    std::string display;
  };
  // 65 ASCII characters: one more than maxLength allows.
  const std::string long_invite(65, 'x');
  // 64 characters of two bytes each: within maxLength although 128 bytes long.
  const std::string wide_invite = [] {
    std::string text;
    for (int i = 0; i < 64; ++i) text += "é";
    return text;
  }();
  // Arguments that are not a JSON object, including unparseable text, share one Decode message; 40
  // nested arrays exceed the depth limit; a wrong type and both length bounds are Refused and name
  // the parameter.
  const std::vector<Row> rows = {
      {"[]", ActionError::Kind::Decode, "could not decode action `pair`: action arguments must be a JSON object"},
      {"not json", ActionError::Kind::Decode, "could not decode action `pair`: action arguments must be a JSON object"},
      {std::string(40, '[') + std::string(40, ']'), ActionError::Kind::Decode,
       "could not decode action `pair`: action arguments are nested too deeply"},
      {R"({"invite":42})", ActionError::Kind::Refused, "action refused: argument \"invite\" must be text"},
      {R"({"invite":""})", ActionError::Kind::Refused,
       "action refused: argument \"invite\" is shorter than 1 characters"},
      {R"({"invite":")" + long_invite + R"("})", ActionError::Kind::Refused,
       "action refused: argument \"invite\" is longer than 64 characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.substr(0, 40));
    auto built = pair_spec().build_json(row.args);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind(), row.kind);
    EXPECT_EQ(built.error().display(), row.display);
  }
  // 64 characters of two bytes each: 128 bytes, yet accepted, because the bound counts characters.
  EXPECT_TRUE(pair_spec().build_json(nlohmann::json{{"invite", wide_invite}}.dump()).has_value());
}

TEST(ActionSpecBuild, SecretArgumentsNeverShowOutsideThePayload) {
  const ActionSpec spec = pair_spec();
  auto built = spec.build_json(nlohmann::json{{"invite", INVITE}}.dump());
  ASSERT_TRUE(built.has_value());
  // The secret reaches the payload verbatim; it is hidden only in what is displayed.
  EXPECT_NE(built->json().find(INVITE), std::string::npos);  // the operation itself needs it
  EXPECT_TRUE(built->is_sensitive());
  // Debug text for a sensitive payload keeps the key but replaces the json.
  EXPECT_EQ(built->debug(), R"(EncodedAction { key: "zuno.operation", json: <redacted> })");

  // A refused secret names the parameter only.
  const std::string too_long = std::string(INVITE) + std::string(64, 'z');
  // The invite plus 64 more characters exceeds maxLength, so the refusal takes the length path
  // while holding the secret.
  auto refused = spec.build_json(nlohmann::json{{"invite", too_long}}.dump());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display().find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(refused.error().debug().find("c2VjcmV0"), std::string::npos);
  // So does a malformed argument object holding one.
  auto malformed = spec.build_json(std::string(R"({"invite":")") + INVITE + "\",}");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().display().find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(spec.debug().find("c2VjcmV0"), std::string::npos);
}

TEST(ActionSpecBuild, PayloadErrorsAreHandedOn) {
  // A builder's own error comes back from build_json unchanged, as the equality check below
  // requires.
  const ActionSpec spec = ActionSpec::computed("share", "Copy share link", [](const ActionArgs&) {
    return ActionResult<EncodedAction>(action_fail(ActionError::encode("no JSON form")));
  });
  auto built = spec.build_json("{}");
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), ActionError::encode("no JSON form"));
}

TEST(ActionSpecDeclaration, KeepsFlagsContractAndDerivedInput) {
  const ActionSpec pair = pair_spec();
  EXPECT_TRUE(pair.is_privileged());
  EXPECT_FALSE(pair.is_destructive());
  // Kind and namespace come from with_operation(1, "zuno.operation").
  EXPECT_EQ(pair.operation_kind(), std::optional<std::uint8_t>(1));
  EXPECT_EQ(pair.operation_namespace(), std::optional<std::string>("zuno.operation"));
  EXPECT_TRUE(pair.has_secret_params());
  ASSERT_TRUE(pair.input_schema().has_value());
  // The derived schema is an object with one string property carrying the description and both
  // bounds; it has no marking for the secret.
  EXPECT_EQ(*pair.input_schema(),
            R"({"type":"object","properties":{"invite":{"type":"string","description":"pairing invite",)"
            R"("minLength":1,"maxLength":64}}})");

  // with_contract({}) gives a present but empty contract, unlike the spec below, which has none at
  // all.
  const ActionSpec queue = ActionSpec::fixed("queue", "Add to queue", EncodedAction("k", "{}")).with_contract({});
  ASSERT_TRUE(queue.contract().has_value());
  EXPECT_TRUE(queue.contract()->empty());
  EXPECT_FALSE(ActionSpec::fixed("open", "Open", EncodedAction("k", "{}")).contract().has_value());

  // unavailable stores a code and a reason, and makes is_available false.
  const ActionSpec download = ActionSpec::fixed("download", "Download video", EncodedAction("k", "{}"))
                                  .unavailable("download_storage_unavailable", "no storage")
                                  .with_description("Download it");
  EXPECT_FALSE(download.is_available());
  EXPECT_EQ(download.unavailable_reason(), (UnavailableReason{"download_storage_unavailable", "no storage"}));
  EXPECT_EQ(download.description(), std::optional<std::string>("Download it"));
}

TEST(EnforceOperationType, PassesOnlyPayloadsOfTheNamespace) {
  struct Row {
    std::string key;
    std::string operation_namespace;
    bool passes;
  };
  // Only an exact key match passes: a longer key that starts with the namespace, and an empty key,
  // are refused.
  const std::vector<Row> rows = {
      {"zuno.operation", "zuno.operation", true},
      {"zuno.action", "zuno.operation", false},
      {"zuno.operation.extra", "zuno.operation", false},
      {"", "zuno.operation", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // The payload is marked sensitive, so the refusal text must not carry its json.
    const EncodedAction payload = EncodedAction(row.key, R"({"PairDevice":{"invite":"s3cr3t"}})").sensitive();
    auto enforced = enforce_operation_type(payload, row.operation_namespace);
    EXPECT_EQ(enforced.has_value(), row.passes);
    if (row.passes) {
      EXPECT_EQ(*enforced, payload);
    } else {
      EXPECT_EQ(enforced.error().kind(), ActionError::Kind::Refused);
      EXPECT_EQ(enforced.error().display().find("s3cr3t"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vesk_actions
