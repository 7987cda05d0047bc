#pragma once
// vesk_actions::humanize_identifier: a display title from a program identifier.
// Implements: CamelCase, snake_case and kebab-case names: "SetVideoLiked" gives "Set video liked",
// "HTTPServerError" gives "HTTP server error", "clear_all" gives "Clear all".
// action_title(), the title of a dispatched action.
// Leaves out: translation.

#include <string>
#include <string_view>

namespace vesk_actions {

// Words start at an upper-case letter that follows a lower-case letter or a digit, at the last capital of a
// run of capitals followed by a lower-case letter, and after '_', '-' and spaces. The first word is
// capitalised; later words are lower-cased unless they are acronyms (two or more capitals). Characters
// outside ASCII are kept as they are.
std::string humanize_identifier(std::string_view identifier);

// The title of a dispatch: humanize_identifier() of the action's variant name, read from its JSON form (the
// key of a one-key object, or a bare string); "Update" for any other JSON, invalid JSON or an empty name.
std::string action_title(std::string_view action_json);

}  // namespace vesk_actions
