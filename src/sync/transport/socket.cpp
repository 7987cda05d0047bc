/*
 * Implements the bounded-wait TCP socket. Each blocking step is a non-blocking system call that,
 * on EAGAIN or EINPROGRESS, falls back to wait_for, which polls in slices until the caller's
 * deadline. connect resolves, opens and connects one address. write_all and read_exact loop over
 * partial transfers, and shutdown_and_close drains before closing. The only state is the owned
 * descriptor, which close resets to -1 so that a later close or the destructor does nothing.
 */
#include "src/sync/transport/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "lib/base/thread.h"

namespace zuno::sync::transport {

namespace {

SyncError io_error(int error) { return SyncError::transport(std::string("io: ") + std::strerror(error)); }
SyncError io_error(std::string_view text) { return SyncError::transport("io: " + std::string(text)); }

void set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// How often a wait looks for a stop request of the worker thread that waits.
constexpr int STOP_CHECK_MS = 100;

// Waits for `events` on the descriptor until the deadline: true when ready, false on time-out. A worker asked to
// stop gives the wait up within STOP_CHECK_MS, with an error.
SyncResult<bool> wait_for(int fd, short events, Deadline deadline) {
  // Each pass polls for at most STOP_CHECK_MS, so a stop request is seen within one slice. For
  // example, with 250 ms left it polls 100, 100 and then 50 ms before reporting a time-out.
  for (;;) {
    if (stop_requested()) return sync_fail(io_error("stopped: the device-sync worker is shutting down"));
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, std::min(poll_timeout_ms(deadline), STOP_CHECK_MS));
    if (ready > 0) return true;
    if (ready == 0) {
      if (Clock::now() >= deadline) return false;
      continue;
    }
    // A signal interrupting poll retries with the time that remains; any other poll failure ends
    // the wait with its errno.
    if (errno != EINTR) return sync_fail(io_error(errno));
  }
}

}  // namespace

int poll_timeout_ms(Deadline deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 3'600'000 ? 3'600'000 : static_cast<int>(ms);
}

Socket::Socket(int fd) : m_fd(fd) {
  if (m_fd >= 0) set_non_blocking(m_fd);
}

Socket::Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

Socket::~Socket() { close(); }

void Socket::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

SyncResult<Socket> Socket::connect(const std::string& host, std::int32_t port, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // An address literal (IPv4 or bare IPv6) is taken as it is; a name resolves only to the address families this
  // host can reach, since only the first answer is tried.
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // EAI_NONAME from the numeric-only pass is what marks the host as a name, and only then does the
  // second lookup run.
  if (status == EAI_NONAME) {
    hints.ai_flags = AI_ADDRCONFIG;
    status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (status != 0) {
    // EAI_SYSTEM means the cause is in errno rather than in the resolver's own code.
    const std::string cause = status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status);
    return sync_fail(SyncError::transport("resolve " + host + ":" + service + ": " + cause));
  }
  if (found == nullptr) return Socket();
  // Only the first address is tried, as the resolver orders them.
  const addrinfo first = *found;
  sockaddr_storage address{};
  std::memcpy(&address, first.ai_addr, first.ai_addrlen);
  const socklen_t length = first.ai_addrlen;
  ::freeaddrinfo(found);

  Socket socket(::socket(first.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return sync_fail(io_error(errno));
  const Deadline deadline = Clock::now() + timeout;
  if (::connect(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // EINPROGRESS and EINTR both mean the result arrives later, once the socket becomes writable.
    if (errno != EINPROGRESS && errno != EINTR) return sync_fail(io_error(errno));
    const bool ready = ZUNO_TRY(wait_for(socket.m_fd, POLLOUT, deadline));
    if (!ready) return sync_fail(io_error(ETIMEDOUT));
    int error = 0;
    socklen_t error_length = sizeof error;
    // Writability only says the attempt ended; SO_ERROR says whether it succeeded, for example
    // with ECONNREFUSED. A failing getsockopt reports its own errno instead.
    if (::getsockopt(socket.m_fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) error = errno;
    if (error != 0) return sync_fail(io_error(error));
  }
  // Small packets (pongs, notifies) must not wait for more data to join them.
  const int on = 1;
  ::setsockopt(socket.m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

SyncResult<void> Socket::write_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a connection the peer has closed fail with EPIPE instead of
    // raising SIGPIPE.
    const ssize_t written = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return sync_fail(io_error(errno));
    const bool ready = ZUNO_TRY(wait_for(m_fd, POLLOUT, deadline));
    if (!ready) return sync_fail(io_error("write timed out"));
  }
  return {};
}

Socket::ReadResult Socket::read_exact(std::span<std::uint8_t> out, Deadline deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::recv(m_fd, out.data() + done, out.size() - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    // An end of stream before any byte is an ordinary close; after some bytes, the message was cut
    // off.
    if (got == 0) {
      if (done == 0) return {ReadEnd::Closed, io_error("connection closed by peer")};
      return {ReadEnd::Failed, io_error("connection closed in the middle of a message")};
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReadEnd::Failed, io_error(errno)};
    auto ready = wait_for(m_fd, POLLIN, deadline);
    if (!ready.has_value()) return {ReadEnd::Failed, ready.error()};
    // For example, when reading 8 bytes, a deadline with nothing received gives IdleTimeout, but
    // the same deadline after 3 bytes gives Failed.
    if (!*ready) return {done == 0 ? ReadEnd::IdleTimeout : ReadEnd::Failed, io_error("read timed out")};
  }
  return {ReadEnd::Complete, SyncError::transport({})};
}

void Socket::shutdown_and_close(std::chrono::milliseconds drain) {
  if (m_fd < 0) return;
  // Draining runs only when the write side could be shut down; otherwise the descriptor is closed
  // at once.
  if (::shutdown(m_fd, SHUT_WR) == 0) {
    const Deadline deadline = Clock::now() + drain;
    std::uint8_t sink[4096];
    for (;;) {
      const ssize_t got = ::recv(m_fd, sink, sizeof sink, 0);
      if (got == 0) break;
      if (got > 0) continue;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      auto ready = wait_for(m_fd, POLLIN, deadline);
      // The drain stops at the peer's end of stream, a receive failure, the drain deadline or a
      // stop request of the worker.
      if (!ready.has_value() || !*ready) break;
    }
  }
  close();
}

}  // namespace zuno::sync::transport
