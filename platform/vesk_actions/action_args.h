#pragma once
// vesk_actions::ActionArgs: the arguments of one invocation, read from its JSON argument object.
// Implements: parsing the object (bounded in size and nesting), text() for text arguments.
// Leaves out: typed access to other JSON values; an argument that is not a JSON string reads as no text.
//
// Argument texts are kept in wiping buffers: an invocation's arguments may carry a pairing invite.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/secret.h"
#include "platform/vesk_actions/action_error.h"

namespace vesk_actions {

class ActionArgs {
 public:
  // Largest argument object accepted, in bytes, and deepest nesting of arrays and objects.
  static constexpr std::size_t MAX_JSON_BYTES = 256 * 1024;
  static constexpr std::size_t MAX_DEPTH = 32;

  ActionArgs() = default;
  // The arguments of a JSON object text. Anything else (malformed JSON, another JSON type, too large, too
  // deep) is ActionError::Decode with `context` as type id and a fixed sentence that never quotes the input.
  static ActionResult<ActionArgs> parse(std::string_view json, std::string_view context);
  // Arguments given directly as texts.
  static ActionArgs from_texts(std::vector<std::pair<std::string, std::string>> texts);

  // The argument's text, or none when it is absent or not a JSON string. The view lives as long as the args.
  std::optional<std::string_view> text(std::string_view name) const;
  // True when the argument is present, whatever its JSON type.
  bool contains(std::string_view name) const;

 private:
  struct Entry {
    std::string name;
    std::optional<zuno::SecretText> text;
  };
  std::vector<Entry> m_entries;
};

}  // namespace vesk_actions
