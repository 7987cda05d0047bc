#pragma once
// vesk_ui::wake::WakeHandle: how state shared with the window (a text cell written by another owner, for
// instance) asks the window for a frame, and how its owner stops further publications.
// Implements: authorize_publication() (asked before a shared value is replaced: a closed handle refuses, an
// open one agrees and asks the window for a frame so that the new value gets drawn), request_frame(), close(),
// and the process's wake target that a running window installs (set_wake_target).
// Leaves out: which window a handle belongs to; there is one window per process, and a handle wakes whichever
// window is running when it is used (none: nothing happens).
//
// Threading: every member may be called from any thread; copies of a handle share one state, so closing one
// closes them all. The wake target is called with an internal lock held, so it must only post a message to
// the UI thread (never block or call back into this module).

#include <functional>
#include <memory>

namespace vesk_ui::wake {

class WakeHandle {
 public:
  // A new, open handle.
  WakeHandle();

  // True when the caller may publish a new value: the handle is open. Agreeing also asks the window for a
  // frame, which runs after the caller's publication on the UI thread's event queue.
  bool authorize_publication() const;
  // Asks the running window, if any, for one frame.
  void request_frame() const;
  // Refuses every later publication through this handle and its copies.
  void close() const;
  bool is_closed() const;

  // True when both handles share one state.
  bool same_as(const WakeHandle& other) const { return m_state == other.m_state; }

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// Installs the function that wakes the running window (an empty function uninstalls it). The window installs
// its target when it opens and removes it before it closes.
void set_wake_target(std::function<void()> target);

}  // namespace vesk_ui::wake
