/*
 * Turns an application's typed action into one committed document change. typed_dispatch() encodes
 * the action to JSON under the key and marks secret-carrying payloads sensitive. It lets the
 * bound-dispatch layer record its state, stamps the request with the document's actor, replays the
 * action through the hook and reports the outcome. dispatch_with_context() wraps this, logging
 * failures and keeping the heads from before the first dispatch as the pending request until
 * take_pending_request() removes them. dispatch_typed() only passes the outcome back.
 */
#include "platform/vesk_ui/widget/action_host.h"

#include "lib/base/log.h"
#include "lib/base/secret.h"
#include "platform/vesk_actions/humanize_identifier.h"

namespace vesk_ui {

namespace {

// Logs never receive the text of an action that carries a secret.
std::string action_log_text(const vesk_actions::TypedAction& action) {
  return action.carries_secret() ? std::string("<redacted>") : action.debug_text();
}

}  // namespace

vesk_actions::ActionContext ActionHost::new_request(std::string app_id, std::string source_label,
                                                    const vesk_actions::TypedAction& action) {
  // Stays "Update" when the action cannot be encoded; a secret action's JSON is wiped once the
  // title has been taken from it.
  std::string title = "Update";
  if (zuno::Result<std::string> json = action.to_json(); json.has_value()) {
    title = vesk_actions::action_title(*json);
    if (action.carries_secret()) zuno::wipe(*json);
  }
  return vesk_actions::ActionContext{std::move(app_id), std::move(source_label), std::move(title), {}};
}

vesk_actions::ActionResult<vesk_actions::EncodedAction> ActionHost::typed_dispatch(
    widget::DocumentHook& document, std::string_view key, const vesk_actions::TypedAction& action,
    const std::optional<vesk_actions::ActionContext>& request) {
  zuno::Result<std::string> json = action.to_json();
  if (!json.has_value()) return vesk_actions::action_fail(vesk_actions::ActionError::encode(json.error().message()));
  vesk_actions::EncodedAction payload(std::string(key), std::move(*json));
  if (action.carries_secret()) payload = std::move(payload).sensitive();

  std::optional<TypedActionRecord> record;
  // A layer may decline to record; only a recorded dispatch is reported, and it is reported on
  // failure as well as on success.
  if (m_bound) record = m_bound->typed_action_before(document, payload);

  std::optional<vesk_actions::ActionContext> context;
  if (request) context = request->enriched_by(document.actor());
  vesk_actions::ActionResult<void> outcome = document.dispatch(payload, action, context);

  if (record && m_bound) m_bound->report_typed_action(*record, outcome);
  if (!outcome.has_value()) return vesk_actions::action_fail(std::move(outcome).error());
  return payload;
}

void ActionHost::dispatch_with_context(widget::DocumentHook& document, std::string_view key,
                                       const vesk_actions::TypedAction& action,
                                       const std::optional<vesk_actions::ActionContext>& request) {
  // The heads are read before dispatching, so the pending request names the state before this
  // change.
  std::vector<widget::ChangeHash> heads_before = document.heads();
  vesk_actions::ActionResult<vesk_actions::EncodedAction> dispatched = typed_dispatch(document, key, action, request);
  if (!dispatched.has_value()) {
    zuno::log::warn(m_log_target, "action dispatch failed",
                    {{"error", dispatched.error().display()}, {"action", action_log_text(action)}});
    return;
  }
  m_last_action = std::move(*dispatched);
  // A request already pending keeps its earlier heads: two dispatches before
  // take_pending_request() yield the heads from before the first one.
  if (!m_pending_request) m_pending_request = std::move(heads_before);
}

vesk_actions::ActionResult<void> ActionHost::dispatch_typed(widget::DocumentHook& document, std::string_view key,
                                                            const vesk_actions::TypedAction& action,
                                                            const std::optional<vesk_actions::ActionContext>& request) {
  vesk_actions::ActionResult<vesk_actions::EncodedAction> dispatched = typed_dispatch(document, key, action, request);
  if (!dispatched.has_value()) return vesk_actions::action_fail(std::move(dispatched).error());
  return {};
}

std::optional<std::vector<widget::ChangeHash>> ActionHost::take_pending_request() {
  std::optional<std::vector<widget::ChangeHash>> pending = std::move(m_pending_request);
  // The reset is needed because a moved-from optional still holds a value.
  m_pending_request.reset();
  return pending;
}

std::string ActionHost::debug() const {
  std::string text = "ActionHost { last_action: ";
  text += m_last_action ? "Some(" + m_last_action->debug() + ")" : std::string("None");
  text += ", pending_request: ";
  text += m_pending_request ? "Some(" + std::to_string(m_pending_request->size()) + " heads)" : std::string("None");
  text += " }";
  return text;
}

}  // namespace vesk_ui
