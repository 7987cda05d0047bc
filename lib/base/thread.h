#pragma once
// Worker threads with a name: the name shows in debuggers, `top -H` and the logs.
// Implements: WorkerThread, a joinable thread that carries the name, cut to the 15 bytes Linux keeps (at a UTF-8
// character boundary, so the kernel never holds half a character), with a stop request its body can see
// through stop_requested(); the log lines carry the full name.
// Leaves out: detached threads. Every thread has an owner that joins it.
//
// How a worker stops: its owner first closes the queues the worker waits on (which wakes it), then calls
// stop_and_join. The stop request reaches every blocking call that looks at stop_requested() on the worker's
// thread (an HTTP transfer, a child process, a socket wait), each of which gives up within a fraction of a
// second, so the join ends within the owner's bound. A worker that outruns the bound is logged and still
// joined: no worker is left running behind its owner.
//
// WorkerThread is owned by one thread (its owner), which starts, stops and joins it; stop_requested() may be
// called from any thread and answers for the calling one.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "lib/base/result.h"

namespace zuno {

// Longest thread name the kernel keeps, in bytes.
inline constexpr std::size_t THREAD_NAME_MAX_BYTES = 15;

// The name cut to THREAD_NAME_MAX_BYTES without splitting a UTF-8 character.
std::string os_thread_name(std::string_view name);

// Names the calling thread (the cut name for the OS).
void name_current_thread(std::string_view name);

// True on a thread started by WorkerThread once its owner asked it to stop; false on every other thread.
bool stop_requested();

class WorkerThread {
 public:
  // No thread: stopping and joining do nothing.
  WorkerThread() = default;
  // Starts `body` on a new thread named `name`. A failure to start (no resources) is an Error; nothing throws.
  static Result<WorkerThread> start(std::string name, std::function<void()> body);

  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  WorkerThread(WorkerThread&& other) noexcept = default;
  // Stops and joins the thread held so far (within DEFAULT_STOP_BOUND) before taking the other one.
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  // Stops and joins, as stop_and_join(DEFAULT_STOP_BOUND).
  ~WorkerThread();

  // The bound the destructor gives a thread that was not stopped before.
  static constexpr std::chrono::milliseconds DEFAULT_STOP_BOUND{3000};

  // Whether a thread is held that was not joined yet.
  bool joinable() const { return m_thread.joinable(); }
  const std::string& name() const { return m_name; }
  // Asks the thread to stop: stop_requested() answers true on it from now on. Does not wait.
  void request_stop();
  // Asks the thread to stop and joins it. Answers whether it ended within `bound`; a thread that did not is
  // reported in the log and waited for all the same. True when no thread is held.
  bool stop_and_join(std::chrono::milliseconds bound);

 private:
  struct Shared;

  std::string m_name;
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

}  // namespace zuno
