#pragma once
// Helpers shared by the test binaries: paths of the outside test data, and a private temporary directory.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zuno::testing {

// ../shared/data beside the project, as CI lays it out.
std::filesystem::path shared_data_dir();
// Reads a whole file of ../shared/data; empty when it is missing.
std::string read_shared_data(std::string_view relative_path);
bool shared_data_available();

// A port on 127.0.0.1 where nothing listens: the system picks a free one, which is then released.
std::uint16_t unused_loopback_port();

// Writes `bytes` to `path` as a private file (mode 0600), making its missing folders owner-only (0700), as the
// stores that refuse files others could read expect to find them.
void write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A fresh directory under the system temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

}  // namespace zuno::testing
