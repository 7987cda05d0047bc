/*
 * Turns an invocation's JSON argument object into a list of named entries, each holding a copy of
 * its text in a wiping buffer when the value is a JSON string. parse checks size and nesting depth
 * before parsing at all, then copies the strings out, and a guard overwrites every string value of
 * the parsed tree when parse returns. from_texts builds the same entries directly and wipes the
 * caller's strings; text and contains look entries up by name.
 */
#include "platform/vesk_actions/action_args.h"

#include <nlohmann/json.hpp>

#include "lib/base/json_depth.h"

namespace vesk_actions {

namespace {

// Overwrites every string inside a parsed value before it is released.
void wipe_json(nlohmann::json& value) {
  // Recursion depth is bounded because parse runs only after the depth check. Only values are
  // visited, not object keys.
  if (value.is_string()) {
    zuno::wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (nlohmann::json& child : value) wipe_json(child);
  }
}

struct JsonWiper {
  nlohmann::json& value;
  ~JsonWiper() { wipe_json(value); }
};

}  // namespace

ActionResult<ActionArgs> ActionArgs::parse(std::string_view json, std::string_view context) {
  auto refuse = [&](const char* sentence) {
    return action_fail(ActionError::decode(std::string(context), zuno::Error(sentence, zuno::ErrorKind::InvalidData)));
  };
  if (json.size() > MAX_JSON_BYTES) return refuse("action arguments are too large");
  // Both bounds are checked on the raw text so that oversized or deeply nested input never reaches
  // the parser.
  if (zuno::json_nesting_depth(json) > MAX_DEPTH) return refuse("action arguments are nested too deeply");
  // Without exceptions, malformed JSON yields a discarded value, which is not an object and so is
  // refused below.
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  // Declared right after parsing so that every return below, the refusals included, wipes the
  // parsed strings.
  JsonWiper wiper{parsed};
  if (!parsed.is_object()) return refuse("action arguments must be a JSON object");
  ActionArgs args;
  // A value that is not a string still gets an entry: contains() is true for it while text() gives
  // none.
  for (auto& [name, value] : parsed.items()) {
    Entry entry{name, std::nullopt};
    if (value.is_string()) entry.text.emplace(value.get_ref<const std::string&>());
    args.m_entries.push_back(std::move(entry));
  }
  return args;
}

ActionArgs ActionArgs::from_texts(std::vector<std::pair<std::string, std::string>> texts) {
  ActionArgs args;
  for (auto& [name, text] : texts) {
    // `texts` is taken by value, so after the copy into the buffer the local string is wiped.
    args.m_entries.push_back(Entry{std::move(name), zuno::SecretText(std::string_view(text))});
    zuno::wipe(text);
  }
  return args;
}

// Linear scan; the first entry with the name decides.
std::optional<std::string_view> ActionArgs::text(std::string_view name) const {
  for (const Entry& entry : m_entries) {
    if (entry.name == name) {
      if (!entry.text) return std::nullopt;
      return entry.text->view();
    }
  }
  return std::nullopt;
}

bool ActionArgs::contains(std::string_view name) const {
  for (const Entry& entry : m_entries) {
    if (entry.name == name) return true;
  }
  return false;
}

}  // namespace vesk_actions
