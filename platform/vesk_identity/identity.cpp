#include "platform/vesk_identity/identity.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "lib/base/secret.h"
#include "lib/base/unique_fd.h"
#include "lib/base/xdg.h"
#include "platform/dedi_riduze_zare/atomic_write.h"
#include "platform/dedi_riduze_zare/private_folder.h"

namespace vesk_identity::unix {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_identity";

using zuno::ErrorKind;
using KeyBytes = std::array<std::uint8_t, KEY_LEN>;

constexpr const char* FILE_NAME = "user-key";
// Attempts at reading, then creating, when another process keeps creating or removing the file meanwhile.
constexpr int ATTEMPTS = 4;

tl::unexpected<zuno::Error> os_failure(const std::string& what, int error) {
  return zuno::fail(zuno::errno_error(error, what));
}

// Wipes a secret buffer whatever way the function that owns it is left.
struct Wipe {
  KeyBytes& bytes;
  ~Wipe() { zuno::wipe_bytes(bytes.data(), bytes.size()); }
};

// The data directory itself is the user's, shared by every application: it is only created when missing
// (owner-only, as the XDG base directory rules ask), never changed.
zuno::Result<void> ensure_data_home(const std::filesystem::path& data_home) {
  std::error_code error;
  if (std::filesystem::is_directory(data_home, error)) return {};
  if (data_home.has_parent_path()) {
    std::filesystem::create_directories(data_home.parent_path(), error);
    if (error) {
      return zuno::fail("Could not create the data directory " + data_home.string() + ": " + error.message(),
                        zuno::errno_kind(error.value()));
    }
  }
  if (::mkdir(data_home.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_failure("Could not create the data directory " + data_home.string(), errno);
  }
  return {};
}

// Reads the stored identity. Nothing (no error) when the file does not exist.
zuno::Result<std::optional<Identity>> read_identity(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO planted in place of the file from blocking the open.
  const zuno::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  const int fd = file.get();
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Identity>();
    if (errno == ELOOP) {
      return zuno::fail("The identity file " + path.string() + " is a symbolic link.", ErrorKind::InvalidData);
    }
    return os_failure("Could not open the identity file " + path.string(), errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_failure("Could not inspect the identity file " + path.string(), errno);
  if (!S_ISREG(info.st_mode)) {
    return zuno::fail("The identity file " + path.string() + " is not a regular file.", ErrorKind::InvalidData);
  }
  if (info.st_uid != ::geteuid()) {
    return zuno::fail("The identity file " + path.string() + " belongs to another user.", ErrorKind::PermissionDenied);
  }
  if (info.st_size != static_cast<off_t>(KEY_LEN)) {
    return zuno::fail("The identity file " + path.string() + " does not hold exactly 32 bytes.",
                      ErrorKind::InvalidData);
  }

  // One byte more than expected, so that a file that grew after fstat is caught as well.
  std::array<std::uint8_t, KEY_LEN + 1> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      zuno::wipe_bytes(buffer.data(), buffer.size());
      return os_failure("Could not read the identity file " + path.string(), errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled != KEY_LEN) {
    zuno::wipe_bytes(buffer.data(), buffer.size());
    return zuno::fail("The identity file " + path.string() + " does not hold exactly 32 bytes.",
                      ErrorKind::InvalidData);
  }
  KeyBytes key{};
  Wipe wipe_key{key};
  std::memcpy(key.data(), buffer.data(), KEY_LEN);
  zuno::wipe_bytes(buffer.data(), buffer.size());
  return std::optional<Identity>(Identity(key));
}

std::string random_name_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0f]);
  }
  return text;
}

// Creates the identity file with a fresh value unless it exists. Nothing (no error) when another process
// created it first; the caller then reads that one.
zuno::Result<std::optional<Identity>> create_identity(const std::filesystem::path& directory,
                                                      const std::filesystem::path& path) {
  KeyBytes key{};
  Wipe wipe_key{key};
  randombytes_buf(key.data(), key.size());

  // The complete file is first written under a name of its own, then linked to the real name; link never
  // replaces an existing file, so of several racing processes exactly one wins and the others read its value.
  std::filesystem::path staged = directory / (std::string(FILE_NAME) + ".new-" + random_name_suffix());
  auto written = dedi_riduze_zare::write_creating_parent_with_mode(staged, std::span<const std::uint8_t>(key), 0600);
  if (!written.has_value()) return zuno::fail(written.error());

  int linked = ::link(staged.c_str(), path.c_str());
  int link_error = errno;
  ::unlink(staged.c_str());
  if (linked != 0) {
    if (link_error == EEXIST) return std::optional<Identity>();
    return os_failure("Could not store the identity file " + path.string(), link_error);
  }
  const zuno::UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return std::optional<Identity>(Identity(key));
}

}  // namespace

Identity::Identity(const std::array<std::uint8_t, KEY_LEN>& key) : m_key(key) {}

Identity::Identity(Identity&& other) noexcept : m_key(other.m_key) {
  zuno::wipe_bytes(other.m_key.data(), other.m_key.size());
}

Identity& Identity::operator=(Identity&& other) noexcept {
  if (this != &other) {
    m_key = other.m_key;
    zuno::wipe_bytes(other.m_key.data(), other.m_key.size());
  }
  return *this;
}

Identity::~Identity() { zuno::wipe_bytes(m_key.data(), m_key.size()); }

namespace {

zuno::Result<Identity> load_or_create(const std::filesystem::path& data_home) {
  if (sodium_init() < 0) return zuno::fail("The system random source is not available.", ErrorKind::Io);
  if (data_home.empty()) return zuno::fail("No data directory was given for the user identity.", ErrorKind::NotFound);

  auto home_ready = ensure_data_home(data_home);
  if (!home_ready.has_value()) return zuno::fail(home_ready.error());
  std::filesystem::path vesk_dir = data_home / "vesk";
  std::filesystem::path identity_dir = vesk_dir / "identity";
  // A folder of another user, or a link to one, is refused rather than used or replaced.
  ZUNO_TRY(dedi_riduze_zare::make_private_folder(vesk_dir));
  ZUNO_TRY(dedi_riduze_zare::make_private_folder(identity_dir));

  std::filesystem::path path = identity_dir / FILE_NAME;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    auto existing = read_identity(path);
    if (!existing.has_value()) return zuno::fail(existing.error());
    if (existing->has_value()) return std::move(**existing);

    auto created = create_identity(identity_dir, path);
    if (!created.has_value()) return zuno::fail(created.error());
    if (created->has_value()) return std::move(**created);
  }
  return zuno::fail("The identity file " + path.string() + " keeps changing; it could not be loaded.", ErrorKind::Io);
}

}  // namespace

zuno::Result<Identity> load(const std::filesystem::path& data_home) {
  auto loaded = load_or_create(data_home);
  // Callers may go on without the identity, so a failure to read or store it is said here, where its cause is
  // known.
  if (!loaded.has_value()) {
    zuno::log::warn(LOG_TARGET, "could not load or store the user identity",
                    {{"path", data_home.string()}, {"error", loaded.error().message()}});
  }
  return loaded;
}

zuno::Result<Identity> load() {
  if (std::optional<std::filesystem::path> data_home = zuno::user_data_dir()) return load(*data_home);
  return zuno::fail("Neither XDG_DATA_HOME nor HOME names a directory for the user identity.", ErrorKind::NotFound);
}

}  // namespace vesk_identity::unix
