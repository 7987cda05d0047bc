#include "lib/base/thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "lib/base/log.h"

namespace zuno {

namespace {
constexpr std::string_view LOG_TARGET = "zuno::thread";

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::string os_thread_name(std::string_view name) {
  if (name.size() <= THREAD_NAME_MAX_BYTES) return std::string(name);
  std::size_t end = THREAD_NAME_MAX_BYTES;
  // The byte at `end` is the first one dropped: while it continues a character, that character is cut.
  while (end > 0 && is_continuation_byte(static_cast<unsigned char>(name[end]))) --end;
  return std::string(name.substr(0, end));
}

void name_current_thread(std::string_view name) {
  const std::string cut = os_thread_name(name);
  pthread_setname_np(pthread_self(), cut.c_str());
}

// What the owner and the thread share: the stop request, and whether the body has returned.
struct WorkerThread::Shared {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
};

namespace {
// The stop request of the WorkerThread running on this thread, if any.
thread_local const std::atomic<bool>* t_stop = nullptr;
}  // namespace

bool stop_requested() { return t_stop != nullptr && t_stop->load(std::memory_order_acquire); }

Result<WorkerThread> WorkerThread::start(std::string name, std::function<void()> body) {
  WorkerThread worker;
  worker.m_name = name;
  worker.m_shared = std::make_shared<Shared>();
  try {
    worker.m_thread = std::thread([name = std::move(name), shared = worker.m_shared, body = std::move(body)]() mutable {
      name_current_thread(name);
      t_stop = &shared->stop;
      log::debug(LOG_TARGET, "thread started", {{"name", name}});
      body();
      // What the body kept is released here, before the owner hears that it finished.
      body = nullptr;
      t_stop = nullptr;
      {
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
      }
      shared->finished_changed.notify_all();
    });
  } catch (const std::system_error& error) {
    return fail("could not start the thread " + worker.m_name + ": " + error.what(), ErrorKind::Io);
  } catch (const std::bad_alloc&) {
    return fail("could not start the thread " + worker.m_name + ": out of memory", ErrorKind::Io);
  }
  return worker;
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    stop_and_join(DEFAULT_STOP_BOUND);
    m_name = std::move(other.m_name);
    m_shared = std::move(other.m_shared);
    m_thread = std::move(other.m_thread);
  }
  return *this;
}

WorkerThread::~WorkerThread() { stop_and_join(DEFAULT_STOP_BOUND); }

void WorkerThread::request_stop() {
  if (m_shared) m_shared->stop.store(true, std::memory_order_release);
}

bool WorkerThread::stop_and_join(std::chrono::milliseconds bound) {
  if (!m_thread.joinable()) return true;
  request_stop();
  bool in_time = false;
  {
    std::unique_lock lock(m_shared->mutex);
    in_time = m_shared->finished_changed.wait_for(lock, bound, [&] { return m_shared->finished; });
  }
  if (!in_time) {
    log::error(LOG_TARGET, "worker thread did not stop in time; waiting for it",
               {{"name", m_name}, {"bound_ms", std::to_string(bound.count())}});
  }
  m_thread.join();
  return in_time;
}

}  // namespace zuno
