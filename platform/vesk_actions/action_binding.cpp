/*
 * Creates ActionBinding values only after checking that the resource offers the named action,
 * copying that action's ActionSpec into the binding. unit_for and static_json are shortcuts that
 * hand with_arguments a fixed argument source: "{}", or a shared wiping buffer holding the given
 * JSON. encode asks the source for the argument text, passes it to the spec's build_json, wipes
 * the text and wraps the result with the ids, origin and the spec's privileged and destructive
 * marks into a ControlInvocation. ControlBindingMetadata pairs a control id with a binding and the
 * action's label.
 */
#include "platform/vesk_actions/action_binding.h"

#include "lib/base/secret.h"
#include "lib/base/text_format.h"

namespace vesk_actions {

namespace {

ActionResult<const ActionSpec*> find_action(const Resource& resource, std::string_view action_id) {
  if (const ActionSpec* spec = resource.action(action_id)) return spec;
  return action_fail(ActionError::refused("resource " + zuno::debug_quote(resource.id()) + " has no action " +
                                          zuno::debug_quote(action_id)));
}

}  // namespace

ActionResult<ActionBinding> ActionBinding::unit_for(const Resource& resource, std::string_view action_id) {
  return with_arguments(resource, action_id, [] { return std::string("{}"); });
}

ActionResult<ActionBinding> ActionBinding::static_json(const Resource& resource, std::string_view action_id,
                                                       std::string args_json) {
  // The buffer is shared through the pointer, so every copy of the binding reads the same wiping
  // storage; the caller's text is wiped once copied.
  auto stored = std::make_shared<const zuno::SecretText>(std::string_view(args_json));
  zuno::wipe(args_json);
  return with_arguments(resource, action_id, [stored] { return std::string(stored->view()); });
}

ActionResult<ActionBinding> ActionBinding::with_arguments(const Resource& resource, std::string_view action_id,
                                                          ArgumentSource arguments) {
  ActionResult<const ActionSpec*> spec = find_action(resource, action_id);
  if (!spec.has_value()) return action_fail(std::move(spec).error());
  // The first dereference takes the found pointer out of the result, the second the ActionSpec,
  // which the binding copies.
  return ActionBinding(resource.id(), **spec, std::move(arguments));
}

// An empty argument source passed to with_arguments reads as the empty object.
std::string ActionBinding::arguments() const { return m_arguments ? m_arguments() : std::string("{}"); }

ActionResult<ControlInvocation> ActionBinding::encode(InvocationOrigin origin) const {
  std::string args = arguments();
  ActionResult<EncodedAction> action = m_spec.build_json(args);
  // Wiped before the result is checked, so the text is erased on failure too.
  zuno::wipe(args);
  if (!action.has_value()) return action_fail(std::move(action).error());
  // The marks come from the copied spec, not from the resource.
  return ControlInvocation{m_resource_id,          m_spec.id(), std::move(*action), origin, m_spec.is_privileged(),
                           m_spec.is_destructive()};
}

std::string ActionBinding::debug() const {
  return "ActionBinding { resource_id: " + zuno::debug_quote(m_resource_id) +
         ", action_id: " + zuno::debug_quote(m_spec.id()) + " }";
}

ControlBindingMetadata ControlBindingMetadata::for_binding(std::string control_id, const ActionBinding& binding) {
  return ControlBindingMetadata{std::move(control_id), binding.spec().label(), binding};
}

}  // namespace vesk_actions
