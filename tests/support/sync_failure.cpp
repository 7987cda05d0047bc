#include "support/sync_failure.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_armed{0};

}  // namespace

// Replaces the C library's fsync for this binary; the original is found behind it with RTLD_NEXT.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  if (g_armed.load() > 0) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      errno = EIO;
      return -1;
    }
  }
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

namespace zuno::testing {

FailDirectorySyncs::FailDirectorySyncs() { g_armed.fetch_add(1); }
FailDirectorySyncs::~FailDirectorySyncs() { g_armed.fetch_sub(1); }

}  // namespace zuno::testing
