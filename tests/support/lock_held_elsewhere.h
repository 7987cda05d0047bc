#pragma once
// The lock of a file (dedi_riduze_zare/file_lock.h) held by another process, as another running copy of the
// program holds it while it saves: a child takes it and keeps it until release() or the object goes. Nothing
// waits on time: the child says when it holds the lock, and lets go when the parent closes its pipe. The test
// binary must link platform_dedi_riduze_zare.

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dedi_riduze_zare/file_lock.h"

namespace zuno::testing {

class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(const std::filesystem::path& target) {
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(go) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    m_child = ::fork();
    if (m_child == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      auto lock = dedi_riduze_zare::FileLock::acquire(target, dedi_riduze_zare::NO_LOCK_WAIT);
      const char byte = lock.has_value() ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      char ignored = 0;
      (void)!::read(go[0], &ignored, 1);  // end of file: the parent let go
      _exit(0);                           // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(go[0]);
    m_go = go[1];
    char byte = 0;
    m_held = m_child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~LockHeldElsewhere() { release(); }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

  // Whether the child took the lock (it failed when the lock was held already, or no child could start).
  bool held() const { return m_held; }

  // Tells the child to let go and waits until it has ended, and with it the lock.
  void release() {
    if (m_go >= 0) {
      ::close(m_go);
      m_go = -1;
    }
    if (m_child > 0) {
      int status = 0;
      ::waitpid(m_child, &status, 0);
      m_child = -1;
    }
    m_held = false;
  }

 private:
  pid_t m_child = -1;
  int m_go = -1;
  bool m_held = false;
};

}  // namespace zuno::testing
