#pragma once
// vesk_identity::unix: the local user's identity, a secret 32-byte value that stays the same for one user
// across runs and applications.
// Implements: loading the value from $XDG_DATA_HOME/vesk/identity/user-key (else
//   $HOME/.local/share/vesk/identity/user-key), creating it on first use from the system's random source.
//   The file holds exactly the 32 raw bytes, mode 0600, in owner-only (0700) directories "vesk" and
//   "identity". It is written atomically and linked into place without replacing, so processes that create it
//   at the same moment all end up with the one value that won. A file that is not a regular file (a symbolic
//   link included), belongs to another user or is not exactly 32 bytes long is an error and is never
//   overwritten. Every failure to load or store the value under a data directory is also logged as a warning
//   (target "vesk_identity"), since callers may go on without it.
// Leaves out: rotating or revoking the value, a system keyring, and sharing it between users or machines.
//
// The value is a secret: derive what you publish from it (a keyed hash or key derivation), never show it.
// `Identity` wipes its bytes when destroyed. Functions here may be called from any thread.

#include <array>
#include <cstdint>
#include <filesystem>

#include "lib/base/result.h"

namespace vesk_identity::unix {

inline constexpr std::size_t KEY_LEN = 32;

class Identity {
 public:
  explicit Identity(const std::array<std::uint8_t, KEY_LEN>& key);
  Identity(Identity&& other) noexcept;
  Identity& operator=(Identity&& other) noexcept;
  // One copy of the secret is enough; a copy would be one more buffer to wipe.
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;
  ~Identity();

  const std::array<std::uint8_t, KEY_LEN>& key() const { return m_key; }

 private:
  std::array<std::uint8_t, KEY_LEN> m_key{};
};

// The identity of the effective user, under the XDG data directory ($XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share). Neither being usable is an error.
zuno::Result<Identity> load();

// The same, with `data_home` in place of the XDG data directory.
zuno::Result<Identity> load(const std::filesystem::path& data_home);

}  // namespace vesk_identity::unix
