#include "platform/vesk_ui/widget/wake.h"

#include <atomic>
#include <mutex>

namespace vesk_ui::wake {

namespace {

std::mutex& target_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void()>& target() {
  static std::function<void()> installed;
  return installed;
}

}  // namespace

struct WakeHandle::State {
  std::atomic<bool> closed{false};
};

WakeHandle::WakeHandle() : m_state(std::make_shared<State>()) {}

bool WakeHandle::authorize_publication() const {
  if (is_closed()) return false;
  request_frame();
  return true;
}

void WakeHandle::request_frame() const {
  // Called under the lock so that a window that uninstalls its target and then goes away is never called
  // half-destroyed.
  std::lock_guard<std::mutex> lock(target_mutex());
  if (target()) target()();
}

void WakeHandle::close() const { m_state->closed.store(true, std::memory_order_release); }

bool WakeHandle::is_closed() const { return m_state->closed.load(std::memory_order_acquire); }

void set_wake_target(std::function<void()> new_target) {
  std::lock_guard<std::mutex> lock(target_mutex());
  target() = std::move(new_target);
}

}  // namespace vesk_ui::wake
