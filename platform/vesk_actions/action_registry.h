#pragma once
// vesk_actions::ActionRegistry: decoders of stored or replicated actions, by payload key.
// Implements: registering a decoder (the previous one under the key is handed back to be dropped) and
// decoding a payload into a boxed ReplayableAction.
// Leaves out: enumeration of keys; nothing asks for it.
//
// Owned by the application object of the platform (vesk_ui::app::App) and used on the UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/replayable_action.h"

namespace vesk_actions {

class EncodedAction;

// Takes the JSON text of one action and returns the parsed action, or ActionError::Decode with the key as
// type id. A decoder owns whatever it needs (its own copy of the key text).
using ActionDecoder = std::function<ActionResult<std::unique_ptr<ReplayableAction>>(std::string_view json)>;

class ActionRegistry {
 public:
  // Installs `decoder` under `key` and returns the decoder it replaces, if any.
  std::optional<ActionDecoder> register_decoder(std::string key, ActionDecoder decoder);
  bool contains(std::string_view key) const;

  // The decoded action; ActionError::UnknownType for a key without a decoder; a decoder's own error as it is
  // (Decode for a payload it cannot parse).
  ActionResult<std::unique_ptr<ReplayableAction>> decode(std::string_view key, std::string_view json) const;
  ActionResult<std::unique_ptr<ReplayableAction>> decode(const EncodedAction& payload) const;

 private:
  std::map<std::string, ActionDecoder, std::less<>> m_decoders;
};

}  // namespace vesk_actions
