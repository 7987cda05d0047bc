#include "platform/vesk_command/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "lib/base/errno_error.h"
#include "lib/base/thread.h"
#include "lib/base/unique_fd.h"

extern char** environ;

namespace vesk_command {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view DEFAULT_SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";
// How often the child is looked at while its pipes are quiet, on a system without process descriptors.
constexpr int TICK_MS = 10;
// How often a running child is looked at for a stop request of the worker thread that runs it.
constexpr int STOP_CHECK_MS = 100;
constexpr std::size_t READ_CHUNK = 64 * 1024;

std::string errno_text(int error) { return std::generic_category().message(error); }

struct Pipe {
  zuno::UniqueFd read;
  zuno::UniqueFd write;
};

// A close-on-exec pipe whose ends lie above the standard streams, so that placing the write end on 1 or 2 in
// the child can never clobber the other pipe, even when the parent runs with a standard stream closed.
zuno::Result<void> open_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return zuno::fail("cannot create a pipe: " + errno_text(errno));
  const zuno::UniqueFd low_read(ends[0]);
  const zuno::UniqueFd low_write(ends[1]);
  pipe.read.reset(::fcntl(ends[0], F_DUPFD_CLOEXEC, 3));
  pipe.write.reset(::fcntl(ends[1], F_DUPFD_CLOEXEC, 3));
  if (!pipe.read.valid() || !pipe.write.valid()) return zuno::fail("cannot create a pipe: " + errno_text(errno));
  // The reads must never block: poll() says when there is something to take.
  ::fcntl(pipe.read.get(), F_SETFL, ::fcntl(pipe.read.get(), F_GETFL) | O_NONBLOCK);
  return {};
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// Owns the attributes and file actions of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    m_attr_ok = ::posix_spawnattr_init(&m_attr) == 0;
    m_actions_ok = ::posix_spawn_file_actions_init(&m_actions) == 0;
  }
  ~SpawnSetup() {
    if (m_attr_ok) ::posix_spawnattr_destroy(&m_attr);
    if (m_actions_ok) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or the error number of the step that failed.
  int prepare(int stdout_write, int stderr_write) {
    if (!m_attr_ok || !m_actions_ok) return ENOMEM;
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    // A process group of its own, so that the child and everything it starts can be killed as one; the
    // defaults for every signal, so that dispositions ignored here (SIGPIPE, say) do not leak into it.
    int error =
        ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) error = ::posix_spawnattr_setpgroup(&m_attr, 0);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&m_attr, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&m_attr, &all);
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&m_actions, stdout_write, STDOUT_FILENO);
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&m_actions, stderr_write, STDERR_FILENO);
    // Descriptors that another thread opened without close-on-exec must not reach the child either: a pipe
    // end held by an unrelated child would keep another run waiting for its end of file.
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
    return error;
  }

  const posix_spawnattr_t* attr() const { return &m_attr; }
  const posix_spawn_file_actions_t* actions() const { return &m_actions; }

 private:
  posix_spawnattr_t m_attr{};
  posix_spawn_file_actions_t m_actions{};
  bool m_attr_ok = false;
  bool m_actions_ok = false;
};

enum class ChildState { Running, Ended, Lost };

// Ended once the child has ended; it stays a zombie (not reaped) so that its pid, which is also its process
// group id, cannot be reused while the group may still be signalled. Lost when somebody else reaped it.
ChildState child_state(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  while (true) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid != 0 ? ChildState::Ended : ChildState::Running;
    }
    if (errno != EINTR) return ChildState::Lost;
  }
}

// A process descriptor of the child (close-on-exec), or -1 where the kernel has none. Called through
// syscall() because glibc 2.36 declares pidfd_open without C linkage for C++.
int open_exit_watch(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void kill_group(pid_t pid) { ::kill(-pid, SIGKILL); }

// Waits for the child and releases it; none when its status could not be read.
std::optional<ExitStatus> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  ExitStatus exit;
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

zuno::Result<void> check_text(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) return zuno::fail(std::string(what) + " holds a NUL byte");
  return {};
}

}  // namespace

zuno::Result<std::string> resolve_program(std::string_view program, const RunOptions& options) {
  if (program.find('/') != std::string_view::npos) return std::string(program);
  std::string search_path;
  if (options.search_path.has_value()) {
    search_path = *options.search_path;
  } else if (const char* path = std::getenv("PATH"); path != nullptr) {
    search_path = path;
  } else {
    search_path = DEFAULT_SEARCH_PATH;
  }
  std::string_view rest = search_path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // The current directory (an empty entry) and relative entries would make the program depend on where
    // the process happens to stand.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return zuno::fail(std::string(program) + ": not found in the search path", zuno::ErrorKind::NotFound);
}

zuno::Result<RunOutcome> run(std::string_view program, std::span<const std::string> arguments,
                             const RunOptions& options, std::size_t output_bound, std::uint32_t limit_seconds,
                             std::uint32_t flags) {
  if (flags != NO_FLAGS) return zuno::fail("unknown command flags " + std::to_string(flags));
  if (program.empty()) return zuno::fail("empty program name");
  ZUNO_TRY(check_text(program, "the program name"));
  for (const std::string& argument : arguments) ZUNO_TRY(check_text(argument, "an argument"));
  const std::string path = ZUNO_TRY(resolve_program(program, options));

  // Everything the child needs is built before it exists.
  const std::string name(program);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  ZUNO_TRY(open_pipe(out));
  ZUNO_TRY(open_pipe(err));
  SpawnSetup setup;
  if (const int error = setup.prepare(out.write.get(), err.write.get()); error != 0) {
    return zuno::fail("cannot prepare to start " + name + ": " + errno_text(error));
  }

  pid_t pid = -1;
  // posix_spawn returns only once the child has run exec (or failed to), so an exec failure comes back here
  // as its error number, and the child's process group exists from now on.
  if (const int error = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
      error != 0) {
    return zuno::fail(zuno::errno_error(error, "cannot start " + name));
  }
  out.write.reset();
  err.write.reset();

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limit_seconds);
  // Readable once the child has ended, so that an end that leaves the pipes open (or comes after they
  // closed) is seen at once; without it the child is looked at every TICK_MS.
  zuno::UniqueFd exit_watch(open_exit_watch(pid));
  std::string captured[2];
  zuno::UniqueFd* readers[2] = {&out.read, &err.read};
  std::vector<char> buffer(READ_CHUNK);
  bool ended = false;

  const auto stop = [&](std::string text) -> zuno::Result<RunOutcome> {
    kill_group(pid);
    reap(pid);
    return RunOutcome(RunFailure{std::move(text)});
  };

  while (true) {
    if (!ended) {
      const ChildState state = child_state(pid);
      if (state != ChildState::Running) {
        ended = true;
        exit_watch.reset();
        // Whatever the child left running in its group goes with it; a child reaped elsewhere may have had
        // its pid reused, so its group is left alone.
        if (state == ChildState::Ended) kill_group(pid);
      }
    }
    if (ended && !readers[0]->valid() && !readers[1]->valid()) break;

    if (!ended && zuno::stop_requested()) return stop(name + " was stopped: its worker is shutting down");
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      // After the child's own end, only a descendant that left the group can still hold a pipe: keep what
      // was read rather than wait for it.
      if (ended) break;
      return stop(name + " did not finish within " + std::to_string(limit_seconds) + " seconds");
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const bool ticking = !ended && !exit_watch.valid();
    const int wait_ms = static_cast<int>(std::min<long long>(left, ticking ? TICK_MS : STOP_CHECK_MS));

    pollfd fds[3];
    nfds_t count = 0;
    int which[3];
    for (int i = 0; i < 2; ++i) {
      if (!readers[i]->valid()) continue;
      fds[count] = pollfd{readers[i]->get(), POLLIN, 0};
      which[count] = i;
      ++count;
    }
    if (exit_watch.valid()) {
      fds[count] = pollfd{exit_watch.get(), POLLIN, 0};
      which[count] = -1;
      ++count;
    }
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) return stop("cannot watch " + name + ": " + errno_text(errno));
    if (ready <= 0) continue;

    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0 || which[k] < 0) continue;
      const int i = which[k];
      while (readers[i]->valid()) {
        const ssize_t n = ::read(readers[i]->get(), buffer.data(), buffer.size());
        if (n > 0) {
          const std::size_t total = captured[0].size() + captured[1].size();
          if (static_cast<std::size_t>(n) > output_bound - std::min(total, output_bound)) {
            return stop(name + " wrote more than " + std::to_string(output_bound) + " bytes of output");
          }
          captured[i].append(buffer.data(), static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        readers[i]->reset();  // End of file, or a read error that ends this stream.
      }
    }
  }

  const std::optional<ExitStatus> status = reap(pid);
  if (!status.has_value()) return RunOutcome(RunFailure{"the exit status of " + name + " was lost"});
  return RunOutcome(ProcessOutput{std::move(captured[0]), std::move(captured[1]), *status});
}

}  // namespace vesk_command
