#pragma once
// vesk_actions::ControlInvocation: one activation of a bound control, waiting to be carried out.
// Implements: the resource id, action id and encoded action of the invocation; where it came from
// (InvocationOrigin); the privileged and destructive marks of the action it invokes; authorize_invocation().
// Leaves out: routing; the window system hands the payload to the executor or to the window's operation
// handler after authorize_invocation() let it through.
//
// Privileged and destructive actions run only when the user asked for them inside the window: a control, a
// key or a menu. An invocation from any other origin is refused before its payload is looked at.

#include <cstdint>
#include <string>

#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/encoded_action.h"

namespace vesk_actions {

enum class InvocationOrigin : std::uint8_t {
  Control,   // a bound control of the window (click, tap, accessibility action)
  Key,       // a keyboard shortcut of the window
  Menu,      // a menu or the command palette of the window
  External,  // anything from outside the window
};

// True for the origins inside the window: Control, Key and Menu.
bool is_window_origin(InvocationOrigin origin);
const char* origin_name(InvocationOrigin origin);

struct ControlInvocation {
  std::string resource_id;
  std::string action_id;
  EncodedAction action;
  InvocationOrigin origin = InvocationOrigin::Control;
  bool privileged = false;
  bool destructive = false;

  // ControlInvocation { resource_id: …, action_id: …, action: EncodedAction { … }, origin: Control }; a sensitive
  // action shows its JSON as <redacted>.
  std::string debug() const;
  bool operator==(const ControlInvocation&) const = default;
};

// The invocation's payload when the invocation may run: always for an ordinary action, and for a privileged or
// destructive one only from a window origin; otherwise ActionError::Refused.
ActionResult<EncodedAction> authorize_invocation(const ControlInvocation& invocation);

}  // namespace vesk_actions
