/*
 * Tests make_private_folder, which makes or takes over a data folder and narrows it to 0700,
 * follows a link when the user owns both link and folder, and refuses others' folders or links, a
 * file in the folder's place and a link leading nowhere. An optional SetFolderMode hook does the
 * mode change; refuse_mode plays a file system that rejects it, where the folder is used anyway
 * with one warning. Each table row plants a layout, then checks the result, the real folder's
 * mode, whether the link stays, the warning count, and that a repeat call succeeds without warning
 * again.
 */
#include "platform/dedi_riduze_zare/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/log.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using dedi_riduze_zare::make_private_folder;

// An owner other than the test's, given with chown; the rows that use it need root.
constexpr uid_t OTHER_USER = 12345;

// stat follows links, so a link reports its folder's mode, and a link leading nowhere gives
// nullopt.
std::optional<unsigned> mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

// A file system that keeps its own modes (FAT, some network and FUSE mounts) answers a change so.
int refuse_mode(int /*fd*/, mode_t /*mode*/) {
  // Used as set_mode by the rows that play such a file system: it fails with EPERM and leaves the
  // folder as it is.
  errno = EPERM;
  return -1;
}

// The ways a private folder is found, and what the routine makes of each. `folder` is where the routine is
// pointed; `real` is the folder a link leads to (the folder itself when it is no link).
TEST(PrivateFolder, FollowsTheUsersLinksRefusesOtherUsersFoldersAndOnlyWarnsOfAKeptMode) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& real)> plant;
    bool made;
    std::optional<unsigned> real_mode;  // the mode the real folder has afterwards
    bool mode_refused = false;
    dedi_riduze_zare::SetFolderMode set_mode = nullptr;
    bool stays_link = false;
  };
  // Makes the folder open to others at 0755, so a narrowing to 0700 can be seen.
  const auto own_folder = [](const fs::path&, const fs::path& real) {
    fs::create_directories(real);
    fs::permissions(real, fs::perms(0755));
  };
  // The folder lives at real, and folder becomes a link to it once its own parent folders exist.
  const auto own_link = [](const fs::path& folder, const fs::path& real) {
    fs::create_directories(real);
    fs::permissions(real, fs::perms(0755));
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(real, folder);
  };
  const Row rows[] = {
      {"missing, with missing folders above: made 0700", [](const fs::path&, const fs::path&) {}, true, 0700u},
      {"the user's folder, open to others: narrowed to 0700", own_folder, true, 0700u},
      {"the user's folder, already 0700: kept",
       [](const fs::path&, const fs::path& real) {
         fs::create_directories(real);
         fs::permissions(real, fs::perms(0700));
       },
       true, 0700u},
      {"the user's link to the user's folder: followed, the folder narrowed", own_link, true, 0700u, false, nullptr,
       true},
      {"a file system that keeps its modes: used all the same, with a warning", own_folder, true, 0755u, true,
       refuse_mode},
      {"through a link, on a file system that keeps its modes", own_link, true, 0755u, true, refuse_mode, true},
      {"another user's folder: refused and left alone",
       [](const fs::path&, const fs::path& real) {
         fs::create_directories(real);
         fs::permissions(real, fs::perms(0755));
         ASSERT_EQ(::chown(real.c_str(), OTHER_USER, OTHER_USER), 0);
       },
       false, 0755u},
      {"a link to another user's folder: refused and left alone",
       [&](const fs::path& folder, const fs::path& real) {
         own_link(folder, real);
         ASSERT_EQ(::chown(real.c_str(), OTHER_USER, OTHER_USER), 0);
       },
       false, 0755u, false, nullptr, true},
      {"another user's link to the user's folder: not followed",
       [&](const fs::path& folder, const fs::path& real) {
         own_link(folder, real);
         ASSERT_EQ(::lchown(folder.c_str(), OTHER_USER, OTHER_USER), 0);
       },
       false, 0755u, false, nullptr, true},
      {"a file in the folder's place: refused",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder.parent_path());
         std::ofstream(folder) << "not a folder";
         fs::permissions(folder, fs::perms(0644));
       },
       false, 0644u},
      {"a link that leads nowhere: refused",
       [](const fs::path& folder, const fs::path& real) {
         fs::create_directories(folder.parent_path());
         fs::create_directory_symlink(real, folder);
       },
       false, std::nullopt, false, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Whether a row needs another owner is read from its name, so those names must keep the words
    // "another user".
    const bool other_user = std::string_view(row.name).find("another user") != std::string_view::npos;
    // Handing a folder to another user needs root; without it those rows are left out.
    if (other_user && ::geteuid() != 0) continue;
    zuno::testing::TempDir dir;
    const fs::path folder = dir / "data" / "vesk" / "org.zuno.Zuno";
    // Link rows keep the real folder apart from the path the routine is pointed at.
    const fs::path real = row.stays_link ? dir / "synced" / "zuno" : folder;
    row.plant(folder, real);
    // An ASSERT inside a plant lambda returns only from the lambda; this check stops the test when
    // one has failed.
    if (::testing::Test::HasFatalFailure()) return;
    zuno::log::Capture log;

    auto made = make_private_folder(folder, row.set_mode);

    EXPECT_EQ(made.has_value(), row.made) << (made.has_value() ? "made" : made.error().message());
    // Checked on real, so link rows show the mode of the folder the link leads to.
    EXPECT_EQ(mode_of(real), row.real_mode);
    EXPECT_EQ(fs::is_symlink(folder), row.stays_link);
    const auto warnings =
        log.find("dedi_riduze_zare", "the file system keeps the folder's mode; its files are still written owner-only");
    EXPECT_EQ(warnings.size(), row.mode_refused ? 1u : 0u);
    if (!made.has_value()) {
      // A refusal names the path the routine was pointed at.
      EXPECT_NE(made.error().message().find(folder.string()), std::string::npos) << made.error().message();
      continue;
    }
    // Made on what the path leads to now: a second call finds it made and has nothing more to say.
    EXPECT_TRUE(make_private_folder(folder, row.set_mode).has_value());
    EXPECT_EQ(log.find("dedi_riduze_zare",
                       "the file system keeps the folder's mode; its files are still written "
                       "owner-only")
                  .size(),
              row.mode_refused ? 1u : 0u)
        << "a refused mode is said once per folder";
  }
}

}  // namespace
