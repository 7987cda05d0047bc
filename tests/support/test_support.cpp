/*
 * Locates the outside test data by a path fixed at build time, finds a free loopback port by
 * binding to port 0, writes owner-only files and makes temporary directories that remove
 * themselves.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zuno::testing {

std::filesystem::path shared_data_dir() { return std::filesystem::path(ZUNO_SHARED_DATA_DIR); }

bool shared_data_available() { return std::filesystem::is_directory(shared_data_dir()); }

std::string read_shared_data(std::string_view relative_path) {
  std::ifstream in(shared_data_dir() / relative_path, std::ios::binary);
  // A missing or unreadable file gives an empty string, and so does an empty file.
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address lets the system choose, and getsockname reads the chosen port
  // back before the socket is closed.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("could not find a free loopback port");
  return ntohs(address.sin_port);
}

void write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0700);
  {
    // The stream lives in its own scope so that it is flushed and closed before the file's mode
    // becomes 0600.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ::chmod(path.c_str(), 0600);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zuno-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so m_path takes the name it created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  // Errors go into the error_code, so a failed removal does not throw from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace zuno::testing
