#include "platform/dedi_riduze_zare/merged_file.h"

#include <sys/stat.h>

#include "platform/dedi_riduze_zare/private_folder.h"

namespace dedi_riduze_zare {

namespace {

// Whether something is at `path`, the folder or a link to it; looked at without following a link.
bool something_at(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

zuno::Result<Replaced> MergedFile::save(const MergeSteps& steps, std::optional<std::chrono::milliseconds> lock_wait) {
  const std::filesystem::path folder = m_path.parent_path();
  if (folder.empty()) return zuno::fail("Could not save " + m_path.string() + ": the path names no folder");
  // Checked before the lock file is made there.
  ZUNO_TRY(make_private_folder(folder));
  // Held until the write is done, so that no other writer saves between the merge and the write.
  const FileLock lock = ZUNO_TRY(FileLock::acquire(m_path, lock_wait.value_or(m_lock_wait)));
  const std::optional<Bytes> found = ZUNO_TRY(steps.read());
  if (found.has_value() && m_digest != zuno::blake3::hash(*found)) ZUNO_TRY(steps.merge(*found));
  const Bytes bytes = ZUNO_TRY(steps.content());
  const Replaced replaced = ZUNO_TRY(replace_creating_parent(m_path, bytes, m_mode));
  m_digest = zuno::blake3::hash(bytes);
  return replaced;
}

zuno::Result<std::size_t> MergedFile::remove_stale_temporaries() const {
  // A missing folder holds no temporaries, and a lock file is only made in a folder that passes the checks.
  if (!something_at(m_path.parent_path())) return 0;
  ZUNO_TRY(make_private_folder(m_path.parent_path()));
  const FileLock lock = ZUNO_TRY(FileLock::acquire(m_path, m_lock_wait));
  return dedi_riduze_zare::remove_stale_temporaries(m_path);
}

}  // namespace dedi_riduze_zare
