#include "platform/vesk_ui/widget/local_state.h"

#include <limits>

namespace vesk_ui::local_state {

std::uint64_t LocalStateInner::generation() const { return m_generation.load(std::memory_order_acquire); }

void LocalStateInner::set_generation(std::uint64_t generation) {
  m_generation.store(generation, std::memory_order_release);
}

LocalStateInner::Publication LocalStateInner::publish(std::string text) {
  if (!m_wake.authorize_publication()) return {false, generation()};
  Publication publication;
  {
    WriteAccess access = write();
    // Checked under the lock, so that two publishers cannot both pass the check and then store the same
    // generation for two different texts.
    const std::uint64_t current = m_generation.load(std::memory_order_relaxed);
    if (current == std::numeric_limits<std::uint64_t>::max()) return {false, current};
    access.text() = std::move(text);
    m_generation.store(current + 1, std::memory_order_release);
    publication = {true, current + 1};
  }
  // The frame asked for by authorize_publication() may already have run before the text changed; ask again
  // now that the new text is visible, so that a publication from another thread is never missed.
  m_wake.request_frame();
  return publication;
}

void LocalStateInner::remember_selection(Selection selection) {
  const std::lock_guard lock(m_selection_mutex);
  m_selection = selection;
}

std::optional<LocalStateInner::Selection> LocalStateInner::current_selection() const {
  const std::lock_guard lock(m_selection_mutex);
  if (!m_selection.has_value() || m_selection->generation != generation()) return std::nullopt;
  return m_selection;
}

std::uint64_t LocalStateInner::advance_generation() {
  std::uint64_t current = m_generation.load(std::memory_order_relaxed);
  while (
      current != std::numeric_limits<std::uint64_t>::max() &&
      !m_generation.compare_exchange_weak(current, current + 1, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
}

}  // namespace vesk_ui::local_state
