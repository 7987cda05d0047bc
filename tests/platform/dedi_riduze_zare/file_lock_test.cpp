#include "platform/dedi_riduze_zare/file_lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/timing.h"

namespace {

namespace fs = std::filesystem;
using dedi_riduze_zare::FileLock;
using namespace std::chrono_literals;

// How long a wait of `timeout` for something that never comes takes here and now: poll(2) on a pipe that no one
// writes.
std::chrono::steady_clock::duration reference_time_out(std::chrono::milliseconds timeout) {
  int quiet[2];
  EXPECT_EQ(::pipe(quiet), 0);
  pollfd never{quiet[0], POLLIN, 0};
  const auto started = std::chrono::steady_clock::now();
  while (::poll(&never, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
  }
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(quiet[0]);
  ::close(quiet[1]);
  return took;
}

TEST(FileLock, OneHolderAtATimeAndAHeldLockFailsAfterTheWait) {
  zuno::testing::TempDir dir;
  const fs::path target = dir / "library.doc";
  EXPECT_EQ(FileLock::lock_path_for(target), dir / "library.doc.lock");

  std::optional<FileLock> held;
  {
    auto first = FileLock::acquire(target);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    held.emplace(std::move(*first));
  }
  struct stat status {};
  ASSERT_EQ(::lstat((dir / "library.doc.lock").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(target)) << "locking creates only the lock file";

  const auto started = std::chrono::steady_clock::now();
  auto refused = FileLock::acquire(target, 150ms);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Could not lock " + (dir / "library.doc.lock").string() +
                                           ": another process has held the lock for more than 150 ms");
  EXPECT_TRUE(FileLock::held_elsewhere(refused.error()));
  EXPECT_GE(waited, 150ms);
  EXPECT_TRUE(zuno::testing::ended_at_time_out(waited, 150ms));
  // Held to a wait of the same length that surely ends at its time-out, timed here and now: a machine slow
  // enough to stretch the one stretches the other, while a lock that waited several times its bound does not
  // pass as this machine's slowness.
  const auto reference = reference_time_out(150ms);
  EXPECT_LT(waited, 3 * reference) << "the lock waited " << std::chrono::duration<double, std::milli>(waited).count()
                                   << " ms where a 150 ms time-out took "
                                   << std::chrono::duration<double, std::milli>(reference).count() << " ms";
  // One try when no wait is asked for.
  auto tried = FileLock::acquire(target, dedi_riduze_zare::NO_LOCK_WAIT);
  ASSERT_FALSE(tried.has_value());
  EXPECT_TRUE(FileLock::held_elsewhere(tried.error()));

  // A holder that lets go while another waits hands the lock over; a lock moved elsewhere is still held.
  FileLock moved = std::move(*held);
  held.reset();
  std::thread releaser([&moved] {
    std::this_thread::sleep_for(100ms);
    FileLock gone = std::move(moved);
  });
  auto handed = FileLock::acquire(target, 10s);
  releaser.join();
  ASSERT_TRUE(handed.has_value()) << handed.error().message();
  EXPECT_TRUE(fs::exists(dir / "library.doc.lock")) << "the lock file stays for the next writer";
}

TEST(FileLock, ExcludesAnotherProcessUntilItEnds) {
  zuno::testing::TempDir dir;
  const fs::path target = dir / "history.automerge";
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    auto lock = FileLock::acquire(target);
    const char byte = lock.has_value() ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    // Held until the parent has seen it refused: the end of the pipe says so.
    char ignored = 0;
    (void)!::read(go[0], &ignored, 1);
    _exit(0);  // the lock goes with the process
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');
  EXPECT_FALSE(FileLock::acquire(target, 50ms).has_value());
  ::close(go[1]);
  auto after = FileLock::acquire(target, 10s);
  EXPECT_TRUE(after.has_value()) << after.error().message();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST(FileLock, ALockPathThatIsNotARegularFileIsRefused) {
  zuno::testing::TempDir dir;
  std::ofstream(dir / "elsewhere") << "keep";
  struct Row {
    const char* name;
    std::string target;
    void (*prepare)(const fs::path& lock, const fs::path& dir);
  };
  const Row rows[] = {
      {"symbolic link", "a.doc",
       [](const fs::path& lock, const fs::path& base) { fs::create_symlink(base / "elsewhere", lock); }},
      {"directory", "b.doc", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
      {"FIFO", "c.doc", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path target = dir / row.target;
    row.prepare(FileLock::lock_path_for(target), dir.path());
    EXPECT_FALSE(FileLock::acquire(target, 10ms).has_value());
  }
  std::ifstream in(dir / "elsewhere");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

}  // namespace
