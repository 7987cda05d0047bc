/*
 * Tests how history_owner_id picks an owner id through an injected OwnerIdEnvironment: a platform
 * identity gives "user:" plus 64 hex digits derived from the key; otherwise an owner file under
 * the local data directory, or under the temporary directory when there is none, is kept if valid
 * or replaced by a random UUID; when the file can't be written, USER, USERNAME and HOSTNAME give a
 * fixed 16-digit id; with nothing usable a fresh random id comes on each call. The fixture builds
 * environments with a failing identity loader and directories in a private TempDir, and the last
 * tests check system_owner_id_environment against the real process environment.
 */
#include "src/history_store/owner_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "lib/blake3/blake3.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zuno::history_store::history_owner_id;
using zuno::history_store::OwnerIdEnvironment;

// The whole file as bytes; a missing file reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Creates parent directories and truncates, so a row's content fully replaces the last one's.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// "user:" followed by exactly `digits` lower-case hexadecimal digits.
bool is_hex_id(const std::string& id, std::size_t digits) {
  // For 16 digits the id is 21 characters; every character after the five-character prefix must be
  // a lower-case hex digit.
  if (id.size() != 5 + digits || !id.starts_with("user:")) return false;
  return id.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
}

// Offsets 17 and 21 are the 13th and 17th hex digits after the prefix.
bool is_random_id(const std::string& id) {
  // A version-4 UUID in simple form: version nibble 4, variant bits 10.
  return is_hex_id(id, 32) && id[5 + 12] == '4' && std::string_view("89ab").find(id[5 + 16]) != std::string::npos;
}

using Vars = std::map<std::string, std::string>;

// An environment without a platform identity, with the local data directory and temporary directory inside
// a private test directory.
class OwnerIdTest : public ::testing::Test {
 protected:
  // The identity loader always fails, so the file and name steps are reached, and env_var answers
  // only from `vars`, so the real process environment plays no part; the temporary directory is
  // created but the data directory is not.
  OwnerIdEnvironment environment(const Vars& vars = {}) {
    OwnerIdEnvironment env;
    env.load_identity = [] { return zuno::Result<vesk_identity::unix::Identity>(zuno::fail("no identity")); };
    env.local_data_dir = m_dir / "data";
    env.temp_dir = m_dir / "tmp";
    fs::create_directories(env.temp_dir);
    env.env_var = [vars](std::string_view name) -> std::optional<std::string> {
      auto found = vars.find(std::string(name));
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
    return env;
  }

  // Both owner files sit at vesk/zuno/history-owner below their base directory.
  fs::path local_owner_file() const { return m_dir / "data" / "vesk" / "zuno" / "history-owner"; }
  fs::path shared_owner_file() const { return m_dir / "tmp" / "vesk" / "zuno" / "history-owner"; }

  zuno::testing::TempDir m_dir;
};

// The key bytes 1, 8, 15, ... are fixed, so two calls must give the same id, while flipping the
// lowest bit of the last byte must change it.
TEST_F(OwnerIdTest, PlatformIdentityGivesAStableDerivedId) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto with_key = [&](std::array<std::uint8_t, 32> bytes) {
    auto env = environment();
    env.load_identity = [bytes] { return zuno::Result<vesk_identity::unix::Identity>(bytes); };
    return history_owner_id(env);
  };

  std::string id = with_key(key);
  EXPECT_TRUE(is_hex_id(id, 64)) << id;
  EXPECT_EQ(with_key(key), id);
  auto other = key;
  other[31] ^= 1;
  EXPECT_NE(with_key(other), id);
  // The published id does not reveal the identity secret.
  EXPECT_EQ(id.find(zuno::blake3::to_hex(key)), std::string::npos);
  // The owner file plays no part.
  EXPECT_FALSE(fs::exists(local_owner_file()));
}

// A file is kept when it starts with "user:", has at least one more byte, is valid UTF-8 and isn't
// overly long; a trailing newline is not trimmed and becomes part of the id.
TEST_F(OwnerIdTest, OwnerFileIsUsedOrReplaced) {
  struct Row {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool kept;                           // the content is the id; else a new random id is stored
  };
  const Row rows[] = {
      {"valid id", "user:0123456789abcdef", true},
      {"line end is part of the id", "user:abc\n", true},
      {"any tail of at least one byte", "user: ", true},
      {"no file", std::nullopt, false},
      {"exactly the prefix", "user:", false},
      {"another text", "profile:local", false},
      {"prefix not at the start", " user:abc", false},
      {"invalid UTF-8", "user:\xff\xfe", false},
      {"empty", "", false},
      {"too long to be an id", "user:" + std::string(5000, 'a'), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with no data directory, so no earlier row's file carries over.
    fs::remove_all(m_dir / "data");
    if (row.content.has_value()) write_file(local_owner_file(), *row.content);

    // USER and HOSTNAME are set to show that the names step is not used while the owner file can
    // be written.
    std::string id = history_owner_id(environment({{"USER", "alice"}, {"HOSTNAME", "box"}}));
    if (row.kept) {
      EXPECT_EQ(id, *row.content);
    } else {
      EXPECT_TRUE(is_random_id(id)) << id;
    }
    // The file holds exactly the id, with no newline added.
    EXPECT_EQ(read_file(local_owner_file()), id);
    // A second call with no variables returns the stored id.
    EXPECT_EQ(history_owner_id(environment()), id) << "the stored id is settled";
  }
}

// Rows for USER empty and host alone share an id: an empty USER is not replaced by USERNAME, while
// an unset or non-UTF-8 USER is, so those two rows share an id as well.
TEST_F(OwnerIdTest, UnwritableOwnerFileFallsBackToNames) {
  // Root may write anywhere, so a regular file where a directory must be makes the path unwritable.
  write_file(m_dir / "data" / "vesk", "a file, not a directory");
  struct Row {
    const char* name;
    Vars vars;
    const char* expected;
  };
  const Row rows[] = {
      {"user and host", {{"USER", "alice"}, {"HOSTNAME", "box"}}, "user:a1f84a6896be4a72"},
      {"USER empty: USERNAME ignored",
       {{"USER", ""}, {"USERNAME", "bob"}, {"HOSTNAME", "box"}},
       "user:78c91096f75ae920"},
      {"USER unset: USERNAME", {{"USERNAME", "bob"}, {"HOSTNAME", "box"}}, "user:dc7d5ab34c278755"},
      {"USER not UTF-8: USERNAME",
       {{"USER", "\xff"}, {"USERNAME", "bob"}, {"HOSTNAME", "box"}},
       "user:dc7d5ab34c278755"},
      {"no host", {{"USER", "alice"}}, "user:7cb2e36daf4153a5"},
      {"host alone", {{"HOSTNAME", "box"}}, "user:78c91096f75ae920"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(history_owner_id(environment(row.vars)), row.expected);
    // The fallback leaves the blocking file as it was.
    EXPECT_EQ(read_file(m_dir / "data" / "vesk"), "a file, not a directory");
  }
}

// Neither an empty USER with USERNAME set nor an empty HOSTNAME is usable, so each call returns a
// new random id and nothing is stored.
TEST_F(OwnerIdTest, NothingUsableGivesAFreshRandomIdEachCall) {
  write_file(m_dir / "data" / "vesk", "a file, not a directory");
  for (const Vars& vars : {Vars{}, Vars{{"USER", ""}, {"USERNAME", "bob"}}, Vars{{"USER", ""}, {"HOSTNAME", ""}}}) {
    std::string first = history_owner_id(environment(vars));
    std::string second = history_owner_id(environment(vars));
    EXPECT_TRUE(is_random_id(first)) << first;
    EXPECT_TRUE(is_random_id(second)) << second;
    EXPECT_NE(first, second);
  }
}

// lstat does not follow a final symbolic link; the mask keeps the permission and special bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// With no local data directory the shared temporary directory is used, its directories made 0700
// and the file 0600, and no data directory is created.
TEST_F(OwnerIdTest, SharedTemporaryDirectoryIsPrivate) {
  auto env = environment();
  env.local_data_dir.reset();
  std::string id = history_owner_id(env);
  EXPECT_TRUE(is_random_id(id)) << id;
  EXPECT_EQ(read_file(shared_owner_file()), id);
  EXPECT_EQ(mode_of(m_dir / "tmp" / "vesk"), 0700u);
  EXPECT_EQ(mode_of(m_dir / "tmp" / "vesk" / "zuno"), 0700u);
  EXPECT_EQ(mode_of(shared_owner_file()), 0600u);
  EXPECT_EQ(history_owner_id(env), id);
  EXPECT_FALSE(fs::exists(m_dir / "data"));

  // Directories of our own left looser by an earlier run are tightened and used.
  chmod((m_dir / "tmp" / "vesk").c_str(), 0777);
  EXPECT_EQ(history_owner_id(env), id);
  EXPECT_EQ(mode_of(m_dir / "tmp" / "vesk"), 0700u);

  // An invalid file of our own is replaced in place.
  write_file(shared_owner_file(), "user:");
  std::string replaced = history_owner_id(env);
  EXPECT_TRUE(is_random_id(replaced)) << replaced;
  EXPECT_EQ(read_file(shared_owner_file()), replaced);
}

// Another local user must not be able to choose the id or redirect the write through the shared directory.
TEST_F(OwnerIdTest, SharedTemporaryDirectoryRefusesForeignOrLinkedEntries) {
  // chown to another user needs root, so without it the test is skipped; uid 12345 stands for any
  // user other than the caller.
  if (geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
  const fs::path tmp = m_dir / "tmp";
  const fs::path planted = m_dir / "planted";
  struct Row {
    const char* name;
    std::function<void()> setup;
  };
  const Row rows[] = {
      {"vesk owned by another user",
       [&] {
         fs::create_directories(tmp / "vesk");
         ASSERT_EQ(chown((tmp / "vesk").c_str(), 12345, 12345), 0);
       }},
      {"zuno owned by another user",
       [&] {
         fs::create_directories(tmp / "vesk" / "zuno");
         // vesk is made private so that only the zuno entry below it is foreign.
         chmod((tmp / "vesk").c_str(), 0700);
         ASSERT_EQ(chown((tmp / "vesk" / "zuno").c_str(), 12345, 12345), 0);
       }},
      {"vesk is a symbolic link",
       [&] {
         fs::create_directories(planted / "zuno");
         write_file(planted / "zuno" / "history-owner", "user:planted");
         fs::create_directory_symlink(planted, tmp / "vesk");
       }},
      {"owner file is a symbolic link",
       [&] {
         write_file(planted, "user:planted");
         fs::create_directories(tmp / "vesk" / "zuno");
         fs::create_symlink(planted, tmp / "vesk" / "zuno" / "history-owner");
       }},
      {"owner file owned by another user",
       [&] {
         write_file(tmp / "vesk" / "zuno" / "history-owner", "user:planted");
         ASSERT_EQ(chown((tmp / "vesk" / "zuno" / "history-owner").c_str(), 12345, 12345), 0);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(tmp);
    fs::remove_all(planted);
    fs::create_directories(tmp);
    row.setup();
    // Kept to prove the run doesn't write through a link into the planted file.
    std::string planted_before = fs::is_regular_file(planted) ? read_file(planted) : "";

    auto env = environment({{"USER", "alice"}, {"HOSTNAME", "box"}});
    env.local_data_dir.reset();
    // Every refused entry leads to the names step, with the same id as the alice and box row of
    // the fallback table.
    EXPECT_EQ(history_owner_id(env), "user:a1f84a6896be4a72") << "the names step, not the planted id";
    if (fs::is_regular_file(planted)) {
      EXPECT_EQ(read_file(planted), planted_before);
    }
    if (fs::exists(planted / "zuno" / "history-owner")) {
      EXPECT_EQ(read_file(planted / "zuno" / "history-owner"), "user:planted");
    }
  }
}

// Sets or clears one environment variable and puts the old value back.
using zuno::testing::ScopedEnv;

// An absolute XDG_DATA_HOME is used as it is, a relative one is ignored in favour of
// HOME/.local/share, with neither there is no local data directory, and an unset or empty TMPDIR
// gives /tmp.
TEST(OwnerIdSystem, ReadsTheProcessEnvironment) {
  zuno::testing::TempDir dir;
  const std::string data = (dir / "data").string();
  const std::string home = (dir / "home").string();
  const std::string tmp = (dir / "tmp").string();
  struct Row {
    const char* name;
    const char* xdg_data_home;
    const char* home;
    const char* tmpdir;
    std::optional<fs::path> expected_data;
    fs::path expected_tmp;
  };
  const Row rows[] = {
      {"XDG_DATA_HOME", data.c_str(), home.c_str(), tmp.c_str(), dir / "data", dir / "tmp"},
      {"relative XDG_DATA_HOME", "share", home.c_str(), nullptr, dir / "home" / ".local" / "share", "/tmp"},
      {"HOME", nullptr, home.c_str(), "", dir / "home" / ".local" / "share", "/tmp"},
      {"neither", nullptr, nullptr, tmp.c_str(), std::nullopt, dir / "tmp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv set_xdg("XDG_DATA_HOME", row.xdg_data_home);
    ScopedEnv set_home("HOME", row.home);
    ScopedEnv set_tmp("TMPDIR", row.tmpdir);
    ScopedEnv set_user("USER", "someone");
    auto env = zuno::history_store::system_owner_id_environment();
    EXPECT_EQ(env.local_data_dir, row.expected_data);
    EXPECT_EQ(env.temp_dir, row.expected_tmp);
    // env_var reads the process environment, and an unset name gives nullopt.
    EXPECT_EQ(env.env_var("USER"), std::optional<std::string>("someone"));
    EXPECT_EQ(env.env_var("ZUNO_SURELY_UNSET_VARIABLE"), std::nullopt);
  }
}

// The overload without an environment loads the platform identity, which creates a user-key file
// under XDG_DATA_HOME/vesk/identity; the derived id stays the same across calls.
TEST(OwnerIdSystem, PublicFunctionUsesThePlatformIdentity) {
  zuno::testing::TempDir dir;
  ScopedEnv set_xdg("XDG_DATA_HOME", (dir / "data").c_str());
  std::string id = history_owner_id();
  EXPECT_TRUE(is_hex_id(id, 64)) << id;
  EXPECT_TRUE(fs::is_regular_file(dir / "data" / "vesk" / "identity" / "user-key"));
  EXPECT_EQ(history_owner_id(), id);
}

}  // namespace
