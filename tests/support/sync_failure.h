#pragma once
// Makes fsync(2) of directories fail in the calling test binary, to reach the code that handles a directory
// that cannot be synced after a rename (which real file systems rarely refuse on demand). Linking this file
// puts a wrapper around fsync for the whole binary; it passes every call through unless failures are armed.

namespace zuno::testing {

// While an object lives, every fsync of a directory fails with EIO; files are synced as usual.
class FailDirectorySyncs {
 public:
  FailDirectorySyncs();
  ~FailDirectorySyncs();
  FailDirectorySyncs(const FailDirectorySyncs&) = delete;
  FailDirectorySyncs& operator=(const FailDirectorySyncs&) = delete;
};

}  // namespace zuno::testing
