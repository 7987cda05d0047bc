#pragma once
// Makes every mode change of the process's writers (dedi_riduze_zare's mode setter: the files they replace and
// the private folders they make) fail with one errno while the object lives: a file system that keeps its own
// modes (EPERM, ENOTSUP, as FAT and many network and FUSE mounts answer) or one that cannot be written (EROFS),
// without a mount and without root. The test binary must link platform_dedi_riduze_zare.

#include <sys/types.h>

#include <atomic>
#include <cerrno>

#include "platform/dedi_riduze_zare/atomic_write.h"

namespace zuno::testing {

class RefusedModes {
 public:
  explicit RefusedModes(int error = EPERM) {
    s_error = error;
    s_asked = 0;
    m_old = dedi_riduze_zare::replace_mode_setter(&refuse);
  }
  ~RefusedModes() { dedi_riduze_zare::replace_mode_setter(m_old); }
  RefusedModes(const RefusedModes&) = delete;
  RefusedModes& operator=(const RefusedModes&) = delete;

  // How many mode changes were asked for (and refused) since the object was made.
  int asked() const { return s_asked.load(); }

 private:
  static int refuse(int /*fd*/, mode_t /*mode*/) {
    ++s_asked;
    errno = s_error.load();
    return -1;
  }

  inline static std::atomic<int> s_error{EPERM};
  inline static std::atomic<int> s_asked{0};
  dedi_riduze_zare::SetMode m_old = nullptr;
};

}  // namespace zuno::testing
