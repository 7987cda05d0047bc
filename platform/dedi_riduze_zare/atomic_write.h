#pragma once
// dedi_riduze_zare: atomic replacement of whole files.
// Implements: creating missing parent directories (default mode), writing the new content to a temporary
//   file beside the target (same directory, unique name, created exclusively with mode 0600 and never
//   through a symbolic link), applying the final mode before the file becomes visible, fsync of the file,
//   rename over the target, fsync of the directory. A reader sees the old content or the new, never a mix.
//   On any failure before the rename the temporary file is removed and the target is untouched.
// Leaves out: locking between concurrent writers of one target (the last rename wins), keeping the owner,
//   ACLs or extended attributes of a replaced file, cleaning up temporaries left by a process that was
//   killed mid-write (they are named ".<target name>.tmp-<random>"), and Windows.
//
// Every function may be called from any thread; nothing here keeps state.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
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

}  // namespace dedi_riduze_zare
