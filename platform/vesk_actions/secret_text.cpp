/*
 * Clears secret text with sodium_memzero, whose writes are not optimised away, before its storage
 * is reused or released.
 */
#include "platform/vesk_actions/secret_text.h"

#include <sodium.h>

namespace vesk_actions {

void wipe_text(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    // The old bytes are zeroed before the assignment, which may reuse or free that buffer.
    wipe_text(m_text);
    m_text = other.m_text;
  }
  return *this;
}

// The bytes are copied rather than moved so that the source's buffer can be zeroed in place.
SecretText::SecretText(SecretText&& other) noexcept : m_text(other.m_text) { wipe_text(other.m_text); }

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe_text(m_text);
    m_text = other.m_text;
    wipe_text(other.m_text);
  }
  return *this;
}

std::string SecretText::debug() const { return "<redacted>"; }

}  // namespace vesk_actions
