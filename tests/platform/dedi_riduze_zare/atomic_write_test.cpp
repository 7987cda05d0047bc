/*
 * Tests the atomic writers, which put new content in place whole by filling a hidden temporary
 * beside the target and renaming it over the target, making missing parent folders on the way.
 * write_creating_parent and write_creating_parent_with_mode treat any failure as an error, a
 * folder sync after the rename included, while replace_creating_parent reports that sync failure
 * beside its success. remove_stale_temporaries clears what killed writers left. Results are
 * checked through read_file, names_in and mode_of; some tests fork a child to cap file size or
 * kill the writer, others hold support objects that make mode changes or folder syncs fail while
 * they exist.
 */
#include "platform/dedi_riduze_zare/atomic_write.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/log.h"
#include "support/refused_modes.h"
#include "support/sync_failure.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using dedi_riduze_zare::remove_stale_temporaries;
using dedi_riduze_zare::replace_creating_parent;
using dedi_riduze_zare::write_creating_parent;
using dedi_riduze_zare::write_creating_parent_with_mode;

// Binary mode keeps every byte, embedded NULs included, so the comparisons below see the exact
// content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Hidden entries are listed too, which is how a leftover ".name.tmp-" temporary shows; sorting
// makes the result comparable with a literal list whatever order the directory yields.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type bits; a failed stat
// is recorded as a test failure and the zeroed struct then gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  // umask returns the previous mask, kept so the destructor can put it back when the row or test
  // ends.
  explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
  ~ScopedUmask() { umask(m_old); }

 private:
  mode_t m_old;
};

// Three missing folder levels must be made, and afterwards the innermost one holds only the
// target, so no temporary lingers.
TEST(AtomicWrite, CreatesMissingParents) {
  zuno::testing::TempDir dir;
  auto target = dir / "a" / "b" / "c" / "file.bin";
  // The explicit length of 16 keeps the NUL and the bytes after it, which a C string would cut
  // short at "payload".
  auto written = write_creating_parent(target, std::string_view("payload\0with nul", 16));
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(read_file(target), std::string("payload\0with nul", 16));
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"file.bin"});
}

TEST(AtomicWrite, ReplacesContentWholly) {
  zuno::testing::TempDir dir;
  auto target = dir / "file";
  // Each content is written over the one before, so the shrinking steps show that no tail
  // survives: "short" written in place over the 22-byte first content would read "shortger first
  // content". The empty and the 200000-byte contents test the ends of the range.
  const std::vector<std::string> contents = {"a longer first content", "short", "", std::string(200000, 'x'), "end"};
  for (const auto& content : contents) {
    SCOPED_TRACE("content of " + std::to_string(content.size()) + " bytes");
    auto written = write_creating_parent(target, content);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(read_file(target), content);
    // Only the target is left in the folder after every write.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
  }
}

TEST(AtomicWrite, AppliesTheRequestedOrDefaultMode) {
  struct Row {
    const char* name;
    mode_t umask;
    int existing_mode;  // -1: no file before
    int requested;      // -1: write_creating_parent
    mode_t expected;
  };
  // Two rules show here: an explicit mode is applied as given whatever the umask, so 0600 is not
  // widened under 0000 and 0640 is not narrowed under 077; without one, a new file gets 0666 less
  // the umask (0666 & ~022 = 0644, 0666 & ~077 = 0600) and an existing file keeps its mode, even
  // under umask 0.
  const Row rows[] = {
      {"explicit 0600 under a permissive umask", 0000, -1, 0600, 0600},
      {"explicit 0600 over a 0644 file", 0022, 0644, 0600, 0600},
      {"explicit 0640", 0077, -1, 0640, 0640},
      {"new file, umask 022", 0022, -1, -1, 0644},
      {"new file, umask 077", 0077, -1, -1, 0600},
      {"new file, umask 0", 0000, -1, -1, 0666},
      {"existing 0640 keeps its mode", 0000, 0640, -1, 0640},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    zuno::testing::TempDir dir;
    auto target = dir / "file";
    // The old file is made and then given its mode by chmod, which the umask does not affect.
    if (row.existing_mode >= 0) {
      std::ofstream(target) << "old";
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(row.existing_mode)), 0);
    }
    // Set only after the old file exists, and held until this row's iteration ends.
    ScopedUmask mask(row.umask);
    auto written = row.requested >= 0 ? write_creating_parent_with_mode(target, "new", row.requested)
                                      : write_creating_parent(target, "new");
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(mode_of(target), row.expected);
    EXPECT_EQ(read_file(target), "new");
  }
}

TEST(AtomicWrite, FailureLeavesNoTemporaryAndOldContent) {
  zuno::testing::TempDir dir;
  std::ofstream(dir / "plain") << "i am a file";
  fs::create_directories(dir / "occupied" / "inner");
  std::ofstream(dir / "occupied" / "inner" / "keep") << "kept";

  struct Row {
    const char* name;
    fs::path target;
  };
  // Running as root, permissions cannot force a failure; a file where a directory must be, or a non-empty
  // directory where the file must go, can.
  const Row rows[] = {
      {"parent is a regular file", dir / "plain" / "target"},
      {"grandparent is a regular file", dir / "plain" / "sub" / "target"},
      {"target is a non-empty directory", dir / "occupied" / "inner"},
  };
  // Each row fails before the target changes: a regular file stops the parent folders from being
  // made, and a non-empty directory cannot be renamed over.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto written = write_creating_parent(row.target, "new content");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().message().empty());
    // The listings show that no temporary was left, neither in dir nor beside the directory target
    // in "occupied", and that the files already there are untouched.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"occupied", "plain"}));
    EXPECT_EQ(names_in(dir / "occupied"), std::vector<std::string>{"inner"});
    EXPECT_EQ(read_file(dir / "plain"), "i am a file");
    EXPECT_EQ(read_file(dir / "occupied" / "inner" / "keep"), "kept");
  }
}

TEST(AtomicWrite, NoFileNameIsAnError) {
  zuno::testing::TempDir dir;
  // A path ending in a separator has an empty file name, which the writer rejects as InvalidData
  // rather than as an I/O error.
  auto written = write_creating_parent(dir.path() / "", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), zuno::ErrorKind::InvalidData);
}

// A file system that refuses every mode change keeps the file as it was created, owner-only: the replacement
// goes on with a warning said once per folder. A mode change that fails otherwise (a read-only file system)
// still fails the write and leaves the old content.
TEST(AtomicWrite, AModeTheFileSystemKeepsIsAWarningOncePerFolder) {
  // Matched in full against the captured log, so this text must follow any change to the writer's
  // message.
  constexpr std::string_view WARNING =
      "the file system refuses mode changes; files keep the mode they were created with";
  struct Row {
    const char* name;
    int error;
    bool written;
  };
  const Row rows[] = {
      {"refused (EPERM, as FAT and bindfs --chmod-deny answer)", EPERM, true},
      {"not supported (ENOTSUP, as some network mounts answer)", ENOTSUP, true},
      {"a read-only file system", EROFS, false},
      {"an input/output error", EIO, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zuno::testing::TempDir dir;
    // Written before RefusedModes is in place, so "old" and folder "a" exist with ordinary modes.
    ASSERT_TRUE(write_creating_parent(dir / "a" / "doc", "old").has_value());
    // Under umask 022 an accepted default mode would be 0644; the 0600 checks below show the files
    // keep their creation mode instead.
    ScopedUmask mask(0022);
    zuno::log::Capture log;
    // Refuses mode changes with row.error while it exists; asked() counts the attempts, at least
    // one for each of the three writes below.
    zuno::testing::RefusedModes refused(row.error);

    // Each of the two ways a mode is chosen, twice in one folder and once in another.
    const auto explicit_mode = write_creating_parent_with_mode(dir / "a" / "doc", "new", 0600);
    // The second write into folder "a", so it must not add a warning for that folder.
    const auto default_mode = write_creating_parent(dir / "a" / "other", "other");
    // A second folder, so that a repeated warning for "a" and a missing one for "b" can both be
    // told apart.
    const auto elsewhere = write_creating_parent_with_mode(dir / "b" / "doc", "b", 0600);
    EXPECT_GE(refused.asked(), 3);

    EXPECT_EQ(explicit_mode.has_value(), row.written);
    EXPECT_EQ(default_mode.has_value(), row.written);
    EXPECT_EQ(elsewhere.has_value(), row.written);
    const auto warnings = log.find("dedi_riduze_zare", WARNING);
    // In the failing rows folder "b" was made before the mode change failed but holds nothing, and
    // "a" keeps its old content with no temporary beside it.
    if (!row.written) {
      ASSERT_FALSE(explicit_mode.has_value());
      EXPECT_NE(explicit_mode.error().message().find("Could not set the mode of"), std::string::npos)
          << explicit_mode.error().message();
      EXPECT_EQ(read_file(dir / "a" / "doc"), "old");
      EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"doc"});
      EXPECT_EQ(names_in(dir / "b"), std::vector<std::string>{});
      // A failed write reports its error and logs no warning.
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    EXPECT_EQ(read_file(dir / "a" / "doc"), "new");
    EXPECT_EQ(read_file(dir / "a" / "other"), "other");
    EXPECT_EQ(read_file(dir / "b" / "doc"), "b");
    // As created: owner-only, also where 0644 was asked for.
    EXPECT_EQ(mode_of(dir / "a" / "doc"), 0600u);
    EXPECT_EQ(mode_of(dir / "a" / "other"), 0600u);
    EXPECT_EQ(mode_of(dir / "b" / "doc"), 0600u);
    EXPECT_EQ(names_in(dir / "a"), (std::vector<std::string>{"doc", "other"}));
    // The warnings come in the order of the writes, each carrying its folder path as its first
    // field.
    ASSERT_EQ(warnings.size(), 2u) << "one warning for each folder";
    EXPECT_EQ(warnings[0].fields.at(0).value, (dir / "a").string());
    EXPECT_EQ(warnings[1].fields.at(0).value, (dir / "b").string());
  }
}

// A write that fails half-way (the file size limit cuts it short, then refuses more) must keep the old file.
TEST(AtomicWrite, FailedWriteKeepsOldFile) {
  zuno::testing::TempDir dir;
  auto target = dir / "file";
  std::ofstream(target) << "old content";

  // The size limit and the ignored signal are set in a child, so the test process keeps its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes, soft and hard, lets the 100000-byte write start and then cuts it short.
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_creating_parent(target, std::string(100000, 'n'));
    // _exit skips the child's copy of the test framework's cleanup; exit code 0 means the expected
    // Io error, 1 a success and 2 any other error kind.
    _exit(written.has_value() ? 1 : written.error().kind() == zuno::ErrorKind::Io ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded; 2: wrong error kind";
  // The old content and a lone "file" in the folder show the cut-short temporary was removed and
  // never renamed over the target.
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
}

// A writer killed at any moment leaves the target holding one complete content, and at most the temporary
// file it was filling.
TEST(AtomicWrite, SurvivesKillAtRandomPoints) {
  zuno::testing::TempDir dir;
  auto target = dir / "state";
  // Two sizes, 1 MiB and 4 MiB less 123 bytes, and two alphabets, lower case for one and upper
  // case for the other, so no mixed, cut or appended content equals either. Fixed seeds make the
  // contents the same on every run.
  std::string first(1 << 20, '\0');
  std::string second((4 << 20) - 123, '\0');
  std::mt19937 fill(7);
  for (char& c : first) c = static_cast<char>('a' + fill() % 26);
  for (char& c : second) c = static_cast<char>('A' + fill() % 26);
  ASSERT_TRUE(write_creating_parent(target, first).has_value());

  // Kills should land anywhere within about two write cycles, however fast or slow this disk is.
  auto started = std::chrono::steady_clock::now();
  // These two timed writes also leave first in place, the content the rounds start from.
  ASSERT_TRUE(write_creating_parent(target, second).has_value());
  ASSERT_TRUE(write_creating_parent(target, first).has_value());
  auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  // Twice one measured cycle, but at least 2000 µs: a 30 ms cycle gives delays of 200 to 60199 µs
  // below.
  const unsigned max_delay_us = static_cast<unsigned>(std::max<long long>(2000, 2 * cycle.count()));

  std::mt19937 random(1234);
  int seen_first = 0;
  int seen_second = 0;
  // Each round forks a writer, kills it after a random delay, then checks what it left behind.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child alternates second and first until it is killed; a failed write ends it with code
      // 3, which the WIFSIGNALED check turns into a test failure.
      for (unsigned i = 0;; ++i) {
        if (!write_creating_parent(target, (i % 2 == 0) ? second : first).has_value()) _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % max_delay_us));
    // SIGKILL cannot be caught, so the writer gets no chance to clean up.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    std::string content = read_file(target);
    bool is_first = content == first;
    bool is_second = content == second;
    ASSERT_TRUE(is_first || is_second) << "partial content of " << content.size() << " bytes";
    seen_first += is_first;
    seen_second += is_second;

    auto names = names_in(dir.path());
    // At most the target and the one temporary the writer was filling.
    ASSERT_LE(names.size(), 2u);
    for (const auto& name : names) {
      if (name == "state") continue;
      // rfind from position 0 is a prefix test: the leftover must be a temporary of "state".
      EXPECT_EQ(name.rfind(".state.tmp-", 0), 0u) << name;
      // Removed so that each round starts with the target alone.
      fs::remove(dir / name);
    }
  }
  // Both contents turned up, so the kills did land between and inside writes.
  EXPECT_GT(seen_first, 0);
  EXPECT_GT(seen_second, 0);
}

// A directory that cannot be synced after the rename: the new content is in place either way; the strict
// functions call that a failure, replace_creating_parent reports it beside its success.
TEST(AtomicWrite, AnUnsyncedDirectoryIsReportedBesideTheReplacement) {
  zuno::testing::TempDir dir;
  const auto target = dir / "doc";
  ASSERT_TRUE(write_creating_parent(target, "old").has_value());
  const std::string bytes = "new";
  // replace_creating_parent takes the content as bytes, so the string is viewed as uint8_t without
  // copying.
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

  // Every folder sync fails while this object exists, which covers both writes below.
  zuno::testing::FailDirectorySyncs failing;
  auto replaced = replace_creating_parent(target, span, 0600);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  // The replacement succeeds and carries the sync error beside it; the content and the requested
  // 0600 mode are already in place.
  ASSERT_TRUE(replaced->directory_sync_error.has_value());
  EXPECT_NE(replaced->directory_sync_error->message().find("could not sync the directory"), std::string::npos);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);

  auto strict = write_creating_parent(target, "newer");
  // The strict function fails on the same sync failure, yet the rename has happened: "newer" is in
  // place with no temporary beside it.
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(read_file(target), "newer");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc"});
}

TEST(AtomicWrite, RemovesOnlyItsOwnStaleTemporaries) {
  zuno::testing::TempDir dir;
  const auto target = dir / "history.automerge";
  std::ofstream(target) << "kept";
  std::ofstream(dir / "elsewhere") << "kept";
  struct Row {
    const char* name;
    std::string entry;
    enum Kind { File, Link, Directory } kind;
    bool removed;
  };
  // Only a regular file named "." + target name + ".tmp-" + exactly twelve lower-case hexadecimal
  // digits is removed. Links and folders with such names, other digit counts or cases, other
  // files' temporaries, a name without the dot and the lock file all stay, so two entries go.
  const Row rows[] = {
      {"temporary of the target", ".history.automerge.tmp-0123456789ab", Row::File, true},
      {"another temporary of the target", ".history.automerge.tmp-ffffffffffff", Row::File, true},
      {"link named like a temporary", ".history.automerge.tmp-aaaaaaaaaaaa", Row::Link, false},
      {"directory named like a temporary", ".history.automerge.tmp-bbbbbbbbbbbb", Row::Directory, false},
      {"upper-case digits", ".history.automerge.tmp-0123456789AB", Row::File, false},
      {"eleven digits", ".history.automerge.tmp-0123456789a", Row::File, false},
      {"thirteen digits", ".history.automerge.tmp-0123456789abc", Row::File, false},
      {"temporary of another file", ".other.tmp-0123456789ab", Row::File, false},
      {"without the leading dot", "history.automerge.tmp-0123456789ab", Row::File, false},
      {"the lock file", "history.automerge.lock", Row::File, false},
  };
  for (const Row& row : rows) {
    const auto path = dir / row.entry;
    if (row.kind == Row::File) std::ofstream(path) << "x";
    if (row.kind == Row::Link) fs::create_symlink(dir / "elsewhere", path);
    if (row.kind == Row::Directory) fs::create_directory(path);
  }
  auto removed = remove_stale_temporaries(target);
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_EQ(*removed, 2u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // symlink_status looks at the entry itself, so a kept link counts as present wherever it
    // points.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / row.entry)), !row.removed);
  }
  EXPECT_EQ(read_file(target), "kept");
  // "elsewhere" is unchanged, so the link named like a temporary was not followed.
  EXPECT_EQ(read_file(dir / "elsewhere"), "kept");

  // A long target name: the temporaries carry only its first 200 bytes, as the writer names them.
  const std::string long_name(240, 'n');
  // The target name has 240 bytes and its temporaries carry the first 200, so a stale one is found
  // by that prefix.
  const std::string stale = fmt::format(".{}.tmp-00000000000a", long_name.substr(0, 200));
  std::ofstream(dir / stale) << "x";
  ASSERT_TRUE(remove_stale_temporaries(dir / long_name).has_value());
  EXPECT_FALSE(fs::exists(dir / stale));

  // A target whose folder is missing gives an error, not zero removals.
  EXPECT_FALSE(remove_stale_temporaries(dir / "missing" / "doc").has_value());
}

TEST(AtomicWrite, ATemporaryOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  zuno::testing::TempDir dir;
  const auto stale = dir / ".doc.tmp-0123456789ab";
  std::ofstream(stale) << "x";
  // The temporary now has another owner, and it must be neither counted nor removed.
  ASSERT_EQ(::chown(stale.c_str(), 12345, 12345), 0);
  auto removed = remove_stale_temporaries(dir / "doc");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 0u);
  EXPECT_TRUE(fs::exists(stale));
}

}  // namespace
