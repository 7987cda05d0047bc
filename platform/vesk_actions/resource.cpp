/*
 * The const& overloads copy the resource and forward to the && overloads, which append in place
 * and move the result out, so chains on a temporary copy nothing.
 */
#include "platform/vesk_actions/resource.h"

namespace vesk_actions {

Resource Resource::with_action(ActionSpec action) const& { return Resource(*this).with_action(std::move(action)); }
Resource Resource::with_action(ActionSpec action) && {
  m_actions.push_back(std::move(action));
  return std::move(*this);
}

Resource Resource::with_child(Resource child) const& { return Resource(*this).with_child(std::move(child)); }
Resource Resource::with_child(Resource child) && {
  m_children.push_back(std::move(child));
  return std::move(*this);
}

// Linear scan: with duplicate ids only the first is ever returned.
const ActionSpec* Resource::action(std::string_view action_id) const {
  for (const ActionSpec& action : m_actions) {
    if (action.id() == action_id) return &action;
  }
  return nullptr;
}

}  // namespace vesk_actions
