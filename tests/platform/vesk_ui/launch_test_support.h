#pragma once
// Helpers for the tests that run the real launcher in a child process: child processes with a bounded wait,
// an X server of their own (Xvfb, on a display number it picks itself, with its screen readable as a file so
// that screenshots need no further tool), polling for a condition, and the child's event log.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vesk_ui/core/image.h"

extern char** environ;

namespace vesk_ui::launch_testing {

// The variable that makes the hidden child test run the launcher; its value is the event log's path.
inline constexpr const char* CHILD_LOG_VARIABLE = "VESK_LAUNCH_TEST_LOG";
// The gtest filter that selects the child.
inline constexpr const char* CHILD_FILTER = "--gtest_filter=LaunchChild.RunsTheLauncherOnATestTree";
// The test tree's window title (its root's accessible name) and application identifier.
inline constexpr const char* WINDOW_TITLE = "Vesk launcher test";
inline constexpr const char* APP_ID = "org.example.VeskLauncherTest";

inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// A child process, killed (with its process group) when the object goes if it is still running.
class Subprocess {
 public:
  // Runs `argv` with the current environment plus `env` (a value replaces the inherited one), standard output
  // and error to `output` (or /dev/null), and `extra_fd` (if any) passed on as descriptor 3.
  Subprocess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::filesystem::path& output = "/dev/null", int extra_fd = -1) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::size_t eq = text.find('=');
      if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : env) merged[name] = value;
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : merged) env_texts.push_back(name + "=" + value);
    std::vector<char*> env_ptrs;
    for (std::string& text : env_texts) env_ptrs.push_back(text.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& arg : args) arg_ptrs.push_back(arg.data());
    arg_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&m_pid, arg_ptrs[0], &actions, &attributes, arg_ptrs.data(), env_ptrs.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Subprocess() { stop(); }
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

  // The exit status once the process ended within `timeout`; -signal for a process killed by a signal.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    if (m_status.has_value() || m_pid <= 0) return m_status;
    wait_until(
        [&] {
          int status = 0;
          const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
          if (done == m_pid) m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
          return m_status.has_value();
        },
        timeout);
    return m_status;
  }

  void stop() {
    if (m_pid <= 0 || m_status.has_value()) return;
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_status = -SIGKILL;
  }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

// Runs a command to its end (at most `timeout`) and answers its exit status and output.
struct CommandResult {
  std::optional<int> status;
  std::string output;
};
inline CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                 const std::filesystem::path& scratch,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  static int counter = 0;
  const std::filesystem::path output = scratch / ("command-" + std::to_string(++counter) + ".out");
  Subprocess process(argv, env, output);
  CommandResult result;
  result.status = process.wait(timeout);
  result.output = read_text(output);
  return result;
}

// What an X server does when its last client leaves.
enum class WhenEmptied {
  // It keeps its state (-noreset).
  Keeps,
  // It resets, as a server started without -noreset does, and logs every client that comes and goes (-audit 4).
  ResetsAndLogsClients,
};

// An Xvfb server on a display number of its own choosing, its screen memory-mapped as an XWD file.
class XServer {
 public:
  // None (with the reason) when Xvfb is missing or does not come up.
  static std::unique_ptr<XServer> start(const std::filesystem::path& scratch, std::string& why_not, int width = 1024,
                                        int height = 768, WhenEmptied emptied = WhenEmptied::Keeps) {
    const std::optional<std::string> xvfb = find_program("Xvfb");
    if (!xvfb.has_value()) {
      why_not = "Xvfb is not installed (Debian package xvfb)";
      return nullptr;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      why_not = "no pipe";
      return nullptr;
    }
    auto server = std::unique_ptr<XServer>(new XServer());
    server->m_fbdir = scratch / "xvfb-screen";
    std::filesystem::create_directories(server->m_fbdir);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv{*xvfb,  "-displayfd", "3",   "-screen", "0",
                                  screen, "-nolisten",  "tcp", "-fbdir",  server->m_fbdir.string()};
    if (emptied == WhenEmptied::Keeps) {
      argv.push_back("-noreset");
    } else {
      argv.insert(argv.end(), {"-audit", "4"});
    }
    server->m_log = scratch / "xvfb.log";
    server->m_process = std::make_unique<Subprocess>(argv, std::map<std::string, std::string>{}, server->m_log, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (::poll(&pfd, 1, 100) > 0) {
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos || !server->m_process->started()) {
      why_not = "Xvfb did not start: " + read_text(scratch / "xvfb.log");
      return nullptr;
    }
    server->m_display = ":" + number.substr(0, number.find('\n'));
    return server;
  }

  const std::string& display() const { return m_display; }

  // What the server has logged so far.
  std::string log() const { return read_text(m_log); }

  // The whole screen as it is now.
  zuno::Result<Image> screenshot() const {
    const std::string bytes = read_text(m_fbdir / "Xvfb_screen0");
    const auto field = [&](std::size_t index, bool big_endian) -> std::uint32_t {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
      return big_endian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                        : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    };
    if (bytes.size() < 100) return zuno::fail("the screen file is missing");
    // XWD headers are written in the writer's byte order; the version field (7) tells which.
    const bool big = field(1, true) == 7;
    const std::uint32_t header_size = field(0, big);
    const std::uint32_t width = field(4, big);
    const std::uint32_t height = field(5, big);
    const bool pixels_big = field(7, big) == 1;
    const std::uint32_t bits_per_pixel = field(11, big);
    const std::uint32_t bytes_per_line = field(12, big);
    const std::uint32_t colours = field(19, big);
    const std::size_t offset = std::size_t{header_size} + std::size_t{colours} * 12;
    if (bits_per_pixel != 32 || offset + std::size_t{bytes_per_line} * height > bytes.size()) {
      return zuno::fail("unexpected screen format");
    }
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto* p =
            reinterpret_cast<const unsigned char*>(bytes.data()) + offset + std::size_t{y} * bytes_per_line + x * 4;
        const std::uint32_t value =
            pixels_big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                       : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
        pixels[std::size_t{y} * width + x] = 0xff000000u | (value & 0x00ffffffu);
      }
    }
    return Image::from_argb32_premultiplied(width, height, std::move(pixels));
  }

 private:
  XServer() = default;
  std::unique_ptr<Subprocess> m_process;
  std::filesystem::path m_fbdir;
  std::filesystem::path m_log;
  std::string m_display;
};

// Leak checking in the child: the desktop libraries under Qt keep one-time allocations for the process's life
// (fontconfig's configuration, libdbus's connection bookkeeping) that LeakSanitizer would report at exit.
// Only those two libraries are exempted, and only in the child.
inline std::string child_leak_options(const std::filesystem::path& scratch) {
  const std::filesystem::path file = scratch / "lsan-child.supp";
  std::ofstream(file) << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
  const char* inherited = std::getenv("LSAN_OPTIONS");
  std::string options = inherited != nullptr ? inherited : "";
  if (!options.empty()) options += ":";
  return options + "suppressions=" + file.string();
}

// The test binary itself, which runs the child test when asked.
inline std::string self_executable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Clock ticks (user and system) a process has used so far, from /proc/<pid>/stat.
inline long process_cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 15 && in >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime and stime (the name holds no space)
  }
  return ticks;
}

// The most clock ticks an idle process may use in `span` before it counts as spinning: a quarter of one core.
// The bound is far above any idle figure, so a busy machine cannot reach it; how little an idle window uses is
// a measurement for the benchmarks, not a test bound.
inline long spin_bound_ticks(std::chrono::milliseconds span) {
  return ::sysconf(_SC_CLK_TCK) * static_cast<long>(span.count()) / 4000;
}

}  // namespace vesk_ui::launch_testing
