/*
 * Encodes and decodes the "resource#action" text form. append_escaped writes each '%' and '#' of
 * an id as "%25" and "%23", encode joins the two escaped ids with one raw '#', and decode splits
 * at that single '#' and reverses the escapes on each side with unescape. For example resource
 * "a#b" and action "%" encode to "a%23b#%25".
 */
#include "platform/vesk_actions/action_address.h"

namespace vesk_actions {

namespace {

void append_escaped(std::string& out, std::string_view id) {
  for (char c : id) {
    if (c == '%') {
      out += "%25";
    } else if (c == '#') {
      out += "%23";
    } else {
      out += c;
    }
  }
}

zuno::Result<std::string> unescape(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    // Two characters must follow the '%': in "a%2" (size 3) the '%' is at i = 1 and 1 + 2 >= 3, so
    // it is refused, while "%25" (i = 0, size 3) passes.
    if (i + 2 >= part.size()) {
      return zuno::fail("action address has an incomplete escape", zuno::ErrorKind::InvalidData);
    }
    const char high = part[i + 1];
    const char low = part[i + 2];
    if (high == '2' && low == '5') {
      out += '%';
    } else if (high == '2' && low == '3') {
      out += '#';
    } else {
      return zuno::fail("action address has an unknown escape", zuno::ErrorKind::InvalidData);
    }
    // Together with the loop's ++i this skips both escape characters.
    i += 2;
  }
  return out;
}

}  // namespace

std::string ActionAddress::encode() const {
  std::string text;
  // Only a lower bound: every escape adds two characters.
  text.reserve(resource.size() + action.size() + 1);
  append_escaped(text, resource);
  text += '#';
  append_escaped(text, action);
  return text;
}

zuno::Result<ActionAddress> ActionAddress::decode(std::string_view text) {
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    return zuno::fail("action address has no separator", zuno::ErrorKind::InvalidData);
  }
  // Escaped ids never hold a raw '#', so text with a second one cannot come from encode.
  if (text.find('#', hash + 1) != std::string_view::npos) {
    return zuno::fail("action address has more than one separator", zuno::ErrorKind::InvalidData);
  }
  ActionAddress address;
  address.resource = ZUNO_TRY(unescape(text.substr(0, hash)));
  address.action = ZUNO_TRY(unescape(text.substr(hash + 1)));
  return address;
}

}  // namespace vesk_actions
