/*
 * Builds the action services' errors through one named factory per kind, each filling only the
 * fields its kind uses and leaving the others empty, so the defaulted equality compares whole
 * values. display() and debug() render the same fields as user text and as structural text, and
 * to_error() wraps the display text into a zuno::Error whose kind is chosen from the variant.
 */
#include "platform/vesk_actions/action_error.h"

#include "lib/base/text_format.h"

namespace vesk_actions {

ActionError ActionError::automerge(zuno::Error source) {
  return ActionError(Kind::Automerge, {}, {}, std::move(source));
}

ActionError ActionError::unknown_type(std::string type_id) {
  return ActionError(Kind::UnknownType, std::move(type_id), {}, zuno::Error());
}

ActionError ActionError::decode(std::string type_id, zuno::Error source) {
  return ActionError(Kind::Decode, std::move(type_id), {}, std::move(source));
}

ActionError ActionError::encode(std::string message) {
  return ActionError(Kind::Encode, {}, std::move(message), zuno::Error());
}

ActionError ActionError::refused(std::string message) {
  return ActionError(Kind::Refused, {}, std::move(message), zuno::Error());
}

// Every kind stores a zuno::Error member, but only Automerge and Decode fill it; the others hold a
// default-constructed one that this accessor hides behind null.
const zuno::Error* ActionError::source() const {
  return m_kind == Kind::Automerge || m_kind == Kind::Decode ? &m_source : nullptr;
}

std::string ActionError::display() const {
  switch (m_kind) {
    case Kind::Automerge: return "document error: " + m_source.message();
    case Kind::UnknownType: return "unknown action type `" + m_type_id + "`";
    case Kind::Decode: return "could not decode action `" + m_type_id + "`: " + m_source.message();
    case Kind::Encode: return "could not encode action: " + m_message;
    case Kind::Refused: return "action refused: " + m_message;
  }
  // Reached only for a Kind value outside the enumerators, which yields an empty text.
  return {};
}

std::string ActionError::debug() const {
  switch (m_kind) {
    case Kind::Automerge: return "Automerge(" + m_source.debug() + ")";
    case Kind::UnknownType: return "UnknownType(" + zuno::debug_quote(m_type_id) + ")";
    case Kind::Decode:
      return "Decode { type_id: " + zuno::debug_quote(m_type_id) + ", source: " + m_source.debug() + " }";
    case Kind::Encode: return "Encode(" + zuno::debug_quote(m_message) + ")";
    case Kind::Refused: return "Refused(" + zuno::debug_quote(m_message) + ")";
  }
  return {};
}

zuno::Error ActionError::to_error() const {
  // An Automerge error keeps its source's kind, Decode is then forced to InvalidData whatever its
  // source said, and UnknownType, Encode and Refused all become Other.
  zuno::ErrorKind kind = m_kind == Kind::Automerge ? m_source.kind() : zuno::ErrorKind::Other;
  if (m_kind == Kind::Decode) kind = zuno::ErrorKind::InvalidData;
  return zuno::Error(display(), kind);
}

}  // namespace vesk_actions
