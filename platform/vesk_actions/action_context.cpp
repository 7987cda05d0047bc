/*
 * Makes a copy of a dispatch context that carries an actor id, and joins source and title into a
 * change message.
 */
#include "platform/vesk_actions/action_context.h"

namespace vesk_actions {

ActionContext ActionContext::enriched_by(std::span<const std::uint8_t> actor_id) const {
  ActionContext context = *this;
  context.actor.assign(actor_id.begin(), actor_id.end());
  return context;
}

std::string ActionContext::change_message() const {
  // With source "sync" and an empty title the message is "sync"; when both are empty it is empty.
  if (source.empty()) return title;
  if (title.empty()) return source;
  return source + ": " + title;
}

}  // namespace vesk_actions
