/*
 * Implements Error's quoted debug form and the prefixed copy, which keeps the original kind.
 */
#include "lib/base/result.h"

#include "lib/base/text_format.h"

namespace zuno {

std::string Error::debug() const { return debug_quote(m_message); }

Error Error::with_prefix(std::string_view prefix) const {
  std::string text(prefix);
  text += m_message;
  return Error(std::move(text), m_kind);
}

}  // namespace zuno
