/*
 * Classifies where an invocation came from and gates privileged or destructive invocations on that
 * origin. authorize_invocation() looks only at the invocation's flags and origin, never at the
 * payload's contents, and the executor calls it before decoding anything.
 */
#include "platform/vesk_actions/control_invocation.h"

#include "lib/base/text_format.h"

namespace vesk_actions {

bool is_window_origin(InvocationOrigin origin) {
  switch (origin) {
    case InvocationOrigin::Control:
    case InvocationOrigin::Key:
    case InvocationOrigin::Menu: return true;
    case InvocationOrigin::External: return false;
  }
  // An out-of-range origin value counts as outside the window, so such a value never unlocks a
  // privileged action.
  return false;
}

const char* origin_name(InvocationOrigin origin) {
  switch (origin) {
    case InvocationOrigin::Control: return "Control";
    case InvocationOrigin::Key: return "Key";
    case InvocationOrigin::Menu: return "Menu";
    case InvocationOrigin::External: return "External";
  }
  // The same out-of-range fallback as is_window_origin: an unknown value is named as External.
  return "External";
}

std::string ControlInvocation::debug() const {
  return "ControlInvocation { resource_id: " + zuno::debug_quote(resource_id) +
         ", action_id: " + zuno::debug_quote(action_id) + ", action: " + action.debug() +
         ", origin: " + origin_name(origin) + " }";
}

ActionResult<EncodedAction> authorize_invocation(const ControlInvocation& invocation) {
  // Ordinary actions pass from any origin; a destructive action from External is refused, while
  // one from Key passes.
  if ((invocation.privileged || invocation.destructive) && !is_window_origin(invocation.origin)) {
    return action_fail(
        ActionError::refused("privileged and destructive actions run only from a control, key or menu of the window"));
  }
  return invocation.action;
}

}  // namespace vesk_actions
