#pragma once
// vesk_actions::ActionParam: one named text parameter of an action.
// Implements: label, description, JSON schema keywords with unsigned values ("minLength", "maxLength", checked
// when the action is built; any other keyword is only published in the derived input schema), and the secret
// mark for parameters whose value must never be logged, recorded or echoed (pairing invites).
// Leaves out: parameters of other JSON types; every parameter the applications declare is text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_actions {

class ActionParam {
 public:
  using SchemaKeyword = std::pair<std::string, std::uint64_t>;

  static ActionParam text(std::string name);

  ActionParam with_label(std::string label) const&;
  ActionParam with_label(std::string label) &&;
  ActionParam with_description(std::string description) const&;
  ActionParam with_description(std::string description) &&;
  // Adds or replaces one schema keyword.
  ActionParam with_schema(std::string keyword, std::uint64_t value) const&;
  ActionParam with_schema(std::string keyword, std::uint64_t value) &&;
  ActionParam secret() const&;
  ActionParam secret() &&;

  const std::string& name() const { return m_name; }
  const std::optional<std::string>& label() const { return m_label; }
  const std::optional<std::string>& description() const { return m_description; }
  const std::vector<SchemaKeyword>& schema() const { return m_schema; }
  std::optional<std::uint64_t> schema_value(std::string_view keyword) const;
  bool is_secret() const { return m_secret; }

  bool operator==(const ActionParam&) const = default;

 private:
  explicit ActionParam(std::string name) : m_name(std::move(name)) {}
  void set_schema(std::string keyword, std::uint64_t value);

  std::string m_name;
  std::optional<std::string> m_label;
  std::optional<std::string> m_description;
  std::vector<SchemaKeyword> m_schema;
  bool m_secret = false;
};

}  // namespace vesk_actions
