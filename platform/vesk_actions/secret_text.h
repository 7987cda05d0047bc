#pragma once
// vesk_actions::SecretText: an owned text that is overwritten with zeros when it is released.
// Implements: wiping on destruction, assignment and move (a moved-from value is wiped, not left holding a
// copy), and wipe_text() for plain std::string buffers that held a secret.
// Leaves out: locking pages in memory; copies the caller makes of text() are the caller's to wipe.
//
// Secret arguments of actions (pairing invites) live in these; their debug form never shows the text.

#include <string>
#include <string_view>

namespace vesk_actions {

// Overwrites every byte of the string with zeros, then empties it.
void wipe_text(std::string& text);

class SecretText {
 public:
  SecretText() = default;
  // Takes a copy and wipes the given string, so no second copy of the secret outlives this call.
  explicit SecretText(std::string&& text) : m_text(text) { wipe_text(text); }
  explicit SecretText(std::string_view text) : m_text(text) {}
  ~SecretText() { wipe_text(m_text); }

  SecretText(const SecretText& other) = default;
  SecretText& operator=(const SecretText& other);
  // Moving copies the bytes and wipes the source: a std::string move may leave the bytes of a short text
  // behind in the source's inline buffer.
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;

  const std::string& text() const { return m_text; }
  bool empty() const { return m_text.empty(); }
  // "<redacted>", whatever the text.
  std::string debug() const;

  bool operator==(const SecretText& other) const { return m_text == other.m_text; }

 private:
  std::string m_text;
};

}  // namespace vesk_actions
