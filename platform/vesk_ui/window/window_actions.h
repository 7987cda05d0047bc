#pragma once
// vesk_ui::window: what the window does with the control invocations a widget tree queues.
// Implements: available_bindings() (every available action of the resources an application publishes, with
// their children, which the window passes down through refresh_control_action_availability after each
// rebuild) and route_invocation(): authorize_invocation() first; an action published with an operation kind
// and namespace then goes to the root's execute_operation (its payload checked against that namespace); any
// other action is decoded through the application's registry and replayed into the shared document through
// its hook. Failures are logged under "vesk_ui::window" ("control invocation failed", fields resource, action
// and error), never returned: the user's click has no one else to report to.
// Leaves out: invocations from outside the window (they come through the desktop's action service).
//
// UI thread only.

#include <string_view>
#include <vector>

#include "platform/vesk_actions/action_registry.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_actions/resource.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::window {

widget::AvailableBindings available_bindings(const std::vector<vesk_actions::Resource>& resources);

// `document` may be null (the window has no shared document); actions that need one then fail.
void route_invocation(widget::Widget& root, const vesk_actions::ActionRegistry& registry,
                      widget::DocumentHook* document, std::string_view app_id,
                      const vesk_actions::ControlInvocation& invocation);

}  // namespace vesk_ui::window
