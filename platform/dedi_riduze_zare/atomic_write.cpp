/*
 * Replaces whole files atomically. replace() checks the file name, makes the parent folder and
 * picks the final mode. It then walks a TempFile through create, write_all, finish and rename_to,
 * stopping at the first failure so that the TempFile destructor removes the leftover and the
 * target keeps its old content. Only after the rename is the folder synced, and a failure there is
 * carried in Replaced rather than as an error; replace_strictly() and the public write functions
 * turn it back into one. remove_stale_temporaries() matches names by the same stem and suffix
 * rules TempFile creates them with.
 */
#include "platform/dedi_riduze_zare/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "lib/base/unique_fd.h"

namespace dedi_riduze_zare {

namespace {

using zuno::ErrorKind;

constexpr std::string_view LOG_TARGET = "dedi_riduze_zare";

// Null selects fchmod(2); held atomically so replace_mode_setter() and set_mode() can run on
// different threads without a data race.
std::atomic<SetMode> g_mode_setter{nullptr};

tl::unexpected<zuno::Error> os_failure(const std::string& what, int error) {
  return zuno::fail(zuno::errno_error(error, what));
}

// The umask as the kernel reports it, read without changing it (umask(2) can only be read by setting it,
// which would race with other threads creating files).
std::optional<mode_t> current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      // The value is octal: "Umask:\t0022" parses (stoul skips the tab) to 0022, so a new file
      // gets 0666 & ~0022 = 0644; a malformed value gives nullopt.
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

mode_t default_mode(const std::filesystem::path& target) {
  struct stat existing {};
  // lstat does not follow a link, so a target that is a symbolic link, or anything else not a
  // regular file, gets the umask-based mode instead of its own.
  if (lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 0777;
  if (auto mask = current_umask()) return 0666 & ~*mask;
  return 0600;
}

constexpr std::size_t SUFFIX_DIGITS = 12;
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// ".<target name>.tmp-", the name of a temporary without its random suffix. The target's name is cut so that
// the whole name stays within NAME_MAX even for long target names.
std::string temporary_stem(const std::string& target_name) {
  std::string stem = ".";
  // At most 200 bytes of the name: 1 + 200 + 5 + 12 suffix digits = 218 bytes, under the 255-byte
  // NAME_MAX of common Linux file systems.
  stem.append(target_name, 0, 200);
  stem += ".tmp-";
  return stem;
}

bool is_temporary_of(std::string_view name, std::string_view stem) {
  // Exact length, the stem as prefix, then only lower-case hex digits, so a name with an extra or
  // upper-case suffix digit is never taken for a temporary.
  if (name.size() != stem.size() + SUFFIX_DIGITS || !name.starts_with(stem)) return false;
  return name.substr(stem.size()).find_first_not_of(HEX_DIGITS) == std::string_view::npos;
}

std::string random_suffix() {
  std::uint64_t value = 0;
  // With GRND_NONBLOCK, getrandom fails rather than waits when the kernel's pool is not ready; a
  // short read also counts as failure.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // Uniqueness only has to be likely: O_EXCL catches a clash and we try another name.
    static std::atomic<std::uint64_t> counter{0};
    value = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::string text;
  for (std::size_t i = 0; i < SUFFIX_DIGITS; ++i) {
    // Low nibble first, and only the low 48 bits are used: value 0x2a yields "a2" followed by ten
    // "0"s.
    text.push_back(HEX_DIGITS[value & 0xf]);
    value >>= 4;
  }
  return text;
}

// Owns the temporary file until it has been renamed into place; removes it otherwise.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // m_path is empty once rename_to() succeeded, so only a temporary that never reached the
    // target is unlinked.
    m_fd.reset();
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }

  zuno::Result<void> create(const std::filesystem::path& directory, const std::string& target_name) {
    const std::string stem = temporary_stem(target_name);
    // Only a name clash (EEXIST) is retried, with a fresh suffix, up to 64 times; any other open
    // error ends the attempt at once.
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::filesystem::path candidate = directory / (stem + random_suffix());
      // O_EXCL with O_NOFOLLOW refuses any existing entry, a symbolic link included, so the writer
      // only ever writes a file it just created; the umask may narrow 0600 further.
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        m_fd.reset(fd);
        m_path = candidate;
        return {};
      }
      if (errno != EEXIST) return os_failure("Could not create a temporary file in " + directory.string(), errno);
    }
    return zuno::fail("Could not find a free temporary file name in " + directory.string(), ErrorKind::Io);
  }

  zuno::Result<void> write_all(std::span<const std::uint8_t> bytes) {
    return zuno::write_all(m_fd.get(), bytes, "Could not write " + m_path.string());
  }

  zuno::Result<void> finish(mode_t mode) {
    // The mode is applied on the still private file, so the rename never publishes it with a mode
    // other than the one chosen, unless the file system refuses changes.
    if (set_mode(m_fd.get(), mode) != 0) {
      // errno is saved before mode_change_refused() and building the message can overwrite it.
      const int error = errno;
      if (!mode_change_refused(error)) return os_failure("Could not set the mode of " + m_path.string(), error);
      // The file was created owner-only, which is what every private writer asks for; a looser mode asked
      // for is only lost, never a file more open than asked where the file system keeps modes.
      warn_kept_mode_once(m_path.parent_path(),
                          "the file system refuses mode changes; files keep the mode they were created with",
                          zuno::errno_error(error, "Could not set the mode of " + m_path.string()).message());
    }
    // The data is synced before the rename, so the rename never publishes content still held only
    // in memory.
    if (::fsync(m_fd.get()) != 0) return os_failure("Could not sync " + m_path.string(), errno);
    // Closing can report a late write error, which fails the write before anything is renamed.
    return m_fd.close(m_path.string());
  }

  zuno::Result<void> rename_to(const std::filesystem::path& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
      return os_failure("Could not replace " + target.string(), errno);
    }
    // Clearing the path hands the file over to the target name, so the destructor no longer
    // unlinks it.
    m_path.clear();
    return {};
  }

 private:
  zuno::UniqueFd m_fd;
  std::filesystem::path m_path;
};

zuno::Result<void> sync_directory(const std::filesystem::path& directory) {
  // fsync on the folder itself makes the directory entry changed by the rename durable.
  const zuno::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return os_failure("Could not open the directory " + directory.string() + " to sync it", errno);
  const int result = ::fsync(fd.get());
  const int error = errno;
  // Some file systems cannot sync a directory; the rename is then as durable as they make it.
  if (result != 0 && error != EINVAL && error != ENOTSUP) {
    return os_failure("Replaced the file, but could not sync the directory " + directory.string(), error);
  }
  return {};
}

zuno::Result<void> ensure_directory(const std::filesystem::path& directory) {
  std::error_code error;
  // create_directories succeeds when the folder already exists; is_directory then refuses a path
  // that exists as something else, and it follows links, so a link to a folder passes.
  std::filesystem::create_directories(directory, error);
  if (error) return os_failure("Could not create the directory " + directory.string(), error.value());
  if (!std::filesystem::is_directory(directory, error)) {
    return zuno::fail("Could not create the directory " + directory.string() + ": it exists and is not a directory",
                      ErrorKind::Io);
  }
  return {};
}

zuno::Result<Replaced> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                               std::optional<mode_t> mode) {
  std::string name = path.filename().string();
  // A path such as "dir/" has an empty file name, and "." or ".." name folders, none of which can
  // be replaced.
  if (name.empty() || name == "." || name == "..") {
    return zuno::fail("Could not write " + path.string() + ": the path names no file", ErrorKind::InvalidData);
  }
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  auto ensured = ensure_directory(directory);
  if (!ensured.has_value()) return tl::unexpected(ensured.error());

  // An explicit mode keeps only permission, setuid, setgid and sticky bits, e.g. 0100644 becomes
  // 0644.
  mode_t final_mode = mode.has_value() ? (*mode & 07777) : default_mode(path);

  TempFile temp;
  auto step = temp.create(directory, name);
  // Each step runs only if every step before it succeeded; on any failure temp's destructor
  // unlinks the temporary and the target is untouched.
  if (step.has_value()) step = temp.write_all(bytes);
  if (step.has_value()) step = temp.finish(final_mode);
  if (step.has_value()) step = temp.rename_to(path);
  if (!step.has_value()) return tl::unexpected(step.error());
  Replaced replaced;
  // The rename has already happened, so a sync failure cannot fail the call; it is reported in the
  // result.
  if (auto synced = sync_directory(directory); !synced.has_value()) replaced.directory_sync_error = synced.error();
  return replaced;
}

// The older interface: everything short of a synced directory is a failure.
zuno::Result<void> replace_strictly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                    std::optional<mode_t> mode) {
  Replaced replaced = ZUNO_TRY(replace(path, bytes, mode));
  // Even the post-rename sync failure is an error here, though the new content is already in
  // place.
  if (replaced.directory_sync_error.has_value()) return zuno::fail(*replaced.directory_sync_error);
  return {};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  // A view of the same characters, not a copy; it is valid only while text is.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// exchange answers the previous setter, so a test can put it back afterwards.
SetMode replace_mode_setter(SetMode setter) { return g_mode_setter.exchange(setter); }

int set_mode(int fd, mode_t mode) {
  const SetMode setter = g_mode_setter.load();
  return setter != nullptr ? setter(fd, mode) : ::fchmod(fd, mode);
}

bool mode_change_refused(int error) { return error == EPERM || error == ENOTSUP; }

void warn_kept_mode_once(const std::filesystem::path& folder, std::string_view what, const std::string& error) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    const std::lock_guard lock(mutex);
    // Message and folder are joined by a NUL so pairs cannot run together: ("ab", folder "c") and
    // ("a", folder "bc") give distinct keys. insert's second is false for a key already seen.
    if (!warned.insert(std::string(what) + '\0' + folder.string()).second) return;
  }
  // The warning is logged after the lock is released, so logging does not hold up other writers
  // checking the set.
  zuno::log::warn(LOG_TARGET, what, {{"path", folder.string()}, {"error", error}});
}

zuno::Result<void> write_creating_parent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return replace_strictly(path, bytes, std::nullopt);
}

zuno::Result<void> write_creating_parent(const std::filesystem::path& path, std::string_view bytes) {
  return replace_strictly(path, as_bytes(bytes), std::nullopt);
}

zuno::Result<void> write_creating_parent_with_mode(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes, mode_t mode) {
  return replace_strictly(path, bytes, mode);
}

zuno::Result<void> write_creating_parent_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                                   mode_t mode) {
  return replace_strictly(path, as_bytes(bytes), mode);
}

zuno::Result<Replaced> replace_creating_parent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                               mode_t mode) {
  // Unlike the functions above, a post-rename sync failure stays in Replaced instead of failing
  // the call.
  return replace(path, bytes, mode);
}

zuno::Result<std::size_t> remove_stale_temporaries(const std::filesystem::path& target) {
  // The same stem TempFile uses for this target, so only this target's temporaries can match.
  const std::string stem = temporary_stem(target.filename().string());
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  // The folder descriptor anchors fstatat and unlinkat, so every check and removal resolves in the
  // folder being listed.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_failure("Could not open the directory " + directory.string(), errno);
  // The stream owns the descriptor from here on and closes it.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(fd);
    return os_failure("Could not list the directory " + directory.string(), error);
  }
  const uid_t owner = ::geteuid();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_of(name, stem)) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW inspects a link itself, so the regular-file test below skips it; an
    // entry gone since it was listed is skipped too.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != owner) continue;
    // A failed unlink is passed over without an error; only successful removals are counted.
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace dedi_riduze_zare
