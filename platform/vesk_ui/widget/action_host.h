#pragma once
// vesk_ui::ActionHost: the toolkit's dispatcher of an application's typed actions into a document.
// Implements: new_request() (the dispatch request of one action: application id, source label and a title
// humanised from the action's variant name, "Update" when it has none); typed dispatch (encode under the key,
// the bound-dispatch layer's before/report calls, the actor id added to the request, the replay through the
// document's hook); dispatch_with_context(), which logs a failure as "action dispatch failed" and remembers the
// last action and the pending request; dispatch_typed(), which returns the failure; take_pending_request(); and
// BoundDispatch, the observer interface that the host asks before and tells after each typed dispatch.
// Leaves out: the document itself, which the host reaches only through its DocumentHook (the hook's owner
// replays the action through the platform executor); persistence, which the window system does after a
// pending request.
//
// Owned by the application object, used on the UI thread, never re-entered.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_actions/action_context.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/encoded_action.h"
#include "platform/vesk_actions/replayable_action.h"
#include "platform/vesk_ui/widget/document_hook.h"

namespace vesk_ui {

// What an observer of typed dispatches keeps between the two calls.
struct TypedActionRecord {
  std::string key;
  std::vector<widget::ChangeHash> heads_before;
};

// The bound-dispatch layer: asked before each typed dispatch, with the document the action is about to change
// (it may decline to record it), and told the outcome of every dispatch it recorded.
class BoundDispatch {
 public:
  virtual ~BoundDispatch() = default;
  virtual std::optional<TypedActionRecord> typed_action_before(const widget::DocumentHook& document,
                                                               const vesk_actions::EncodedAction& payload) = 0;
  virtual void report_typed_action(const TypedActionRecord& record,
                                   const vesk_actions::ActionResult<void>& outcome) = 0;
};

class ActionHost {
 public:
  // An empty host: no last action, no pending request, no bound-dispatch layer.
  ActionHost() = default;
  // A host whose dispatch failures are logged under `log_target` (the application passes its own target).
  explicit ActionHost(std::string log_target) : m_log_target(std::move(log_target)) {}

  // The dispatch request of `action`: the title is humanize_identifier() of its variant name, taken from its
  // JSON form (the key of a one-key object or a bare string), else "Update".
  static vesk_actions::ActionContext new_request(std::string app_id, std::string source_label,
                                                 const vesk_actions::TypedAction& action);

  void set_bound_dispatch(std::shared_ptr<BoundDispatch> layer) { m_bound = std::move(layer); }

  // Dispatches and logs a failure (warning "action dispatch failed", fields error and action) instead of
  // returning it. After a success the encoded action becomes the last action and, when no request is pending,
  // the document's heads from before this dispatch become the pending request.
  void dispatch_with_context(widget::DocumentHook& document, std::string_view key,
                             const vesk_actions::TypedAction& action,
                             const std::optional<vesk_actions::ActionContext>& request);
  // Dispatches and returns the outcome; keeps nothing.
  vesk_actions::ActionResult<void> dispatch_typed(widget::DocumentHook& document, std::string_view key,
                                                  const vesk_actions::TypedAction& action,
                                                  const std::optional<vesk_actions::ActionContext>& request);

  // The heads recorded before the first successful dispatch since the last call; none when nothing was
  // dispatched since. Leaves no pending request behind.
  std::optional<std::vector<widget::ChangeHash>> take_pending_request();
  const std::optional<vesk_actions::EncodedAction>& last_action() const { return m_last_action; }

  // ActionHost { last_action: …, pending_request: … }; an action with secret material shows redacted.
  std::string debug() const;

 private:
  vesk_actions::ActionResult<vesk_actions::EncodedAction> typed_dispatch(
      widget::DocumentHook& document, std::string_view key, const vesk_actions::TypedAction& action,
      const std::optional<vesk_actions::ActionContext>& request);

  std::string m_log_target = "vesk_ui::action_host";
  std::shared_ptr<BoundDispatch> m_bound;
  std::optional<vesk_actions::EncodedAction> m_last_action;
  std::optional<std::vector<widget::ChangeHash>> m_pending_request;
};

}  // namespace vesk_ui
