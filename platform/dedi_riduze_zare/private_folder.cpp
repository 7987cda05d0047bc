/*
 * Creates a folder and any missing folders above it, then makes sure the folder is the effective
 * user's own with mode 0700. Parents come from create_directories and the folder itself from mkdir
 * with the private mode; a name that already exists is accepted here and judged afterwards. A
 * symbolic link owned by someone else is refused before it is followed. Every other check, and the
 * mode change, is made on the opened descriptor. A mode the file system will not take is only
 * warned about, and the call still succeeds.
 */
#include "platform/dedi_riduze_zare/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "lib/base/errno_error.h"
#include "lib/base/unique_fd.h"

namespace dedi_riduze_zare {

namespace {

tl::unexpected<zuno::Error> os_failure(const std::string& what, int error) {
  return zuno::fail(zuno::errno_error(error, what));
}

}  // namespace

zuno::Result<void> make_private_folder(const std::filesystem::path& folder, SetFolderMode setter) {
  if (folder.empty()) return zuno::fail("Could not make a private folder: no folder was named", zuno::ErrorKind::Io);
  const std::string name = folder.string();
  // The root's parent is itself, so "/" creates nothing above it; a bare relative name such as
  // "data" has no parent path.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return os_failure("Could not create the folder " + folder.parent_path().string(), error.value());
  }
  // EEXIST also lets through a file or link of that name; the open and fstat below decide whether
  // it is a folder.
  if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) {
    return os_failure("Could not create the folder " + name, errno);
  }

  const uid_t user = ::geteuid();
  struct stat link {};
  // lstat does not follow a link, so this owner is the link's own, not its target's.
  if (::lstat(folder.c_str(), &link) != 0) return os_failure("Could not inspect the folder " + name, errno);
  // A link is the user's choice only when the user made it; one that someone else put there is not followed.
  if (S_ISLNK(link.st_mode) && link.st_uid != user) {
    return zuno::fail("The folder " + name + " is a symbolic link of another user.", zuno::ErrorKind::PermissionDenied);
  }

  // O_DIRECTORY follows a link but fails with ENOTDIR on anything that is not a folder.
  const zuno::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) {
    if (errno == ENOTDIR) return zuno::fail("The path " + name + " is not a folder.", zuno::ErrorKind::Io);
    return os_failure("Could not open the folder " + name, errno);
  }
  // Decided on what was opened, so that a link changed meanwhile cannot lead the change of mode elsewhere.
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return os_failure("Could not inspect the folder " + name, errno);
  if (!S_ISDIR(info.st_mode)) return zuno::fail("The path " + name + " is not a folder.", zuno::ErrorKind::Io);
  if (info.st_uid != user) {
    return zuno::fail("The folder " + name + " belongs to another user.", zuno::ErrorKind::PermissionDenied);
  }
  // 07777 keeps the permission, setuid, setgid and sticky bits, so 0755 or 02700 is reset to 0700.
  if ((info.st_mode & 07777) != PRIVATE_FOLDER_MODE) {
    const int changed = setter != nullptr ? setter(opened.get(), PRIVATE_FOLDER_MODE)
                                          : dedi_riduze_zare::set_mode(opened.get(), PRIVATE_FOLDER_MODE);
    if (changed != 0) {
      warn_kept_mode_once(folder, "the file system keeps the folder's mode; its files are still written owner-only",
                          zuno::errno_error(errno, "Could not make the folder " + name + " private").message());
    }
  }
  return {};
}

}  // namespace dedi_riduze_zare
