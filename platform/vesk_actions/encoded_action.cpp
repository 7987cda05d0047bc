/*
 * Renders an encoded action for debugging, hiding the JSON of a sensitive one, and checks a
 * payload's key against an operation namespace.
 */
#include "platform/vesk_actions/encoded_action.h"

#include "lib/base/text_format.h"

namespace vesk_actions {

std::string EncodedAction::debug() const {
  std::string text = "EncodedAction { key: " + zuno::debug_quote(m_key) + ", json: ";
  // A sensitive action uses SecretText's own debug form instead of quoting the JSON text.
  text += m_sensitive ? m_json.debug() : zuno::debug_quote(m_json.view());
  text += " }";
  return text;
}

ActionResult<EncodedAction> enforce_operation_type(EncodedAction payload, std::string_view operation_namespace) {
  // The match is exact: key "a.b" is refused for namespace "a", with no prefix matching.
  if (payload.key() == operation_namespace) return payload;
  return action_fail(ActionError::refused("payload of type " + zuno::debug_quote(payload.key()) +
                                          " is not an operation of " + zuno::debug_quote(operation_namespace)));
}

}  // namespace vesk_actions
