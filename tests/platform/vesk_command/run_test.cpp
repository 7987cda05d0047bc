/*
 * Tests vesk_command::run, which starts a program by name or path with its arguments passed
 * directly rather than through a shell, gives it empty standard input, and captures both output
 * streams under one byte bound and a time limit in seconds. A run that starts yields either a
 * ProcessOutput with the exit status or a RunFailure with a message when the bound, the limit or a
 * worker stop ended it; a run that cannot start yields an error. The tests check that the child's
 * whole process group is killed in each of those cases and that no processes are left behind by a
 * child that exits. TearDown checks after every test that each child was reaped. Program search,
 * signal state at start and pipe isolation between parallel runs are tested too.
 */
#include "platform/vesk_command/run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/thread.h"

#include "support/test_support.h"
#include "support/timing.h"

namespace vesk_command {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zuno::testing::TempDir;

// 1 << 20 is 1,048,576 bytes, far more than any run here writes unless a test sets its own bound.
constexpr std::size_t BOUND = 1 << 20;

zuno::Result<RunOutcome> run_program(std::string_view program, std::vector<std::string> arguments,
                                     std::size_t bound = BOUND, std::uint32_t limit = 10,
                                     const RunOptions& options = {}) {
  // NO_FLAGS is the accepted flag value; StartErrors shows that an unknown bit such as 1 is
  // rejected.
  return run(program, arguments, options, bound, limit, NO_FLAGS);
}

zuno::Result<RunOutcome> run_sh(std::string script, std::size_t bound = BOUND, std::uint32_t limit = 10) {
  return run_program("sh", {"-c", std::move(script)}, bound, limit);
}

// Records a failure instead of crashing, and hands back a static empty output so the caller's
// checks can still run.
const ProcessOutput& output_of(const zuno::Result<RunOutcome>& result) {
  static const ProcessOutput none{};
  EXPECT_TRUE(result.has_value()) << result.error().message();
  if (!result.has_value()) return none;
  const ProcessOutput* output = std::get_if<ProcessOutput>(&*result);
  EXPECT_NE(output, nullptr) << std::get<RunFailure>(*result).text;
  return output != nullptr ? *output : none;
}

// The RunFailure counterpart of output_of: it returns empty text when the run failed to start or
// finished normally.
std::string failure_of(const zuno::Result<RunOutcome>& result) {
  EXPECT_TRUE(result.has_value()) << result.error().message();
  if (!result.has_value()) return {};
  const RunFailure* failure = std::get_if<RunFailure>(&*result);
  EXPECT_NE(failure, nullptr) << "the child ran to its end";
  return failure != nullptr ? failure->text : std::string();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  // owner_all sets read, write and execute for the owner, so the script can be found and run by
  // search.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A process that is gone or only waits to be reaped by its new parent counts as not running.
bool is_running(pid_t pid) {
  // The state letter follows the last ')' by one space, e.g. in "123 (sh) S 1" the ')' is at index
  // 7 and the state at index 9; rfind is used because the name itself may hold ')'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  // 'Z' is a zombie, which counts as not running.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A process that was killed goes within moments; the grace only ends the wait for one that was never killed.
bool stops_running_within(pid_t pid, std::chrono::milliseconds grace = 10s) {
  // Polls every 10 ms until the process is gone or the grace has passed.
  const auto until = Clock::now() + grace;
  while (is_running(pid)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Every child the runner started has been reaped: the test process has no child left, not even a zombie.
void expect_no_children() {
  errno = 0;
  // With WNOHANG, waitpid returns 0 while a child runs and its pid for a zombie; only -1 with
  // ECHILD means no child at all.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

class Run : public ::testing::Test {
 protected:
  void TearDown() override { expect_no_children(); }
};

TEST_F(Run, CapturesBothStreamsAndTheExitStatus) {
  struct Row {
    const char* script;
    std::string out;
    std::string err;
    ExitStatus status;
  };
  // The third row holds a NUL and 0xff, so its expected string is built with an explicit length of
  // 8; the fourth kills its own shell, which gives a signal and no exit code while keeping what it
  // wrote.
  const Row rows[] = {
      {"printf 'line 1\\nline 2\\n'", "line 1\nline 2\n", "", {0, std::nullopt}},
      {"printf out; printf err >&2; exit 3", "out", "err", {3, std::nullopt}},
      {"printf 'bin\\000ary\\377'", std::string("bin\0ary\xff", 8), "", {0, std::nullopt}},
      {"printf partial; kill -TERM $$", "partial", "", {std::nullopt, SIGTERM}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    const auto result = run_sh(row.script);
    const ProcessOutput& output = output_of(result);
    EXPECT_EQ(output.standard_output, row.out);
    EXPECT_EQ(output.standard_error, row.err);
    EXPECT_EQ(output.status, row.status);
    // success() must be true exactly when the exit code is 0.
    EXPECT_EQ(output.status.success(), row.status.code == 0);
  }
}

TEST_F(Run, PassesArgumentsAsTheyAreWithoutAShell) {
  // printf takes the first argument as its format and repeats it over the other nine, so shell
  // metacharacters print literally and the empty argument leaves an empty field.
  const std::vector<std::string> arguments = {"%s|",  "two words", "$HOME", "*",  "; echo injected",
                                              "`id`", "",          "--",    "-f", "line\nbreak"};
  const auto result = run_program("printf", arguments);
  EXPECT_EQ(output_of(result).standard_output, "two words|$HOME|*|; echo injected|`id`||--|-f|line\nbreak|");
}

TEST_F(Run, StandardInputIsEmpty) {
  // cat would wait for the test's own input if it were inherited.
  const auto result = run_program("cat", {}, BOUND, 5);
  const ProcessOutput& output = output_of(result);
  EXPECT_EQ(output.standard_output, "");
  EXPECT_TRUE(output.status.success());
}

TEST_F(Run, OutputBoundCountsBothStreamsAndStopsTheChild) {
  struct Row {
    const char* script;
    std::size_t bound;
    bool breached;
  };
  // The bound counts both streams together and is inclusive: "aa" plus "bb" fits 4 but breaches 3,
  // 3000000 bytes fit a bound of 3000000 but not 2999999, and a bound of 0 allows only a run that
  // writes nothing.
  const Row rows[] = {
      {"printf abc", 3, false},
      {"printf abcd", 3, true},
      {"printf aa; printf bb >&2", 4, false},
      {"printf aa; printf bb >&2", 3, true},
      {"printf x", 0, true},
      {"true", 0, false},
      // A child that would write forever is stopped at the bound, long before its time limit.
      {"yes", 100000, true},
      {"head -c 3000000 /dev/zero", 2999999, true},
      {"head -c 3000000 /dev/zero", 3000000, false},
  };
  constexpr std::uint32_t LIMIT_SECONDS = 20;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.script) + " bound " + std::to_string(row.bound));
    const auto started = Clock::now();
    const auto result = run_sh(row.script, row.bound, LIMIT_SECONDS);
    if (row.breached) {
      EXPECT_EQ(failure_of(result), "sh wrote more than " + std::to_string(row.bound) + " bytes of output");
      // A breach must end the run in under half the 20 s limit, that is 10 s.
      EXPECT_LT(Clock::now() - started, std::chrono::seconds(LIMIT_SECONDS) / 2);
    } else {
      const ProcessOutput& output = output_of(result);
      EXPECT_LE(output.standard_output.size() + output.standard_error.size(), row.bound);
      EXPECT_TRUE(output.status.success());
    }
  }
}

TEST_F(Run, TimeLimitKillsTheWholeGroupInTime) {
  TempDir dir;
  const auto pids = dir / "pids";
  // The shell and its background child both outlive the limit unless the whole group is killed.
  const std::string script =
      "sleep 100 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; printf started; sleep 100";
  const auto started = Clock::now();
  const auto result = run_sh(script, BOUND, 1);
  const auto took = Clock::now() - started;
  EXPECT_EQ(failure_of(result), "sh did not finish within 1 seconds");
  EXPECT_TRUE(zuno::testing::ended_at_time_out(took, 1s));

  std::istringstream listed(read_file(pids));
  pid_t pid = 0;
  int seen = 0;
  while (listed >> pid) {
    ++seen;
    SCOPED_TRACE(pid);
    EXPECT_TRUE(stops_running_within(pid));
  }
  // Two pids: the background sleep and the shell, which both must be gone.
  EXPECT_EQ(seen, 2);
}

TEST_F(Run, AWorkerAskedToStopKillsItsChildAtOnce) {
  TempDir dir;
  const auto pids = dir / "pids";
  const std::string script =
      "sleep 100 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; sleep 100";
  std::optional<zuno::Result<RunOutcome>> result;
  // The worker thread writes result; it is read only after stop_and_join has joined that thread.
  zuno::Result<zuno::WorkerThread> worker =
      zuno::WorkerThread::start("vesk-run-test", [&] { result.emplace(run_sh(script, BOUND, 60)); });
  ASSERT_TRUE(worker.has_value());
  const auto until = Clock::now() + 10s;
  const auto lines = [&] {
    const std::string text = read_file(pids);
    return std::count(text.begin(), text.end(), '\n');
  };
  while (lines() < 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(lines(), 2) << "the script started";
  // Long before the child's own time limit of 60 s, which is what would end a run that missed the stop.
  EXPECT_TRUE(worker->stop_and_join(15s));
  ASSERT_TRUE(result.has_value());
  // A stopped run is reported as a RunFailure, not an error.
  EXPECT_EQ(failure_of(*result), "sh was stopped: its worker is shutting down");

  std::istringstream listed(read_file(pids));
  pid_t pid = 0;
  int seen = 0;
  while (listed >> pid) {
    ++seen;
    SCOPED_TRACE(pid);
    EXPECT_TRUE(stops_running_within(pid)) << "the whole group goes";
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(Run, ProcessesLeftBehindByAFinishedChildAreKilled) {
  TempDir dir;
  const auto pid_file = dir / "pid";
  // The background sleep keeps both pipes open after the shell has exited.
  const std::string script = "sleep 100 & echo $! > '" + pid_file.string() + "'; printf done; exit 4";
  const auto started = Clock::now();
  const auto result = run_sh(script, BOUND, 30);
  const ProcessOutput& output = output_of(result);
  // The run must not wait for the background child's pipes: it has to end within 15 s of the 30 s
  // limit.
  EXPECT_LT(Clock::now() - started, 15s) << "the run waited for the pipes the background child holds";
  EXPECT_EQ(output.standard_output, "done");
  EXPECT_EQ(output.status.code, 4);
  // stoi stops at the trailing newline.
  const pid_t pid = std::stoi(read_file(pid_file));
  EXPECT_TRUE(stops_running_within(pid));
}

TEST_F(Run, AChildThatClosesItsStreamsIsStillWaitedForAndTimed) {
  // Closing both streams gives end of file at once, yet the run still waits for the exit and
  // reports code 7.
  const auto finished = run_sh("exec >&- 2>&-; sleep 0.2; exit 7", BOUND, 10);
  EXPECT_EQ(output_of(finished).status.code, 7);

  const auto started = Clock::now();
  // A child that closed its streams but never exits is still ended by the 1 s limit.
  const auto stuck = run_sh("exec >&- 2>&-; sleep 100", BOUND, 1);
  EXPECT_EQ(failure_of(stuck), "sh did not finish within 1 seconds");
  EXPECT_TRUE(zuno::testing::ended_at_time_out(Clock::now() - started, 1s));
}

TEST_F(Run, StartErrors) {
  TempDir dir;
  // Written without changing permissions, so the file has no execute bit.
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  std::filesystem::create_directory(dir / "a-directory");
  RunOptions in_dir;
  // search_path replaces PATH when a bare program name is looked up.
  in_dir.search_path = dir.path().string();
  struct Row {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    RunOptions options;
    std::uint32_t flags;
    std::string error;
  };
  // Bare names are searched and skip non-executable files and directories; names holding a slash
  // start directly and report the system error text; an empty name, NUL bytes and unknown flags
  // are rejected before anything starts.
  const Row rows[] = {
      {"missing program",
       "zuno-no-such-program",
       {},
       {},
       NO_FLAGS,
       "zuno-no-such-program: not found in the search path"},
      {"file without execute permission is skipped",
       "not-executable",
       {},
       in_dir,
       NO_FLAGS,
       "not-executable: not found in the search path"},
      {"directory is skipped", "a-directory", {}, in_dir, NO_FLAGS, "a-directory: not found in the search path"},
      {"missing path",
       (dir / "missing").string(),
       {},
       {},
       NO_FLAGS,
       "cannot start " + (dir / "missing").string() + ": No such file or directory"},
      {"path without execute permission",
       (dir / "not-executable").string(),
       {},
       {},
       NO_FLAGS,
       "cannot start " + (dir / "not-executable").string() + ": Permission denied"},
      {"empty name", "", {}, {}, NO_FLAGS, "empty program name"},
      {"NUL in an argument", "true", {std::string("a\0b", 3)}, {}, NO_FLAGS, "an argument holds a NUL byte"},
      {"NUL in the name", std::string("tr\0ue", 5), {}, {}, NO_FLAGS, "the program name holds a NUL byte"},
      {"unknown flag", "true", {}, {}, 1, "unknown command flags 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = run(row.program, row.arguments, row.options, BOUND, 5, row.flags);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), row.error);
  }
}

TEST_F(Run, SearchPathReplacesPathAndSkipsRelativeEntries) {
  TempDir first;
  TempDir second;
  write_script(first / "tool", "printf first\n");
  write_script(second / "tool", "printf second\n");
  struct Row {
    std::string search_path;
    const char* out;
  };
  // The first directory that has the tool wins; a trailing slash on an entry still matches; empty
  // and relative entries are skipped.
  const Row rows[] = {
      {first.path().string() + ":" + second.path().string(), "first"},
      {second.path().string() + "/:" + first.path().string(), "second"},
      {"::relative/dir:" + second.path().string(), "second"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.search_path);
    RunOptions options;
    options.search_path = row.search_path;
    EXPECT_EQ(output_of(run_program("tool", {}, BOUND, 5, options)).standard_output, row.out);
  }
  RunOptions elsewhere;
  elsewhere.search_path = first.path().string();
  // sh is not in the search path and PATH is not consulted, so the run cannot start.
  EXPECT_FALSE(run_program("sh", {"-c", "true"}, BOUND, 5, elsewhere).has_value());
}

TEST_F(Run, SignalsStartWithTheirDefaults) {
  // SIGPIPE is commonly ignored by programs that use sockets; an ignored disposition would survive exec and
  // keep the child from dying of a closed pipe. SIGUSR1 is blocked here, which must not reach the child either.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t usr1;
  sigset_t old_mask;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  // grep prints the SigBlk and SigIgn lines of its own status: each is "SigBlk:\t", 16 hex digits
  // and a newline, 25 bytes, so 50 in all, and the SigIgn digits begin at byte 33.
  const auto result = run_program("grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  const std::string& status = output_of(result).standard_output;
  ASSERT_EQ(status.size(), 50u) << status;
  EXPECT_EQ(status.substr(0, 24), "SigBlk:\t0000000000000000");
  // glibc's posix_spawn leaves its two internal real-time signals ignored; the classic ones must be default.
  const unsigned long long ignored = std::stoull(status.substr(33, 16), nullptr, 16);
  // Bits 0 to 30 are signals 1 to 31; the real-time signals above them are left out of the check.
  EXPECT_EQ(ignored & ((1ull << 31) - 1), 0u) << status;
}

TEST_F(Run, ParallelRunsDoNotHoldEachOthersPipes) {
  // A slow child started while quick ones start on other threads must not inherit their pipe ends; if it
  // did, every quick run would wait for the slow child's end instead of its own. The slow child runs until the
  // test lets it go after the quick runs, or until its time limit: the quick runs must all end while it still runs.
  TempDir dir;
  const auto go = dir / "go";
  // The slow run polls for the go file and ends only once the test creates it, or at its 10 s
  // limit.
  auto slow = std::async(std::launch::async, [&go] {
    return run_sh("while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; printf slow", BOUND, 10);
  });
  std::vector<std::future<std::string>> quick;
  for (int t = 0; t < 4; ++t) {
    quick.push_back(std::async(std::launch::async, [t] {
      std::string all;
      for (int i = 0; i < 10; ++i) {
        // Each quick run prints a number unique to its thread and loop step, so any mix-up of
        // outputs shows.
        const auto result = run_program("printf", {"%s", std::to_string(t * 100 + i)}, BOUND, 10);
        if (result.has_value() && std::holds_alternative<ProcessOutput>(*result)) {
          all += std::get<ProcessOutput>(*result).standard_output + ",";
        }
      }
      return all;
    }));
  }
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += std::to_string(t * 100 + i) + ",";
    EXPECT_EQ(quick[t].get(), expected);
  }
  // The slow run must still be going after every quick run has ended.
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout) << "the quick runs waited for the slow child's end";
  // Creating the go file lets the slow run finish and print.
  std::ofstream(go.string()) << "";
  EXPECT_EQ(output_of(slow.get()).standard_output, "slow");
}

}  // namespace
}  // namespace vesk_command
