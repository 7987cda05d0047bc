#pragma once
// vesk_actions::ActionError: the one error type of the action services.
// Implements: the variants Automerge (a document error, kept as its source), UnknownType (no decoder for a
// payload key), Decode (a payload that its decoder refused: the type id and the decoder's error as source),
// Encode (an action that could not be written as a payload) and Refused (an action, argument or invocation
// that was turned down, with the reason); display and debug texts, and the source of the first two.
// Leaves out: error chains deeper than one source.

#include <string>

#include <tl/expected.hpp>

#include "lib/base/result.h"

namespace vesk_actions {

class ActionError {
 public:
  enum class Kind { Automerge, UnknownType, Decode, Encode, Refused };

  static ActionError automerge(zuno::Error source);
  static ActionError unknown_type(std::string type_id);
  static ActionError decode(std::string type_id, zuno::Error source);
  static ActionError encode(std::string message);
  static ActionError refused(std::string message);

  Kind kind() const { return m_kind; }
  // The payload key of UnknownType and Decode; empty for the other kinds.
  const std::string& type_id() const { return m_type_id; }
  // The reason of Encode and Refused; empty for the other kinds.
  const std::string& message() const { return m_message; }
  // The inner error of Automerge and Decode; null for the other kinds.
  const zuno::Error* source() const;

  // "document error: …", "unknown action type `…`", "could not decode action `…`: …",
  // "could not encode action: …", "action refused: …".
  std::string display() const;
  // The structural form: Refused("…"), Decode { type_id: "…", source: "…" }.
  std::string debug() const;
  // The display text as a plain error, for callers that hand errors on as zuno::Error.
  zuno::Error to_error() const;

  bool operator==(const ActionError&) const = default;

 private:
  ActionError(Kind kind, std::string type_id, std::string message, zuno::Error source)
      : m_kind(kind), m_type_id(std::move(type_id)), m_message(std::move(message)), m_source(std::move(source)) {}

  Kind m_kind;
  std::string m_type_id;
  std::string m_message;
  zuno::Error m_source;
};

template <typename T>
using ActionResult = tl::expected<T, ActionError>;

inline tl::unexpected<ActionError> action_fail(ActionError error) {
  return tl::unexpected<ActionError>(std::move(error));
}

}  // namespace vesk_actions
