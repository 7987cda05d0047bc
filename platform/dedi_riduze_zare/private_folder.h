#pragma once
// dedi_riduze_zare::make_private_folder: the one way the folders that hold a user's private files (the library
// document's, the history's, the paired devices', the identity's) are made and checked.
// Implements: missing folders above the folder are created with the default mode, the folder itself with 0700.
//   A folder that is there is opened (a symbolic link is followed when the link and the folder it leads to are
//   both the effective user's: people keep their data in a synced or a bigger folder that way) and every
//   check and change is made on the opened descriptor: it must be a folder of the effective user, and its mode
//   is set to 0700. A file system that refuses the mode (FAT, some network and FUSE file systems) does not make
//   the folder unusable: the refusal is logged as a warning, once per folder for the process's life. Callers
//   go on through the folder's path (their writers open the files by name).
// Leaves out: the files inside (each writer creates them with its own mode, atomically: atomic_write.h), and
//   the folders above, which are the user's own business and are never changed.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "lib/base/result.h"
#include "platform/dedi_riduze_zare/atomic_write.h"

namespace dedi_riduze_zare {

inline constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

// How the mode of an opened folder is set; nullptr: the process's mode setter (atomic_write.h), fchmod(2) but
// in tests.
using SetFolderMode = SetMode;

// Makes `folder` a private folder of the effective user (see the header note). Fails, with a sentence naming
// the folder, when it cannot be created or opened, is no folder, or is (or a link leads to) another user's.
zuno::Result<void> make_private_folder(const std::filesystem::path& folder, SetFolderMode setter = nullptr);

}  // namespace dedi_riduze_zare
