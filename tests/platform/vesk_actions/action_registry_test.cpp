/*
 * Tests ActionRegistry, which maps a type key to a decoder function and decodes JSON through the
 * decoder registered under that key, and ActionError, whose kinds each have a display text, a
 * debug text and possibly a source error. Registering under a key that already has a decoder
 * replaces it and hands back the old decoder. A decode either yields a non-null action or an error
 * that carries the key as its type_id. An unknown key gives UnknownType, and every failure inside
 * a known decoder gives Decode.
 */
#include "platform/vesk_actions/action_registry.h"

#include <gtest/gtest.h>

#include "platform/vesk_actions/encoded_action.h"
#include "tests/platform/vesk_actions/test_actions.h"

namespace vesk_actions {
namespace {

using testing::decode_test_action;
using testing::TEST_KEY;
using testing::TestAction;

// Builds a decoder that ignores its JSON input and always yields a SetFlag action keyed by debug,
// so two such decoders can be told apart by the debug_text of what they return.
ActionDecoder decoder_returning(std::string debug) {
  // The capture is by value, so the decoder keeps its own copy of the text after decoder_returning
  // returns.
  return [debug](std::string_view) -> ActionResult<std::unique_ptr<ReplayableAction>> {
    return std::make_unique<TestAction>(TestAction::set_flag(debug, true));
  };
}

TEST(ActionRegistry, RegisteringAgainReplacesTheDecoderAndHandsBackThePreviousOne) {
  ActionRegistry registry;
  // The first registration under a key replaces nothing, so the optional it returns is empty.
  EXPECT_FALSE(registry.register_decoder(TEST_KEY, decoder_returning("first")).has_value());

  std::optional<ActionDecoder> previous = registry.register_decoder(TEST_KEY, decoder_returning("second"));
  ASSERT_TRUE(previous.has_value());
  // The handed-back decoder is the first one, still callable by the caller that drops it.
  EXPECT_EQ((*previous)("{}").value()->debug_text(), "SetFlag { key: \"first\", value: true }");

  // After the replacement, the second decoder is the one that answers for TEST_KEY.
  auto decoded = registry.decode(TEST_KEY, "{}");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ((*decoded)->debug_text(), "SetFlag { key: \"second\", value: true }");
}

TEST(ActionRegistry, DecodesThroughTheDecoderOfTheKey) {
  ActionRegistry registry;
  registry.register_decoder(TEST_KEY, decode_test_action);
  // The EncodedAction overload decodes through its key and json just as the two-argument form
  // does.
  auto decoded = registry.decode(EncodedAction(TEST_KEY, R"({"SetFlag":{"key":"liked","value":false}})"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ((*decoded)->debug_text(), "SetFlag { key: \"liked\", value: false }");
  // TestAction reports replay_flag as true for SetFlag only.
  EXPECT_TRUE((*decoded)->replay_flag());
}

TEST(ActionRegistry, DecodeFailures) {
  ActionRegistry registry;
  registry.register_decoder(TEST_KEY, decode_test_action);
  // A decoder that throws must not escape decode: the rows expect a Decode error carrying the
  // exception's message.
  registry.register_decoder("throws", [](std::string_view) -> ActionResult<std::unique_ptr<ReplayableAction>> {
    throw std::runtime_error("decoder blew up");
  });
  // A decoder that succeeds with a null pointer is turned into a Decode error, so a successful
  // decode never yields null.
  registry.register_decoder("null", [](std::string_view) -> ActionResult<std::unique_ptr<ReplayableAction>> {
    return std::unique_ptr<ReplayableAction>();
  });

  struct Row {
    std::string key;
    std::string json;
    ActionError::Kind kind;
    std::string display;
  };
  // Only an unregistered key gives UnknownType; the decoder's own refusal, a throw and a null
  // result are all Decode, and every row keeps the key as type_id.
  const std::vector<Row> rows = {
      {"other.action", R"("Refuse")", ActionError::Kind::UnknownType, "unknown action type `other.action`"},
      {TEST_KEY, R"({"SetFlag":{"key":"a"}})", ActionError::Kind::Decode,
       "could not decode action `test.action`: missing field `value`"},
      {TEST_KEY, "not json", ActionError::Kind::Decode, "could not decode action `test.action`: invalid JSON"},
      {"throws", "{}", ActionError::Kind::Decode, "could not decode action `throws`: decoder blew up"},
      {"null", "{}", ActionError::Kind::Decode, "could not decode action `null`: the decoder returned no action"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + " " + row.json);
    auto decoded = registry.decode(row.key, row.json);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), row.kind);
    EXPECT_EQ(decoded.error().type_id(), row.key);
    EXPECT_EQ(decoded.error().display(), row.display);
  }
}

TEST(ActionError, DisplayDebugAndSource) {
  struct Row {
    ActionError error;
    std::string display;
    std::string debug;
    std::optional<std::string> source;
  };
  // Each row pairs a factory with its display text, debug text and the message of source(); only
  // the automerge and decode errors keep a source.
  const std::vector<Row> rows = {
      {ActionError::automerge(zuno::Error("object is not a map")), "document error: object is not a map",
       R"(Automerge("object is not a map"))", "object is not a map"},
      {ActionError::unknown_type("x.y"), "unknown action type `x.y`", R"(UnknownType("x.y"))", std::nullopt},
      {ActionError::decode("zuno.action", zuno::Error("missing field `index`")),
       "could not decode action `zuno.action`: missing field `index`",
       R"(Decode { type_id: "zuno.action", source: "missing field `index`" })", "missing field `index`"},
      {ActionError::encode("no JSON form"), "could not encode action: no JSON form", R"(Encode("no JSON form"))",
       std::nullopt},
      {ActionError::refused("unsupported preferred quality: 4k"), "action refused: unsupported preferred quality: 4k",
       R"(Refused("unsupported preferred quality: 4k"))", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.display);
    EXPECT_EQ(row.error.display(), row.display);
    EXPECT_EQ(row.error.debug(), row.debug);
    // to_error converts to the general error type, and its message is exactly the display text.
    EXPECT_EQ(row.error.to_error().message(), row.display);
    if (row.source) {
      ASSERT_NE(row.error.source(), nullptr);
      EXPECT_EQ(row.error.source()->message(), *row.source);
    } else {
      EXPECT_EQ(row.error.source(), nullptr);
    }
  }
}

}  // namespace
}  // namespace vesk_actions
