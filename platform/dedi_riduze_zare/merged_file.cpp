#include "platform/dedi_riduze_zare/merged_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "lib/base/errno_error.h"
#include "lib/base/unique_fd.h"

namespace dedi_riduze_zare {

namespace {

constexpr mode_t FOLDER_MODE = 0700;

// Creates the folder when missing and sets it to 0700 through a descriptor opened without following a symbolic
// link, so that a link put in its place is refused instead of being written through or having its target's
// mode changed.
zuno::Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return zuno::fail(zuno::errno_error(created.value(), "Could not create the folder " + folder.string()));
  const zuno::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return zuno::fail(zuno::errno_error(errno, "Could not open the folder " + folder.string()));
  if (::fchmod(fd.get(), FOLDER_MODE) != 0) {
    return zuno::fail(zuno::errno_error(errno, "Could not make the folder " + folder.string() + " private"));
  }
  return {};
}

bool is_real_folder(const std::filesystem::path& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

zuno::Result<Replaced> MergedFile::save(const MergeSteps& steps) {
  const std::filesystem::path folder = m_path.parent_path();
  if (folder.empty()) return zuno::fail("Could not save " + m_path.string() + ": the path names no folder");
  // Checked before the lock file is made there.
  ZUNO_TRY(make_private_folder(folder));
  // Held until the write is done, so that no other writer saves between the merge and the write.
  const FileLock lock = ZUNO_TRY(FileLock::acquire(m_path, m_lock_wait));
  const std::optional<Bytes> found = ZUNO_TRY(steps.read());
  if (found.has_value() && m_digest != zuno::blake3::hash(*found)) ZUNO_TRY(steps.merge(*found));
  const Bytes bytes = ZUNO_TRY(steps.content());
  const Replaced replaced = ZUNO_TRY(replace_creating_parent(m_path, bytes, m_mode));
  m_digest = zuno::blake3::hash(bytes);
  return replaced;
}

zuno::Result<std::size_t> MergedFile::remove_stale_temporaries() const {
  // A missing folder holds no temporaries, and a lock file is never made through a link put in its place.
  if (!is_real_folder(m_path.parent_path())) return 0;
  const FileLock lock = ZUNO_TRY(FileLock::acquire(m_path, m_lock_wait));
  return dedi_riduze_zare::remove_stale_temporaries(m_path);
}

}  // namespace dedi_riduze_zare
