#pragma once
// vesk_actions::ActionSpec: one action a resource offers.
// Implements: id, label, payload (a fixed EncodedAction, or a function computing one from the invocation's
// ActionArgs), operation kind byte and namespace, prompt, parameters and the input schema derived from them,
// the destructive and privileged marks, a contract (capability names), a description, an unavailable reason,
// the replay flag and a policy value; build_json(), which checks the arguments against the parameters and
// produces the payload.
// Leaves out: executing the action; the payload goes to the executor or to the window's operation handler.
//
// Values are built by chained by-value setters and copied freely; the platform drops a resource tree after use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/vesk_actions/action_args.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/action_param.h"
#include "platform/vesk_actions/encoded_action.h"

namespace vesk_actions {

struct UnavailableReason {
  std::string code;
  std::string message;
  bool operator==(const UnavailableReason&) const = default;
};

class ActionSpec {
 public:
  using PayloadFn = std::function<ActionResult<EncodedAction>(const ActionArgs&)>;

  // An action whose payload is fixed when the resource tree is built.
  static ActionSpec fixed(std::string id, std::string label, EncodedAction payload);
  // An action whose payload is computed from the invocation's arguments.
  static ActionSpec computed(std::string id, std::string label, PayloadFn payload);

  ActionSpec with_operation(std::uint8_t kind, std::string operation_namespace) const&;
  ActionSpec with_operation(std::uint8_t kind, std::string operation_namespace) &&;
  ActionSpec with_prompt(std::string prompt) const&;
  ActionSpec with_prompt(std::string prompt) &&;
  ActionSpec with_param(ActionParam param) const&;
  ActionSpec with_param(ActionParam param) &&;
  // Publishes the parameters as the action's input schema (a JSON schema object).
  ActionSpec derive_input() const&;
  ActionSpec derive_input() &&;
  ActionSpec destructive() const&;
  ActionSpec destructive() &&;
  ActionSpec privileged() const&;
  ActionSpec privileged() &&;
  // Declares the capabilities the action needs; an empty list is a declared, empty contract.
  ActionSpec with_contract(std::vector<std::string> capabilities) const&;
  ActionSpec with_contract(std::vector<std::string> capabilities) &&;
  ActionSpec with_description(std::string description) const&;
  ActionSpec with_description(std::string description) &&;
  ActionSpec unavailable(std::string code, std::string message) const&;
  ActionSpec unavailable(std::string code, std::string message) &&;
  ActionSpec with_replay_flag(bool flag) const&;
  ActionSpec with_replay_flag(bool flag) &&;
  ActionSpec with_policy(std::uint8_t value) const&;
  ActionSpec with_policy(std::uint8_t value) &&;

  const std::string& id() const { return m_id; }
  const std::string& label() const { return m_label; }
  // The fixed payload; null for a computed one.
  const EncodedAction* fixed_payload() const { return std::get_if<EncodedAction>(&m_payload); }
  const std::optional<std::uint8_t>& operation_kind() const { return m_operation_kind; }
  const std::optional<std::string>& operation_namespace() const { return m_operation_namespace; }
  const std::optional<std::string>& prompt() const { return m_prompt; }
  const std::vector<ActionParam>& params() const { return m_params; }
  const ActionParam* param(std::string_view name) const;
  bool has_secret_params() const;
  // The JSON text of the derived input schema; none until derive_input().
  const std::optional<std::string>& input_schema() const { return m_input_schema; }
  bool is_destructive() const { return m_destructive; }
  bool is_privileged() const { return m_privileged; }
  const std::optional<std::vector<std::string>>& contract() const { return m_contract; }
  const std::optional<std::string>& description() const { return m_description; }
  const std::optional<UnavailableReason>& unavailable_reason() const { return m_unavailable; }
  bool is_available() const { return !m_unavailable.has_value(); }
  bool replay_flag() const { return m_replay_flag; }
  std::uint8_t policy() const { return m_policy; }

  // The payload for one invocation. `args_json` must be a JSON object; each declared parameter that is present
  // must be a text within its "minLength"/"maxLength" (in characters); a missing one is left to the payload.
  // Errors name the parameter, never its value. A payload built while the action has secret parameters is
  // marked sensitive.
  ActionResult<EncodedAction> build_json(std::string_view args_json) const;
  // The same, with arguments already parsed.
  ActionResult<EncodedAction> build(const ActionArgs& args) const;

  // A short structural form without payload or argument values.
  std::string debug() const;

 private:
  ActionSpec(std::string id, std::string label, std::variant<EncodedAction, PayloadFn> payload);
  ActionResult<void> check_args(const ActionArgs& args) const;
  std::string derived_schema() const;

  std::string m_id;
  std::string m_label;
  std::variant<EncodedAction, PayloadFn> m_payload;
  std::optional<std::uint8_t> m_operation_kind;
  std::optional<std::string> m_operation_namespace;
  std::optional<std::string> m_prompt;
  std::vector<ActionParam> m_params;
  std::optional<std::string> m_input_schema;
  bool m_destructive = false;
  bool m_privileged = false;
  std::optional<std::vector<std::string>> m_contract;
  std::optional<std::string> m_description;
  std::optional<UnavailableReason> m_unavailable;
  bool m_replay_flag = false;
  std::uint8_t m_policy = 0;
};

}  // namespace vesk_actions
