#pragma once
// vesk_actions::ActionBinding: a control's link to one action of one resource, with the source of the
// invocation's arguments.
// Implements: unit_for() (no arguments), static_json() (fixed arguments, kept in a wiping buffer), bindings
// with an argument callback, encode() into a ControlInvocation, and ControlBindingMetadata, the record a
// widget publishes for each of its bound controls.
// Leaves out: the backlog of invocations (vesk_ui::widget::ActionEmitter keeps it).
//
// A binding copies the action's ActionSpec, so it stays valid after the resource tree is dropped.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_actions/action_address.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/action_spec.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_actions/resource.h"

namespace vesk_actions {

class ActionBinding {
 public:
  // Returns the JSON argument object of one invocation as text.
  using ArgumentSource = std::function<std::string()>;

  // A binding to the action `action_id` of `resource`, invoked with the empty argument object. Refused when
  // the resource has no such action.
  static ActionResult<ActionBinding> unit_for(const Resource& resource, std::string_view action_id);
  // The same with fixed arguments (a JSON object text). The text is kept in a wiping buffer and never shown.
  static ActionResult<ActionBinding> static_json(const Resource& resource, std::string_view action_id,
                                                 std::string args_json);
  // A binding whose arguments come from `arguments` at each invocation.
  static ActionResult<ActionBinding> with_arguments(const Resource& resource, std::string_view action_id,
                                                    ArgumentSource arguments);

  const std::string& resource_id() const { return m_resource_id; }
  const std::string& action_id() const { return m_spec.id(); }
  const ActionSpec& spec() const { return m_spec; }
  ActionAddress address() const { return ActionAddress{m_resource_id, m_spec.id()}; }
  // The JSON argument object of the next invocation.
  std::string arguments() const;

  // The invocation of the bound action: its ids, build_json() of the arguments, the origin and the ActionSpec's
  // privileged and destructive marks. The argument text is wiped after use.
  ActionResult<ControlInvocation> encode(InvocationOrigin origin = InvocationOrigin::Control) const;

  // ActionBinding { resource_id: …, action_id: … }; arguments are never shown.
  std::string debug() const;

 private:
  ActionBinding(std::string resource_id, ActionSpec spec, ArgumentSource arguments)
      : m_resource_id(std::move(resource_id)), m_spec(std::move(spec)), m_arguments(std::move(arguments)) {}

  std::string m_resource_id;
  ActionSpec m_spec;
  ArgumentSource m_arguments;
};

// What a widget publishes about one of its bound controls.
struct ControlBindingMetadata {
  std::string control_id;
  std::string label;
  std::optional<ActionBinding> binding;

  // A record for `binding` under `control_id`, labelled with the action's label.
  static ControlBindingMetadata for_binding(std::string control_id, const ActionBinding& binding);
};

}  // namespace vesk_actions
