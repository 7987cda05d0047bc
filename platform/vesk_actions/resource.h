#pragma once
// vesk_actions::Resource: one node of the tree an application publishes to the action system.
// Implements: id, kind, label, ordered actions and ordered children, built with by-value setters; lookups of
// an action by id.
// Leaves out: any cache; the platform asks the application for a fresh tree and drops it after use.

#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_actions/action_spec.h"

namespace vesk_actions {

class Resource {
 public:
  Resource(std::string id, std::string kind, std::string label)
      : m_id(std::move(id)), m_kind(std::move(kind)), m_label(std::move(label)) {}

  Resource with_action(ActionSpec action) const&;
  Resource with_action(ActionSpec action) &&;
  Resource with_child(Resource child) const&;
  Resource with_child(Resource child) &&;

  const std::string& id() const { return m_id; }
  const std::string& kind() const { return m_kind; }
  const std::string& label() const { return m_label; }
  const std::vector<ActionSpec>& actions() const { return m_actions; }
  const std::vector<Resource>& children() const { return m_children; }
  // The first action with this id; null when there is none.
  const ActionSpec* action(std::string_view action_id) const;

 private:
  std::string m_id;
  std::string m_kind;
  std::string m_label;
  std::vector<ActionSpec> m_actions;
  std::vector<Resource> m_children;
};

}  // namespace vesk_actions
