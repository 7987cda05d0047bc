#include "platform/vesk_ui/core/session_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace vesk_ui::session_bus {
namespace {

// A listening Unix socket at `path`, closed when the object goes.
class SocketFile {
 public:
  explicit SocketFile(const std::filesystem::path& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  }
  ~SocketFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  bool bound() const { return m_bound; }

 private:
  int m_fd;
  bool m_bound = false;
};

// The session's bus is what the environment names, or the runtime directory's socket; without either there is
// none, so nothing tries to start a bus.
TEST(SessionBus, TheEnvironmentOrTheRuntimeSocketNamesTheBusElseThereIsNone) {
  zuno::testing::TempDir with_socket;
  // A space and a percent sign in the directory show the escaping of the address.
  const std::filesystem::path odd = with_socket.path() / "run 100%";
  std::filesystem::create_directories(odd);
  SocketFile socket(odd / "bus");
  ASSERT_TRUE(socket.bound());
  zuno::testing::TempDir with_file;
  std::ofstream(with_file.path() / "bus") << "not a socket";
  const std::string odd_dir = odd.string();
  const std::string file_dir = with_file.path().string();

  const struct {
    const char* name;
    const char* bus_address;
    const char* runtime_dir;
    std::optional<std::string> expected;
  } rows[] = {
      {"the variable wins", "unix:path=/tmp/some-bus", odd_dir.c_str(), "unix:path=/tmp/some-bus"},
      {"an empty variable counts as unset", "", odd_dir.c_str(),
       "unix:path=" + with_socket.path().string() + "/run%20100%25/bus"},
      {"the runtime directory's socket", nullptr, odd_dir.c_str(),
       "unix:path=" + with_socket.path().string() + "/run%20100%25/bus"},
      {"a plain file is no bus", nullptr, file_dir.c_str(), std::nullopt},
      {"a runtime directory without a bus", nullptr, "/nonexistent-runtime-dir", std::nullopt},
      {"a relative runtime directory is ignored", nullptr, "relative", std::nullopt},
      {"neither variable", nullptr, nullptr, std::nullopt},
      {"a disabled bus stays disabled", DISABLED, odd_dir.c_str(), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(address_from(row.bus_address, row.runtime_dir), row.expected);
  }
}

}  // namespace
}  // namespace vesk_ui::session_bus
