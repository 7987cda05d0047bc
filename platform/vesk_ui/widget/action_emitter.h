#pragma once
// vesk_ui::widget::ActionEmitter: a bound control's action binding with its own backlog of invocations.
// Implements: a first-in first-out backlog of at most 64 ControlInvocation values (when it is full the oldest
// is dropped, with the warning "control invocation backlog full; evicting oldest intent"), an availability
// flag, emit() (encode the binding's action and queue it), and take_invocation().
// Leaves out: deciding availability; the widget that owns the emitter refreshes it from the set of available
// bindings the window system passes down.
//
// Owned by one widget (or by the application object) on the UI thread.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "platform/vesk_actions/action_binding.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/control_invocation.h"

namespace vesk_ui::widget {

class ActionEmitter {
 public:
  static constexpr std::size_t BACKLOG_CAPACITY = 64;

  // An available emitter with an empty backlog.
  explicit ActionEmitter(vesk_actions::ActionBinding binding) : m_binding(std::move(binding)) {}

  const vesk_actions::ActionBinding& binding() const { return m_binding; }
  bool is_available() const { return m_available; }
  // Becoming unavailable discards every waiting invocation: they were meant for a control that can no longer
  // act.
  void set_available(bool available);

  // Encodes the bound action and queues it. An unavailable emitter queues nothing and succeeds; an encoding
  // error is returned and nothing is queued.
  vesk_actions::ActionResult<void> emit(
      vesk_actions::InvocationOrigin origin = vesk_actions::InvocationOrigin::Control);
  // Appends an invocation at the back, dropping the oldest first when 64 already wait.
  void push(vesk_actions::ControlInvocation invocation);
  // The oldest waiting invocation, removed from the backlog.
  std::optional<vesk_actions::ControlInvocation> take_invocation();

  std::size_t pending() const { return m_backlog.size(); }
  const std::deque<vesk_actions::ControlInvocation>& backlog() const { return m_backlog; }
  void clear_backlog() { m_backlog.clear(); }

  // ActionEmitter { binding: …, available: true, backlog: [ControlInvocation { … }, …] }, with secret
  // arguments redacted.
  std::string debug() const;

 private:
  vesk_actions::ActionBinding m_binding;
  std::deque<vesk_actions::ControlInvocation> m_backlog;
  bool m_available = true;
};

}  // namespace vesk_ui::widget
