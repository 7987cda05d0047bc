#include "platform/dedi_riduze_zare/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/base/errno_error.h"

namespace dedi_riduze_zare {

namespace {

// flock(2) has no timed wait, so a held lock is asked for again at this interval. It is short because the
// holder may release and take the lock again quickly, and a waiter must be able to slip in between.
constexpr std::chrono::milliseconds RETRY_INTERVAL{1};

}  // namespace

std::filesystem::path FileLock::lock_path_for(const std::filesystem::path& target) {
  std::filesystem::path lock = target;
  lock += ".lock";
  return lock;
}

zuno::Result<FileLock> FileLock::acquire(const std::filesystem::path& target, std::chrono::milliseconds wait) {
  const std::filesystem::path path = lock_path_for(target);
  // O_NONBLOCK keeps a FIFO put in the lock file's place from blocking the open; the type is checked below.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return zuno::fail(zuno::errno_error(errno, "Could not open the lock file " + path.string()));
  FileLock lock(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return zuno::fail(zuno::errno_error(errno, "Could not inspect the lock file " + path.string()));
  if (!S_ISREG(info.st_mode)) {
    return zuno::fail("The lock file " + path.string() + " is not a regular file", zuno::ErrorKind::Io);
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return zuno::fail(zuno::errno_error(error, "Could not lock " + path.string()));
    if (std::chrono::steady_clock::now() >= deadline) {
      return zuno::fail("Could not lock " + path.string() + ": another process has held the lock for more than " +
                            std::to_string(wait.count()) + " ms",
                        zuno::ErrorKind::Busy);
    }
    std::this_thread::sleep_for(RETRY_INTERVAL);
  }
}

bool FileLock::held_elsewhere(const zuno::Error& error) { return error.kind() == zuno::ErrorKind::Busy; }

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

// Closing the only descriptor of the open file releases its flock.
FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace dedi_riduze_zare
