/*
 * Queues encoded control invocations for one binding in a bounded first-in first-out backlog.
 * emit() encodes the binding's action and hands it to push(), which evicts the oldest entry when
 * 64 already wait, and take_invocation() drains from the front. Availability gates emit(), and
 * going unavailable clears the backlog so that stale invocations are never taken later.
 */
#include "platform/vesk_ui/widget/action_emitter.h"

#include "lib/base/log.h"

namespace vesk_ui::widget {

namespace {
constexpr const char* LOG_TARGET = "vesk_ui::action_emitter";
}

void ActionEmitter::set_available(bool available) {
  m_available = available;
  if (!available) m_backlog.clear();
}

vesk_actions::ActionResult<void> ActionEmitter::emit(vesk_actions::InvocationOrigin origin) {
  if (!m_available) return {};
  vesk_actions::ActionResult<vesk_actions::ControlInvocation> invocation = m_binding.encode(origin);
  if (!invocation.has_value()) return vesk_actions::action_fail(std::move(invocation).error());
  push(std::move(*invocation));
  return {};
}

void ActionEmitter::push(vesk_actions::ControlInvocation invocation) {
  // Evicting before appending keeps the size at most 64: with 64 waiting, a 65th push drops the
  // front entry and leaves 64.
  if (m_backlog.size() >= BACKLOG_CAPACITY) {
    m_backlog.pop_front();
    zuno::log::warn(LOG_TARGET, "control invocation backlog full; evicting oldest intent",
                    {{"capacity", std::to_string(BACKLOG_CAPACITY)}});
  }
  m_backlog.push_back(std::move(invocation));
}

std::optional<vesk_actions::ControlInvocation> ActionEmitter::take_invocation() {
  if (m_backlog.empty()) return std::nullopt;
  vesk_actions::ControlInvocation oldest = std::move(m_backlog.front());
  m_backlog.pop_front();
  return oldest;
}

std::string ActionEmitter::debug() const {
  std::string text = "ActionEmitter { binding: " + m_binding.debug() +
                     ", available: " + (m_available ? "true" : "false") + ", backlog: [";
  for (std::size_t i = 0; i < m_backlog.size(); ++i) {
    if (i > 0) text += ", ";
    text += m_backlog[i].debug();
  }
  text += "] }";
  return text;
}

}  // namespace vesk_ui::widget
