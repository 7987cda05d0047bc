/*
 * Describes one action as a value built by chained setters, each const& overload copying and
 * delegating to the && overload that mutates and moves. The payload is a variant: a fixed
 * EncodedAction returned as stored, or a PayloadFn called on each invocation. build_json() parses
 * the arguments, check_args() validates the present ones against their parameter's minLength and
 * maxLength, and then the payload is produced and marked sensitive when any parameter is secret.
 * derive_input() snapshots the parameters into JSON schema text at the moment it is called.
 */
#include "platform/vesk_actions/action_spec.h"

#include <nlohmann/json.hpp>

#include "lib/base/text_format.h"
#include "lib/base/unicode.h"

namespace vesk_actions {

ActionSpec::ActionSpec(std::string id, std::string label, std::variant<EncodedAction, PayloadFn> payload)
    : m_id(std::move(id)), m_label(std::move(label)), m_payload(std::move(payload)) {}

ActionSpec ActionSpec::fixed(std::string id, std::string label, EncodedAction payload) {
  return ActionSpec(std::move(id), std::move(label), std::move(payload));
}

ActionSpec ActionSpec::computed(std::string id, std::string label, PayloadFn payload) {
  return ActionSpec(std::move(id), std::move(label), std::move(payload));
}

ActionSpec ActionSpec::with_operation(std::uint8_t kind, std::string operation_namespace) const& {
  return ActionSpec(*this).with_operation(kind, std::move(operation_namespace));
}
ActionSpec ActionSpec::with_operation(std::uint8_t kind, std::string operation_namespace) && {
  m_operation_kind = kind;
  m_operation_namespace = std::move(operation_namespace);
  return std::move(*this);
}

ActionSpec ActionSpec::with_prompt(std::string prompt) const& {
  return ActionSpec(*this).with_prompt(std::move(prompt));
}
ActionSpec ActionSpec::with_prompt(std::string prompt) && {
  m_prompt = std::move(prompt);
  return std::move(*this);
}

ActionSpec ActionSpec::with_param(ActionParam param) const& { return ActionSpec(*this).with_param(std::move(param)); }
ActionSpec ActionSpec::with_param(ActionParam param) && {
  m_params.push_back(std::move(param));
  return std::move(*this);
}

ActionSpec ActionSpec::derive_input() const& { return ActionSpec(*this).derive_input(); }
ActionSpec ActionSpec::derive_input() && {
  // The schema reflects only the parameters added so far; a with_param() chained after
  // derive_input() is missing from it, so derive_input() belongs at the end of the chain.
  m_input_schema = derived_schema();
  return std::move(*this);
}

ActionSpec ActionSpec::destructive() const& { return ActionSpec(*this).destructive(); }
ActionSpec ActionSpec::destructive() && {
  m_destructive = true;
  return std::move(*this);
}

ActionSpec ActionSpec::privileged() const& { return ActionSpec(*this).privileged(); }
ActionSpec ActionSpec::privileged() && {
  m_privileged = true;
  return std::move(*this);
}

ActionSpec ActionSpec::with_contract(std::vector<std::string> capabilities) const& {
  return ActionSpec(*this).with_contract(std::move(capabilities));
}
ActionSpec ActionSpec::with_contract(std::vector<std::string> capabilities) && {
  m_contract = std::move(capabilities);
  return std::move(*this);
}

ActionSpec ActionSpec::with_description(std::string description) const& {
  return ActionSpec(*this).with_description(std::move(description));
}
ActionSpec ActionSpec::with_description(std::string description) && {
  m_description = std::move(description);
  return std::move(*this);
}

ActionSpec ActionSpec::unavailable(std::string code, std::string message) const& {
  return ActionSpec(*this).unavailable(std::move(code), std::move(message));
}
ActionSpec ActionSpec::unavailable(std::string code, std::string message) && {
  m_unavailable = UnavailableReason{std::move(code), std::move(message)};
  return std::move(*this);
}

ActionSpec ActionSpec::with_replay_flag(bool flag) const& { return ActionSpec(*this).with_replay_flag(flag); }
ActionSpec ActionSpec::with_replay_flag(bool flag) && {
  m_replay_flag = flag;
  return std::move(*this);
}

ActionSpec ActionSpec::with_policy(std::uint8_t value) const& { return ActionSpec(*this).with_policy(value); }
ActionSpec ActionSpec::with_policy(std::uint8_t value) && {
  m_policy = value;
  return std::move(*this);
}

// with_param() does not reject a repeated name, so only the first parameter with a given name is
// ever found.
const ActionParam* ActionSpec::param(std::string_view name) const {
  for (const ActionParam& param : m_params) {
    if (param.name() == name) return &param;
  }
  return nullptr;
}

bool ActionSpec::has_secret_params() const {
  for (const ActionParam& param : m_params) {
    if (param.is_secret()) return true;
  }
  return false;
}

std::string ActionSpec::derived_schema() const {
  // ordered_json keeps the properties in parameter order; a repeated parameter name overwrites the
  // earlier property.
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  for (const ActionParam& param : m_params) {
    nlohmann::ordered_json property = {{"type", "string"}};
    if (param.label()) property["title"] = *param.label();
    if (param.description()) property["description"] = *param.description();
    // Keywords are written after type, title and description, so a keyword with one of those names
    // overrides them.
    for (const auto& [keyword, value] : param.schema()) property[keyword] = value;
    properties[param.name()] = std::move(property);
  }
  // For a parameter "name" labelled "Name" with maxLength 64 the compact dump is
  // {"type":"object","properties":{"name":{"type":"string","title":"Name","maxLength":64}}}.
  nlohmann::ordered_json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // Labels and descriptions are the application's own texts; invalid UTF-8 among them must not throw.
  return schema.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ActionResult<void> ActionSpec::check_args(const ActionArgs& args) const {
  for (const ActionParam& param : m_params) {
    // An absent argument is skipped; requiring it is the payload function's task.
    if (!args.contains(param.name())) continue;
    // Errors quote the parameter's name only, never the argument's value, so secret values stay
    // out of them.
    const std::string name = zuno::debug_quote(param.name());
    // A present argument that args.text() does not yield as text is refused before any length
    // check.
    std::optional<std::string_view> text = args.text(param.name());
    if (!text) return action_fail(ActionError::refused("argument " + name + " must be text"));
    // Lengths count characters, not bytes: with minLength 6, a five-character text is refused
    // however many UTF-8 bytes it takes.
    const std::size_t chars = zuno::char_count(*text);
    // Both bounds are inclusive and checked independently: with minLength 3 and maxLength 3,
    // exactly three characters pass, while two or four are refused.
    if (std::optional<std::uint64_t> min = param.schema_value("minLength"); min && chars < *min) {
      return action_fail(
          ActionError::refused("argument " + name + " is shorter than " + std::to_string(*min) + " characters"));
    }
    if (std::optional<std::uint64_t> max = param.schema_value("maxLength"); max && chars > *max) {
      return action_fail(
          ActionError::refused("argument " + name + " is longer than " + std::to_string(*max) + " characters"));
    }
  }
  return {};
}

ActionResult<EncodedAction> ActionSpec::build_json(std::string_view args_json) const {
  ActionResult<ActionArgs> args = ActionArgs::parse(args_json, m_id);
  // A parse failure is passed on as ActionArgs::parse produced it.
  if (!args.has_value()) return action_fail(std::move(args).error());
  return build(*args);
}

ActionResult<EncodedAction> ActionSpec::build(const ActionArgs& args) const {
  // Arguments are checked before either payload kind is chosen, so even a fixed payload is refused
  // for invalid arguments.
  if (ActionResult<void> checked = check_args(args); !checked.has_value()) return action_fail(checked.error());
  // The fixed payload is returned as stored; no sensitive mark is added on this path.
  if (const EncodedAction* payload = fixed_payload()) return *payload;
  const PayloadFn& compute = std::get<PayloadFn>(m_payload);
  // A computed spec built with an empty function yields an Encode error naming the action id.
  if (!compute) return action_fail(ActionError::encode("action " + zuno::debug_quote(m_id) + " has no payload"));
  ActionResult<EncodedAction> payload = compute(args);
  // Only a successful payload is marked, and the mark depends on whether any parameter is declared
  // secret, not on whether that argument was given.
  if (payload.has_value() && has_secret_params()) return std::move(*payload).sensitive();
  return payload;
}

std::string ActionSpec::debug() const {
  // Shows only the id, the label and the two marks, leaving out the payload, the parameters and
  // any argument values.
  std::string text = "ActionSpec { id: " + zuno::debug_quote(m_id) + ", label: " + zuno::debug_quote(m_label);
  if (m_destructive) text += ", destructive";
  if (m_privileged) text += ", privileged";
  text += " }";
  return text;
}

}  // namespace vesk_actions
