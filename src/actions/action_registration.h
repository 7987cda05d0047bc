#pragma once
// Joins the library actions to the platform action system: the decoder registered under "zuno.action", the
// ZunoAction as the platform's replayable action, the dispatch requests and the two typed dispatch paths of
// library actions, the action specifications and payloads the resource tree publishes, and the encoding of a
// bound control's invocation.
//
// Everything here runs on the UI thread, except the registered decoder, which the platform may call wherever
// it decodes a stored or replicated action; it keeps no state besides its own copy of the key text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/crdt/document.h"
#include "platform/vesk_actions/action_args.h"
#include "platform/vesk_actions/action_binding.h"
#include "platform/vesk_actions/action_context.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/action_registry.h"
#include "platform/vesk_actions/action_spec.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_actions/encoded_action.h"
#include "platform/vesk_actions/replayable_action.h"
#include "src/actions/zuno_action.h"
#include "src/actions/zuno_operation.h"

namespace vesk_ui {
class ActionHost;
}

namespace zuno::actions {

// Source labels of dispatch requests: changes made in the interface, changes derived from what a paired device
// sent, and the owner-local history store.
inline constexpr std::string_view SOURCE_INTERFACE = "Zuno";
inline constexpr std::string_view SOURCE_DEVICE_SYNC_IMPORT = "Zuno device sync import";
inline constexpr std::string_view SOURCE_OWNER_HISTORY = "Zuno owner-local history";

// Payload key of the owner-local history actions.
inline constexpr std::string_view OWNER_HISTORY_ACTION_KEY = "zuno.owner-history.action";

// A ZunoAction as the platform replays and dispatches it: its debug text, replay_action into the shared
// library document, its replay flag and its JSON form.
class ReplayableZunoAction final : public vesk_actions::TypedAction {
 public:
  explicit ReplayableZunoAction(ZunoAction action) : m_action(std::move(action)) {}

  const ZunoAction& action() const { return m_action; }

  std::string debug_text() const override;
  vesk_actions::ActionResult<void> replay(crdt::Document& document) const override;
  bool replay_flag() const override;
  Result<std::string> to_json() const override;

 private:
  ZunoAction m_action;
};

// Registers under "zuno.action" the decoder of ZunoAction JSON texts. A text that does not parse is
// ActionError::Decode with the type id "zuno.action" and the JSON error as source. Replaces an earlier decoder
// under the same key.
void register_action_kind(vesk_actions::ActionRegistry& registry);

// The dispatch request of an action: the application id, the source label and the humanised variant name as
// title ("Set video liked").
vesk_actions::ActionContext action_request(std::string_view app_id, std::string_view source_label,
                                           const ZunoAction& action);

// Dispatches an action made in the interface (source "Zuno") into the shared document through the
// application's host. A failure is only logged by the host ("action dispatch failed"); after a success the host
// keeps the action and the pending request.
void dispatch_ui_action(vesk_ui::ActionHost& host, crdt::Document& document, std::string_view app_id,
                        const ZunoAction& action);
// Dispatches an action derived from what a paired device sent (source "Zuno device sync import") and returns
// the outcome; the caller logs a refusal and goes on.
vesk_actions::ActionResult<void> dispatch_imported_action(vesk_ui::ActionHost& host, crdt::Document& document,
                                                          std::string_view app_id, const ZunoAction& action);

// An action whose fixed payload is `action` under "zuno.action", recording the action's replay flag.
vesk_actions::ActionSpec zuno_action_spec(std::string id, std::string label, const ZunoAction& action);
// An action whose fixed payload is `operation` under "zuno.operation", declaring the operation's kind and the
// namespace "zuno.operation". An encoding failure is ActionError::Encode; the caller leaves the action out.
vesk_actions::ActionResult<vesk_actions::ActionSpec> operation_spec(std::string id, std::string label,
                                                                    const ZunoOperation& operation);

// SetCommentReply {comment_key, reply_id(comment_key, text), text, active: true} under "zuno.action": replying
// twice with the same text gives the same action, so the document keeps one reply.
vesk_actions::EncodedAction reply_action_payload(std::string_view comment_key, std::string_view text);
// The payload function of a comment's "reply" action: reply_action_payload of the argument "value" (missing
// counts as empty).
vesk_actions::ActionSpec::PayloadFn reply_payload_handler(std::string comment_key);

// PairDevice with the argument "invite" (missing: empty) under "zuno.operation". The invite is a pairing secret:
// the payload is marked sensitive, and no copy of the invite is left behind in the clear.
vesk_actions::EncodedAction pair_operation_payload(const vesk_actions::ActionArgs& args);
// The payload function of the "pair" action: pair_operation_payload, checked to be of the namespace
// "zuno.operation" before it is used.
vesk_actions::ActionSpec::PayloadFn pair_payload_handler();

// The invocation of a bound control: its resource and action ids, and the payload that the action's
// ActionSpec builds from the arguments the binding supplies (or the error of that build).
vesk_actions::ActionResult<vesk_actions::ControlInvocation> encode_bound_action(
    const vesk_actions::ActionBinding& binding);

}  // namespace zuno::actions
