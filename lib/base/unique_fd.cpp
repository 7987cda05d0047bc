/*
 * Holds one descriptor as an int that is -1 when empty. Moving, resetting and destroying all go
 * through reset(), which closes any held descriptor before taking the next. close() releases
 * first, so the object is empty even when the system close fails and nothing closes it twice.
 * write_all() loops until the span is drained.
 */
#include "lib/base/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "lib/base/errno_error.h"

namespace zuno {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.m_fd, -1));
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) noexcept {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

int UniqueFd::release() noexcept { return std::exchange(m_fd, -1); }

Result<void> UniqueFd::close(std::string_view what) {
  const int fd = release();
  // A negative descriptor means nothing was held, so closing succeeds without a system call.
  if (fd < 0 || ::close(fd) == 0) return {};
  return fail(errno_error(errno, "Could not close " + std::string(what)));
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, std::string_view context) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno, context));
    }
    // A write that takes nothing would loop for ever.
    if (written == 0) return fail(std::string(context) + ": nothing was written", ErrorKind::Io);
    // After a short write only the rest remains: 10 bytes with 4 written leaves the last 6.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> write_all(int fd, std::string_view bytes, std::string_view context) {
  return write_all(fd, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   context);
}

}  // namespace zuno
