#include "platform/vesk_portal_xdg/secret.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace vesk_portal_xdg {
namespace {

namespace fs = std::filesystem;

// Every call to the broker runs in a child process of its own: each retrieve is a separate "later process", and
// this test process never starts GLib's D-Bus machinery, so forking stays safe.

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string hex(std::span<const unsigned char> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

std::string kind_name(PortalError::Kind kind) {
  switch (kind) {
    case PortalError::Kind::NoBus: return "NoBus";
    case PortalError::Kind::NoBroker: return "NoBroker";
    case PortalError::Kind::Locked: return "Locked";
    case PortalError::Kind::Dismissed: return "Dismissed";
    case PortalError::Kind::Broker: return "Broker";
    case PortalError::Kind::Stopped: return "Stopped";
  }
  return "?";
}

// "bytes <hex>" or "error <kind> <text>", from Secret::retrieve(name) in a child on that bus.
std::string retrieve_in_child(const std::string& bus, const fs::path& home, const std::string& name) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("DISPLAY");
    auto secret = Secret::retrieve(name);
    const std::string line = secret.has_value()
                                 ? "bytes " + hex(secret->view())
                                 : "error " + kind_name(secret.error().kind()) + " " + secret.error().display();
    (void)!::write(pipe_fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string line = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return line;
}

// A child process that is ended and reaped when this goes away.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // Runs the program with the arguments and the extra environment; `stdin_text` is written to its standard
  // input, which is then closed; its standard output is kept readable through output_fd().
  bool start(std::vector<std::string> argv, const std::vector<std::string>& environment,
             const std::string& stdin_text) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> args;
      for (auto& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)!::write(in[1], stdin_text.data(), stdin_text.size());
    ::close(in[1]);
    m_output = out[0];
    return m_pid > 0;
  }

  // The first line the process writes (without its line break), waiting at most ten seconds.
  std::string first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ::fcntl(m_output, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      char c = 0;
      const ssize_t got = ::read(m_output, &c, 1);
      if (got == 1) {
        if (c == '\n') return line;
        line.push_back(c);
      } else if (got == 0) {
        return line;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return line;
  }

  void stop() {
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_output = -1;
};

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

// Whether a name is owned on the bus, asked with dbus-send in a child.
bool name_has_owner(const std::string& bus, const std::string& name) {
  ChildProcess query;
  const std::string address = "--bus=" + bus;
  const std::string argument = "string:" + name;
  if (!query.start({"/usr/bin/dbus-send", address, "--print-reply", "--dest=org.freedesktop.DBus", "/",
                    "org.freedesktop.DBus.NameHasOwner", argument},
                   {}, "")) {
    return false;
  }
  std::string reply;
  for (int i = 0; i < 3; ++i) reply += query.first_line() + "\n";
  return reply.find("boolean true") != std::string::npos;
}

// A private session bus without any activatable service, so that nothing starts a broker behind the test's back.
std::string start_private_bus(ChildProcess& bus, const fs::path& directory) {
  const fs::path config = directory / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << directory.string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  if (!bus.start({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {},
                 "")) {
    return {};
  }
  return bus.first_line();
}

TEST(SecretBroker, GnomeKeyringKeepsOneSecretPerApplicationAcrossProcesses) {
  if (!executable("/usr/bin/dbus-daemon") || !executable("/usr/bin/gnome-keyring-daemon") ||
      !executable("/usr/bin/dbus-send")) {
    GTEST_SKIP() << "dbus-daemon, dbus-send or gnome-keyring-daemon is not installed (Debian: dbus, gnome-keyring)";
  }
  zuno::testing::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path runtime = dir / "run";
  fs::create_directories(home / ".local" / "share");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ChildProcess bus;
  const std::string address = start_private_bus(bus, dir.path());
  ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";

  // Nothing serves the secrets name yet.
  const std::string missing = retrieve_in_child(address, home, "Vesk Zuno");
  EXPECT_EQ(missing.rfind("error NoBroker ", 0), 0u) << missing;
  EXPECT_NE(missing.find("org.freedesktop.secrets"), std::string::npos) << missing;

  ChildProcess keyring;
  ASSERT_TRUE(
      keyring.start({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
                    {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + home.string(),
                     "XDG_DATA_HOME=" + (home / ".local" / "share").string(), "XDG_RUNTIME_DIR=" + runtime.string()},
                    "test-password"));
  bool serving = false;
  for (int i = 0; i < 200 && !serving; ++i) {
    serving = name_has_owner(address, "org.freedesktop.secrets");
    if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!serving) GTEST_SKIP() << "gnome-keyring-daemon did not take org.freedesktop.secrets on the private bus";

  const std::string first = retrieve_in_child(address, home, "Vesk Zuno");
  ASSERT_EQ(first.rfind("bytes ", 0), 0u) << first;
  EXPECT_EQ(first.size(), std::string("bytes ").size() + 2 * NEW_SECRET_BYTES);
  EXPECT_EQ(retrieve_in_child(address, home, "Vesk Zuno"), first);
  const std::string other = retrieve_in_child(address, home, "Other App");
  ASSERT_EQ(other.rfind("bytes ", 0), 0u) << other;
  EXPECT_NE(other, first);
  EXPECT_EQ(retrieve_in_child(address, home, "Other App"), other);

  ChildProcess lock;
  ASSERT_TRUE(lock.start({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.secrets",
                          "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                          "array:objpath:/org/freedesktop/secrets/aliases/default"},
                         {}, ""));
  ASSERT_NE(lock.first_line().find("method return"), std::string::npos);
  lock.stop();
  // Locked, with no prompt to unlock it: an existing secret is reported, never replaced by a new one, and no new
  // one is created.
  for (const char* name : {"Vesk Zuno", "Third App"}) {
    SCOPED_TRACE(name);
    const std::string locked = retrieve_in_child(address, home, name);
    EXPECT_EQ(locked.rfind("error Locked the desktop secret collection is locked and was not unlocked", 0), 0u)
        << locked;
  }
}

}  // namespace
}  // namespace vesk_portal_xdg
