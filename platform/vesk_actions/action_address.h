#pragma once
// vesk_actions::ActionAddress: names one action of one resource as {resource id, action id}.
// Implements: the text form "resource#action", in which '%' and '#' inside either id are written as "%25"
// and "%23", so that any two ids (empty ones and ids holding '#', '%' or any other byte included) read back
// unchanged; decoding refuses every other text.
// Leaves out: resolving the address against a resource tree.

#include <compare>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace vesk_actions {

struct ActionAddress {
  std::string resource;
  std::string action;

  std::string encode() const;
  // The address of an encoded text. Refused: no '#', more than one '#', a '%' not followed by "23" or "25".
  static zuno::Result<ActionAddress> decode(std::string_view text);

  bool operator==(const ActionAddress&) const = default;
  auto operator<=>(const ActionAddress&) const = default;
};

}  // namespace vesk_actions
