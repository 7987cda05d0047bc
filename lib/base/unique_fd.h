#pragma once
// zuno::UniqueFd: the one owner of an operating-system file descriptor, and write_all(), the one loop that
// writes a whole buffer to a descriptor.
// Implements: closing when the owner goes or is reset (a failed close is never retried: Linux releases the
// descriptor even when close reports an error), moving, release(), and close(), which reports the error that a
// writer must not lose (a late write failure of some file systems shows only there). write_all() goes on after
// interruptions and short writes and fails with the system's reason after the caller's context.
// Leaves out: duplicating descriptors, and reading (each reader keeps the bounds of its own file).
//
// A UniqueFd is owned by one thread at a time; write_all() may be called from any thread.

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/base/result.h"

namespace zuno {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` (may be negative: owns nothing).
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Closes what it holds and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Gives the descriptor up without closing it.
  int release() noexcept;
  // Closes now; the close's own failure is the error ("Could not close <what>: <reason>").
  Result<void> close(std::string_view what);

 private:
  int m_fd = -1;
};

// Writes every byte of `bytes` to `fd`. Fails with "<context>: <system reason>" (errno_error), or with
// "<context>: nothing was written" when the system accepts no byte.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, std::string_view context);
Result<void> write_all(int fd, std::string_view bytes, std::string_view context);

}  // namespace zuno
