#pragma once
// vesk_command: runs an outside program as a bounded child process and collects what it printed.
// Implements: a program name and an argument list handed to the program as they are (never through a shell),
//   lookup of a name without "/" in the directories of PATH (or of a search path given by the caller; empty
//   and relative entries are skipped, so the current directory is never searched), standard input from
//   /dev/null, standard output and standard error captured together up to a byte bound, a time limit in whole
//   seconds, and the child in a process group of its own: when the limit or the bound is breached the whole
//   group is killed, and when the child ends any process it left behind in its group is killed too. The child
//   is always reaped before run() returns. On a worker thread whose owner asked it to stop
//   (zuno::stop_requested), a running child is killed within a tenth of a second and the answer is a
//   RunFailure ("yt-dlp was stopped: its worker is shutting down"). Signal dispositions and the signal mask are
//   reset to the defaults in the child, and it inherits no descriptor other than its three standard streams.
// Leaves out: writing to the child's standard input, a working directory or environment of the caller's
//   choosing, descendants that leave the process group on their own (setsid, setpgid), and systems other
//   than Linux with glibc.
//
// run() may be called from any thread, several at a time; it blocks its caller until the child has been reaped.
// It relies on nobody else in the process reaping its child (no waitpid(-1) elsewhere, SIGCHLD not ignored).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lib/base/result.h"

namespace vesk_command {

// No flag is defined yet: callers pass NO_FLAGS, and any other value is refused.
inline constexpr std::uint32_t NO_FLAGS = 0;

struct RunOptions {
  // Colon-separated directories searched for a program name without "/", in place of the PATH environment
  // variable. None means PATH, or "/usr/local/bin:/usr/bin:/bin" when PATH is not set.
  std::optional<std::string> search_path;
};

// The file run() would execute for `program`: a name with "/" as it is, else the first executable regular file of
// that name in the absolute directories of the search path. A NotFound error when there is none.
zuno::Result<std::string> resolve_program(std::string_view program, const RunOptions& options = {});

// How the child ended: exactly one of the two is set.
struct ExitStatus {
  // The exit code of a child that exited.
  std::optional<int> code;
  // The signal that ended a child that was killed.
  std::optional<int> signal;

  bool success() const { return code.has_value() && *code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// A child that ran to its end within the limit and the bound.
struct ProcessOutput {
  std::string standard_output;
  std::string standard_error;
  ExitStatus status;
};

// A child that started but was stopped: it outran its time limit or its output bound. The text says which,
// naming the program ("yt-dlp did not finish within 30 seconds").
struct RunFailure {
  std::string text;
};

using RunOutcome = std::variant<RunFailure, ProcessOutput>;

// Runs `program` with `arguments` (argv[1] onwards; argv[0] is the program as given). The error is a start
// error: an empty program name, a NUL byte in a name or argument, an unknown flag, a program that is not
// found, or one the system refuses to start ("yt-dlp: not found in the search path"). Once the child runs,
// the answer is a RunFailure when standard output and standard error together exceed `output_bound` bytes
// or the child has not ended `limit_seconds` after its start, else its ProcessOutput.
zuno::Result<RunOutcome> run(std::string_view program, std::span<const std::string> arguments,
                             const RunOptions& options, std::size_t output_bound, std::uint32_t limit_seconds,
                             std::uint32_t flags);

}  // namespace vesk_command
