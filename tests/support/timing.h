#pragma once
// Timing in tests, without a bound in seconds that a loaded machine can miss.
//
// A wait that must end at its time-out is held to the time-out itself: it lasted at least that long, and it ended
// within a multiple of it (ten times, and two seconds more). A sanitizer build on two busy cores does not use that
// room up; a time-out that never fired (a wait for a test server's 30 s stall, or for ever) does.
//
// A cost that must grow in proportion to its input is compared between two inputs, as processor time of the
// calling thread: time the thread waits for a processor is not counted, so other processes on the machine change
// the ratio little, and the least of a few runs leaves out the odd slow one.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace zuno::testing {

// How much earlier than its time-out a wait may be seen to end: the clocks of the code under test and of the
// test round differently.
inline constexpr std::chrono::milliseconds CLOCK_ROUNDING{10};

// The room a wait that must end at `timeout` is given past it.
std::chrono::nanoseconds time_out_room(std::chrono::nanoseconds timeout);

// Whether a wait that took `elapsed` ended at its time-out `timeout`: not before it (less CLOCK_ROUNDING), and
// within time_out_room(timeout) after it.
::testing::AssertionResult ended_at_time_out(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds timeout);

// Seconds of processor time the calling thread spends in `work`, the least of `runs` runs.
double thread_cpu_seconds(const std::function<void()>& work, int runs = 3);

// Seconds of processor time all the threads of this process have spent so far.
double process_cpu_seconds();

}  // namespace zuno::testing
