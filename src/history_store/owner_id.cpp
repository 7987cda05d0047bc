#include "src/history_store/owner_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <fmt/format.h>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "lib/base/fnv.h"
#include "lib/base/log.h"
#include "lib/base/unicode.h"
#include "lib/base/unique_fd.h"
#include "lib/base/xdg.h"
#include "lib/blake3/blake3.h"
#include "platform/dedi_riduze_zare/atomic_write.h"

namespace zuno::history_store {

namespace {

constexpr std::string_view LOG_TARGET = "zuno::history_store";
constexpr std::string_view OWNER_PREFIX = "user:";
constexpr const char* OWNER_FILE = "history-owner";
// An owner id is a few dozen bytes; a longer file is not one and is not read further.
constexpr std::size_t MAX_OWNER_FILE = 4096;
// The published id is derived from the identity secret under this fixed label, so the secret itself never
// leaves the machine. The label must never change: it decides every user's owner id.
constexpr std::string_view IDENTITY_CONTEXT = "Vesk Zuno 2025-06-01 history owner id";

std::string random_owner_id() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  return std::string(OWNER_PREFIX) + blake3::to_hex(std::span<const std::uint8_t>(uuid, sizeof uuid));
}

std::string identity_owner_id(const vesk_identity::unix::Identity& identity) {
  auto derived = blake3::derive_key(IDENTITY_CONTEXT, identity.key());
  return std::string(OWNER_PREFIX) + blake3::to_hex(derived);
}

bool is_owner_id(const std::string& text) {
  return text.size() > OWNER_PREFIX.size() && text.starts_with(OWNER_PREFIX) && is_valid_utf8(text);
}

// The whole content of an open file, or nothing when it cannot be read or exceeds MAX_OWNER_FILE.
std::optional<std::string> read_bounded(int fd) {
  std::string content;
  std::array<char, 1024> buffer{};
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    if (content.size() > MAX_OWNER_FILE) return std::nullopt;
  }
}

// Whether an open file or directory belongs to the effective user and has the expected type.
bool is_own(int fd, mode_t type) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}

// --- The owner file in the local data directory: the user's own tree, plain files, default modes.

std::optional<std::string> read_local(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO in place of the file must not hang the application's start.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  return read_bounded(fd.get());
}

// Says why the owner file could not be written: the id then changes from run to run, and with it the history.
void log_unwritten(const std::filesystem::path& path, const std::string& error) {
  log::warn(LOG_TARGET, "could not store the history owner id", {{"path", path.string()}, {"error", error}});
}

bool write_local(const std::filesystem::path& path, const std::string& id) {
  // Replaced whole, so that a crash never leaves half an id to be taken for the owner's id next time.
  const auto written = dedi_riduze_zare::write_creating_parent(path, id);
  if (!written.has_value()) log_unwritten(path, written.error().message());
  return written.has_value();
}

// --- The owner file in the shared temporary directory, where other local users can create names too.

// Opens the directory `name` in `parent`, creating it owner-only when missing. Refused (invalid) when it is a
// symbolic link, not a directory, or another user's; an own directory with a looser mode is made 0700.
UniqueFd open_private_dir(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || !is_own(fd.get(), S_IFDIR)) return UniqueFd();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return UniqueFd();
  return fd;
}

// The directory "vesk/zuno" under the temporary directory, opened through descriptors so that nothing can
// be swapped between the checks and the use.
UniqueFd open_shared_owner_dir(const std::filesystem::path& temp_dir) {
  UniqueFd base(::open(temp_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.valid()) return UniqueFd();
  UniqueFd vesk = open_private_dir(base.get(), "vesk");
  if (!vesk.valid()) return UniqueFd();
  return open_private_dir(vesk.get(), "zuno");
}

std::optional<std::string> read_shared(int dir) {
  UniqueFd fd(::openat(dir, OWNER_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() || !is_own(fd.get(), S_IFREG)) return std::nullopt;
  return read_bounded(fd.get());
}

bool write_shared(int dir, const std::string& id) {
  UniqueFd fd(::openat(dir, OWNER_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno != EEXIST) return false;
    // An existing file is rewritten only when it is a regular file of our own.
    fd = UniqueFd(::openat(dir, OWNER_FILE, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() || !is_own(fd.get(), S_IFREG) || ::ftruncate(fd.get(), 0) != 0) return false;
  }
  return write_all(fd.get(), id, "write the owner file").has_value();
}

// --- The last resort: user and host names.

std::optional<std::string> unicode_var(const OwnerIdEnvironment& environment, std::string_view name) {
  if (!environment.env_var) return std::nullopt;
  auto value = environment.env_var(name);
  if (!value.has_value() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string names_text(const OwnerIdEnvironment& environment) {
  // USER set to an empty value counts as given: USERNAME is consulted only when USER is unset or not text.
  auto user = unicode_var(environment, "USER");
  if (!user.has_value()) user = unicode_var(environment, "USERNAME");
  auto host = unicode_var(environment, "HOSTNAME");
  return fmt::format("{}@{}", user.value_or(""), host.value_or(""));
}

}  // namespace

OwnerIdEnvironment system_owner_id_environment() {
  OwnerIdEnvironment environment;
  environment.load_identity = [] { return vesk_identity::unix::load(); };
  environment.local_data_dir = user_data_dir();
  const char* tmp = std::getenv("TMPDIR");
  environment.temp_dir = (tmp != nullptr && tmp[0] != '\0') ? std::filesystem::path(tmp) : "/tmp";
  environment.env_var = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return environment;
}

std::string history_owner_id(const OwnerIdEnvironment& environment) {
  if (environment.load_identity) {
    auto identity = environment.load_identity();
    if (identity.has_value()) return identity_owner_id(*identity);
  }

  std::string random_id = random_owner_id();
  bool stored = false;
  if (environment.local_data_dir.has_value()) {
    std::filesystem::path path = *environment.local_data_dir / "vesk" / "zuno" / OWNER_FILE;
    auto content = read_local(path);
    if (content.has_value() && is_owner_id(*content)) return *content;
    stored = write_local(path, random_id);
  } else {
    UniqueFd dir = open_shared_owner_dir(environment.temp_dir);
    if (dir.valid()) {
      auto content = read_shared(dir.get());
      if (content.has_value() && is_owner_id(*content)) return *content;
      stored = write_shared(dir.get(), random_id);
    }
    if (!stored)
      log_unwritten(environment.temp_dir / "vesk" / "zuno" / OWNER_FILE,
                    "it could not be opened or written as a private file of this user");
  }
  if (stored) return random_id;

  std::string names = names_text(environment);
  if (names == "@") return random_id;
  return fmt::format("user:{:016x}", fnv1a64(names));
}

std::string history_owner_id() { return history_owner_id(system_owner_id_environment()); }

}  // namespace zuno::history_store
