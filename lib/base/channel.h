#pragma once
// A multi-producer, single-consumer queue between threads, bounded or unbounded.
//
//   auto [tx, rx] = make_channel<Request>(32);   // bounded: at most 32 values wait
//   auto [tx, rx] = make_unbounded_channel<Status>();
//
// `Sender` is copyable: every copy is one more producer, usable from its own thread. `Receiver` is move-only:
// there is exactly one consumer. The queue, its mutex and its condition variables live in a state shared by
// both ends, so either end may be destroyed first, on any thread:
// - when every Sender is gone, the Receiver still gets the values already queued, then sees Closed;
// - when the Receiver is gone, senders see Closed (the value is handed back), blocked senders wake up, and
//   the values still queued are dropped.
//
// Thread safety: one Sender or Receiver object must not be used from two threads at once (copy the Sender
// instead); distinct objects of one channel may be used concurrently. Values are moved in and out, never
// copied.
//
// A consumer that sleeps in an event loop rather than in recv() installs a notifier (Receiver::set_notifier):
// every value queued calls it on the sending thread, so the consumer needs no periodic poll.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zuno {

enum class SendStatus {
  Sent,
  Full,    // bounded queue at capacity (try_send only)
  Closed,  // the Receiver is gone
};

// The answer to a send. A value that was not sent is handed back in `value`.
template <typename T>
struct SendResult {
  SendStatus status = SendStatus::Sent;
  std::optional<T> value;

  bool sent() const { return status == SendStatus::Sent; }
  bool full() const { return status == SendStatus::Full; }
  bool closed() const { return status == SendStatus::Closed; }
};

enum class RecvStatus {
  Received,
  Empty,    // nothing waiting (try_recv only)
  Timeout,  // nothing arrived in time (recv_timeout only)
  Closed,   // every Sender is gone and the queue is drained
};

// The answer to a receive: `value` is set exactly when `status` is Received.
template <typename T>
struct RecvResult {
  RecvStatus status = RecvStatus::Closed;
  std::optional<T> value;

  bool received() const { return status == RecvStatus::Received; }
  bool empty() const { return status == RecvStatus::Empty; }
  bool timed_out() const { return status == RecvStatus::Timeout; }
  bool closed() const { return status == RecvStatus::Closed; }
};

namespace channel_detail {

template <typename T>
struct State {
  explicit State(std::size_t capacity) : capacity(capacity) {}

  bool full() const { return capacity != 0 && queue.size() >= capacity; }

  std::mutex mutex;
  std::condition_variable not_empty;  // a value arrived or the last Sender left
  std::condition_variable not_full;   // space freed or the Receiver left
  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  // Called after each value is queued, under `mutex` (set_notifier says what it may do).
  std::function<void()> notifier;
};

}  // namespace channel_detail

template <typename T>
class Sender;
template <typename T>
class Receiver;

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

template <typename T>
class Sender {
 public:
  // A Sender of no channel: every send answers Closed.
  Sender() = default;

  Sender(const Sender& other) : m_state(other.m_state) { attach(); }
  Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      swap(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      Sender taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value unless the queue is full or the Receiver is gone; never blocks.
  SendResult<T> try_send(T value) {
    if (!m_state) return {SendStatus::Closed, std::move(value)};
    {
      std::lock_guard lock(m_state->mutex);
      if (!m_state->receiver_alive) return {SendStatus::Closed, std::move(value)};
      if (m_state->full()) return {SendStatus::Full, std::move(value)};
      m_state->queue.push_back(std::move(value));
      if (m_state->notifier) m_state->notifier();
    }
    m_state->not_empty.notify_one();
    return {SendStatus::Sent, std::nullopt};
  }

  // Queues the value, waiting while the queue is full; answers Closed (with the value) once the Receiver is
  // gone, also when it leaves during the wait.
  SendResult<T> send(T value) {
    if (!m_state) return {SendStatus::Closed, std::move(value)};
    {
      std::unique_lock lock(m_state->mutex);
      m_state->not_full.wait(lock, [&] { return !m_state->receiver_alive || !m_state->full(); });
      if (!m_state->receiver_alive) return {SendStatus::Closed, std::move(value)};
      m_state->queue.push_back(std::move(value));
      if (m_state->notifier) m_state->notifier();
    }
    m_state->not_empty.notify_one();
    return {SendStatus::Sent, std::nullopt};
  }

  // True once the Receiver is gone (or for a Sender of no channel).
  bool is_closed() const {
    if (!m_state) return true;
    std::lock_guard lock(m_state->mutex);
    return !m_state->receiver_alive;
  }

  void swap(Sender& other) noexcept { m_state.swap(other.m_state); }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);

  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : m_state(std::move(state)) { attach(); }

  void attach() {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    ++m_state->senders;
  }

  void detach() {
    if (!m_state) return;
    bool last = false;
    {
      std::lock_guard lock(m_state->mutex);
      last = --m_state->senders == 0;
    }
    // A Receiver waiting for a value must learn that none will come.
    if (last) m_state->not_empty.notify_all();
    m_state.reset();
  }

  std::shared_ptr<channel_detail::State<T>> m_state;
};

template <typename T>
class Receiver {
 public:
  // A Receiver of no channel: every receive answers Closed.
  Receiver() = default;

  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : m_state(std::move(other.m_state)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      m_state = std::move(other.m_state);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Takes the oldest waiting value without blocking.
  RecvResult<T> try_recv() {
    if (!m_state) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(m_state->mutex);
    if (m_state->queue.empty()) {
      return {m_state->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }
    return take(lock);
  }

  // Waits up to `timeout` for a value; wakes early when the last Sender leaves.
  template <typename Rep, typename Period>
  RecvResult<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!m_state) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(m_state->mutex);
    const bool ready =
        m_state->not_empty.wait_for(lock, timeout, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
    if (!m_state->queue.empty()) return take(lock);
    return {ready ? RecvStatus::Closed : RecvStatus::Timeout, std::nullopt};
  }

  // Calls `notifier` on the sending thread after every value queued from now on (an empty function stops
  // it). It runs with the channel's lock held, so it must only signal the consumer (post an event, write to a
  // pipe) and never use this channel.
  void set_notifier(std::function<void()> notifier) {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    m_state->notifier = std::move(notifier);
  }

  // Waits for a value; nothing once every Sender is gone and the queue is drained.
  std::optional<T> recv() {
    if (!m_state) return std::nullopt;
    std::unique_lock lock(m_state->mutex);
    m_state->not_empty.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
    if (m_state->queue.empty()) return std::nullopt;
    return std::move(take(lock).value);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);

  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : m_state(std::move(state)) {}

  // Pops the front value (the queue is not empty) and wakes one blocked sender, outside the lock.
  RecvResult<T> take(std::unique_lock<std::mutex>& lock) {
    RecvResult<T> result{RecvStatus::Received, std::move(m_state->queue.front())};
    m_state->queue.pop_front();
    lock.unlock();
    m_state->not_full.notify_one();
    return result;
  }

  void close() {
    if (!m_state) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(m_state->mutex);
      m_state->receiver_alive = false;
      // Nobody will read them; destroy them here, outside the lock, rather than with the last Sender.
      dropped.swap(m_state->queue);
    }
    m_state->not_full.notify_all();
    m_state.reset();
  }

  std::shared_ptr<channel_detail::State<T>> m_state;
};

// A bounded channel holding at most `capacity` waiting values. A capacity of 0 makes it unbounded.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel without a bound: try_send answers only Sent or Closed, and send never waits.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
  return make_channel<T>(0);
}

}  // namespace zuno
