#pragma once
// vesk_actions::EncodedAction: one typed value as a payload key ("zuno.action") and its JSON text.
// Implements: the value, its debug form, enforce_operation_type().
// Leaves out: parsing the JSON; the decoder registered under the key does that.
//
// An action built from secret arguments (a pairing invite) is marked sensitive: its debug form hides the JSON
// text, and the text is wiped when the value is released, so backlogs, histories and logs never hold the
// secret in the clear.

#include <string>
#include <string_view>

#include "lib/base/secret.h"
#include "platform/vesk_actions/action_error.h"

namespace vesk_actions {

class EncodedAction {
 public:
  EncodedAction(std::string key, std::string json) : m_key(std::move(key)), m_json(std::move(json)) {}

  const std::string& key() const { return m_key; }
  std::string_view json() const { return m_json.view(); }

  bool is_sensitive() const { return m_sensitive; }
  // The same action, marked as carrying secret material.
  EncodedAction sensitive() && {
    m_sensitive = true;
    return std::move(*this);
  }
  EncodedAction sensitive() const& {
    EncodedAction copy = *this;
    copy.m_sensitive = true;
    return copy;
  }

  // EncodedAction { key: "zuno.action", json: "{…}" }; a sensitive action shows json: <redacted>.
  std::string debug() const;

  bool operator==(const EncodedAction& other) const {
    return m_key == other.m_key && m_json == other.m_json && m_sensitive == other.m_sensitive;
  }

 private:
  std::string m_key;
  zuno::SecretText m_json;
  bool m_sensitive = false;
};

// The payload when its key is exactly `operation_namespace`, else ActionError::Refused naming both (never the
// payload's JSON text).
ActionResult<EncodedAction> enforce_operation_type(EncodedAction payload, std::string_view operation_namespace);

}  // namespace vesk_actions
