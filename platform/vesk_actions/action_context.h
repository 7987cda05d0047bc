#pragma once
// vesk_actions::ActionContext: who asks for a dispatch and what to call the change.
// Implements: the application id, source label and title of a dispatch request, and enriched_by(), which adds
// the local actor id of the document the action is replayed into.
// Leaves out: anything about the action's payload.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesk_actions {

struct ActionContext {
  std::string app_id;
  std::string source;
  std::string title;
  // The document's local actor id; empty until enriched_by().
  std::vector<std::uint8_t> actor;

  // A copy of the context carrying `actor_id`.
  ActionContext enriched_by(std::span<const std::uint8_t> actor_id) const;
  // The change message the executor commits with: "<source>: <title>", or the one that is present.
  std::string change_message() const;

  bool operator==(const ActionContext&) const = default;
};

}  // namespace vesk_actions
