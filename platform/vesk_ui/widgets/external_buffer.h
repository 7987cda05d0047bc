#pragma once
// vesk_ui::ExternalBuffer: a secret text (zuno::SecretText) shared between a text input and the object that owns
// the secret, behind a mutex.
// Implements: the shared buffer with a change counter, so an input notices when the owner emptied or replaced
// the text.
// Leaves out: the wiping itself, which zuno::SecretText does.
//
// ExternalBuffer may be used from any thread; its lock is held only while a read or write callback runs.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "lib/base/secret.h"

namespace vesk_ui {

using zuno::SecretText;

// A secret text shared between an input that edits it and the object that uses it. Every write bumps the
// change counter.
class ExternalBuffer {
 public:
  ExternalBuffer() = default;
  explicit ExternalBuffer(std::string_view text) : m_text(text) {}
  ExternalBuffer(const ExternalBuffer&) = delete;
  ExternalBuffer& operator=(const ExternalBuffer&) = delete;

  // Runs `reader` on the text under the lock and answers what it answers.
  template <typename Reader>
  auto read(Reader&& reader) const {
    std::lock_guard lock(m_mutex);
    return std::invoke(std::forward<Reader>(reader), static_cast<const SecretText&>(m_text));
  }
  // Runs `writer` on the text under the lock, then counts a change, and answers what the writer answers.
  template <typename Writer>
  auto write(Writer&& writer) {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    return std::invoke(std::forward<Writer>(writer), m_text);
  }
  // How many writes happened so far.
  std::uint64_t generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
  }

 private:
  mutable std::mutex m_mutex;
  SecretText m_text;
  std::uint64_t m_generation = 0;
};

}  // namespace vesk_ui
