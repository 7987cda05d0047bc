#pragma once
// How deeply a JSON text nests, counted over its brackets outside strings. Callers check it before handing
// outside text to a recursive parser, so that a hostile text cannot exhaust the stack.

#include <cstddef>
#include <string_view>

namespace zuno {

// The largest number of open arrays and objects at any point of `json`. Malformed text is counted as it stands.
std::size_t json_nesting_depth(std::string_view json);

}  // namespace zuno
