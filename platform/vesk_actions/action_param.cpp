/*
 * Builds a parameter description through chained setters: each const& setter copies the parameter
 * and delegates to its && twin, which changes the value in place and moves it out, so a chain on a
 * temporary makes no copies. Schema keywords live in a vector in insertion order and are searched
 * linearly.
 */
#include "platform/vesk_actions/action_param.h"

namespace vesk_actions {

ActionParam ActionParam::text(std::string name) { return ActionParam(std::move(name)); }

ActionParam ActionParam::with_label(std::string label) const& {
  return ActionParam(*this).with_label(std::move(label));
}
ActionParam ActionParam::with_label(std::string label) && {
  m_label = std::move(label);
  return std::move(*this);
}

ActionParam ActionParam::with_description(std::string description) const& {
  return ActionParam(*this).with_description(std::move(description));
}
ActionParam ActionParam::with_description(std::string description) && {
  m_description = std::move(description);
  return std::move(*this);
}

ActionParam ActionParam::with_schema(std::string keyword, std::uint64_t value) const& {
  return ActionParam(*this).with_schema(std::move(keyword), value);
}
ActionParam ActionParam::with_schema(std::string keyword, std::uint64_t value) && {
  set_schema(std::move(keyword), value);
  return std::move(*this);
}

ActionParam ActionParam::secret() const& { return ActionParam(*this).secret(); }
ActionParam ActionParam::secret() && {
  m_secret = true;
  return std::move(*this);
}

// The first match is the only one, because set_schema replaces an existing keyword instead of
// adding it twice.
std::optional<std::uint64_t> ActionParam::schema_value(std::string_view keyword) const {
  for (const SchemaKeyword& entry : m_schema) {
    if (entry.first == keyword) return entry.second;
  }
  return std::nullopt;
}

// Keeps each keyword's first position: minLength 1, then maxLength 64, then minLength 3 leaves
// [minLength 3, maxLength 64].
void ActionParam::set_schema(std::string keyword, std::uint64_t value) {
  for (SchemaKeyword& entry : m_schema) {
    if (entry.first == keyword) {
      entry.second = value;
      return;
    }
  }
  m_schema.emplace_back(std::move(keyword), value);
}

}  // namespace vesk_actions
