/*
 * Reads POSIX clocks as seconds and uses them to judge time-outs and to measure processor time.
 */
#include "support/timing.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace zuno::testing {

namespace {

double seconds_of_clock(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  // tv_nsec stays below one billion, so it adds only the fraction: 3 s and 500000000 ns give 3.5.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double thread_cpu_now() { return seconds_of_clock(CLOCK_THREAD_CPUTIME_ID); }

double milliseconds_of(std::chrono::nanoseconds span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace

std::chrono::nanoseconds time_out_room(std::chrono::nanoseconds timeout) {
  // For a 100 ms time-out the room is 1 s + 2 s = 3 s, so ended_at_time_out accepts from 90 ms up
  // to just under 3.1 s.
  return 10 * timeout + std::chrono::seconds(2);
}

::testing::AssertionResult ended_at_time_out(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds timeout) {
  if (elapsed < timeout - CLOCK_ROUNDING) {
    return ::testing::AssertionFailure() << "ended after " << milliseconds_of(elapsed) << " ms, before its time-out of "
                                         << milliseconds_of(timeout) << " ms";
  }
  if (elapsed >= timeout + time_out_room(timeout)) {
    return ::testing::AssertionFailure() << "ended after " << milliseconds_of(elapsed) << " ms: its time-out of "
                                         << milliseconds_of(timeout) << " ms did not end it";
  }
  return ::testing::AssertionSuccess();
}

double thread_cpu_seconds(const std::function<void()>& work, int runs) {
  double least = std::numeric_limits<double>::infinity();
  // A runs of zero or less still runs the work once, and keeping the least discards a run that
  // something else slowed.
  for (int i = 0; i < std::max(runs, 1); ++i) {
    const double started = thread_cpu_now();
    work();
    least = std::min(least, thread_cpu_now() - started);
  }
  return least;
}

double process_cpu_seconds() { return seconds_of_clock(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace zuno::testing
