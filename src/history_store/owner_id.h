#pragma once
// The history owner id: the name of the local owner of the watch history. It picks the history file, starts
// every history mutation id and becomes the profile id of the live library, so it must stay the same for one
// user from run to run. It is, in order of preference:
//   1. "user:" and 64 hex digits derived from the platform's user identity (the secret itself is never shown),
//   2. the text of the owner file "vesk/zuno/history-owner" under the local data directory (or the
//      temporary directory when there is none), when it is UTF-8 starting with "user:" and at least 6 bytes,
//   3. a fresh "user:" + UUID v4 (32 hex digits), stored in that file,
//   4. "user:" and the 16 hex digits of FNV-1a 64 over "USER@HOSTNAME" when the file cannot be written, or the
//      unstored id of step 3 when both names are empty.
// It never fails. An owner file that cannot be written is logged as a warning ("could not store the history
// owner id", fields path and error), and so is an identity that cannot be loaded or stored (by the platform).
//
// In the shared temporary directory the owner file could be planted or redirected by another local user, so
// there the directories "vesk" and "zuno" must be real owner-only (0700) directories of the effective user and
// the file a regular file of the same user; a symbolic link or anything foreign is refused, never followed.
//
// The application calls it on the UI thread; it keeps no state, so any thread may call it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "platform/vesk_identity/identity.h"

namespace zuno::history_store {

// Everything the owner id depends on, so that tests can supply their own.
struct OwnerIdEnvironment {
  // The platform identity; its errors only move on to the owner file.
  std::function<Result<vesk_identity::unix::Identity>()> load_identity;
  // The local data directory, when the platform has one.
  std::optional<std::filesystem::path> local_data_dir;
  // The system temporary directory, used when there is no local data directory.
  std::filesystem::path temp_dir;
  // The bytes of an environment variable, or nothing when it is unset.
  std::function<std::optional<std::string>(std::string_view name)> env_var;
};

// The environment of this process: the platform identity, $XDG_DATA_HOME (when absolute) or
// $HOME/.local/share, $TMPDIR or /tmp, and the process environment.
OwnerIdEnvironment system_owner_id_environment();

// The owner id for this user (see above).
std::string history_owner_id();
std::string history_owner_id(const OwnerIdEnvironment& environment);

}  // namespace zuno::history_store
