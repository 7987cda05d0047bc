#pragma once
// A TCP connection for device sync, with every wait bounded: connecting uses a non-blocking connect and poll,
// and every read and write waits at most until a deadline the caller gives. The descriptor stays non-blocking
// and is closed on destruction. Failures are SyncError Transport "io: {}" with the system's text. On a worker
// thread whose owner asked it to stop (zuno::stop_requested), every wait ends within a tenth of a second with
// such an error, so that the worker can be joined at shutdown.
//
// Owned by one thread (the device-sync worker).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "src/sync/sync_error.h"

namespace zuno::sync::transport {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

class Socket {
 public:
  Socket() = default;
  // Takes over a connected descriptor (made non-blocking here).
  explicit Socket(int fd);
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // Resolves "host:port" (bare IPv6 addresses too) and connects to the first address it gives, waiting at most
  // `timeout`. A resolver failure is "resolve {}: {}"; a name that resolves to nothing answers an invalid
  // socket and no error, so the caller moves on to its next address.
  static SyncResult<Socket> connect(const std::string& host, std::int32_t port, std::chrono::milliseconds timeout);

  bool valid() const { return m_fd >= 0; }
  int fd() const { return m_fd; }

  // Writes every byte, looping over partial writes, until the deadline.
  SyncResult<void> write_all(std::span<const std::uint8_t> bytes, Deadline deadline);

  enum class ReadEnd {
    Complete,
    // Nothing at all arrived before the deadline.
    IdleTimeout,
    // The peer closed the connection before the first byte.
    Closed,
    // A failure, or an end after some but not all bytes.
    Failed,
  };
  struct ReadResult {
    ReadEnd end = ReadEnd::Failed;
    SyncError error = SyncError::transport("io: no read");
  };
  // Reads exactly out.size() bytes until the deadline.
  ReadResult read_exact(std::span<std::uint8_t> out, Deadline deadline);

  // Ends the connection politely: no more writes, then what the peer still sends is read and dropped for at
  // most `drain` (so Linux closes with a FIN, not a reset that could lose what we sent), then close.
  void shutdown_and_close(std::chrono::milliseconds drain);
  void close();

 private:
  int m_fd = -1;
};

// The time left until the deadline, never negative, as poll's milliseconds (rounded up).
int poll_timeout_ms(Deadline deadline);

}  // namespace zuno::sync::transport
