/*
 * Forks a child that runs the work, times it by wall clock and by process processor time, writes a
 * fixed-size Report down a pipe and exits with the work's status; the parent reads the Report,
 * reaps the child and builds a ChildCost from it.
 */
#include "support/peak_memory.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/timing.h"

namespace zuno::testing {

namespace {

// A line "<name>: <n> kB" of /proc/self/status, in KiB.
long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A prefix match, after which stol skips the padding and stops at " kB": "VmHWM:   5000 kB"
    // gives 5000, and a missing line gives 0.
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

struct Report {
  int status = -1;
  double seconds = 0;
  double cpu_seconds = 0;
  long growth_kib = 0;
};

[[noreturn]] void run_child(const std::function<int()>& work, int out) {
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  ::malloc_trim(0);
  // Resets VmHWM to the present resident size, so VmHWM minus `before` is the growth during the
  // work.
  std::ofstream("/proc/self/clear_refs") << "5";
  Report report;
  const long before = status_kib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  // An exit status keeps only 8 bits, so masking makes the Report and waitpid agree: 300 becomes
  // 44.
  report.status = work() & 0xFF;
  report.cpu_seconds = process_cpu_seconds() - cpu_start;
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.growth_kib = status_kib("VmHWM") - before;
  (void)!::write(out, &report, sizeof report);
  ::_exit(report.status);
}

}  // namespace

ChildCost run_in_child_measured(const std::function<int()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (child == 0) {
    ::close(fds[0]);
    run_child(work, fds[1]);
  }
  ::close(fds[1]);
  Report report;
  // A short read means the child ended before reporting, and that counts as not exited.
  const bool reported = ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  ::close(fds[0]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  ChildCost cost;
  cost.exited = reported && WIFEXITED(wait_status);
  cost.status = cost.exited ? WEXITSTATUS(wait_status) : -1;
  cost.seconds = report.seconds;
  cost.cpu_seconds = report.cpu_seconds;
  cost.peak_growth_mib = static_cast<double>(report.growth_kib) / 1024.0;
  return cost;
}

}  // namespace zuno::testing
