/*
 * Maps payload keys to decoder functions in an ordered map with a transparent comparator, so
 * lookups by string_view need no temporary string. decode() finds the decoder, runs it inside a
 * try block and turns a thrown std::exception or a null result into a Decode error. The
 * EncodedAction overload only splits the payload into key and JSON text.
 */
#include "platform/vesk_actions/action_registry.h"

#include <exception>

#include "platform/vesk_actions/encoded_action.h"

namespace vesk_actions {

std::optional<ActionDecoder> ActionRegistry::register_decoder(std::string key, ActionDecoder decoder) {
  auto it = m_decoders.find(key);
  if (it == m_decoders.end()) {
    m_decoders.emplace(std::move(key), std::move(decoder));
    return std::nullopt;
  }
  // The replaced decoder is moved out before the new one is assigned, so the caller receives it
  // instead of it being destroyed here.
  std::optional<ActionDecoder> previous(std::move(it->second));
  it->second = std::move(decoder);
  return previous;
}

bool ActionRegistry::contains(std::string_view key) const { return m_decoders.find(key) != m_decoders.end(); }

ActionResult<std::unique_ptr<ReplayableAction>> ActionRegistry::decode(std::string_view key,
                                                                       std::string_view json) const {
  auto it = m_decoders.find(key);
  // A key registered with an empty std::function is reported as UnknownType here, although
  // contains() reports it present.
  if (it == m_decoders.end() || !it->second) return action_fail(ActionError::unknown_type(std::string(key)));
  // A decoder is application code; an exception escaping it must not cross into the platform's dispatch.
  ActionResult<std::unique_ptr<ReplayableAction>> decoded = action_fail(ActionError::unknown_type(std::string(key)));
  try {
    decoded = it->second(json);
  } catch (const std::exception& e) {
    return action_fail(ActionError::decode(std::string(key), zuno::Error(e.what(), zuno::ErrorKind::InvalidData)));
  }
  // A decoder that succeeds with a null pointer becomes a Decode error, so every returned action
  // can be dereferenced; a decoder's own error passes through unchanged.
  if (decoded.has_value() && !*decoded) {
    return action_fail(ActionError::decode(std::string(key), zuno::Error("the decoder returned no action")));
  }
  return decoded;
}

ActionResult<std::unique_ptr<ReplayableAction>> ActionRegistry::decode(const EncodedAction& payload) const {
  return decode(payload.key(), payload.json());
}

}  // namespace vesk_actions
