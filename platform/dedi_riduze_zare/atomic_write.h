#pragma once
// dedi_riduze_zare: atomic replacement of whole files.
// Implements: creating missing parent directories (default mode), writing the new content to a temporary
//   file beside the target (same directory, unique name, created exclusively with mode 0600 and never
//   through a symbolic link), applying the final mode before the file becomes visible, fsync of the file,
//   rename over the target, fsync of the directory. A reader sees the old content or the new, never a mix.
//   A file system that refuses every mode change (FAT, exFAT, many network and FUSE mounts answer EPERM or
//   ENOTSUP) keeps the file as it was created, owner-only where it keeps modes at all: the refusal is a
//   warning, logged once per folder for the process's life, and the replacement goes on. Any other failure to
//   set the mode (a read-only file system among them) fails the write.
//   On any failure before the rename the temporary file is removed and the target is untouched.
//   Temporaries are named ".<target name, at most 200 bytes of it>.tmp-<12 lower-case hex digits>";
//   remove_stale_temporaries() removes those that a process killed mid-write left behind.
// Leaves out: locking between concurrent writers of one target (file_lock.h gives writers a lock to share;
//   without it the last rename wins), keeping the owner, ACLs or extended attributes of a replaced file, and
//   Windows.
//
// Every function may be called from any thread; the only state kept is the set of folders whose refused mode
// change was already logged (behind a mutex) and the mode setter below.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace dedi_riduze_zare {

// Replaces `path` with `bytes`. The file keeps the permission bits of the file it replaces when that is a
// regular file; a new file gets 0666 less the process umask (0600 when the umask cannot be read without
// changing it).
zuno::Result<void> write_creating_parent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
zuno::Result<void> write_creating_parent(const std::filesystem::path& path, std::string_view bytes);

// Replaces `path` with `bytes` and gives it exactly the permission bits `mode` (umask does not apply).
zuno::Result<void> write_creating_parent_with_mode(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes, mode_t mode);
zuno::Result<void> write_creating_parent_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                                   mode_t mode);

// How the mode of an opened file is set: fchmod(2), the default, or a stand-in that a test puts in its place
// (a file system that refuses mode changes, without a mount). make_private_folder() uses it for folders too.
using SetMode = int (*)(int fd, mode_t mode);

// Puts `setter` in place of the mode setter of every writer in the process (nullptr: fchmod(2) again), and
// answers the one it replaces. For tests: it is not meant to change while writers run.
SetMode replace_mode_setter(SetMode setter);

// Sets the mode of the open file or folder `fd` through the mode setter in place; errno as fchmod(2).
int set_mode(int fd, mode_t mode);

// Whether the failure of a mode change (its errno) only says that the file system keeps its own modes.
bool mode_change_refused(int error);

// Logs the warning `what` (fields path: the folder, error: the refusal) once per folder and message for the
// process's life, so that a folder on such a file system does not repeat it at every save.
void warn_kept_mode_once(const std::filesystem::path& folder, std::string_view what, const std::string& error);

// What a successful replacement leaves to report.
struct Replaced {
  // Set when the new content is in place but syncing its directory afterwards failed: readers already see the
  // new content and it normally survives, though a crash soon after could bring the old content back. The
  // functions above report this case as a failure; callers that must not undo a change already visible use
  // replace_creating_parent() and treat it as a warning.
  std::optional<zuno::Error> directory_sync_error;
};

// As write_creating_parent_with_mode(), but a failure to sync the directory after the rename is reported in
// the result instead of as an error: an error always means that the target still holds its old content.
zuno::Result<Replaced> replace_creating_parent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                               mode_t mode);

// Removes, from the folder of `target`, the temporaries that a writer of `target` killed mid-write left behind:
// entries named exactly as this writer names its temporaries for that target, that are regular files (a link
// is never followed) owned by the effective user. Nothing else is touched. A temporary of a writer still at
// work would be removed too, so call this only where no such writer can run (while holding the target's lock
// of file_lock.h, which every writer of the target takes). Answers how many were removed; fails only when the
// folder cannot be read.
zuno::Result<std::size_t> remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace dedi_riduze_zare
