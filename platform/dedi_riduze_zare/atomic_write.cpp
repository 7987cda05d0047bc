#include "platform/dedi_riduze_zare/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "lib/base/errno_error.h"

namespace dedi_riduze_zare {

namespace {

using zuno::ErrorKind;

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
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

mode_t default_mode(const std::filesystem::path& target) {
  struct stat existing {};
  if (lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 0777;
  if (auto mask = current_umask()) return 0666 & ~*mask;
  return 0600;
}

std::string random_suffix() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // Uniqueness only has to be likely: O_EXCL catches a clash and we try another name.
    static std::atomic<std::uint64_t> counter{0};
    value = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text.push_back(DIGITS[value & 0xf]);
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
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }

  zuno::Result<void> create(const std::filesystem::path& directory, const std::string& target_name) {
    // Keep the name within NAME_MAX even for long target names.
    std::string stem = "." + target_name.substr(0, 200) + ".tmp-";
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::filesystem::path candidate = directory / (stem + random_suffix());
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        m_fd = fd;
        m_path = candidate;
        return {};
      }
      if (errno != EEXIST) return os_failure("Could not create a temporary file in " + directory.string(), errno);
    }
    return zuno::fail("Could not find a free temporary file name in " + directory.string(), ErrorKind::Io);
  }

  zuno::Result<void> write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return os_failure("Could not write " + m_path.string(), errno);
      }
      if (written == 0)
        return zuno::fail("Could not write " + m_path.string() + ": nothing was written", ErrorKind::Io);
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
  }

  zuno::Result<void> finish(mode_t mode) {
    if (::fchmod(m_fd, mode) != 0) return os_failure("Could not set the mode of " + m_path.string(), errno);
    if (::fsync(m_fd) != 0) return os_failure("Could not sync " + m_path.string(), errno);
    int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return os_failure("Could not close " + m_path.string(), errno);
    return {};
  }

  zuno::Result<void> rename_to(const std::filesystem::path& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
      return os_failure("Could not replace " + target.string(), errno);
    }
    m_path.clear();
    return {};
  }

 private:
  int m_fd = -1;
  std::filesystem::path m_path;
};

zuno::Result<void> sync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_failure("Could not open the directory " + directory.string() + " to sync it", errno);
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; the rename is then as durable as they make it.
  if (result != 0 && error != EINVAL && error != ENOTSUP) {
    return os_failure("Replaced the file, but could not sync the directory " + directory.string(), error);
  }
  return {};
}

zuno::Result<void> ensure_directory(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return zuno::fail("Could not create the directory " + directory.string() + ": " + error.message(),
                      zuno::errno_kind(error.value()));
  }
  if (!std::filesystem::is_directory(directory, error)) {
    return zuno::fail("Could not create the directory " + directory.string() + ": it exists and is not a directory",
                      ErrorKind::Io);
  }
  return {};
}

zuno::Result<void> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<mode_t> mode) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return zuno::fail("Could not write " + path.string() + ": the path names no file", ErrorKind::InvalidData);
  }
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  auto ensured = ensure_directory(directory);
  if (!ensured.has_value()) return ensured;

  mode_t final_mode = mode.has_value() ? (*mode & 07777) : default_mode(path);

  TempFile temp;
  auto step = temp.create(directory, name);
  if (step.has_value()) step = temp.write_all(bytes);
  if (step.has_value()) step = temp.finish(final_mode);
  if (step.has_value()) step = temp.rename_to(path);
  if (!step.has_value()) return step;
  return sync_directory(directory);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

zuno::Result<void> write_creating_parent(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return replace(path, bytes, std::nullopt);
}

zuno::Result<void> write_creating_parent(const std::filesystem::path& path, std::string_view bytes) {
  return replace(path, as_bytes(bytes), std::nullopt);
}

zuno::Result<void> write_creating_parent_with_mode(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes, mode_t mode) {
  return replace(path, bytes, mode);
}

zuno::Result<void> write_creating_parent_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                                   mode_t mode) {
  return replace(path, as_bytes(bytes), mode);
}

}  // namespace dedi_riduze_zare
