// The library document store: where it lives, saving and reading back, and what happens to files that are
// no document.

#include "platform/vesk_ui/store/persist.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/log.h"
#include "lib/crdt/document.h"
#include "platform/dedi_riduze_zare/file_lock.h"
#include "support/crdt_files.h"
#include "support/lock_held_elsewhere.h"
#include "support/test_support.h"

namespace vesk_ui::persist {
namespace {

using zuno::testing::TempDir;

// Every test builds its paths from this identifier as data/vesk/APP/library.doc, which is the
// layout library_path is checked to give in ApplicationIdentifierMustBeOneFolderName.
constexpr std::string_view APP = "org.example.Test";

// Uses lstat, so a symbolic link reports its own mode rather than its target's; masking with 07777
// drops the file-type bits, which leaves a value comparable with 0700 or 0600. If lstat fails, the
// failure is recorded and the zeroed stat gives 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Reads the file whole and in binary, so bytes come back exactly as written; a file that cannot be
// opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so shorter content replaces longer content completely; an empty view leaves an
// empty file.
void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The commit is what makes the write count as an unsaved change (see
// PendingOperationsAreNotUnsavedChanges). A failed ASSERT here returns only from this helper, not
// from the calling test.
void put_title(zuno::crdt::Document& document, std::string title) {
  ASSERT_TRUE(document.put(zuno::crdt::ObjId::root(), "title", std::move(title)).has_value());
  document.commit();
}

// The outer optional of get is the lookup's own result and the inner one is whether the key
// exists. A missing key, an object, or a scalar that is not a string all read as no title.
std::optional<std::string> read_title(const zuno::crdt::Document& document) {
  auto value = document.get(zuno::crdt::ObjId::root(), "title");
  if (!value.has_value() || !value->has_value() || !(*value)->is_scalar()) return std::nullopt;
  const auto* text = std::get_if<std::string>((*value)->scalar());
  if (text == nullptr) return std::nullopt;
  return *text;
}

// A store opened on a data folder places its file under vesk/APP, makes both folders private, and
// writes only once there is something to save.
TEST(PersistStore, SavesPrivatelyAndReadsBack) {
  TempDir data;
  auto opened = open_in(APP, data.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  std::shared_ptr<Store> store = *opened;
  const std::filesystem::path file = data / "vesk" / std::string(APP) / "library.doc";
  ASSERT_EQ(store->path(), file);
  EXPECT_EQ(mode_of(data / "vesk"), 0700u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a fresh store writes nothing until there is something to save";
  EXPECT_FALSE(store->has_unsaved_changes());

  put_title(store->document(), "first");
  EXPECT_TRUE(store->has_unsaved_changes());
  ASSERT_TRUE(store->save().has_value());
  EXPECT_FALSE(store->has_unsaved_changes());
  // The saved file is readable by its owner only.
  EXPECT_EQ(mode_of(file), 0600u);

  auto again = open_in(APP, data.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read_title((*again)->document()), "first");
  EXPECT_FALSE((*again)->has_unsaved_changes());
  EXPECT_FALSE((*again)->kept_aside().has_value());
}

// An uncommitted put leaves a pending operation in the document; only the commit turns it into a
// change that a save would write.
TEST(PersistStore, PendingOperationsAreNotUnsavedChanges) {
  auto store = Store::in_memory();
  ASSERT_TRUE(store->document().put(zuno::crdt::ObjId::root(), "title", std::string("pending")).has_value());
  EXPECT_FALSE(store->has_unsaved_changes());
  store->document().commit();
  EXPECT_TRUE(store->has_unsaved_changes());
}

TEST(PersistStore, SaveWithoutChangesLeavesTheFileAlone) {
  TempDir data;
  auto store = *open_in(APP, data.path());
  put_title(store->document(), "kept");
  ASSERT_TRUE(store->save().has_value());
  const std::filesystem::path file = *store->path();
  // Replace the file behind the store's back: an unchanged store must not write it again.
  write_all(file, "outside");
  // The first save left nothing unsaved, so this save must not touch the file; the outside bytes
  // prove that no write happened.
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(read_all(file), "outside");
}

// The folder is made 0755 beforehand, so the 0700 checked after opening can only come from the
// open narrowing it.
TEST(PersistStore, NarrowsAWideApplicationFolder) {
  TempDir data;
  const std::filesystem::path folder = data / "vesk" / std::string(APP);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(open_in(APP, data.path()).has_value());
  EXPECT_EQ(mode_of(folder), 0700u);
}

// Each case writes damaged bytes under the library's name and expects the open to succeed on an
// empty document with the bytes moved aside.
TEST(PersistStore, UnreadableDocumentIsKeptAsideAndAFreshOneUsed) {
  std::string valid_save;
  {
    zuno::crdt::Document document;
    put_title(document, "a longer title so that the saved form has something to cut");
    const auto bytes = document.save();
    valid_save.assign(bytes.begin(), bytes.end());
  }
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"garbage", "this is not a library document"},
      {"empty", ""},
      {"truncated", valid_save.substr(0, valid_save.size() / 2)},
      {"a 4 MiB actor id named by 10,000 operations",
       [] {
         // 4u << 20 is 4,194,304 bytes of actor id, referred to by 10,000 operations.
         const auto bytes = zuno::testing::crdt_files::long_actor_file(4u << 20, 10'000);
         return std::string(bytes.begin(), bytes.end());
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    const std::filesystem::path file = data / "vesk" / std::string(APP) / "library.doc";
    std::filesystem::create_directories(file.parent_path());
    write_all(file, c.content);

    // The capture is installed before the open so that the warning the open logs is recorded.
    zuno::log::Capture capture;
    auto opened = open_in(APP, data.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const std::shared_ptr<Store>& store = *opened;
    EXPECT_EQ(read_title(store->document()), std::nullopt);
    ASSERT_TRUE(store->kept_aside().has_value());
    EXPECT_EQ(store->kept_aside()->parent_path(), file.parent_path());
    // rfind with position 0 is a starts-with test: only the library.doc.damaged- prefix is fixed,
    // and what follows it is not checked.
    EXPECT_EQ(store->kept_aside()->filename().string().rfind("library.doc.damaged-", 0), 0u);
    EXPECT_EQ(read_all(*store->kept_aside()), c.content) << "the damaged bytes are kept as they were";
    // The old name is left free, which is what lets the fresh document save there below.
    EXPECT_FALSE(std::filesystem::exists(file));

    const auto warnings =
        capture.find("vesk_ui::persist", "library document was unreadable; kept it aside and started a fresh one");
    // Exactly one warning, with its three fields in the order path, kept_as, error; the error's
    // text is not compared.
    ASSERT_EQ(warnings.size(), 1u);
    ASSERT_EQ(warnings[0].fields.size(), 3u);
    EXPECT_EQ(warnings[0].fields[0].name, "path");
    EXPECT_EQ(warnings[0].fields[0].value, file.string());
    EXPECT_EQ(warnings[0].fields[1].name, "kept_as");
    EXPECT_EQ(warnings[0].fields[1].value, store->kept_aside()->string());
    EXPECT_EQ(warnings[0].fields[2].name, "error");

    // The fresh document saves over the old name.
    put_title(store->document(), "fresh");
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(read_title((*open_in(APP, data.path()))->document()), "fresh");
  }
}

// Two damaged files met by two opens must not share a name; otherwise the second would overwrite
// the first kept copy.
TEST(PersistStore, SecondDamagedFileGetsItsOwnName) {
  TempDir data;
  const std::filesystem::path file = data / "vesk" / std::string(APP) / "library.doc";
  std::filesystem::create_directories(file.parent_path());
  write_all(file, "first damage");
  auto first = open_in(APP, data.path());
  write_all(file, "second damage");
  auto second = open_in(APP, data.path());
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE((*first)->kept_aside().has_value() && (*second)->kept_aside().has_value());
  EXPECT_NE(*(*first)->kept_aside(), *(*second)->kept_aside());
  EXPECT_EQ(read_all(*(*first)->kept_aside()), "first damage");
  EXPECT_EQ(read_all(*(*second)->kept_aside()), "second damage");
}

TEST(PersistStore, OversizedFileIsKeptAsideUnread) {
  TempDir data;
  const std::filesystem::path file = data / "vesk" / std::string(APP) / "library.doc";
  std::filesystem::create_directories(file.parent_path());
  write_all(file, "x");
  // A sparse file: its size is past the bound without taking the disk space.
  std::filesystem::resize_file(file, MAX_FILE_BYTES + 1);
  auto opened = open_in(APP, data.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ASSERT_TRUE((*opened)->kept_aside().has_value());
  // The kept file keeps its full size, so it was moved aside without being read or rewritten.
  EXPECT_EQ(std::filesystem::file_size(*(*opened)->kept_aside()), MAX_FILE_BYTES + 1);
}

// A library path that is a link or a folder makes the open fail, and neither it nor what it points
// to is changed.
TEST(PersistStore, PathsThatAreNoFileAreRefusedAndLeftAlone) {
  TempDir data;
  const std::filesystem::path folder = data / "vesk" / std::string(APP);
  const std::filesystem::path file = folder / "library.doc";
  std::filesystem::create_directories(folder);
  {
    SCOPED_TRACE("symbolic link");
    write_all(data / "elsewhere", "someone else's file");
    std::filesystem::create_symlink(data / "elsewhere", file);
    EXPECT_FALSE(open_in(APP, data.path()).has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(read_all(data / "elsewhere"), "someone else's file");
    // The link is removed so that the folder case below can create its own entry at the same path.
    std::filesystem::remove(file);
  }
  {
    SCOPED_TRACE("folder");
    std::filesystem::create_directory(file);
    EXPECT_FALSE(open_in(APP, data.path()).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(file));
  }
}

// With no data folder, the store has no path, a save still succeeds, and the fact is logged once.
TEST(PersistStore, WithoutADataFolderTheDocumentLivesInMemory) {
  zuno::log::Capture capture;
  auto opened = open_in(APP, std::nullopt);
  ASSERT_TRUE(opened.has_value());
  EXPECT_FALSE((*opened)->path().has_value());
  put_title((*opened)->document(), "memory");
  EXPECT_TRUE((*opened)->save().has_value());
  EXPECT_EQ(capture.find("vesk_ui::persist", "no data folder; the library is kept in memory for this run").size(), 1u);
}

// The boundary cases: a leading dot, a slash, a space and a non-ASCII UTF-8 byte are each refused,
// and the length limit lies between 255 and 256 characters.
TEST(PersistPaths, ApplicationIdentifierMustBeOneFolderName) {
  const std::filesystem::path data = "/data";
  struct Case {
    std::string id;
    bool accepted;
  };
  const Case cases[] = {
      {"org.zuno.Zuno", true},
      {"a_b-c.9", true},
      {"", false},
      {".hidden", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto path = library_path(c.id, data);
    ASSERT_EQ(path.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*path, data / "vesk" / c.id / "library.doc");
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Two running copies saving one library

void put_like(zuno::crdt::Document& document, const std::string& video_id) {
  // ensure_map gives the root's likes map, creating it on the first like, so repeated likes share
  // one map.
  auto likes = document.ensure_map(zuno::crdt::ObjId::root(), "likes");
  ASSERT_TRUE(likes.has_value());
  ASSERT_TRUE(document.put(*likes, video_id, true).has_value());
  document.commit();
}

// Gives the keys of the likes map, or nothing when the map is absent or the value is not an
// object. The tests compare the result against vectors in a fixed order.
std::vector<std::string> liked(const zuno::crdt::Document& document) {
  auto likes = document.get(zuno::crdt::ObjId::root(), "likes");
  if (!likes.has_value() || !likes->has_value() || !(*likes)->is_object()) return {};
  auto keys = document.keys((*likes)->object()->id);
  return keys.has_value() ? *keys : std::vector<std::string>{};
}

// The same path that SavesPrivatelyAndReadsBack checks the store's own path against.
std::filesystem::path library_file(const TempDir& data) { return data / "vesk" / std::string(APP) / "library.doc"; }

// A second store on the same file stands for a second copy of the application.
TEST(PersistMerge, ASaveMergesWhatAnotherStoreSavedMeanwhile) {
  TempDir data;
  auto first = *open_in(APP, data.path());
  auto second = *open_in(APP, data.path());
  put_like(first->document(), "a");
  ASSERT_TRUE(first->save().has_value());
  // second opened before first saved, so its document knows nothing of a; the save must read the
  // file and merge it in.
  put_like(second->document(), "b");
  ASSERT_TRUE(second->save().has_value());
  EXPECT_EQ(liked(second->document()), (std::vector<std::string>{"a", "b"})) << "the saver sees the other's changes";
  // After the merge, the saver holds exactly what it wrote, so nothing is left unsaved.
  EXPECT_FALSE(second->has_unsaved_changes());
  EXPECT_EQ(liked((*open_in(APP, data.path()))->document()), (std::vector<std::string>{"a", "b"}));

  // first still holds only a and c; its save must pick up b from the file.
  put_like(first->document(), "c");
  ASSERT_TRUE(first->save().has_value());
  EXPECT_EQ(liked(first->document()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(liked((*open_in(APP, data.path()))->document()), (std::vector<std::string>{"a", "b", "c"}));
}

// Two running copies of the program share one library file: two processes each save 100 changes at the same
// time, and the file ends up with all 200, because each save merges what the other saved under the lock.
TEST(PersistMerge, TwoProcessesSavingAtOnceLoseNoChange) {
  constexpr int PROCESSES = 2;
  constexpr int CHANGES = 100;
  TempDir data;
  // Opening once in the parent creates the folders, so the two children do not race to make them.
  ASSERT_TRUE(open_in(APP, data.path()).has_value());  // the folders, as a first start leaves them
  // The children block reading this pipe. When the parent closes its write end the read returns 0
  // (end of file), which releases both children at close to the same moment.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < PROCESSES; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its inherited write end first; otherwise its own copy would keep the pipe
    // open and the read would never see end of file. It leaves with _exit so that the test
    // framework's teardown never runs in the forked copy, and the codes 3 and 4 tell a start
    // failure apart from an open failure.
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) != 0) _exit(3);  // released when the parent closes its end
      auto store = open_in(APP, data.path());
      if (!store.has_value()) _exit(4);
      int failures = 0;
      // A save that finds the other process saving keeps its changes for the next one, as the window's do.
      const auto save = [&] {
        auto saved = (*store)->save();
        // Only failures other than a held lock count; a held-lock failure leaves the changes for a
        // later save.
        if (!saved.has_value() && !Store::held_elsewhere(saved.error())) ++failures;
      };
      for (int i = 0; i < CHANGES; ++i) {
        put_like((*store)->document(), "p" + std::to_string(p) + "-" + std::to_string(i));
        save();
      }
      // Keeps saving until everything is written, yielding between tries so that the other process
      // can finish and release the lock; the first real failure ends the loop.
      while (failures == 0 && (*store)->has_unsaved_changes()) {
        ::sched_yield();
        save();
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  // Each child must have exited normally with code 0, meaning every save either succeeded or met a
  // held lock.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in process " << child;
  }

  const std::vector<std::string> likes = liked((*open_in(APP, data.path()))->document());
  // 2 × 100 = 200 likes, and each of the 200 expected ids must be present.
  EXPECT_EQ(likes.size(), static_cast<std::size_t>(PROCESSES * CHANGES));
  for (int p = 0; p < PROCESSES; ++p) {
    for (int i = 0; i < CHANGES; ++i) {
      const std::string id = "p" + std::to_string(p) + "-" + std::to_string(i);
      ASSERT_TRUE(std::find(likes.begin(), likes.end(), id) != likes.end()) << id;
    }
  }
}

// Another running copy holds the file's lock while it saves: a save on the UI thread does not wait for it (it
// returns well within the wait it used to spend) and keeps the changes, and the next save writes them.
TEST(PersistMerge, ALockHeldElsewhereIsNotWaitedForAndTheNextSaveWritesTheChanges) {
  using namespace std::chrono_literals;
  TempDir data;
  auto store = *open_in(APP, data.path());
  const std::filesystem::path file = *store->path();
  put_like(store->document(), "a");
  {
    // The helper holds the lock on the library file for as long as this block lasts.
    zuno::testing::LockHeldElsewhere held(file);
    ASSERT_TRUE(held.held());
    const auto started = std::chrono::steady_clock::now();
    auto saved = store->save();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(Store::held_elsewhere(saved.error())) << saved.error().message();
    // Half of the default lock wait is the bound: a save that waited for the lock would take at
    // least the whole wait.
    EXPECT_LT(took, dedi_riduze_zare::DEFAULT_LOCK_WAIT / 2) << "the save waited for the lock";
    EXPECT_TRUE(store->has_unsaved_changes());
    // The save failed before writing, so the file was never created.
    EXPECT_FALSE(std::filesystem::exists(file));

    // Other failures are not mistaken for a held lock.
    EXPECT_FALSE(Store::held_elsewhere(zuno::Error("Could not lock " + file.string() + ".lock: Permission denied",
                                                   zuno::ErrorKind::PermissionDenied)));
  }
  // The lock was released when the block ended; the same store's next save now writes the change
  // it kept.
  ASSERT_TRUE(store->save().has_value());
  EXPECT_FALSE(store->has_unsaved_changes());
  EXPECT_EQ(liked((*open_in(APP, data.path()))->document()), std::vector<std::string>{"a"});
}

TEST(PersistMerge, AFileDamagedSinceOpeningIsKeptAsideAtTheNextSave) {
  TempDir data;
  auto store = *open_in(APP, data.path());
  put_like(store->document(), "a");
  ASSERT_TRUE(store->save().has_value());
  const std::filesystem::path file = *store->path();
  write_all(file, "damaged by something else");

  zuno::log::Capture capture;
  put_like(store->document(), "b");
  // The save reads the file to merge, finds it unreadable, keeps it aside, and writes the store's
  // own a and b.
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(liked((*open_in(APP, data.path()))->document()), (std::vector<std::string>{"a", "b"}));
  const auto warnings =
      capture.find("vesk_ui::persist", "library document was unreadable; kept it aside and started a fresh one");
  ASSERT_EQ(warnings.size(), 1u);
  // fields[1] is the kept_as path, so reading it shows the damaged bytes were kept intact.
  EXPECT_EQ(read_all(warnings[0].fields[1].value), "damaged by something else");
}

TEST(PersistMerge, AFolderRemovedWhileRunningIsMadeAgainAtTheNextSave) {
  TempDir data;
  auto store = *open_in(APP, data.path());
  // Removes the application folder and its parent while the store still holds the library's path.
  std::filesystem::remove_all(data / "vesk");
  put_like(store->document(), "a");
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(liked((*open_in(APP, data.path()))->document()), std::vector<std::string>{"a"});
}

// A save makes the library's folder private again, as the history's writes do, and never writes through a
// symbolic link put in the folder's place (nor changes the mode of what it points to).
// People keep their data in a synced or a bigger folder through a link of their own: it is followed, saved
// into and made private, and the next start reads what was saved. A link to another user's folder is not.
TEST(PersistMerge, ASaveGoesThroughTheUsersLinkedFolderButNotIntoAnotherUsersFolder) {
  TempDir data;
  const std::filesystem::path folder = library_file(data).parent_path();
  const std::filesystem::path synced = data / "synced";
  std::filesystem::create_directories(synced);
  // Made 0755 so that the 0700 checked after the save shows the save narrowed the linked folder.
  std::filesystem::permissions(synced, std::filesystem::perms(0755));
  std::filesystem::create_directories(folder.parent_path());
  // The application folder itself is a link to synced.
  std::filesystem::create_directory_symlink(synced, folder);
  {
    auto store = *open_in(APP, data.path());
    put_like(store->document(), "a");
    const auto saved = store->save();
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
  }
  // The save kept the link and wrote through it, rather than replacing it with a real folder.
  EXPECT_TRUE(std::filesystem::is_symlink(folder));
  EXPECT_EQ(mode_of(synced), 0700u);
  EXPECT_EQ(mode_of(synced / "library.doc"), 0600u);
  auto store = *open_in(APP, data.path());
  EXPECT_EQ(liked(store->document()), std::vector<std::string>{"a"}) << "the next start reads what was saved";

  const std::filesystem::path others = data / "others";
  std::filesystem::create_directories(others);
  std::filesystem::permissions(others, std::filesystem::perms(0755));
  // Giving the target another owner makes the link point at a folder that is not the user's.
  ASSERT_EQ(::chown(others.c_str(), 12345, 12345), 0);
  std::filesystem::remove(folder);
  std::filesystem::create_directory_symlink(others, folder);
  put_like(store->document(), "b");
  // The save is refused and keeps its changes, leaving the other owner's folder's mode and
  // contents untouched.
  EXPECT_FALSE(store->save().has_value());
  EXPECT_TRUE(store->has_unsaved_changes());
  EXPECT_EQ(mode_of(others), 0755u);
  EXPECT_TRUE(std::filesystem::is_empty(others));
}

TEST(PersistMerge, OpeningRemovesStaleTemporariesOfTheFile) {
  TempDir data;
  ASSERT_TRUE(open_in(APP, data.path()).has_value());
  const std::filesystem::path folder = library_file(data).parent_path();
  // Only temporaries named after library.doc are removed when opening; another file's temporary in
  // the same folder is left alone.
  write_all(folder / ".library.doc.tmp-00112233aabb", "cut short");
  write_all(folder / ".other.doc.tmp-00112233aabb", "not ours");
  ASSERT_TRUE(open_in(APP, data.path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder / ".library.doc.tmp-00112233aabb"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".other.doc.tmp-00112233aabb"));
}

}  // namespace
}  // namespace vesk_ui::persist
