#pragma once
// Running a piece of work once in a child process and measuring what it cost: wall time, processor time and the
// growth of the resident size at its peak. A child starts from a copy of the parent, resets its high-water mark and
// hands large freed blocks back, so that what the parent touched before does not count and the work cannot hide in
// pages the parent left resident.

#include <functional>

namespace zuno::testing {

struct ChildCost {
  // False when the child died or could not be started.
  bool exited = false;
  // The value `work` returned, as the child's exit status (0 to 255).
  int status = -1;
  double seconds = 0;
  // The child's processor time: unlike `seconds`, it does not grow while other processes hold the processors.
  double cpu_seconds = 0;
  double peak_growth_mib = 0;
};

// Forks, runs `work` in the child and waits for it. Call only while the process runs no other thread.
ChildCost run_in_child_measured(const std::function<int()>& work);

}  // namespace zuno::testing
