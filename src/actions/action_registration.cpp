/*
 * Connects ZunoAction and ZunoOperation to the vesk action framework. ReplayableZunoAction wraps
 * one action and forwards its debug text, replay, replay flag and JSON to it, and
 * register_action_kind lets the registry rebuild such wrappers from JSON stored under PAYLOAD_KEY.
 * The dispatch functions wrap the document in a MergeableDocument and send the action through
 * ActionHost with a request naming its source: the interface for UI clicks, device-sync import for
 * imported actions. The remaining functions build ActionSpec entries and payload callbacks that
 * turn runtime arguments, such as reply text or a pairing invite, into encoded actions.
 */
#include "src/actions/action_registration.h"

#include "lib/base/secret.h"
#include "lib/base/strict_json.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/actions/library_document.h"

namespace zuno::actions {

namespace {

using vesk_actions::ActionError;
using vesk_actions::ActionResult;
using vesk_actions::EncodedAction;

// Argument names looked up in ActionArgs by the reply and pairing handlers; a missing argument
// becomes empty text.
constexpr std::string_view REPLY_ARGUMENT = "value";
constexpr std::string_view INVITE_ARGUMENT = "invite";

// Every ZunoAction payload is keyed by PAYLOAD_KEY, the same key register_action_kind registers
// its decoder under, so an encoded action can be decoded again.
EncodedAction encode_action(const ZunoAction& action) {
  return EncodedAction(std::string(ZunoAction::PAYLOAD_KEY), action.to_json());
}

}  // namespace

std::string ReplayableZunoAction::debug_text() const { return m_action.debug(); }

ActionResult<void> ReplayableZunoAction::replay(crdt::Document& document) const {
  return replay_action(m_action, document);
}

bool ReplayableZunoAction::replay_flag() const { return m_action.replay_flag(); }

Result<std::string> ReplayableZunoAction::to_json() const { return m_action.to_json(); }

void register_action_kind(vesk_actions::ActionRegistry& registry) {
  std::string key(ZunoAction::PAYLOAD_KEY);
  // The lambda captures its own copy of key, so the decoder outlives this call's local. A parse
  // failure becomes ActionError::decode tagged with that key; success wraps the parsed action for
  // replay.
  registry.register_decoder(
      key, [key](std::string_view json) -> ActionResult<std::unique_ptr<vesk_actions::ReplayableAction>> {
        json::Parsed<ZunoAction> action = parse_action_text(json);
        if (!action.has_value()) return vesk_actions::action_fail(ActionError::decode(key, action.error().to_error()));
        return std::make_unique<ReplayableZunoAction>(std::move(*action));
      });
}

vesk_actions::ActionContext action_request(std::string_view app_id, std::string_view source_label,
                                           const ZunoAction& action) {
  return vesk_ui::ActionHost::new_request(std::string(app_id), std::string(source_label), ReplayableZunoAction(action));
}

// This UI path uses dispatch_with_context and returns nothing, while the import path below uses
// dispatch_typed and hands its result back to the caller.
void dispatch_ui_action(vesk_ui::ActionHost& host, crdt::Document& document, std::string_view app_id,
                        const ZunoAction& action) {
  const ReplayableZunoAction typed(action);
  vesk_ui::persist::MergeableDocument hook(document);
  host.dispatch_with_context(
      hook, ZunoAction::PAYLOAD_KEY, typed,
      vesk_ui::ActionHost::new_request(std::string(app_id), std::string(SOURCE_INTERFACE), typed));
}

ActionResult<void> dispatch_imported_action(vesk_ui::ActionHost& host, crdt::Document& document,
                                            std::string_view app_id, const ZunoAction& action) {
  const ReplayableZunoAction typed(action);
  vesk_ui::persist::MergeableDocument hook(document);
  return host.dispatch_typed(
      hook, ZunoAction::PAYLOAD_KEY, typed,
      vesk_ui::ActionHost::new_request(std::string(app_id), std::string(SOURCE_DEVICE_SYNC_IMPORT), typed));
}

vesk_actions::ActionSpec zuno_action_spec(std::string id, std::string label, const ZunoAction& action) {
  return vesk_actions::ActionSpec::fixed(std::move(id), std::move(label), encode_action(action))
      .with_replay_flag(action.replay_flag());
}

ActionResult<vesk_actions::ActionSpec> operation_spec(std::string id, std::string label,
                                                      const ZunoOperation& operation) {
  // Operations are keyed by ZunoOperation::NAMESPACE rather than PAYLOAD_KEY, and the spec records
  // the operation's kind as a number under that namespace.
  EncodedAction payload(std::string(ZunoOperation::NAMESPACE), operation.to_json());
  return vesk_actions::ActionSpec::fixed(std::move(id), std::move(label), std::move(payload))
      .with_operation(static_cast<std::uint8_t>(operation.kind()), std::string(ZunoOperation::NAMESPACE));
}

EncodedAction reply_action_payload(std::string_view comment_key, std::string_view text) {
  // SetCommentReply is built positionally: the comment key, the id that reply_id derives from key
  // and text, the text itself, then true.
  return encode_action(
      ZunoAction::SetCommentReply{std::string(comment_key), reply_id(comment_key, text), std::string(text), true});
}

vesk_actions::ActionSpec::PayloadFn reply_payload_handler(std::string comment_key) {
  return [comment_key = std::move(comment_key)](const vesk_actions::ActionArgs& args) -> ActionResult<EncodedAction> {
    // A missing reply argument gives an empty reply rather than an error.
    return reply_action_payload(comment_key, args.text(REPLY_ARGUMENT).value_or(std::string_view()));
  };
}

EncodedAction pair_operation_payload(const vesk_actions::ActionArgs& args) {
  const std::string_view invite = args.text(INVITE_ARGUMENT).value_or(std::string_view());
  // The JSON form of PairDevice, written into one buffer reserved up front for the worst case (every byte
  // escaped as \u00XX) so that no reallocation leaves a partial copy of the invite in freed memory. The
  // EncodedAction takes the buffer over and wipes it.
  std::string json;
  // Example: a 10-byte invite reserves 92 bytes; the fixed wrapper {"PairDevice":{"invite":, the
  // two quotes and the closing }} take 28, under the 32 added.
  json.reserve(invite.size() * 6 + 32);
  json += "{\"PairDevice\":{\"invite\":";
  json::append_string(json, invite);
  json += "}}";
  return EncodedAction(std::string(ZunoOperation::NAMESPACE), std::move(json)).sensitive();
}

vesk_actions::ActionSpec::PayloadFn pair_payload_handler() {
  return [](const vesk_actions::ActionArgs& args) -> ActionResult<EncodedAction> {
    // The payload goes through enforce_operation_type with ZunoOperation::NAMESPACE, the same
    // namespace pair_operation_payload just set.
    return vesk_actions::enforce_operation_type(pair_operation_payload(args), ZunoOperation::NAMESPACE);
  };
}

ActionResult<vesk_actions::ControlInvocation> encode_bound_action(const vesk_actions::ActionBinding& binding) {
  // Every binding encoded here is marked with InvocationOrigin::Control as its origin.
  return binding.encode(vesk_actions::InvocationOrigin::Control);
}

}  // namespace zuno::actions
