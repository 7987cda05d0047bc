/*
 * Works out which published actions a widget tree can currently bind, and carries out the control
 * invocations the tree queues. Both jobs walk the resources depth-first, children after their
 * parent. route_invocation authorizes the invocation and then looks up its spec. The spec decides
 * whether the root widget runs the action as an operation or the shared document dispatches it.
 * Every failure is logged rather than returned.
 */
#include "platform/vesk_ui/window/window_actions.h"

#include <string>

#include "lib/base/log.h"

namespace vesk_ui::window {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::window";
// The source label of changes made through the window's own controls.
constexpr std::string_view CONTROL_SOURCE = "Vesk";

// Records each available action of `resource` under that resource's own id, then descends into its
// children, so nested actions keep their nested resource's id.
void collect(const vesk_actions::Resource& resource, widget::AvailableBindings& out) {
  for (const vesk_actions::ActionSpec& action : resource.actions()) {
    if (action.is_available()) out.insert(vesk_actions::ActionAddress{resource.id(), action.id()});
  }
  for (const vesk_actions::Resource& child : resource.children()) collect(child, out);
}

// A pre-order search that returns the first match. A resource whose id matches but which lacks the
// action does not end the search: its children and later siblings are still tried. Returns null
// when nothing matches.
const vesk_actions::ActionSpec* find_action(const std::vector<vesk_actions::Resource>& resources,
                                            std::string_view resource_id, std::string_view action_id) {
  for (const vesk_actions::Resource& resource : resources) {
    if (resource.id() == resource_id) {
      if (const vesk_actions::ActionSpec* action = resource.action(action_id)) return action;
    }
    if (const vesk_actions::ActionSpec* found = find_action(resource.children(), resource_id, action_id)) {
      return found;
    }
  }
  return nullptr;
}

void log_failure(const vesk_actions::ControlInvocation& invocation, const std::string& error) {
  zuno::log::warn(LOG_TARGET, "control invocation failed",
                  {{"resource", invocation.resource_id}, {"action", invocation.action_id}, {"error", error}});
}

}  // namespace

widget::AvailableBindings available_bindings(const std::vector<vesk_actions::Resource>& resources) {
  widget::AvailableBindings available;
  for (const vesk_actions::Resource& resource : resources) collect(resource, available);
  return available;
}

void route_invocation(widget::Widget& root, const vesk_actions::ActionRegistry& registry,
                      widget::DocumentHook* document, std::string_view app_id,
                      const vesk_actions::ControlInvocation& invocation) {
  auto payload = vesk_actions::authorize_invocation(invocation);
  if (!payload.has_value()) return log_failure(invocation, payload.error().display());

  // Kept as a local because `spec` points into these resources and is used until the end of the
  // function.
  const std::vector<vesk_actions::Resource> resources = root.action_resources();
  const vesk_actions::ActionSpec* spec = find_action(resources, invocation.resource_id, invocation.action_id);
  // Only a spec with both an operation kind and a namespace takes the operation path. An unknown
  // action (null spec), or one missing either value, falls through to the document.
  if (spec != nullptr && spec->operation_kind().has_value() && spec->operation_namespace().has_value()) {
    auto checked = vesk_actions::enforce_operation_type(std::move(*payload), *spec->operation_namespace());
    if (!checked.has_value()) return log_failure(invocation, checked.error().display());
    const widget::OperationAnswer answer =
        root.execute_operation(*spec->operation_kind(), *spec->operation_namespace(), checked->json());
    // An absent result means the widget reported nothing; only a present result holding an error
    // counts as a failure.
    if (answer.result.has_value() && !answer.result->has_value())
      return log_failure(invocation, answer.result->error());
    if (!answer.handled) log_failure(invocation, "no widget carried out the operation");
    return;
  }

  if (document == nullptr) return log_failure(invocation, "the window has no shared document");
  auto action = registry.decode(*payload);
  if (!action.has_value()) return log_failure(invocation, action.error().display());
  vesk_actions::ActionContext context;
  context.app_id = std::string(app_id);
  context.source = std::string(CONTROL_SOURCE);
  // Without a published spec, the raw action id serves as the title.
  context.title = spec != nullptr ? spec->label() : invocation.action_id;
  auto outcome = document->dispatch(*payload, **action, context);
  if (!outcome.has_value()) log_failure(invocation, outcome.error().display());
}

}  // namespace vesk_ui::window
