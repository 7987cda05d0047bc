/*
 * TestAction implements TypedAction over a variant of four cases, and decode_test_action is the
 * decoder the tests register under TEST_KEY to turn the JSON form back into a TestAction. replay
 * writes into the "test" map, which it creates first, so even a refused replay leaves writes for
 * the executor to roll back. The decoder accepts only the SetFlag and Refuse forms; Pair, which
 * to_json can write, comes back as an unknown variant.
 */
#pragma once
// A small action kind for the action service tests, written in the externally tagged JSON form that the
// applications use: {"SetFlag":{"key":"a","value":true}}, "Refuse", {"Pair":{"invite":"…"}}, "Unencodable".
//
// SetFlag writes a boolean under the root map "test"; Refuse writes a value and then refuses, so a test can see
// that the partial write is rolled back; Pair carries a secret and writes "paired" when the secret starts with
// "grayjay://", else refuses; Unencodable cannot be written as JSON.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/crdt/document.h"
#include "platform/vesk_actions/action_registry.h"
#include "platform/vesk_actions/replayable_action.h"

namespace vesk_actions::testing {

// The key the tests register decode_test_action under, and the type id in its Decode errors.
inline constexpr const char* TEST_KEY = "test.action";

class TestAction : public TypedAction {
 public:
  struct SetFlag {
    std::string key;
    bool value = false;
  };
  struct Refuse {};
  struct Pair {
    std::string invite;
  };
  struct Unencodable {};
  using Variant = std::variant<SetFlag, Refuse, Pair, Unencodable>;

  // Explicit, so a bare variant never converts into a TestAction without being asked.
  explicit TestAction(Variant variant) : m_variant(std::move(variant)) {}
  static TestAction set_flag(std::string key, bool value) { return TestAction(SetFlag{std::move(key), value}); }
  static TestAction refuse() { return TestAction(Refuse{}); }
  static TestAction pair(std::string invite) { return TestAction(Pair{std::move(invite)}); }
  static TestAction unencodable() { return TestAction(Unencodable{}); }

  // Each case is formatted in the exact text the registry tests compare literally.
  std::string debug_text() const override {
    if (const auto* set = std::get_if<SetFlag>(&m_variant)) {
      return "SetFlag { key: \"" + set->key + "\", value: " + (set->value ? "true" : "false") + " }";
    }
    if (const auto* pair = std::get_if<Pair>(&m_variant)) return "Pair { invite: \"" + pair->invite + "\" }";
    if (std::holds_alternative<Refuse>(m_variant)) return "Refuse";
    return "Unencodable";
  }

  ActionResult<void> replay(zuno::crdt::Document& document) const override {
    // The map is ensured before any case is examined, so a refusing case has already written to
    // the document.
    zuno::Result<zuno::crdt::ObjId> map = document.ensure_map(zuno::crdt::ObjId::root(), "test");
    if (!map.has_value()) return action_fail(ActionError::automerge(map.error()));
    if (const auto* set = std::get_if<SetFlag>(&m_variant)) {
      zuno::Result<void> put = document.put(*map, set->key, set->value);
      if (!put.has_value()) return action_fail(ActionError::automerge(put.error()));
      return {};
    }
    if (std::holds_alternative<Refuse>(m_variant)) {
      zuno::Result<void> put = document.put(*map, "partial", true);
      if (!put.has_value()) return action_fail(ActionError::automerge(put.error()));
      // The "partial" write is made before the refusal, which is what lets the executor tests
      // prove it is rolled back.
      return action_fail(ActionError::refused("test action refused"));
    }
    if (const auto* pair = std::get_if<Pair>(&m_variant)) {
      // rfind at position 0 tests for the prefix only, without scanning the rest of the invite.
      if (pair->invite.rfind("grayjay://", 0) != 0) return action_fail(ActionError::refused("not an invite"));
      zuno::Result<void> put = document.put(*map, "paired", true);
      if (!put.has_value()) return action_fail(ActionError::automerge(put.error()));
      return {};
    }
    // Only Unencodable reaches this line.
    return action_fail(ActionError::refused("not replayable"));
  }

  bool replay_flag() const override { return std::holds_alternative<SetFlag>(m_variant); }

  // Refuse is written as a bare JSON string, the form the decoder compares against; Unencodable
  // fails with no JSON at all.
  zuno::Result<std::string> to_json() const override {
    if (const auto* set = std::get_if<SetFlag>(&m_variant)) {
      return nlohmann::json{{"SetFlag", {{"key", set->key}, {"value", set->value}}}}.dump();
    }
    if (const auto* pair = std::get_if<Pair>(&m_variant)) {
      return nlohmann::json{{"Pair", {{"invite", pair->invite}}}}.dump();
    }
    if (std::holds_alternative<Refuse>(m_variant)) return std::string("\"Refuse\"");
    return zuno::fail("Unencodable has no JSON form");
  }

  // True only for Pair, the one case that holds an invite.
  bool carries_secret() const override { return std::holds_alternative<Pair>(m_variant); }

  const Variant& variant() const { return m_variant; }

 private:
  Variant m_variant;
};

// Parses the JSON form above; anything else is ActionError::Decode under TEST_KEY.
inline ActionResult<std::unique_ptr<ReplayableAction>> decode_test_action(std::string_view json) {
  // Wraps each reason as a Decode error under TEST_KEY, shown as "could not decode action
  // `test.action`: " followed by the reason.
  auto refuse = [](std::string why) { return action_fail(ActionError::decode(TEST_KEY, zuno::Error(std::move(why)))); };
  // With exceptions turned off, invalid input yields a discarded value instead of throwing.
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded()) return refuse("invalid JSON");
  if (parsed == "Refuse") return std::make_unique<TestAction>(TestAction::refuse());
  // Exactly one key is required, so an object with SetFlag and any other key falls through to
  // unknown variant.
  if (parsed.is_object() && parsed.size() == 1 && parsed.contains("SetFlag")) {
    const nlohmann::json& fields = parsed["SetFlag"];
    if (!fields.is_object() || !fields.contains("key") || !fields["key"].is_string()) {
      return refuse("missing field `key`");
    }
    // A present but non-boolean value is reported as a missing field too.
    if (!fields.contains("value") || !fields["value"].is_boolean()) return refuse("missing field `value`");
    return std::make_unique<TestAction>(
        TestAction::set_flag(fields["key"].get<std::string>(), fields["value"].get<bool>()));
  }
  // Arrays, numbers, other strings and the Pair form all end here.
  return refuse("unknown variant");
}

}  // namespace vesk_actions::testing
