/*
 * Tests `load()`, which keeps a 32-byte key at `<data home>/vesk/identity/user-key`. The first
 * call creates the file, and later calls return the same bytes. Directories are made 0700 and the
 * file 0600. The tests cover loose directory modes, processes racing on a fresh directory, planted
 * files that must be refused and left untouched, and how the data directory is found from the
 * environment. The small helpers read raw bytes and modes so that tests can compare them with the
 * returned key.
 */
#include "platform/vesk_identity/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vesk_identity::unix::load;

// Binary mode keeps every key byte as it is, so the result can be compared byte for byte with
// `key_text()`.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The temporary stream is destroyed at the end of this statement, which flushes and closes the
// file before the caller goes on to `load()`.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// `lstat` reports a symlink itself rather than its target. Masking with 07777 drops the file-type
// bits, so a directory whose full mode is 040700 compares equal to 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Turns the key bytes into a string so keys can be compared with each other and with file
// contents.
std::string key_text(const vesk_identity::unix::Identity& identity) {
  return std::string(identity.key().begin(), identity.key().end());
}

TEST(IdentityLoad, CreatesOnceThenReturnsTheSameValue) {
  zuno::testing::TempDir dir;
  auto data_home = dir / "share";  // missing: created as well
  auto first = load(data_home);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  auto second = load(data_home);
  ASSERT_TRUE(second.has_value()) << second.error().message();

  auto file = data_home / "vesk" / "identity" / "user-key";
  EXPECT_EQ(key_text(*first), key_text(*second));
  EXPECT_EQ(read_file(file), key_text(*first));
  EXPECT_NE(key_text(*first), std::string(32, '\0'));
  EXPECT_EQ(mode_of(data_home / "vesk"), 0700u);
  EXPECT_EQ(mode_of(data_home / "vesk" / "identity"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // Nothing but the key is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // A separate data home must get its own freshly made key, not a shared one.
  zuno::testing::TempDir other;
  auto elsewhere = load(other.path());
  ASSERT_TRUE(elsewhere.has_value());
  EXPECT_NE(key_text(*elsewhere), key_text(*first));
}

TEST(IdentityLoad, LooseDirectoriesAreMadePrivate) {
  zuno::testing::TempDir dir;
  fs::create_directories(dir / "vesk" / "identity");
  // The modes are widened first, so only `load()` itself can bring them back to 0700.
  chmod((dir / "vesk").c_str(), 0755);
  chmod((dir / "vesk" / "identity").c_str(), 0777);
  ASSERT_TRUE(load(dir.path()).has_value());
  EXPECT_EQ(mode_of(dir / "vesk"), 0700u);
  EXPECT_EQ(mode_of(dir / "vesk" / "identity"), 0700u);
}

// Processes that start at the same moment on a fresh directory must all settle on one value.
TEST(IdentityLoad, RacingProcessesAgree) {
  zuno::testing::TempDir dir;
  constexpr int CHILDREN = 8;
  // Each child blocks reading `go`. The parent closes both ends only after every fork, so all
  // reads return end-of-file together and the loads start at the same moment.
  int go[2];
  // Each child writes its 32-byte key here. A single write this small is atomic on a pipe, so keys
  // from different children never interleave.
  int results[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < CHILDREN; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's inherited copy of the write end must be closed, or its own read would never
      // see end-of-file.
      close(go[1]);
      char byte = 0;
      (void)!read(go[0], &byte, 1);  // returns when the parent closes its end
      auto identity = load(dir.path());
      // `_exit` skips the test framework's exit handlers in the child. The exit status carries
      // success or failure to the parent.
      if (!identity.has_value()) _exit(1);
      (void)!write(results[1], identity->key().data(), identity->key().size());
      _exit(0);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  // With the parent's write end closed, the read loop below ends once every child has exited.
  close(results[1]);
  // Waiting before reading is safe because eight 32-byte results fit in the pipe buffer, so no
  // child blocks on its write.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all;
  char buffer[4096];
  for (ssize_t got; (got = read(results[0], buffer, sizeof buffer)) > 0;) all.append(buffer, got);
  close(results[0]);

  // A child that failed writes nothing, which makes the total shorter than 8 × 32 = 256 bytes.
  ASSERT_EQ(all.size(), 32u * CHILDREN);
  std::set<std::string> distinct;
  // Cuts the stream into 32-byte keys. A set of size one means every process returned the same
  // key.
  for (int i = 0; i < CHILDREN; ++i) distinct.insert(all.substr(32 * i, 32));
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ(*distinct.begin(), read_file(dir / "vesk" / "identity" / "user-key"));
}

// A planted identity file or directory that load() must refuse, leaving it as it was.
struct RefusedRow {
  const char* name;
  std::string content;  // what the planted file holds, when it is a regular file
  // Chooses what is planted at the key's place: the file itself, a symlink to it, a file or
  // directory owned by uid 12345, or the identity directory replaced by a symlink.
  enum { File, Symlink, Foreign, Directory, ForeignDirectory, SymlinkedDirectory } kind;
  zuno::ErrorKind expected_kind;
};

// Builds the identity directory, plants the case described by `row`, expects `load()` to fail with
// the row's error kind, and then checks the planted object is unchanged.
void expect_refused_and_kept(const RefusedRow& row) {
  SCOPED_TRACE(row.name);
  zuno::testing::TempDir dir;
  auto identity_dir = dir / "vesk" / "identity";
  auto file = identity_dir / "user-key";
  fs::create_directories(identity_dir);
  switch (row.kind) {
    case RefusedRow::File: write_file(file, row.content); break;
    case RefusedRow::Symlink:
      write_file(dir / "elsewhere", row.content);
      fs::create_symlink(dir / "elsewhere", file);
      break;
    case RefusedRow::Foreign:
      write_file(file, row.content);
      // Giving the file to another uid needs root, which is why the rows that use it run only
      // under root.
      ASSERT_EQ(chown(file.c_str(), 12345, 12345), 0);
      break;
    case RefusedRow::Directory: fs::create_directory(file); break;
    case RefusedRow::ForeignDirectory: ASSERT_EQ(chown(identity_dir.c_str(), 12345, 12345), 0); break;
    case RefusedRow::SymlinkedDirectory:
      // The empty identity directory is removed so a symlink to a directory owned by another user
      // can take its name.
      fs::remove(identity_dir);
      fs::create_directory(dir / "real-identity");
      fs::create_directory_symlink(dir / "real-identity", identity_dir);
      ASSERT_EQ(chown((dir / "real-identity").c_str(), 12345, 12345), 0);
      break;
  }

  auto loaded = load(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), row.expected_kind) << loaded.error().message();
  // Only regular planted files have contents to compare. For the other kinds the check is that the
  // symlink remains, or that the linked directory gained nothing.
  if (row.kind == RefusedRow::File || row.kind == RefusedRow::Foreign) {
    EXPECT_EQ(read_file(file), row.content);
  }
  if (row.kind == RefusedRow::Symlink) {
    EXPECT_TRUE(fs::is_symlink(file));
  }
  if (row.kind == RefusedRow::SymlinkedDirectory) {
    EXPECT_TRUE(fs::is_empty(dir / "real-identity"));
  }
}

TEST(IdentityLoad, InvalidFilesAreRefusedAndKept) {
  // Each row has the wrong length, is a link or is a directory. Only exactly 32 raw bytes in a
  // regular file are accepted, so even 64 hex digits are refused.
  const RefusedRow rows[] = {
      {"empty file", "", RefusedRow::File, zuno::ErrorKind::InvalidData},
      {"31 bytes", std::string(31, 'k'), RefusedRow::File, zuno::ErrorKind::InvalidData},
      {"33 bytes", std::string(33, 'k'), RefusedRow::File, zuno::ErrorKind::InvalidData},
      {"64 hex digits", std::string(64, 'a'), RefusedRow::File, zuno::ErrorKind::InvalidData},
      {"symbolic link to a valid key", std::string(32, 'k'), RefusedRow::Symlink, zuno::ErrorKind::InvalidData},
      {"a directory in place of the file", "", RefusedRow::Directory, zuno::ErrorKind::InvalidData},
  };
  for (const RefusedRow& row : rows) expect_refused_and_kept(row);
}

TEST(IdentityLoad, FilesOfAnotherUserAreRefusedAndKept) {
  // Skipped unless running as root, since `chown` to another uid fails otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  const RefusedRow rows[] = {
      {"owned by another user", std::string(32, 'k'), RefusedRow::Foreign, zuno::ErrorKind::PermissionDenied},
      {"identity directory of another user", "", RefusedRow::ForeignDirectory, zuno::ErrorKind::PermissionDenied},
      {"identity directory linked to another user's", "", RefusedRow::SymlinkedDirectory,
       zuno::ErrorKind::PermissionDenied},
  };
  for (const RefusedRow& row : rows) expect_refused_and_kept(row);
}

// Sets or clears environment variables for one test and puts the old values back.
using zuno::testing::ScopedEnv;

TEST(IdentityLoad, FindsTheDataDirectoryFromTheEnvironment) {
  zuno::testing::TempDir dir;
  const std::string xdg = (dir / "xdg").string();
  const std::string home = (dir / "home").string();
  struct Row {
    const char* name;
    const char* xdg_data_home;
    const char* home;
    const char* expected_file;  // relative to dir; nullptr: an error
  };
  // `XDG_DATA_HOME` counts only when it is non-empty and absolute. Otherwise `HOME/.local/share`
  // is used, and without an absolute `HOME` the result is `NotFound`.
  const Row rows[] = {
      {"XDG_DATA_HOME wins", xdg.c_str(), home.c_str(), "xdg/vesk/identity/user-key"},
      {"relative XDG_DATA_HOME is ignored", "relative/share", home.c_str(), "home/.local/share/vesk/identity/user-key"},
      {"empty XDG_DATA_HOME is ignored", "", home.c_str(), "home/.local/share/vesk/identity/user-key"},
      {"HOME alone", nullptr, home.c_str(), "home/.local/share/vesk/identity/user-key"},
      {"neither", nullptr, nullptr, nullptr},
      {"relative HOME and no XDG_DATA_HOME", nullptr, "home", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without directories left by an earlier row.
    fs::remove_all(dir / "xdg");
    fs::remove_all(dir / "home");
    ScopedEnv set_xdg("XDG_DATA_HOME", row.xdg_data_home);
    ScopedEnv set_home("HOME", row.home);
    // Without an argument, `load()` picks the data directory from the environment that the two
    // `ScopedEnv` values set for this row.
    auto loaded = load();
    if (row.expected_file == nullptr) {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().kind(), zuno::ErrorKind::NotFound);
      continue;
    }
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(read_file(dir / row.expected_file), key_text(*loaded));
  }
}

// After the move, the new identity holds the 0x5a bytes and the source reads as a
// value-initialized array.
TEST(Identity, MoveCarriesTheKeyAndWipesTheSource) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0x5a);
  vesk_identity::unix::Identity source(bytes);
  vesk_identity::unix::Identity moved(std::move(source));
  EXPECT_EQ(moved.key(), bytes);
  EXPECT_EQ(source.key(), (std::array<std::uint8_t, 32>{}));  // NOLINT(bugprone-use-after-move)
}

}  // namespace
