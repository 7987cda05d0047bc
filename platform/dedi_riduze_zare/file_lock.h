#pragma once
// dedi_riduze_zare::FileLock: an exclusive advisory lock shared by every process that rewrites one file.
// Implements: the lock file "<target>.lock" beside the target (created with mode 0600, never through a
//   symbolic link, never removed, so that every process locks the same inode), an exclusive flock(2) on it
//   taken within a bounded wait, and release when the object goes away (or the process ends, however it ends).
//   Each FileLock opens the lock file anew, so two of them in one process exclude each other as two processes
//   do.
// Leaves out: network file systems whose flock is local only, and processes that write the target without
//   taking the lock.
//
// A FileLock is owned by one thread at a time; acquire() may be called from any thread.

#include <chrono>
#include <filesystem>

#include "lib/base/result.h"

namespace dedi_riduze_zare {

// How long acquire() waits by default for another process to release the lock. Writers on the UI thread pass
// NO_LOCK_WAIT instead: they try the lock once and, when it is held, keep their change for their next save.
inline constexpr std::chrono::milliseconds DEFAULT_LOCK_WAIT{2000};
inline constexpr std::chrono::milliseconds NO_LOCK_WAIT{0};

class FileLock {
 public:
  // "<target>.lock".
  static std::filesystem::path lock_path_for(const std::filesystem::path& target);

  // Takes the lock of `target`, waiting at most `wait` for another holder (NO_LOCK_WAIT: one try). Fails with a
  // sentence naming the lock file when it cannot be created or opened, is not a regular file, or stays held past
  // the wait (held_elsewhere() tells that case apart).
  static zuno::Result<FileLock> acquire(const std::filesystem::path& target,
                                        std::chrono::milliseconds wait = DEFAULT_LOCK_WAIT);

  // Whether `error`, from acquire() or from a caller that passed it on unchanged, says that another holder kept
  // the lock past the wait.
  static bool held_elsewhere(const zuno::Error& error);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock.
  ~FileLock();

 private:
  explicit FileLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

}  // namespace dedi_riduze_zare
