#include "lib/base/unique_fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zuno {
namespace {

std::atomic<int> g_interruptions{0};

extern "C" void count_interruption(int /*signal*/) { g_interruptions.fetch_add(1); }

// What the thread `tid` of this process is doing: "running", or the number of the call it waits in followed by
// its arguments.
std::string system_call_of(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string line;
  std::getline(in, line);
  return line;
}

// Waits (bounded, so that a fault cannot hang the run) until `done` holds.
template <typename Condition>
bool wait_for(Condition done) {
  for (int i = 0; i < 60000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A signal that lands while a write waits for room (a pipe to a slow reader) interrupts it before it wrote
// anything; the write goes on once the handler returned, and every byte arrives.
TEST(WriteAll, AWriteInterruptedByASignalGoesOnAndWritesEveryByte) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // The pipe is filled first, so that the write waits at once with nothing written.
  ASSERT_EQ(::fcntl(write_end.get(), F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  const std::vector<std::uint8_t> chunk(4096, 0);
  while (true) {
    const ssize_t written = ::write(write_end.get(), chunk.data(), chunk.size());
    if (written <= 0) break;
    filled += static_cast<std::size_t>(written);
  }
  ASSERT_EQ(::fcntl(write_end.get(), F_SETFL, 0), 0);

  // No SA_RESTART: the interrupted call returns EINTR to write_all, as it does under handlers installed so.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = count_interruption;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::vector<std::uint8_t> payload(100000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::atomic<pid_t> writer_tid{0};
  std::optional<Result<void>> outcome;
  // The writer closes its end when done, so that the reader below sees the end of what was written.
  std::thread writer([&, fd = std::move(write_end)]() mutable {
    writer_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    outcome = write_all(fd.get(), payload, "Could not write the test pipe");
    fd.reset();
  });
  const std::string waiting_in_write = std::to_string(SYS_write) + " ";
  const bool waits = wait_for(
      [&] { return writer_tid.load() != 0 && system_call_of(writer_tid.load()).rfind(waiting_in_write, 0) == 0; });
  EXPECT_TRUE(waits) << "the writer never waited in write";
  const int before = g_interruptions.load();
  ASSERT_EQ(::pthread_kill(writer.native_handle(), SIGUSR1), 0);
  EXPECT_TRUE(wait_for([&] { return g_interruptions.load() > before; }));

  std::vector<std::uint8_t> received;
  std::vector<std::uint8_t> buffer(65536);
  while (received.size() < filled + payload.size()) {
    const ssize_t got = ::read(read_end.get(), buffer.data(), buffer.size());
    if (got <= 0) break;
    received.insert(received.end(), buffer.begin(), buffer.begin() + got);
  }
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->has_value()) << outcome->error().message();
  ASSERT_EQ(received.size(), filled + payload.size());
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), received.begin() + static_cast<std::ptrdiff_t>(filled)));
}

}  // namespace
}  // namespace zuno
